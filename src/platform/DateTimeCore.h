#pragma once
// The platform's date-time: a double of days since 30 December 1899 plus the fraction
// of the day, in wall time with no zone. Files and peers carry it as it is.
//
// Before the epoch the whole part counts days backwards while the fraction still runs
// forwards through the day: -1.25 is 29 December 1899 06:00.

#include <QDateTime>
#include <cstdint>

namespace qv {

using TDateTime = double;

constexpr double HoursPerDay = 24.0;
constexpr double MinsPerDay = 1440.0;
constexpr double SecsPerDay = 86400.0;
constexpr double MSecsPerDay = 86400000.0;
constexpr std::int64_t MSecsPerDayInt = 86400000;
// Day number of 1 January 1970.
constexpr int UnixDateDelta = 25569;

// Rounding as the original run-time library does it: Round is ties-to-even.
std::int64_t Round(double value);
std::int64_t Trunc(double value);
double Frac(double value);

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
int DaysInAYear(int year);

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result);
// These raise EConvertError naming the bad value.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
// ISO: 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime dt);
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
int HourOf(TDateTime dt);
int MinuteOf(TDateTime dt);
int SecondOf(TDateTime dt);
int MilliSecondOf(TDateTime dt);

TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// The calendar day number (whole days since the epoch) and milliseconds of the day,
// with the millisecond rounding of the original library (a value that rounds to
// midnight moves to the next day).
struct TTimeStamp
{
    std::int64_t Day = 0;
    int MSecs = 0;
};
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);

// Milliseconds since the epoch on a continuous scale (negative dates included).
std::int64_t DateTimeToMilliseconds(TDateTime dt);
TDateTime MillisecondsToDateTime(std::int64_t ms);

TDateTime IncMilliSecond(TDateTime dt, std::int64_t n = 1);
TDateTime IncSecond(TDateTime dt, std::int64_t n = 1);
TDateTime IncMinute(TDateTime dt, std::int64_t n = 1);
TDateTime IncHour(TDateTime dt, std::int64_t n = 1);
TDateTime IncDay(TDateTime dt, int n = 1);
// Adds months, keeping the time of day and clamping the day to the month's length.
TDateTime IncMonth(TDateTime dt, int n = 1);
TDateTime IncYear(TDateTime dt, int n = 1);

// Wall-clock fields of a QDateTime, whatever its zone, and back (a local-time QDateTime).
TDateTime FromQDateTime(const QDateTime& value);
QDateTime ToQDateTime(TDateTime dt);
// The computer's local date and time (to the millisecond, as Qt's local time gives it;
// a changed zone is seen within a second), and UTC now.
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime NowUTC();

} // namespace qv
