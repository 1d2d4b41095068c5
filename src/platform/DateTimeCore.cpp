/*
 * Converts between day-count doubles and calendar or clock fields, and does date arithmetic on
 * them. Dates are encoded through DaysFromCivil; decoding first splits the value into a day number
 * and rounded milliseconds with DateTimeToTimeStamp, then uses CivilFromDays for the date. Steps
 * of fixed length, from milliseconds to days, go through a continuous millisecond count so that
 * they work across the epoch, while IncMonth and IncYear work on calendar fields.
 */
#include "DateTimeCore.h"

#include "Exception.h"
#include "LocalTimeCache.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::int64_t Round(double value)
{
    // nearbyint follows the current rounding mode, which is ties-to-even by default.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

std::int64_t Trunc(double value) { return static_cast<std::int64_t>(std::trunc(value)); }

double Frac(double value) { return value - std::trunc(value); }

bool IsLeapYear(int year) { return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0)); }

int DaysInAMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

int DaysInAYear(int year) { return IsLeapYear(year) ? 366 : 365; }

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1 January 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to get the floor; yoe
    // then stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too
    // far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // DaysFromCivil counts from 1970, so 1 January 1970 comes out as 0 + 25569.
    result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) {
        // The original accepts 24:00:00.000 as the end of the day.
        if (!(hour == 24 && min == 0 && sec == 0 && msec == 0))
            return false;
    }
    result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result)
{
    TDateTime d = 0, t = 0;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t))
        return false;
    // Before the epoch the fraction is taken away to keep the time running forwards: day -1 at
    // 06:00 is -1 - 0.25 = -1.25.
    result = d < 0 ? d - t : d + t;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(QStringLiteral("Invalid argument to date encode: %1-%2-%3").arg(year).arg(month).arg(day));
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r = 0;
    if (!TryEncodeTime(hour, min, sec, msec, r))
        throw EConvertError(QStringLiteral("Invalid argument to time encode: %1:%2:%3.%4").arg(hour).arg(min).arg(sec).arg(msec));
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    TDateTime d = EncodeDate(year, month, day);
    TDateTime t = EncodeTime(hour, min, sec, msec);
    return d < 0 ? d - t : d + t;
}

TTimeStamp DateTimeToTimeStamp(TDateTime dt)
{
    TTimeStamp ts;
    ts.Day = Trunc(dt);
    // The sign belongs to the day alone, so the time comes from the fraction's size: -1.25 gives
    // day -1 and 21600000 ms. A fraction such as 0.9999999999 rounds to a full 86400000, which is
    // carried into the day below.
    std::int64_t ms = static_cast<std::int64_t>(std::llround(std::fabs(Frac(dt)) * MSecsPerDay));
    if (ms >= MSecsPerDayInt) {
        // The fraction runs forwards through the calendar day, so a full day is the next one.
        ms -= MSecsPerDayInt;
        ts.Day += 1;
    }
    ts.MSecs = static_cast<int>(ms);
    return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts)
{
    const double t = ts.MSecs / MSecsPerDay;
    const double d = static_cast<double>(ts.Day);
    return d < 0 ? d - t : d + t;
}

std::int64_t DateTimeToMilliseconds(TDateTime dt)
{
    TTimeStamp ts = DateTimeToTimeStamp(dt);
    return ts.Day * MSecsPerDayInt + ts.MSecs;
}

TDateTime MillisecondsToDateTime(std::int64_t ms)
{
    // Rounds the day down for negative counts, so the milliseconds left are never negative. For
    // -64800000 the day is -1 and the rest 21600000, which makes -1.25.
    std::int64_t day = ms >= 0 ? ms / MSecsPerDayInt : -((-ms + MSecsPerDayInt - 1) / MSecsPerDayInt);
    TTimeStamp ts{day, static_cast<int>(ms - day * MSecsPerDayInt)};
    return TimeStampToDateTime(ts);
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    TTimeStamp ts = DateTimeToTimeStamp(dt);
    CivilFromDays(ts.Day - UnixDateDelta, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec)
{
    // For example, 45296789 ms of the day splits into 12:34:56.789.
    TTimeStamp ts = DateTimeToTimeStamp(dt);
    int ms = ts.MSecs;
    hour = ms / 3600000;
    ms %= 3600000;
    min = ms / 60000;
    ms %= 60000;
    sec = ms / 1000;
    msec = ms % 1000;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec)
{
    // Both calls round the same way, so a value that rounds up to midnight gives the next date
    // together with 00:00:00.000.
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

int DayOfWeek(TDateTime dt)
{
    std::int64_t d = DateTimeToTimeStamp(dt).Day;
    // Day 0 (30 December 1899) was a Saturday.
    std::int64_t r = (d + 6) % 7;
    // The remainder takes the sign of the dividend: day -7 gives -1, which becomes 6 and so
    // returns 7, Saturday, as for day 0.
    if (r < 0)
        r += 7;
    return static_cast<int>(r) + 1;
}

int DayOfTheWeek(TDateTime dt)
{
    int w = DayOfWeek(dt) - 1; // 0 = Sunday
    return w == 0 ? 7 : w;
}

int YearOf(TDateTime dt) { int y, m, d; DecodeDate(dt, y, m, d); return y; }
int MonthOf(TDateTime dt) { int y, m, d; DecodeDate(dt, y, m, d); return m; }
int DayOf(TDateTime dt) { int y, m, d; DecodeDate(dt, y, m, d); return d; }
int HourOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return h; }
int MinuteOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return n; }
int SecondOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return s; }
int MilliSecondOf(TDateTime dt) { int h, n, s, z; DecodeTime(dt, h, n, s, z); return z; }

// Cuts the fraction without the millisecond rounding of DecodeDate, so a value less than half a
// millisecond before midnight keeps its own day here.
TDateTime DateOf(TDateTime dt) { return static_cast<double>(Trunc(dt)); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(Frac(dt)); }

TDateTime IncMilliSecond(TDateTime dt, std::int64_t n) { return MillisecondsToDateTime(DateTimeToMilliseconds(dt) + n); }
TDateTime IncSecond(TDateTime dt, std::int64_t n) { return IncMilliSecond(dt, n * 1000); }
TDateTime IncMinute(TDateTime dt, std::int64_t n) { return IncMilliSecond(dt, n * 60000); }
TDateTime IncHour(TDateTime dt, std::int64_t n) { return IncMilliSecond(dt, n * 3600000); }
TDateTime IncDay(TDateTime dt, int n) { return IncMilliSecond(dt, static_cast<std::int64_t>(n) * MSecsPerDayInt); }

TDateTime IncMonth(TDateTime dt, int n)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    // Months are counted from zero so that the year carries by division. For 31 January 2024 plus
    // 1, total is 24289, which gives year 2024, month 2, and the day is cut from 31 to 29. A
    // result outside years 1 to 9999 makes EncodeDate raise EConvertError.
    int total = y * 12 + (m - 1) + n;
    y = total / 12;
    m = total % 12 + 1;
    d = std::min(d, DaysInAMonth(y, m));
    TTimeStamp ts = DateTimeToTimeStamp(dt);
    TTimeStamp out{Trunc(EncodeDate(y, m, d)), ts.MSecs};
    return TimeStampToDateTime(out);
}

// Clamps as IncMonth does, so 29 February plus one year is 28 February.
TDateTime IncYear(TDateTime dt, int n) { return IncMonth(dt, n * 12); }

// A null QDateTime has no valid date, so EncodeDateTime raises EConvertError for it.
TDateTime FromQDateTime(const QDateTime& value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime ToQDateTime(TDateTime dt)
{
    int y, m, d, h, n, s, z;
    DecodeDateTime(dt, y, m, d, h, n, s, z);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, z), Qt::LocalTime);
}

TDateTime Now()
{
    // Never destroyed: log lines are stamped from other objects' destructors at exit.
    static TLocalOffsetCache* const cache =
        new TLocalOffsetCache([](std::int64_t utcMSecs) { return SystemZoneOffset(utcMSecs, 1000); });
    const std::int64_t local = cache->ToLocalMSecs(QDateTime::currentMSecsSinceEpoch());
    // Moves the origin from 1970 to the day-count epoch; local millisecond 0 becomes 25569.0.
    return MillisecondsToDateTime(local + static_cast<std::int64_t>(UnixDateDelta) * MSecsPerDayInt);
}
// Date and Time each read the clock, so a pair called around midnight can belong to different
// days. Split a single Now with DateOf and TimeOf when the two must match.
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }
TDateTime NowUTC() { return FromQDateTime(QDateTime::currentDateTimeUtc()); }

} // namespace qv
