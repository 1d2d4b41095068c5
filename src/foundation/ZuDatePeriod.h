#pragma once
// The key of every series value: a market date, the number of a period within it and
// the period's length in minutes. Periods are named by the instant at which they end
// and numbered from 1 after midnight; the last period of a date ends at midnight at
// its end. Values of different lengths are never normalised into each other.
//
// A plain 12-byte value: copied freely, hashed and compared field by field, and
// nothing but the text operations and the quarter splitter allocates.

#include "DateTimeCore.h"
#include "Exception.h"
#include "ZuTypes.h"

#include <QString>
#include <QStringView>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace qv {

// Arithmetic asked of a period length that gives no whole period count per day
// (0, "no interval", or longer than a day): nothing to step by or divide by.
class EZeroIntervalError : public EArgumentException
{
public:
    using EArgumentException::EArgumentException;
};

namespace ZuDatePeriod {
// Raises EZeroIntervalError "<operation> requires interval".
[[noreturn]] void RaiseNoInterval(const char* operation);
} // namespace ZuDatePeriod

struct TDatePeriod
{
    TIntDate Date = 0;
    std::int32_t Period = 0;
    // Minutes; 0 means the value has no interval.
    std::int32_t Interval = 0;

    // One normalisation step: a period past the end of the date moves to the next
    // date, once. A value without an interval keeps its date.
    static constexpr TDatePeriod Create(TIntDate date, std::int32_t period, std::int32_t interval) noexcept
    {
        TDatePeriod r{date, period, interval};
        const std::int32_t s = r.StandardPeriodCount();
        if (s > 0 && period > s) {
            ++r.Date;
            r.Period -= s;
        }
        return r;
    }
    // No normalisation; the date encoder's EConvertError for an impossible date.
    static TDatePeriod Create(int year, int month, int day, std::int32_t period, std::int32_t interval);
    // The period that ends at dateTime (ties to even): an end at midnight, or within
    // half a period after it, is the last period of the previous date.
    static TDatePeriod CreateFromTimeEnding(TDateTime dateTime, std::int32_t interval);
    // The period that holds the instant: one on a boundary belongs to the period that
    // starts there, as does one less than a millisecond before it; midnight is the
    // last period of the previous date.
    static TDatePeriod CreateFromDateTime(TDateTime dateTime, std::int32_t interval);
    // yyyymmddNNN, NNN the dispatch interval of the trading day from 1 at 04:05: a
    // 5-minute period. EConvertError for a field that is not a decimal number or a bad
    // date.
    static TDatePeriod CreateFromDIString(QStringView text);

    constexpr std::int32_t StandardPeriodCount() const noexcept { return Interval == 0 ? 0 : 1440 / Interval; }
    // The end of the period; 0.0 without an interval.
    TDateTime ToDateTime() const;
    // The same end instant in another length: the coarser period that holds this one,
    // or the finer one that ends with it.
    TDatePeriod ChangeInterval(std::int32_t newInterval) const;
    // In this value's own length, the last period of the targetInterval-long interval
    // that holds it.
    TDatePeriod LastDispatchPeriodForInterval(std::int32_t targetInterval) const;
    // The first period after the next 04:00 trading-day start.
    TDatePeriod Next4am() const;

    // The last period of the date, week (Sunday to Saturday), month, quarter or year;
    // the first period of the month, quarter or year.
    constexpr TDatePeriod GetDailyInterval() const noexcept { return Create(Date, StandardPeriodCount(), Interval); }
    TDatePeriod GetWeeklyInterval() const;
    TDatePeriod GetMonthlyInterval() const;
    TDatePeriod GetQuarterlyInterval() const;
    TDatePeriod GetYearlyInterval() const;
    TDatePeriod GetMonthlyIntervalStart() const;
    TDatePeriod GetQuarterlyIntervalStart() const;
    TDatePeriod GetYearlyIntervalStart() const;

    // "dd/mmm/yyyy Pnn" in the user's regional settings.
    QString ToString() const;

    friend constexpr bool operator==(const TDatePeriod&, const TDatePeriod&) noexcept = default;
    // Date, then period, then interval.
    friend constexpr auto operator<=>(const TDatePeriod&, const TDatePeriod&) noexcept = default;

    constexpr int CompareTo(const TDatePeriod& other) const noexcept
    {
        const auto c = *this <=> other;
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    static constexpr TDatePeriod Min(const TDatePeriod& a, const TDatePeriod& b) noexcept { return a < b ? a : b; }
    static constexpr TDatePeriod Max(const TDatePeriod& a, const TDatePeriod& b) noexcept { return a > b ? a : b; }

    // n periods later (earlier for negative n). EZeroIntervalError without an interval.
    friend TDatePeriod operator+(const TDatePeriod& a, std::int32_t n)
    {
        const std::int64_t s = a.StandardPeriodCount();
        if (s == 0)
            ZuDatePeriod::RaiseNoInterval("TDatePeriod addition");
        const std::int64_t t = static_cast<std::int64_t>(n) + a.Period - 1;
        std::int64_t c = t / s;
        if (t % s != 0 && (t < 0) != (s < 0))
            --c;
        return Create(static_cast<TIntDate>(a.Date + c), static_cast<std::int32_t>(t + 1 - c * s), a.Interval);
    }
    friend TDatePeriod operator-(const TDatePeriod& a, std::int32_t n) { return a + (-n); }
    TDatePeriod& operator+=(std::int32_t n) { return *this = *this + n; }
    TDatePeriod& operator-=(std::int32_t n) { return *this = *this + (-n); }
    // The periods from b to a counted in a's length (32-bit, wrapping as the stored
    // values do). EZeroIntervalError when a has no interval.
    friend std::int32_t operator-(const TDatePeriod& a, const TDatePeriod& b)
    {
        const std::int64_t s = a.StandardPeriodCount();
        if (s == 0)
            ZuDatePeriod::RaiseNoInterval("TDatePeriod difference");
        return static_cast<std::int32_t>(s * (static_cast<std::int64_t>(a.Date) - b.Date)
                                         + (static_cast<std::int64_t>(a.Period) - b.Period));
    }
};

static_assert(sizeof(TDatePeriod) == 12);
static_assert(std::is_trivially_copyable_v<TDatePeriod>);

// Half-open: the periods from StartDatePeriod up to, not including, EndDatePeriod.
struct TDatePeriodRange
{
    TDatePeriod StartDatePeriod;
    TDatePeriod EndDatePeriod;

    // "From <start> to <end> / <start's interval> mins".
    QString ToString() const;
    friend constexpr bool operator==(const TDatePeriodRange&, const TDatePeriodRange&) noexcept = default;
};

using TDatePeriodRanges = std::vector<TDatePeriodRange>;

namespace ZuDatePeriod {

// All three fields, mixed so that neighbouring periods spread over the table.
constexpr std::size_t Hash(const TDatePeriod& p, std::size_t seed = 0) noexcept
{
    std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.Date)) << 32)
                      | static_cast<std::uint32_t>(p.Period);
    k ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.Interval)) + seed) * 0x9E3779B97F4A7C15ull;
    k ^= k >> 30;
    k *= 0xBF58476D1CE4E5B9ull;
    k ^= k >> 27;
    k *= 0x94D049BB133111EBull;
    k ^= k >> 31;
    return static_cast<std::size_t>(k);
}

// Cuts each range at the starts of the calendar quarters it crosses; a range within
// one quarter (its last included period there) is kept as it is.
void SplitRangesByQuarter(TDatePeriodRanges& ranges);

} // namespace ZuDatePeriod

constexpr std::size_t qHash(const TDatePeriod& key, std::size_t seed = 0) noexcept { return ZuDatePeriod::Hash(key, seed); }

} // namespace qv

template <>
struct std::hash<qv::TDatePeriod>
{
    constexpr std::size_t operator()(const qv::TDatePeriod& p) const noexcept { return qv::ZuDatePeriod::Hash(p); }
};
