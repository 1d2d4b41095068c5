/*
 * Cuts a window of market periods into intervals, with one helper class per interval length.
 * TBasicIntHelper does the arithmetic for intervals of a fixed number of periods, building on
 * GetIntervalTimeEnding and PeriodsPerInterval; other helpers replace the parts that differ,
 * notably where half hours give way to five-minute periods at the transition date.
 * TIntervalEnumerable walks the interval starts through a helper, and CreateIntervalHelper picks
 * the helper. Windows include their start and exclude their end.
 */
#include "Interval.h"

#include "ZuExceptions.h"
#include "ZuMarketDateTime.h"

#include <cmath>

namespace qv {

namespace {

// A window can touch no fewer than no intervals.
std::int32_t CountOrZero(std::int32_t count) { return std::max(0, count); }

// Element i of an interval enumeration.
TDatePeriod IntervalStartAt(const IIntervalHelper& helper, TDatePeriod startPeriod, std::int32_t i)
{
    // Each element is offset from startPeriod, not from the element before, and then moved to the
    // start of the interval it falls in.
    return helper.GetIntervalStart(helper.GetOffsetIntervalStart(startPeriod, i));
}

} // namespace

// ---- TBasicIntHelper ----------------------------------------------------------------

std::int32_t TBasicIntHelper::GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const
{
    if (windowStart >= windowEnd)
        return 0;
    // windowEnd is excluded, so the last period counted is windowEnd - 1. With six periods to an
    // interval, a window from period 1 to 13 has interval ends 6 and 12: the span is 6, and 6 / 6
    // + 1 gives 2 intervals.
    const double span = GetIntervalTimeEnding(windowEnd - 1) - GetIntervalTimeEnding(windowStart);
    return CountOrZero(static_cast<std::int32_t>(std::ceil(span / PeriodsPerInterval())) + 1);
}

TDatePeriod TBasicIntHelper::GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const
{
    // The start is aligned first, so a windowStart in the middle of an interval counts as that
    // interval's start.
    return GetIntervalStart(windowStart) + index * PeriodsPerInterval();
}

TDatePeriod TBasicIntHelper::GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const
{
    return GetIntervalTimeEnding(windowStart) + index * PeriodsPerInterval();
}

TDatePeriod TBasicIntHelper::GetNextInterval(TDatePeriod windowStart) const { return GetOffsetIntervalStart(windowStart, 1); }

std::int32_t TBasicIntHelper::GetOffset(TDatePeriod base, TDatePeriod period) const
{
    // Comparing interval ends makes two periods of the same interval 0 apart; a period in an
    // earlier interval gives a negative offset.
    return (GetIntervalTimeEnding(period) - GetIntervalTimeEnding(base)) / PeriodsPerInterval();
}

TDatePeriod TBasicIntHelper::GetIntervalStart(TDatePeriod period) const
{
    // The end belongs to the interval, hence the + 1: an interval of six periods ending at 12
    // starts at 7.
    return (GetIntervalTimeEnding(period) - PeriodsPerInterval()) + 1;
}

// ---- TTradingIntEndOfPeriodHelper ---------------------------------------------------

std::int32_t TTradingIntEndOfPeriodHelper::GetOffset(TDatePeriod base, TDatePeriod period) const
{
    const TIntDate t = ZuMarketDateTime::MarketDates().TransitionDate();
    const TDatePeriod lo = TDatePeriod::Min(base, period);
    const TDatePeriod hi = TDatePeriod::Max(base, period);
    // With both ends on one side of the transition the periods have one length, and plain
    // subtraction counts them.
    if (!(lo.Date < t && t <= hi.Date))
        return period - base;
    // The half hours up to the transition, then the five-minute periods from it.
    const std::int32_t n = (TMarketPeriods::LastDatePeriodBeforeTransitionDate() - lo)
                           + (hi - TMarketPeriods::FirstDatePeriodAfterTransitionDate()) + 1;
    // The count was made from the earlier to the later period, so the sign is put back here. With
    // lo two half hours before the last one and hi three periods after the first five-minute one,
    // n is 2 + 3 + 1 = 6.
    return period < base ? -n : n;
}

TDatePeriod TTradingIntEndOfPeriodHelper::GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const
{
    const TIntDate t = ZuMarketDateTime::MarketDates().TransitionDate();
    // A plain step, kept only when it stays on its side of the transition; otherwise the index is
    // split at the boundary.
    const TDatePeriod r = windowStart + index;
    if (windowStart.Date < t && t <= r.Date) {
        const TDatePeriod lastBefore = TMarketPeriods::LastDatePeriodBeforeTransitionDate();
        // One step of the index is spent on crossing. From two half hours before the last one,
        // index 6 leaves 6 - 2 - 1 = 3 periods after the first five-minute one, which reverses
        // GetOffset.
        return TMarketPeriods::FirstDatePeriodAfterTransitionDate() + (index - (lastBefore - windowStart) - 1);
    }
    if (windowStart.Date >= t && t > r.Date) {
        const TDatePeriod firstAfter = TMarketPeriods::FirstDatePeriodAfterTransitionDate();
        // The same going back: from three periods after the first, index -6 gives -6 + 3 + 1 = -2,
        // two half hours before the last.
        return TMarketPeriods::LastDatePeriodBeforeTransitionDate() + (index + (windowStart - firstAfter) + 1);
    }
    return r;
}

TDatePeriod TTradingIntEndOfPeriodHelper::GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const
{
    // Each period is an interval of its own here, so its start and end are the same period.
    return GetOffsetIntervalStart(windowStart, index);
}

std::int32_t TTradingIntEndOfPeriodHelper::GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const
{
    if (windowStart >= windowEnd)
        return 0;
    return CountOrZero(GetOffset(windowStart, windowEnd));
}

// ---- Half hours ---------------------------------------------------------------------

TDatePeriod THalfHourlyStartOfPeriodDIPHelper::GetIntervalTimeEnding(TDatePeriod period) const
{
    return period.LastDispatchPeriodForInterval(30);
}

TDatePeriod THalfHourlyEndOfPeriodDIPHelper::GetNextInterval(TDatePeriod windowStart) const
{
    // Steps to an interval's end, where TBasicIntHelper steps to its start.
    return GetOffsetIntervalEnd(windowStart, 1);
}

TDatePeriod THalfHourlyStartOfPeriodHelper::GetIntervalTimeEnding(TDatePeriod period) const
{
    return period.LastDispatchPeriodForInterval(30);
}

TDatePeriod THalfHourlyStartOfPeriodHelper::GetNextInterval(TDatePeriod windowStart) const
{
    // The + 1 below moves by one period of the underlying data, which is a half hour only when
    // Interval is 30.
    if (windowStart.Interval != 30)
        throw EUnexpectedException(QStringLiteral("HalfHourly interval can only be used for half-hourly underlying data"));
    return windowStart + 1;
}

// ---- TDispatchIntHelper -------------------------------------------------------------

std::int32_t TDispatchIntHelper::GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const
{
    if (windowStart >= windowEnd)
        return 0;
    // Each period is one interval and the end is excluded: 5 to 8 gives 3.
    return CountOrZero(windowEnd - windowStart);
}

// ---- TIntervalEnumerable ------------------------------------------------------------

TIntervalEnumerable::TIntervalEnumerable(IIntervalHelperPtr helper, TDatePeriod startPeriod, TDatePeriod endPeriod)
    : TVirtualEnumerable(
        [] { return std::int32_t{0}; },
        [helper = std::move(helper), startPeriod, endPeriod](std::int32_t& i, TDatePeriod& current) {
            current = IntervalStartAt(*helper, startPeriod, i++);
            // Only the interval's start is tested, so the last interval may run past endPeriod.
            // The first may likewise begin before startPeriod, because starts are aligned.
            return current < endPeriod;
        })
{
}

TIntervalEnumerable::TIntervalEnumerable(IIntervalHelperPtr helper, TDatePeriod startPeriod, std::int32_t count)
    : TVirtualEnumerable(
        [] { return std::int32_t{0}; },
        [helper = std::move(helper), startPeriod, count](std::int32_t& i, TDatePeriod& current) {
            // A zero or negative count yields nothing.
            if (i >= count)
                return false;
            current = IntervalStartAt(*helper, startPeriod, i++);
            return true;
        })
{
}

// ---- CreateIntervalHelper -----------------------------------------------------------

namespace Interval {

IIntervalHelperPtr CreateIntervalHelper(TInterval interval)
{
    // There is no default label, so a compiler can warn when a new enumerator lacks its case; a
    // value outside the enumeration reaches the throw.
    switch (interval) {
    case TInterval::DispatchInt: return std::make_shared<TDispatchIntHelper>();
    case TInterval::HalfHourlyStartOfPeriodDIP: return std::make_shared<THalfHourlyStartOfPeriodDIPHelper>();
    case TInterval::HalfHourlyEndOfPeriodDIP: return std::make_shared<THalfHourlyEndOfPeriodDIPHelper>();
    case TInterval::HalfHourlyStartOfPeriod: return std::make_shared<THalfHourlyStartOfPeriodHelper>();
    case TInterval::HalfHourlyEndOfPeriod: return std::make_shared<THalfHourlyEndOfPeriodHelper>();
    case TInterval::Daily: return std::make_shared<TDailyIntHelper>();
    case TInterval::Weekly: return std::make_shared<TWeeklyIntHelper>();
    case TInterval::Monthly: return std::make_shared<TMonthlyIntHelper>();
    case TInterval::Quarterly: return std::make_shared<TQuarterlyIntHelper>();
    case TInterval::Yearly: return std::make_shared<TYearlyIntHelper>();
    case TInterval::TradingIntEndOfPeriod: return std::make_shared<TTradingIntEndOfPeriodHelper>();
    case TInterval::GasBBFlowInt: return std::make_shared<TGasBBIntHelper>();
    }
    throw Exception(QStringLiteral("Invalid interval"));
}

} // namespace Interval

} // namespace qv
