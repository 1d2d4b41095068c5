#pragma once
// The program's own calendar records: a signed span of milliseconds, a day number and
// a day number with the time of day. No time zones anywhere; integer arithmetic only.
//
// They live in their own namespace because qv::TDateTime is the platform's double.
// The part-wise constructors and the Set operations take 16-bit parts on purpose: a
// part outside its range wraps, and Days reads 0 beyond 32767 days. Callers rely on
// the totals, never on those limits.

#include "DateTimeCore.h"
#include "Exception.h"

#include <QString>
#include <compare>
#include <cstdint>

namespace qv::Zu::Types::Date {

class EInvalidTimeSpan : public Exception { public: using Exception::Exception; };

class TTimeSpan
{
public:
    static constexpr std::int64_t MillisPerSecond = 1000;
    static constexpr std::int64_t MillisPerMinute = 60 * MillisPerSecond;
    static constexpr std::int64_t MillisPerHour = 60 * MillisPerMinute;
    static constexpr std::int64_t MillisPerDay = 24 * MillisPerHour;

    constexpr TTimeSpan() = default;
    explicit constexpr TTimeSpan(std::int64_t totalMilliseconds) : FTotalMillis(totalMilliseconds) {}
    TTimeSpan(std::int16_t days, std::int16_t hours, std::int16_t minutes, std::int16_t seconds, std::int16_t millis);
    TTimeSpan(std::int16_t days, std::int16_t hours, std::int16_t minutes, std::int16_t seconds);
    TTimeSpan(std::int16_t hours, std::int16_t minutes, std::int16_t seconds);

    static TTimeSpan FromDays(std::int16_t count);
    static TTimeSpan FromHours(std::int16_t count);
    static TTimeSpan FromMinutes(std::int16_t count);
    static TTimeSpan FromSeconds(std::int16_t count);
    static TTimeSpan FromMillis(std::int16_t count);

    constexpr std::int64_t TotalMillis() const { return FTotalMillis; }
    // 0 at or beyond 32767 days.
    int Days() const;
    int Hours() const { return static_cast<int>((FTotalMillis / MillisPerHour) % 24); }
    int Minutes() const { return static_cast<int>((FTotalMillis / MillisPerMinute) % 60); }
    int Seconds() const { return static_cast<int>((FTotalMillis / MillisPerSecond) % 60); }
    int Millis() const { return static_cast<int>(FTotalMillis % 1000); }
    double TotalDays() const { return static_cast<double>(FTotalMillis) / static_cast<double>(MillisPerDay); }

    TTimeSpan AddDays(int days) const { return TTimeSpan(FTotalMillis + days * MillisPerDay); }
    TTimeSpan AddHours(int hours) const { return TTimeSpan(FTotalMillis + hours * MillisPerHour); }
    TTimeSpan AddMinutes(int minutes) const { return TTimeSpan(FTotalMillis + minutes * MillisPerMinute); }
    TTimeSpan AddSeconds(int seconds) const { return TTimeSpan(FTotalMillis + seconds * MillisPerSecond); }
    TTimeSpan AddMillis(int millis) const { return TTimeSpan(FTotalMillis + millis); }

    // Each rebuilds the span from its five parts with one part replaced.
    TTimeSpan SetDays(std::uint16_t aDays) const;
    TTimeSpan SetHours(std::uint8_t aHours) const;
    TTimeSpan SetMinutes(std::uint8_t aMinutes) const;
    TTimeSpan SetSeconds(std::uint8_t aSeconds) const;
    TTimeSpan SetMillis(std::uint16_t aMillis) const;

    friend TTimeSpan operator+(TTimeSpan a, TTimeSpan b) { return TTimeSpan(a.FTotalMillis + b.FTotalMillis); }
    friend TTimeSpan operator-(TTimeSpan a, TTimeSpan b) { return TTimeSpan(a.FTotalMillis - b.FTotalMillis); }
    friend TTimeSpan operator*(TTimeSpan a, std::int64_t factor) { return TTimeSpan(a.FTotalMillis * factor); }
    friend TTimeSpan operator*(TTimeSpan a, int factor) { return a * static_cast<std::int64_t>(factor); }
    // Truncated toward zero.
    friend TTimeSpan operator*(TTimeSpan a, double factor);
    // These raise EArgumentException on a zero divisor or a result beyond 64 bits.
    friend TTimeSpan operator/(TTimeSpan a, std::int64_t divisor);
    friend TTimeSpan operator/(TTimeSpan a, int divisor) { return a / static_cast<std::int64_t>(divisor); }
    friend TTimeSpan operator/(TTimeSpan a, double divisor);
    friend double operator/(TTimeSpan a, TTimeSpan b)
    {
        return static_cast<double>(a.FTotalMillis) / static_cast<double>(b.FTotalMillis);
    }
    friend constexpr auto operator<=>(const TTimeSpan& a, const TTimeSpan& b) = default;
    friend constexpr bool operator==(const TTimeSpan& a, const TTimeSpan& b) = default;

    // "d h:n:s.z" without leading zeros: 90 minutes is "0 1:30:0.0".
    QString ToString() const;

private:
    std::int64_t FTotalMillis = 0;
};

class TDate
{
public:
    // The null date.
    constexpr TDate() = default;
    // Raises EConvertError for an impossible date.
    TDate(int year, int month, int day);
    explicit constexpr TDate(std::int32_t date) : FValue(date) {}
    // A platform date-time truncated toward zero.
    explicit TDate(qv::TDateTime dateTime) : FValue(static_cast<std::int32_t>(Trunc(dateTime))) {}

    static bool TryCreate(int year, int month, int day, TDate& date);
    static constexpr TDate Null() { return TDate(); }
    // The computer's local date.
    static TDate Today();

    constexpr bool IsNull() const { return FValue == 0; }
    // A negative day number is neither null nor not null.
    constexpr bool IsNotNull() const { return FValue > 0; }

    int Day() const;
    int Month() const;
    int Year() const;
    // 1 is Sunday ... 7 is Saturday.
    std::uint8_t Weekday() const;

    // Raise EConvertError when the result does not exist.
    TDate SetDay(int aDay) const;
    TDate SetMonth(int aMonth) const;
    TDate SetYear(int aYear) const;

    constexpr TDate AddDays(int days) const { return TDate(FValue + days); }
    // A day past the end of the target month becomes its last day.
    TDate AddMonths(int months) const;
    TDate AddQuarters(int quarters) const { return AddMonths(3 * quarters); }
    TDate AddYears(int years) const { return AddMonths(12 * years); }

    // The span must be a whole number of days, else EInvalidTimeSpan.
    friend TDate operator+(TDate date, TTimeSpan span);
    friend TDate operator-(TDate date, TTimeSpan span);
    friend TTimeSpan operator-(TDate a, TDate b);
    friend constexpr auto operator<=>(const TDate& a, const TDate& b) = default;
    friend constexpr bool operator==(const TDate& a, const TDate& b) = default;

    constexpr std::int32_t ToInteger() const { return FValue; }
    qv::TDateTime ToSystemDateTime() const { return static_cast<double>(FValue); }
    // "d/m/yyyy" with the user's date separator; empty for the null date.
    QString ToString() const;
    // "yyyy-mm-dd"; empty for the null date.
    QString ToISO8601() const;

private:
    std::int32_t FValue = 0;
};

class TDateTime
{
public:
    constexpr TDateTime() = default;
    // These raise EConvertError for an impossible date; the time parts are added as a span.
    TDateTime(int year, int month, int day);
    TDateTime(int year, int month, int day, int hour, int minute, int second);
    TDateTime(int year, int month, int day, int hour, int minute, int second, int milli);
    // From a platform date-time, to the nearest millisecond.
    explicit TDateTime(qv::TDateTime date);
    // Midnight of a day number.
    explicit TDateTime(std::int32_t date) : FDate(date) {}
    // Midnight of the date.
    TDateTime(TDate date) : FDate(date) {}
    // Moves whole days of Time into the date, so the time of day is within [0, 24 h).
    TDateTime(TDate date, TTimeSpan time);

    // False for an impossible date; the time parts may run over and are normalised.
    static bool TryCreate(int year, int month, int day, int hour, int minute, int second, int milli, TDateTime& dateTime);
    // The computer's local time.
    static TDateTime Now();

    int Year() const { return FDate.Year(); }
    int Month() const { return FDate.Month(); }
    int Day() const { return FDate.Day(); }
    int Hour() const { return FTime.Hours(); }
    int Minute() const { return FTime.Minutes(); }
    int Second() const { return FTime.Seconds(); }
    int Milli() const { return FTime.Millis(); }

    TDateTime GetDate() const { return TDateTime(FDate); }
    TTimeSpan GetTime() const { return FTime; }
    TDate GetAsDate() const { return FDate; }
    explicit operator TDate() const { return FDate; }

    TDateTime SetYear(int value) const { return TDateTime(FDate.SetYear(value), FTime); }
    TDateTime SetMonth(int value) const { return TDateTime(FDate.SetMonth(value), FTime); }
    TDateTime SetDay(int value) const { return TDateTime(FDate.SetDay(value), FTime); }
    // The part goes through the span's 8-bit (16-bit for milliseconds) Set operation.
    TDateTime SetHour(int value) const;
    TDateTime SetMinute(int value) const;
    TDateTime SetSecond(int value) const;
    TDateTime SetMilli(int value) const;

    TDateTime AddYears(int years) const { return TDateTime(FDate.AddYears(years), FTime); }
    TDateTime AddMonths(int months) const { return TDateTime(FDate.AddMonths(months), FTime); }
    TDateTime AddDays(int days) const { return TDateTime(FDate.AddDays(days), FTime); }
    TDateTime AddHours(int hours) const { return TDateTime(FDate, FTime.AddHours(hours)); }
    TDateTime AddMinutes(int minutes) const { return TDateTime(FDate, FTime.AddMinutes(minutes)); }
    TDateTime AddSeconds(int seconds) const { return TDateTime(FDate, FTime.AddSeconds(seconds)); }
    TDateTime AddMillis(int millis) const { return TDateTime(FDate, FTime.AddMillis(millis)); }

    friend TDateTime operator+(const TDateTime& a, TTimeSpan span) { return TDateTime(a.FDate, a.FTime + span); }
    friend TDateTime operator-(const TDateTime& a, TTimeSpan span) { return TDateTime(a.FDate, a.FTime - span); }
    // Built from the differences of the parts, each through the 16-bit constructor.
    friend TTimeSpan operator-(const TDateTime& a, const TDateTime& b);
    // The same order as the platform date-times, also before the epoch.
    friend auto operator<=>(const TDateTime& a, const TDateTime& b) = default;
    friend bool operator==(const TDateTime& a, const TDateTime& b) = default;

    qv::TDateTime ToSystemDateTime() const;
    // "dd/mm/yyyy hh:nn:ss" with the user's date and time separators.
    QString ToString() const;
    // "yyyy-mm-ddThh:nn:ss": no milliseconds, no zone.
    QString ToISO8601() const;

private:
    TDate FDate;
    TTimeSpan FTime;
};

} // namespace qv::Zu::Types::Date
