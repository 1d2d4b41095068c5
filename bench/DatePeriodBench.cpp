// What a date period costs: every value of every cache fill is stepped, counted,
// compared and hashed as a date period, and placed by an interval helper.
#include "Interval.h"
#include "ZuDatePeriod.h"
#include "ZuMarketDateTime.h"

#include <QHash>
#include <benchmark/benchmark.h>
#include <unordered_map>
#include <vector>

namespace {

using qv::TDatePeriod;

constexpr qv::TIntDate Start = 44562; // 1 January 2022
// 288 five-minute periods a day (24 * 60 / 5) over the 365 days of 2022 make 105,120.
constexpr int PeriodsPerYear = 365 * 288;

// A year of five-minute periods in order.
const std::vector<TDatePeriod>& YearOfPeriods()
{
    // Built on the first call and shared afterwards. The callers fetch it before their timed
    // loops, so the building is not measured.
    static const std::vector<TDatePeriod> periods = [] {
        std::vector<TDatePeriod> v;
        v.reserve(PeriodsPerYear);
        // Element i is this period plus i, so the vector is in ascending order without duplicates,
        // and the map fills below insert a new key each time.
        const TDatePeriod first{Start, 1, 5};
        for (int i = 0; i < PeriodsPerYear; ++i)
            v.push_back(first + i);
        return v;
    }();
    return periods;
}

void BM_DatePeriodAdd(benchmark::State& state)
{
    TDatePeriod p{Start, 1, 5};
    int n = 1;
    for (auto _ : state) {
        // The result goes back into p, so each addition depends on the one before and cannot be
        // computed ahead or skipped.
        benchmark::DoNotOptimize(p = p + n);
        // Varies the step in size and sign, running 1, -2, 7, -20, 61, -182, and always within
        // -998 to 1000, so p moves both forwards and backwards.
        n = -n * 3 % 1000 + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DatePeriodAdd);

// Runs f over a year of five-minute periods, round and round.
template <class F>
void OverTheYear(benchmark::State& state, F f)
{
    const std::vector<TDatePeriod>& v = YearOfPeriods();
    std::size_t i = 0;
    for (auto _ : state) {
        // f has to pass its own result to DoNotOptimize, as the callers below do. Otherwise the
        // compiler may remove the work.
        f(v[i]);
        // Wraps with a comparison and not a remainder, which keeps a division out of the measured
        // time.
        i = i + 1 == v.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DatePeriodDifference(benchmark::State& state)
{
    const TDatePeriod first = YearOfPeriods().front();
    OverTheYear(state, [&](const TDatePeriod& p) { benchmark::DoNotOptimize(p - first); });
}
BENCHMARK(BM_DatePeriodDifference);

void BM_DatePeriodCompare(benchmark::State& state)
{
    // Element 52,560, so the comparison is true for the first half of each round and false for the
    // second.
    const TDatePeriod middle = YearOfPeriods()[PeriodsPerYear / 2];
    OverTheYear(state, [&](const TDatePeriod& p) { benchmark::DoNotOptimize(p < middle); });
}
BENCHMARK(BM_DatePeriodCompare);

void BM_DatePeriodStdHash(benchmark::State& state)
{
    const std::hash<TDatePeriod> hash;
    OverTheYear(state, [&](const TDatePeriod& p) { benchmark::DoNotOptimize(hash(p)); });
}
BENCHMARK(BM_DatePeriodStdHash);

void BM_DatePeriodQHash(benchmark::State& state)
{
    // The fixed seed 7 gives the same hash values in every run.
    OverTheYear(state, [](const TDatePeriod& p) { benchmark::DoNotOptimize(qHash(p, 7)); });
}
BENCHMARK(BM_DatePeriodQHash);

// A cache fill: a year of five-minute values keyed by date period.
void BM_FillUnorderedMapYear(benchmark::State& state)
{
    const std::vector<TDatePeriod>& v = YearOfPeriods();
    for (auto _ : state) {
        // Created inside the loop, so allocating and freeing the map count as part of a fill.
        // Reserving first keeps rehashing out of it.
        std::unordered_map<TDatePeriod, double> map;
        map.reserve(v.size());
        for (const TDatePeriod& p : v)
            map.emplace(p, 1.0);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PeriodsPerYear);
}
BENCHMARK(BM_FillUnorderedMapYear)->Unit(benchmark::kMillisecond);

void BM_FillQHashYear(benchmark::State& state)
{
    const std::vector<TDatePeriod>& v = YearOfPeriods();
    for (auto _ : state) {
        // Made, reserved and destroyed per iteration like the unordered_map above, so the two
        // fills can be compared directly.
        QHash<TDatePeriod, double> map;
        map.reserve(static_cast<qsizetype>(v.size()));
        for (const TDatePeriod& p : v)
            map.insert(p, 1.0);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PeriodsPerYear);
}
BENCHMARK(BM_FillQHashYear)->Unit(benchmark::kMillisecond);

void BM_CreateFromTimeEnding(benchmark::State& state)
{
    // The end of the day's first five-minute period, 00:05, as a fraction of a day.
    double t = Start + 1.0 / 288;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TDatePeriod::CreateFromTimeEnding(t, 5));
        // Never wound back, so the dates run on past the year: ten million iterations cover about
        // 95 years.
        t += 1.0 / 288;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CreateFromTimeEnding);

void BM_ChangeInterval(benchmark::State& state)
{
    OverTheYear(state, [](const TDatePeriod& p) { benchmark::DoNotOptimize(p.ChangeInterval(30)); });
}
BENCHMARK(BM_ChangeInterval);

// The index of each value within its chunk, as the cache reads and fills it.
void BM_HelperGetOffset(benchmark::State& state)
{
    // The market dates are set up before the helper is created and used, and outside the timed
    // loop.
    qv::ZuMarketDateTime::MarketDates().Initialise(qv::TEnergyMarket::emAU, {}, {}, qv::TMarketDates::DefaultTransitionDate);
    // Benchmark arguments are plain integers, so the interval is registered as an int and cast
    // back here.
    const auto interval = static_cast<qv::TInterval>(state.range(0));
    const qv::IIntervalHelperPtr helper = qv::Interval::CreateIntervalHelper(interval);
    const TDatePeriod first = YearOfPeriods().front();
    // Offsets are measured from the start of the year, so they grow through each round and drop
    // back when it wraps.
    OverTheYear(state, [&](const TDatePeriod& p) { benchmark::DoNotOptimize(helper->GetOffset(first, p)); });
}
BENCHMARK(BM_HelperGetOffset)
    ->ArgName("interval")
    ->Arg(static_cast<int>(qv::TInterval::DispatchInt))
    ->Arg(static_cast<int>(qv::TInterval::HalfHourlyStartOfPeriodDIP))
    ->Arg(static_cast<int>(qv::TInterval::Daily))
    ->Arg(static_cast<int>(qv::TInterval::Monthly))
    ->Arg(static_cast<int>(qv::TInterval::TradingIntEndOfPeriod));

void BM_HelperGetOffsetIntervalStart(benchmark::State& state)
{
    const auto interval = static_cast<qv::TInterval>(state.range(0));
    const qv::IIntervalHelperPtr helper = qv::Interval::CreateIntervalHelper(interval);
    const TDatePeriod start{Start, 1, 5};
    int index = 0;
    for (auto _ : state) {
        // The start stays fixed while the index cycles through 0 to 999, so near and distant
        // offsets are both measured.
        benchmark::DoNotOptimize(helper->GetOffsetIntervalStart(start, index));
        index = index + 1 == 1000 ? 0 : index + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_HelperGetOffsetIntervalStart)
    ->ArgName("interval")
    ->Arg(static_cast<int>(qv::TInterval::DispatchInt))
    ->Arg(static_cast<int>(qv::TInterval::Daily))
    ->Arg(static_cast<int>(qv::TInterval::Monthly));

} // namespace
