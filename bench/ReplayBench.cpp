// Stepping a year of replay: the time-period averager over a year of five-minute float
// datums, and the bid-stack aggregator over a day of fifty units' stacks, each beside a
// bare loop doing the same work on the same datums without the enumerators.
#include "BidStackAggregator.h"
#include "DataProtection.h"
#include "SecretStore.h"
#include "TimePeriodAverager.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

// A namespace of its own: the benchmarks are built in unity batches.
namespace ReplayBench {

using namespace qv;

constexpr TIntDate YearStart = 45292; // 1 January 2024, a leap year
constexpr int YearDays = 366;
// A day holds 24 * 60 / 5 = 288 five-minute periods, so the year is 366 * 288 datums.
constexpr int YearDatums = YearDays * 288; // 105,408

const QList<ITimeSeriesDatumPtr>& YearOfDatums()
{
    // Built once, on the first call, and then shared. The benchmarks call this before their timed
    // loops, so building the year is not timed and they all walk the same datum objects.
    static const QList<ITimeSeriesDatumPtr> datums = [] {
        QList<ITimeSeriesDatumPtr> out;
        out.reserve(YearDatums);
        TDatePeriod p{YearStart, 1, 5};
        // Every 97th value is NaN, starting with the very first. A day has 288 values, so each day
        // has two or three gaps and none is all NaN. The numbers run from 50 to 121.75 within a
        // day. The period steps along with i, which keeps the list in time order.
        for (int i = 0; i < YearDatums; ++i, p += 1)
            out.append(MakeDatum<TFloatTimeSeriesDatum>(i % 97 == 0 ? NAN : 50 + (i % 288) * 0.25, p));
        return out;
    }();
    return datums;
}

// Walks the averaged year once an iteration, summing what it hands out.
template <class TEnumerable>
void WalkYear(benchmark::State& state, TEnumerable& averaged)
{
    // Each iteration enumerates the same object from its start again, so the enumerable must allow
    // repeated walks. The total only keeps the reads from being optimised away.
    for (auto _ : state) {
        double total = 0;
        for (const ITimeSeriesDatumPtr& d : averaged)
            total += d->AsFloat();
        benchmark::DoNotOptimize(total);
    }
    // Counts the datums read, not the items handed out, so a daily walk and a walk with one item
    // per datum report rates in the same unit.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * YearDatums);
}

void BM_AveragerDailyAvgYear(benchmark::State& state)
{
    auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create(YearOfDatums());
    // Made outside the timed loop: the figure covers the walks, not the setting up.
    auto averaged = TTimePeriodAverager::GetAverager(source, Interval::CreateIntervalHelper(TInterval::Daily), "Avg");
    WalkYear(state, *averaged);
}
BENCHMARK(BM_AveragerDailyAvgYear)->Unit(benchmark::kMillisecond);

// The same daily averages, NaN left out, one float datum per day.
void BM_BareDailyAvgYear(benchmark::State& state)
{
    const QList<ITimeSeriesDatumPtr>& datums = YearOfDatums();
    for (auto _ : state) {
        std::vector<ITimeSeriesDatumPtr> days;
        days.reserve(YearDays);
        double sum = 0;
        int count = 0;
        // The empty period stands for "no day yet". The test on its Interval below keeps the first
        // datum from closing a day that never began.
        TDatePeriod dayEnd{};
        for (const ITimeSeriesDatumPtr& d : datums) {
            const TDatePeriod end = d->GetTimestamp().GetDailyInterval();
            // A day is closed when the first datum of the next one arrives, which works only
            // because the datums come in time order.
            if (end != dayEnd && dayEnd.Interval != 0) {
                // A day without a single number gives NaN instead of a division by zero.
                days.push_back(MakeDatum<TFloatTimeSeriesDatum>(count ? sum / count : NAN, dayEnd));
                sum = 0;
                count = 0;
            }
            dayEnd = end;
            const double v = d->AsFloat();
            // A NaN is left out of the count as well as the sum. The first day has NaN at 0, 97
            // and 194, so its sum is divided by 285, not 288.
            if (!std::isnan(v)) {
                sum += v;
                ++count;
            }
        }
        // No later datum closes the last day, so it is added here; without this the year would
        // give 365 averages, not 366.
        days.push_back(MakeDatum<TFloatTimeSeriesDatum>(count ? sum / count : NAN, dayEnd));
        double total = 0;
        for (const ITimeSeriesDatumPtr& d : days)
            total += d->AsFloat();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * YearDatums);
}
BENCHMARK(BM_BareDailyAvgYear)->Unit(benchmark::kMillisecond);

// MW to MWh, one item per datum: what "5 minute" with "MWh" draws.
void BM_AveragerNoneValueFuncYear(benchmark::State& state)
{
    auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create(YearOfDatums());
    // The function turns 60 MW held for five minutes into 60 * 5 / 60 = 5 MWh.
    auto averaged = TTimePeriodAverager::GetAverager(source, Interval::CreateIntervalHelper(TInterval::Daily), "None",
                                                     [](double x) { return x * 5 / 60; });
    WalkYear(state, *averaged);
}
BENCHMARK(BM_AveragerNoneValueFuncYear)->Unit(benchmark::kMillisecond);

void BM_BareTransformYear(benchmark::State& state)
{
    const QList<ITimeSeriesDatumPtr>& datums = YearOfDatums();
    // Held as a std::function, so each value goes through the wrapper's call, where a plain lambda
    // could simply be inlined.
    const std::function<double(double)> toMWh = [](double x) { return x * 5 / 60; };
    for (auto _ : state) {
        double total = 0;
        for (const ITimeSeriesDatumPtr& d : datums) {
            double v = d->AsFloat();
            if (!std::isnan(v))
                v = toMWh(v);
            // A new datum per value, NaN included, so the cost of making the output items is part
            // of this figure.
            const ITimeSeriesDatumPtr out = MakeDatum<TFloatTimeSeriesDatum>(v, d->GetTimestamp());
            total += out->AsFloat();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * YearDatums);
}
BENCHMARK(BM_BareTransformYear)->Unit(benchmark::kMillisecond);

// ---- bid stacks ----------------------------------------------------------------------------

constexpr int Units = 50;
constexpr int Intervals = 288;
constexpr int Bids = 11;

// One day of bids in two shapes: plain arrays for the bare loop and datums for the aggregator.
// Both must be filled from the same stacks, or the two timings no longer compare equal work.
struct TBidDay
{
    // [unit][interval][bid]
    std::vector<std::vector<std::array<TBidStackBid, Bids>>> Arrays;
    IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>> Datums;
};

const TBidDay& BidDay()
{
    static const TBidDay day = [] {
        TBidDay d;
        QList<IEnumerablePtr<ITimeSeriesDatumPtr>> units;
        for (int u = 0; u < Units; ++u) {
            d.Arrays.emplace_back();
            QList<ITimeSeriesDatumPtr> series;
            for (int j = 0; j < Intervals; ++j) {
                std::array<TBidStackBid, Bids> stack{};
                // The first bid has the price that the bare loop sends to bin 0. A float holds
                // -10000 exactly, so the equality test there is reliable.
                stack[0] = {-10000.0f, 10 + u, 0.97f};
                // Prices climb with b: for unit 0 from -850 at b = 1 to 14000 at b = 10. Volumes
                // vary by interval, from 5 * b to 5 * b + 6.
                for (int b = 1; b < Bids; ++b)
                    stack[static_cast<std::size_t>(b)] = {static_cast<float>(-1000 + b * b * 150 + u), 5 * b + j % 7, 0.97f};
                d.Arrays.back().push_back(stack);
                series.append(MakeDatum<TBidStackTimeSeriesDatum>(
                    TListEnumerable<TBidStackBid>::Create(QList<TBidStackBid>(stack.begin(), stack.end())),
                    TDatePeriod{YearStart, j + 1, 5}));
            }
            units.append(TListEnumerable<ITimeSeriesDatumPtr>::Create(series));
        }
        d.Datums = TListEnumerable<IEnumerablePtr<ITimeSeriesDatumPtr>>::Create(units);
        return d;
    }();
    return day;
}

// The temporary folder is removed when the caller's object goes, so callers declare it before the
// settings and it outlives their pointer.
std::shared_ptr<ISettings> BenchSettings(QTemporaryDir& folder)
{
    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
    return std::make_shared<TSettings>(
        TSettings::TOptions{folder.filePath("settings"), folder.filePath("bin"), folder.filePath("share"), protection});
}

void BM_BidStackAggregatorDay(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto settings = BenchSettings(folder);
    const TBidDay& day = BidDay();
    for (auto _ : state) {
        // Made anew each iteration, so nothing one aggregator holds carries over to the next and
        // its setting up is timed too.
        auto aggregator = TBidStackAggregator::GetAggregator(day.Datums, settings, true);
        benchmark::DoNotOptimize(aggregator->GetBin(7).get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Units * Intervals * Bids);
}
BENCHMARK(BM_BidStackAggregatorDay)->Unit(benchmark::kMillisecond);

// The same bins of the same bids, kept in arrays per interval, then one float datum per
// interval and bin that received a bid.
void BM_BareBinningDay(benchmark::State& state)
{
    QTemporaryDir folder;
    const auto settings = BenchSettings(folder);
    // Upper limits of bins 1 to 12, stored at i - 1. The 0.0001 absorbs rounding: with a limit of
    // 100, a price of 100.00005 still belongs to that bin.
    std::array<double, 12> limits{};
    for (int i = 1; i <= 12; ++i)
        limits[static_cast<std::size_t>(i - 1)] = settings->GetElectricityPriceBin(i) + 0.0001;
    const TBidDay& day = BidDay();
    for (auto _ : state) {
        std::vector<std::array<float, 13>> sums(Intervals);
        // One bit per bin, 13 of the 16 used. It tells a bin whose volumes add up to zero from one
        // that received no bid.
        std::vector<std::uint16_t> present(Intervals);
        for (const auto& unit : day.Arrays)
            for (int j = 0; j < Intervals; ++j)
                for (const TBidStackBid& bid : unit[static_cast<std::size_t>(j)]) {
                    int bin = -1;
                    // Tested before the loss factor is applied: divided by 0.97 the price would be
                    // about -10309 and would be matched against the limits instead.
                    if (bid.Price == -10000.0f) {
                        bin = 0;
                    } else {
                        const double q = bid.Price / static_cast<double>(bid.LossFactor);
                        // The first limit not below the price wins, so the limits must rise from
                        // bin to bin. Unit 0's bid at -850 is compared as about -876.3.
                        for (int i = 0; i < 12 && bin < 0; ++i)
                            if (limits[static_cast<std::size_t>(i)] >= q)
                                bin = i + 1;
                    }
                    // A price above the twelfth limit belongs to no bin: it adds no volume and
                    // sets no bit.
                    if (bin < 0)
                        continue;
                    float& s = sums[static_cast<std::size_t>(j)][static_cast<std::size_t>(bin)];
                    // Added in double but rounded back to float after every bid, so the running
                    // sum keeps float precision.
                    s = static_cast<float>(static_cast<double>(s) + bid.Volume);
                    present[static_cast<std::size_t>(j)] |= static_cast<std::uint16_t>(1u << bin);
                }
        // Filled bin by bin with the intervals in order, so each list comes out in time order,
        // skipping intervals without a bid.
        std::array<QList<ITimeSeriesDatumPtr>, 13> bins;
        for (int b = 0; b < 13; ++b)
            for (int j = 0; j < Intervals; ++j)
                if (present[static_cast<std::size_t>(j)] & (1u << b))
                    bins[static_cast<std::size_t>(b)].append(MakeDatum<TFloatTimeSeriesDatum>(
                        sums[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)], TDatePeriod{YearStart, j + 1, 5}));
        benchmark::DoNotOptimize(bins[7].size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Units * Intervals * Bids);
}
BENCHMARK(BM_BareBinningDay)->Unit(benchmark::kMillisecond);

} // namespace ReplayBench
