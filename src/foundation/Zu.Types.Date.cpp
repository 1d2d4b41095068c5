/*
 * Does calendar arithmetic on whole numbers: a date is a day count, a span a signed count of
 * milliseconds, and a date-time a date plus a span within that day. Parts such as hours are summed
 * into the count and read back from it, so a part beyond its usual range carries into the next
 * larger one. Date-times built from a date and a span pass through one constructor that moves
 * whole days into the date. Floating-point date-times are converted through a time stamp of days
 * and milliseconds.
 */
#include "Zu.Types.Date.h"

#include "Format.h"
#include "ZuDateUtils.h"

#include <cmath>
#include <limits>

namespace qv::Zu::Types::Date {

namespace {

// 32767 days: the limit of the 16-bit day count.
constexpr std::int64_t DayPartLimit = 32767 * TTimeSpan::MillisPerDay;

// A plain sum, so parts may exceed their usual range or differ in sign: 1 day and -1 hour make
// 82,800,000 ms, which is 23 hours.
TTimeSpan FromParts(std::int16_t days, std::int16_t hours, std::int16_t minutes, std::int16_t seconds, std::int16_t millis)
{
    return TTimeSpan(days * TTimeSpan::MillisPerDay + hours * TTimeSpan::MillisPerHour + minutes * TTimeSpan::MillisPerMinute
                     + seconds * TTimeSpan::MillisPerSecond + millis);
}

TTimeSpan TruncatedSpan(double millis)
{
    // Beyond this a double no longer fits the 64-bit count.
    constexpr double limit = 9.2e18;
    // Converting a NaN, an infinity or a too large double to a 64-bit integer is undefined in C++,
    // so these must be stopped before the cast.
    if (!std::isfinite(millis) || std::fabs(millis) > limit)
        throw EArgumentException(QStringLiteral("TimeSpan out of range: %1 ms").arg(millis));
    // Cuts toward zero on both sides: 2.9 gives 2 and -2.9 gives -2.
    return TTimeSpan(static_cast<std::int64_t>(std::trunc(millis)));
}

// The width is a minimum: 7 in width 2 gives "07", while a longer number keeps all its digits.
QString Pad(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

QString IsoDate(int year, int month, int day) { return Pad(year, 4) + u'-' + Pad(month, 2) + u'-' + Pad(day, 2); }

void CheckWholeDays(TTimeSpan span)
{
    // The remainder is 0 for negative whole days too, so -24 hours passes while 36 hours raises.
    if (span.TotalMillis() % TTimeSpan::MillisPerDay != 0)
        throw EInvalidTimeSpan(QStringLiteral("TimeSpan contained Time element when being applied to a Date"));
}

} // namespace

// ---- TTimeSpan --------------------------------------------------------------------

TTimeSpan::TTimeSpan(std::int16_t days, std::int16_t hours, std::int16_t minutes, std::int16_t seconds, std::int16_t millis)
    : FTotalMillis(FromParts(days, hours, minutes, seconds, millis).FTotalMillis)
{
}

TTimeSpan::TTimeSpan(std::int16_t days, std::int16_t hours, std::int16_t minutes, std::int16_t seconds)
    : TTimeSpan(days, hours, minutes, seconds, 0)
{
}

TTimeSpan::TTimeSpan(std::int16_t hours, std::int16_t minutes, std::int16_t seconds) : TTimeSpan(0, hours, minutes, seconds, 0) {}

TTimeSpan TTimeSpan::FromDays(std::int16_t count) { return TTimeSpan(count * MillisPerDay); }
TTimeSpan TTimeSpan::FromHours(std::int16_t count) { return TTimeSpan(count * MillisPerHour); }
TTimeSpan TTimeSpan::FromMinutes(std::int16_t count) { return TTimeSpan(count * MillisPerMinute); }
TTimeSpan TTimeSpan::FromSeconds(std::int16_t count) { return TTimeSpan(count * MillisPerSecond); }
TTimeSpan TTimeSpan::FromMillis(std::int16_t count) { return TTimeSpan(static_cast<std::int64_t>(count)); }

int TTimeSpan::Days() const
{
    // From 32767 days upward, in either direction, the result is 0; 32766 days still gives 32766.
    // What is returned thus fits the 16-bit day parameter that the Set methods pass it to.
    if (FTotalMillis >= DayPartLimit || FTotalMillis <= -DayPartLimit)
        return 0;
    // Rounds toward zero, so -36 hours has -1 day.
    return static_cast<int>(FTotalMillis / MillisPerDay);
}

// The parts pass through the 16-bit parameters of the part-wise constructor, so an
// out-of-range part wraps there just as it does for callers of the constructor.
TTimeSpan TTimeSpan::SetDays(std::uint16_t aDays) const
{
    // 65535 arrives in the constructor as -1 day.
    return TTimeSpan(static_cast<std::int16_t>(aDays), static_cast<std::int16_t>(Hours()), static_cast<std::int16_t>(Minutes()),
                     static_cast<std::int16_t>(Seconds()), static_cast<std::int16_t>(Millis()));
}

TTimeSpan TTimeSpan::SetHours(std::uint8_t aHours) const
{
    // Hours above 23 carry: SetHours(25) on a span of exactly 1 day gives 2 days and 1 hour.
    return TTimeSpan(static_cast<std::int16_t>(Days()), aHours, static_cast<std::int16_t>(Minutes()),
                     static_cast<std::int16_t>(Seconds()), static_cast<std::int16_t>(Millis()));
}

TTimeSpan TTimeSpan::SetMinutes(std::uint8_t aMinutes) const
{
    return TTimeSpan(static_cast<std::int16_t>(Days()), static_cast<std::int16_t>(Hours()), aMinutes,
                     static_cast<std::int16_t>(Seconds()), static_cast<std::int16_t>(Millis()));
}

TTimeSpan TTimeSpan::SetSeconds(std::uint8_t aSeconds) const
{
    return TTimeSpan(static_cast<std::int16_t>(Days()), static_cast<std::int16_t>(Hours()), static_cast<std::int16_t>(Minutes()),
                     aSeconds, static_cast<std::int16_t>(Millis()));
}

TTimeSpan TTimeSpan::SetMillis(std::uint16_t aMillis) const
{
    // 1500 replaces the milliseconds and adds a second, because the seconds part is kept and the
    // sum carries.
    return TTimeSpan(static_cast<std::int16_t>(Days()), static_cast<std::int16_t>(Hours()), static_cast<std::int16_t>(Minutes()),
                     static_cast<std::int16_t>(Seconds()), static_cast<std::int16_t>(aMillis));
}

// The count passes through a double, which is exact up to 2^53 ms. A fraction of a millisecond is
// dropped: 5 ms * 0.5 gives 2 ms.
TTimeSpan operator*(TTimeSpan a, double factor) { return TruncatedSpan(static_cast<double>(a.FTotalMillis) * factor); }

TTimeSpan operator/(TTimeSpan a, std::int64_t divisor)
{
    // Both cases are undefined for C++ integers: division by zero, and the smallest 64-bit value
    // divided by -1, whose result does not fit.
    if (divisor == 0 || (divisor == -1 && a.FTotalMillis == std::numeric_limits<std::int64_t>::min()))
        throw EArgumentException(QStringLiteral("TimeSpan division by %1").arg(divisor));
    return TTimeSpan(a.FTotalMillis / divisor);
}

// Needs no test for zero: the quotient becomes an infinity or NaN, which TruncatedSpan refuses.
TTimeSpan operator/(TTimeSpan a, double divisor) { return TruncatedSpan(static_cast<double>(a.FTotalMillis) / divisor); }

QString TTimeSpan::ToString() const
{
    // The parts are not padded: 1 day, 2 hours, 3 minutes, 4 seconds and 5 ms give "1 2:3:4.5".
    return QStringLiteral("%1 %2:%3:%4.%5").arg(Days()).arg(Hours()).arg(Minutes()).arg(Seconds()).arg(Millis());
}

// ---- TDate ------------------------------------------------------------------------

TDate::TDate(int year, int month, int day) : FValue(static_cast<std::int32_t>(EncodeDate(year, month, day))) {}

bool TDate::TryCreate(int year, int month, int day, TDate& date)
{
    qv::TDateTime value = 0;
    // On failure the caller's date keeps its earlier value.
    if (!TryEncodeDate(year, month, day, value))
        return false;
    date = TDate(static_cast<std::int32_t>(value));
    return true;
}

TDate TDate::Today() { return TDate(ZuDateUtils::WallClockNow()); }

int TDate::Day() const { return DayOf(FValue); }
int TDate::Month() const { return MonthOf(FValue); }
int TDate::Year() const { return YearOf(FValue); }

// The weekday is counted on the whole time line, so days before 31 December 1899 get
// their true weekday too.
std::uint8_t TDate::Weekday() const { return static_cast<std::uint8_t>(DayOfWeek(FValue)); }

// The other two parts go to the encoding as they stand: SetMonth(2) on 31 January asks for 31
// February, not for the month's last day.
TDate TDate::SetDay(int aDay) const { return TDate(Year(), Month(), aDay); }
TDate TDate::SetMonth(int aMonth) const { return TDate(Year(), aMonth, Day()); }
TDate TDate::SetYear(int aYear) const { return TDate(aYear, Month(), Day()); }

TDate TDate::AddMonths(int months) const { return TDate(IncMonth(FValue, months)); }

TDate operator+(TDate date, TTimeSpan span)
{
    // Days() would silently drop a rest, so 36 hours would count as 1 day without this check.
    CheckWholeDays(span);
    return date.AddDays(span.Days());
}

TDate operator-(TDate date, TTimeSpan span)
{
    CheckWholeDays(span);
    return date.AddDays(-span.Days());
}

// The dates must lie within -32768 to 32767 days of each other, roughly 89 years, because the
// count is passed on as 16 bits.
TTimeSpan operator-(TDate a, TDate b) { return TTimeSpan::FromDays(static_cast<std::int16_t>(a.FValue - b.FValue)); }

QString TDate::ToString() const
{
    if (IsNull())
        return {};
    const QChar sep = TFormatSettings::User().DateSeparator;
    // Day and month are not padded: with "/" as the user's separator, 5 March 2024 gives
    // "5/3/2024".
    return QString::number(Day()) + sep + QString::number(Month()) + sep + Pad(Year(), 4);
}

QString TDate::ToISO8601() const
{
    if (IsNull())
        return {};
    return IsoDate(Year(), Month(), Day());
}

// ---- TDateTime --------------------------------------------------------------------

TDateTime::TDateTime(int year, int month, int day) : FDate(year, month, day) {}

// The time parts may run over: hour 24 gives midnight of the next day, and second -1 gives
// 23:59:59 of the day before.
TDateTime::TDateTime(int year, int month, int day, int hour, int minute, int second)
    : TDateTime(TDate(year, month, day), TTimeSpan(0, static_cast<std::int16_t>(hour), static_cast<std::int16_t>(minute),
                                                   static_cast<std::int16_t>(second), 0))
{
}

TDateTime::TDateTime(int year, int month, int day, int hour, int minute, int second, int milli)
    : TDateTime(TDate(year, month, day),
                TTimeSpan(0, static_cast<std::int16_t>(hour), static_cast<std::int16_t>(minute), static_cast<std::int16_t>(second),
                          static_cast<std::int16_t>(milli)))
{
}

TDateTime::TDateTime(qv::TDateTime date)
{
    // The time stamp rounds to the millisecond and carries a rounding to midnight into
    // the next day, so 23:59:59.9999 does not come back as midnight of the same day.
    const TTimeStamp ts = DateTimeToTimeStamp(date);
    FDate = TDate(static_cast<std::int32_t>(ts.Day));
    FTime = TTimeSpan(static_cast<std::int64_t>(ts.MSecs));
}

TDateTime::TDateTime(TDate date, TTimeSpan time)
{
    std::int64_t ms = time.TotalMillis();
    // Division rounds toward zero, but the day must be rounded down so that the time is never
    // negative. For -1 hour, k is first 0 and the remainder negative, so k becomes -1: the day
    // before, with -3,600,000 + 86,400,000 = 82,800,000 ms, or 23:00.
    std::int64_t k = ms / TTimeSpan::MillisPerDay;
    if (ms % TTimeSpan::MillisPerDay < 0)
        --k;
    FDate = date.AddDays(static_cast<int>(k));
    FTime = TTimeSpan(ms - k * TTimeSpan::MillisPerDay);
    if (FTime.Days() != 0)
        throw EInvalidTimeSpan(QStringLiteral("TimeSpan contained Day count when being applied to a Time"));
}

bool TDateTime::TryCreate(int year, int month, int day, int hour, int minute, int second, int milli, TDateTime& dateTime)
{
    TDate date;
    // Only the date decides the result. The time parts are carried as in the constructor, so hour
    // 25 gives 1:00 of the next day and true.
    if (!TDate::TryCreate(year, month, day, date))
        return false;
    dateTime = TDateTime(date, TTimeSpan(0, static_cast<std::int16_t>(hour), static_cast<std::int16_t>(minute),
                                         static_cast<std::int16_t>(second), static_cast<std::int16_t>(milli)));
    return true;
}

TDateTime TDateTime::Now() { return TDateTime(ZuDateUtils::WallClockNow()); }

// These setters carry into the date as well: SetHour(24) gives midnight of the following day.
TDateTime TDateTime::SetHour(int value) const { return TDateTime(FDate, FTime.SetHours(static_cast<std::uint8_t>(value))); }
TDateTime TDateTime::SetMinute(int value) const { return TDateTime(FDate, FTime.SetMinutes(static_cast<std::uint8_t>(value))); }
TDateTime TDateTime::SetSecond(int value) const { return TDateTime(FDate, FTime.SetSeconds(static_cast<std::uint8_t>(value))); }
TDateTime TDateTime::SetMilli(int value) const { return TDateTime(FDate, FTime.SetMillis(static_cast<std::uint16_t>(value))); }

TTimeSpan operator-(const TDateTime& a, const TDateTime& b)
{
    // Each part is subtracted by itself and may be negative; the sum puts it right. From 23:00 on
    // 1 January to 01:00 on 2 January is 1 day and -22 hours, which makes 2 hours. The day
    // difference must fit 16 bits.
    return TTimeSpan(static_cast<std::int16_t>(a.FDate.ToInteger() - b.FDate.ToInteger()),
                     static_cast<std::int16_t>(a.Hour() - b.Hour()), static_cast<std::int16_t>(a.Minute() - b.Minute()),
                     static_cast<std::int16_t>(a.Second() - b.Second()), static_cast<std::int16_t>(a.Milli() - b.Milli()));
}

qv::TDateTime TDateTime::ToSystemDateTime() const
{
    // The time is below one day, at most 86,399,999 ms, so it fits an int.
    return TimeStampToDateTime(TTimeStamp{FDate.ToInteger(), static_cast<int>(FTime.TotalMillis())});
}

QString TDateTime::ToString() const
{
    const TFormatSettings settings = TFormatSettings::User();
    // Day and month are padded here, unlike in TDate, and milliseconds are left out.
    return Pad(Day(), 2) + settings.DateSeparator + Pad(Month(), 2) + settings.DateSeparator + Pad(Year(), 4) + u' '
           + Pad(Hour(), 2) + settings.TimeSeparator + Pad(Minute(), 2) + settings.TimeSeparator + Pad(Second(), 2);
}

QString TDateTime::ToISO8601() const
{
    // The separators are fixed, whatever the user's settings, and neither milliseconds nor a zone
    // are written: "2024-03-05T07:08:09".
    return IsoDate(Year(), Month(), Day()) + u'T' + Pad(Hour(), 2) + u':' + Pad(Minute(), 2) + u':' + Pad(Second(), 2);
}

} // namespace qv::Zu::Types::Date
