#pragma once
// Interval helpers lay the intervals of one time granularity (dispatch interval, half
// hour, trading interval, day, week, month, quarter, year, gas day) over the periods
// of an underlying series, and the interval enumeration walks them lazily.
//
// An interval is named by its last underlying period (time-ending); its start is its
// first. Helpers hold no state: one instance serves every thread at once.

#include "ZuDatePeriod.h"
#include "ZuVirtualEnumerable.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace qv {

enum class TInterval : std::uint8_t {
    DispatchInt,
    HalfHourlyStartOfPeriodDIP, // half hours over 5-minute data
    HalfHourlyEndOfPeriodDIP,
    HalfHourlyStartOfPeriod, // half hours over 30-minute data
    HalfHourlyEndOfPeriod,
    Daily,
    Weekly,
    Monthly,
    Quarterly,
    Yearly,
    TradingIntEndOfPeriod,
    GasBBFlowInt,
};

class IIntervalHelper
{
public:
    virtual ~IIntervalHelper() = default;

    // The intervals touched by the half-open window; 0 for an empty window.
    virtual std::int32_t GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const = 0;
    // The first period (the representative) of the interval Index intervals after
    // the one of WindowStart.
    virtual TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const = 0;
    virtual TDatePeriod GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const = 0;
    virtual TDatePeriod GetNextInterval(TDatePeriod windowStart) const = 0;
    // Intervals from the one of Base to the one of Period; negative when Period is
    // earlier.
    virtual std::int32_t GetOffset(TDatePeriod base, TDatePeriod period) const = 0;
    virtual TDatePeriod GetIntervalStart(TDatePeriod period) const = 0;
    virtual TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const = 0;
};
using IIntervalHelperPtr = std::shared_ptr<IIntervalHelper>;

// Fixed steps of PeriodsPerInterval underlying periods, on GetIntervalTimeEnding.
class TBasicIntHelper : public IIntervalHelper
{
public:
    virtual std::int32_t PeriodsPerInterval() const = 0;
    std::int32_t GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const override;
    TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const override;
    TDatePeriod GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const override;
    TDatePeriod GetNextInterval(TDatePeriod windowStart) const override;
    std::int32_t GetOffset(TDatePeriod base, TDatePeriod period) const override;
    TDatePeriod GetIntervalStart(TDatePeriod period) const override;
};

// Trading intervals across the five-minute-settlement transition: the last half
// hour before it is followed by the first five-minute period.
class TTradingIntEndOfPeriodHelper : public TBasicIntHelper
{
public:
    std::int32_t PeriodsPerInterval() const override { return 1; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override { return period; }
    TDatePeriod GetIntervalStart(TDatePeriod period) const override { return period; }
    std::int32_t GetOffset(TDatePeriod base, TDatePeriod period) const override;
    TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const override;
    TDatePeriod GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const override;
    std::int32_t GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const override;
};

// Half hours over 5-minute data, named by their sixth 5-minute period.
class THalfHourlyStartOfPeriodDIPHelper : public TBasicIntHelper
{
public:
    std::int32_t PeriodsPerInterval() const override { return 6; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override;
};

// The same; the next interval is named by its last 5-minute period.
class THalfHourlyEndOfPeriodDIPHelper : public THalfHourlyStartOfPeriodDIPHelper
{
public:
    TDatePeriod GetNextInterval(TDatePeriod windowStart) const override;
};

// Half hours over 30-minute data. GetNextInterval raises EUnexpectedException on
// other data.
class THalfHourlyStartOfPeriodHelper : public TBasicIntHelper
{
public:
    std::int32_t PeriodsPerInterval() const override { return 1; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override;
    TDatePeriod GetNextInterval(TDatePeriod windowStart) const override;
};

class THalfHourlyEndOfPeriodHelper : public THalfHourlyStartOfPeriodHelper
{
};

// Days over 5-minute data.
class TDailyIntHelper : public TBasicIntHelper
{
public:
    std::int32_t PeriodsPerInterval() const override { return 288; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override { return period.GetDailyInterval(); }
};

// Gas days over one value per date: a gas day is a market date.
class TGasBBIntHelper : public TBasicIntHelper
{
public:
    std::int32_t PeriodsPerInterval() const override { return 1; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override { return period.GetDailyInterval(); }
};

// Sunday-to-Saturday weeks over 5-minute data.
class TWeeklyIntHelper : public TBasicIntHelper
{
public:
    std::int32_t PeriodsPerInterval() const override { return 7 * 288; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override { return period.GetWeeklyInterval(); }
};

// One interval per underlying period. An empty or inverted window counts 0.
class TDispatchIntHelper : public IIntervalHelper
{
public:
    std::int32_t GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const override;
    TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const override { return windowStart + index; }
    TDatePeriod GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const override { return windowStart + index; }
    TDatePeriod GetNextInterval(TDatePeriod windowStart) const override { return windowStart + 1; }
    std::int32_t GetOffset(TDatePeriod base, TDatePeriod period) const override { return period - base; }
    TDatePeriod GetIntervalStart(TDatePeriod period) const override { return period; }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override { return period; }
};

// Calendar intervals of MonthsPerInterval months from January. The starts that
// GetOffsetIntervalStart gives carry the 5-minute interval whatever the window's;
// GetIntervalStart and GetIntervalTimeEnding keep their argument's.
template <int MonthsPerInterval, TDatePeriod (TDatePeriod::*Start)() const, TDatePeriod (TDatePeriod::*End)() const>
class TCalendarIntHelper : public IIntervalHelper
{
public:
    std::int32_t GetNumTimeIntervals(TDatePeriod windowStart, TDatePeriod windowEnd) const override
    {
        if (windowStart >= windowEnd)
            return 0;
        return std::max(0, GetOffset(windowStart, windowEnd - 1) + 1);
    }
    TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const override
    {
        int year, month, day;
        DecodeDate(windowStart.Date, year, month, day);
        const int monthIndex = (IntervalOf(year, month) + index) * MonthsPerInterval;
        const int firstYear = FloorDiv(monthIndex, 12);
        return TDatePeriod::Create(firstYear, monthIndex - firstYear * 12 + 1, 1, 1, 5);
    }
    TDatePeriod GetOffsetIntervalEnd(TDatePeriod windowStart, std::int32_t index) const override
    {
        return GetIntervalTimeEnding(GetOffsetIntervalStart(windowStart, index));
    }
    TDatePeriod GetNextInterval(TDatePeriod windowStart) const override { return GetOffsetIntervalStart(windowStart, 1); }
    std::int32_t GetOffset(TDatePeriod base, TDatePeriod period) const override
    {
        int y1, m1, y2, m2, d;
        DecodeDate(base.Date, y1, m1, d);
        DecodeDate(period.Date, y2, m2, d);
        return IntervalOf(y2, m2) - IntervalOf(y1, m1);
    }
    TDatePeriod GetIntervalStart(TDatePeriod period) const override { return (period.*Start)(); }
    TDatePeriod GetIntervalTimeEnding(TDatePeriod period) const override { return (period.*End)(); }

private:
    static constexpr int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
    // Intervals since January of year 0.
    static constexpr int IntervalOf(int year, int month) { return FloorDiv(year * 12 + month - 1, MonthsPerInterval); }
};

class TMonthlyIntHelper
    : public TCalendarIntHelper<1, &TDatePeriod::GetMonthlyIntervalStart, &TDatePeriod::GetMonthlyInterval>
{
};
class TQuarterlyIntHelper
    : public TCalendarIntHelper<3, &TDatePeriod::GetQuarterlyIntervalStart, &TDatePeriod::GetQuarterlyInterval>
{
};
class TYearlyIntHelper
    : public TCalendarIntHelper<12, &TDatePeriod::GetYearlyIntervalStart, &TDatePeriod::GetYearlyInterval>
{
};

// The lazy sequence of interval starts: Helper.GetIntervalStart of the interval i
// after StartPeriod's, for i = 0, 1, ..., while below EndPeriod or for Count
// intervals. Every enumeration starts again and asks the helper afresh.
class TIntervalEnumerable : public TVirtualEnumerable<TDatePeriod, std::int32_t>
{
public:
    TIntervalEnumerable(IIntervalHelperPtr helper, TDatePeriod startPeriod, TDatePeriod endPeriod);
    TIntervalEnumerable(IIntervalHelperPtr helper, TDatePeriod startPeriod, std::int32_t count);

    static std::shared_ptr<TIntervalEnumerable> Create(IIntervalHelperPtr helper, TDatePeriod startPeriod, TDatePeriod endPeriod)
    {
        return std::make_shared<TIntervalEnumerable>(std::move(helper), startPeriod, endPeriod);
    }
    static std::shared_ptr<TIntervalEnumerable> Create(IIntervalHelperPtr helper, TDatePeriod startPeriod, std::int32_t count)
    {
        return std::make_shared<TIntervalEnumerable>(std::move(helper), startPeriod, count);
    }
};

namespace Interval {

// A new helper of the granularity; Exception "Invalid interval" for a value outside
// TInterval.
IIntervalHelperPtr CreateIntervalHelper(TInterval interval);

} // namespace Interval

} // namespace qv
