/*
 * Turns instants into numbered periods and back, and moves periods between lengths and calendar
 * boundaries. The conversions split a date-time into a whole date and a fraction of the day, then
 * scale the fraction by the number of periods in a day. As a period is named by its end, midnight
 * counts to the date before it, and every method here keeps to that. The range splitter at the end
 * relies on the same period arithmetic to cut ranges where a new quarter starts.
 */
#include "ZuDatePeriod.h"

#include "Format.h"
#include "ZuDateUtils.h"

#include <algorithm>

namespace qv {

namespace ZuDatePeriod {

void RaiseNoInterval(const char* operation)
{
    throw EZeroIntervalError(QString::fromLatin1(operation) + QStringLiteral(" requires interval"));
}

} // namespace ZuDatePeriod

namespace {

constexpr double OneMillisecond = 1.0 / MSecsPerDay;
// 23:59:59.999.
constexpr double LastInstantOfDay = (MSecsPerDay - 1.0) / MSecsPerDay;

// Characters pos (1-based) .. pos + count - 1 of the text, as far as it reaches.
QStringView Copy(QStringView text, qsizetype pos, qsizetype count)
{
    // From 1-based to 0-based. QStringView::sliced must not be asked for more than the text holds,
    // hence the early return and the min.
    const qsizetype from = pos - 1;
    if (from >= text.size())
        return {};
    return text.sliced(from, std::min(count, text.size() - from));
}

TIntDate LastDayOfMonth(int year, int month)
{
    return static_cast<TIntDate>(EncodeDate(year, month, DaysInAMonth(year, month)));
}

// Integer division drops the months within the quarter: August gives 7 / 3 * 3 + 1 = 7, July.
int FirstMonthOfQuarter(int month) { return (month - 1) / 3 * 3 + 1; }

// a / b rounded up, for any signs (b != 0).
std::int32_t CeilDiv(std::int32_t a, std::int32_t b)
{
    // Division truncates towards zero, so the quotient needs one more only when there is a
    // remainder and the signs agree: 7 / 6 becomes 2, while -7 / 6 stays -1.
    const std::int32_t q = a / b;
    return q + ((a % b != 0) && ((a < 0) == (b < 0)));
}

} // namespace

TDatePeriod TDatePeriod::Create(int year, int month, int day, std::int32_t period, std::int32_t interval)
{
    return TDatePeriod{static_cast<TIntDate>(EncodeDate(year, month, day)), period, interval};
}

TDatePeriod TDatePeriod::CreateFromTimeEnding(TDateTime dateTime, std::int32_t interval)
{
    TDatePeriod r{static_cast<TIntDate>(Trunc(dateTime)), 0, interval};
    const std::int32_t s = r.StandardPeriodCount();
    // With 5-minute periods s is 288: 12:02 gives about 144.4 and so period 144, the one that
    // ended at 12:00.
    r.Period = static_cast<std::int32_t>(Round(Frac(dateTime) * s));
    if (r.Period == 0) {
        --r.Date;
        r.Period = s;
    }
    return r;
}

TDatePeriod TDatePeriod::CreateFromDateTime(TDateTime dateTime, std::int32_t interval)
{
    TDatePeriod r{static_cast<TIntDate>(Trunc(dateTime)), 0, interval};
    const std::int32_t s = r.StandardPeriodCount();
    const double f = Frac(dateTime);
    if (f == 0.0) {
        --r.Date;
        r.Period = s;
    } else {
        // The extra millisecond makes up for fractions stored slightly too low. 00:05 in 5-minute
        // periods gives about 1.000003, so period 2; without it the product could fall just below
        // 1 and give period 1.
        r.Period = static_cast<std::int32_t>(Trunc((f + OneMillisecond) * s)) + 1;
    }
    return r;
}

TDatePeriod TDatePeriod::CreateFromDIString(QStringView text)
{
    const int year = DecimalToInt(Copy(text, 1, 4));
    const int month = DecimalToInt(Copy(text, 5, 2));
    const int day = DecimalToInt(Copy(text, 7, 2));
    // Number 1 becomes period 49, ending at 04:05. Number 288 becomes 336, which the addition
    // carries over to period 48 of the next date, ending at 04:00.
    const int interval = DecimalToInt(Copy(text, 9, 3));
    // The identifier counts from 04:00; periods count from midnight.
    return Create(year, month, day, interval, 5) + 48;
}

TDateTime TDatePeriod::ToDateTime() const
{
    const std::int32_t s = StandardPeriodCount();
    if (s == 0)
        return 0.0;
    // The last period gives a fraction of 1, which is midnight at the start of the next date.
    return Date + static_cast<double>(Period) / s;
}

TDatePeriod TDatePeriod::ChangeInterval(std::int32_t newInterval) const
{
    std::int32_t b = Period;
    if (b != 0 && newInterval != Interval && Interval != 0 && newInterval != 0) {
        // Going coarser, the count is made from 0 so that a period on the boundary stays inside:
        // from 5 to 30 minutes, period 6 gives 5 * 5 / 30 + 1 = 1 and period 7 gives 2. Going
        // finer, the end is scaled: from 30 to 5 minutes, period 2 gives 12.
        if (Interval < newInterval)
            b = (b - 1) * Interval / newInterval + 1;
        else
            b = static_cast<std::int32_t>(Round(static_cast<double>(b) * Interval / newInterval));
    }
    return Create(Date, b, newInterval);
}

TDatePeriod TDatePeriod::LastDispatchPeriodForInterval(std::int32_t targetInterval) const
{
    if (targetInterval == Interval)
        return *this;
    std::int32_t p;
    if (Interval < targetInterval) {
        // k is the number of own periods in one target interval. From 5 to 30 minutes k is 6, and
        // period 7 rounds up to 6 * 2 = 12.
        const std::int32_t k = Interval == 0 ? 0 : targetInterval / Interval;
        if (k == 0)
            ZuDatePeriod::RaiseNoInterval("TDatePeriod.LastDispatchPeriodForInterval");
        p = k * CeilDiv(Period, k);
    } else {
        if (targetInterval == 0)
            ZuDatePeriod::RaiseNoInterval("TDatePeriod.LastDispatchPeriodForInterval");
        p = Interval / targetInterval * Period;
    }
    return Create(Date, p, Interval);
}

TDatePeriod TDatePeriod::Next4am() const
{
    if (Interval == 0)
        ZuDatePeriod::RaiseNoInterval("TDatePeriod.Next4am");
    // The last period that ends by 04:00, 48 for 5 minutes. Period 48 still leads to period 49 of
    // the same date; period 49 itself leads to the next date.
    const std::int32_t a = 240 / Interval;
    return Create(Period <= a ? Date : Date + 1, a + 1, Interval);
}

TDatePeriod TDatePeriod::GetWeeklyInterval() const
{
    return Create(ZuDateUtils::StartOfWeek(Date) + 6, StandardPeriodCount(), Interval);
}

TDatePeriod TDatePeriod::GetMonthlyInterval() const
{
    int y, m, d;
    DecodeDate(Date, y, m, d);
    // The fraction for 23:59:59.999 rounds up to the full period count, so the result is the last
    // period of the month's last day.
    return CreateFromTimeEnding(LastDayOfMonth(y, m) + LastInstantOfDay, Interval);
}

TDatePeriod TDatePeriod::GetQuarterlyInterval() const
{
    int y, m, d;
    DecodeDate(Date, y, m, d);
    return CreateFromTimeEnding(LastDayOfMonth(y, FirstMonthOfQuarter(m) + 2) + LastInstantOfDay, Interval);
}

TDatePeriod TDatePeriod::GetYearlyInterval() const
{
    return Create(static_cast<TIntDate>(EncodeDate(YearOf(Date), 12, 31)), StandardPeriodCount(), Interval);
}

TDatePeriod TDatePeriod::GetMonthlyIntervalStart() const
{
    int y, m, d;
    DecodeDate(Date, y, m, d);
    return Create(y, m, 1, 1, Interval);
}

TDatePeriod TDatePeriod::GetQuarterlyIntervalStart() const
{
    int y, m, d;
    DecodeDate(Date, y, m, d);
    return Create(y, FirstMonthOfQuarter(m), 1, 1, Interval);
}

TDatePeriod TDatePeriod::GetYearlyIntervalStart() const { return Create(YearOf(Date), 1, 1, 1, Interval); }

QString TDatePeriod::ToString() const
{
    const TFormatSettings settings = TFormatSettings::User();
    return Format(u"%s P%.2d", {FormatDateTime(u"dd/mmm/yyyy", Date, settings), Period}, settings);
}

QString TDatePeriodRange::ToString() const
{
    return Format(u"From %s to %s / %d mins", {StartDatePeriod.ToString(), EndDatePeriod.ToString(), StartDatePeriod.Interval});
}

namespace ZuDatePeriod {

void SplitRangesByQuarter(TDatePeriodRanges& ranges)
{
    TDatePeriodRanges result;
    result.reserve(ranges.size());
    for (const TDatePeriodRange& range : ranges) {
        TDatePeriod cur = range.StartDatePeriod;
        // The end is not part of the range, so the period before it decides. A range that ends at
        // period 1 of 1 April has its last period on 31 March and is not cut there. The
        // subtraction raises EZeroIntervalError when the end has no interval; ranges is then still
        // unchanged.
        const int lastQuarter = ZuDateUtils::YearQuarter((range.EndDatePeriod - 1).Date);
        while (ZuDateUtils::YearQuarter(cur.Date) < lastQuarter) {
            // The same value ends one piece and starts the next, so the pieces meet without gap or
            // overlap. It takes its interval from the range's start.
            const TDatePeriod next = TDatePeriod::Create(
                static_cast<TIntDate>(ZuDateUtils::EndOfQuarter(cur.Date)) + 1, 1, cur.Interval);
            result.push_back({cur, next});
            cur = next;
        }
        result.push_back({cur, range.EndDatePeriod});
    }
    ranges = std::move(result);
}

} // namespace ZuDatePeriod

} // namespace qv
