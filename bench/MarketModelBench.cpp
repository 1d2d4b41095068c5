// The local peers' market model: one day of the fleet's offers dispatched every five
// minutes across the interconnectors. A peer generates the days it serves on demand,
// and the history it serves is a month of them, so a day must stay well under a second.
#include "GeneratedMarketDay.h"
#include "MarketModel.h"
#include "ModelHistory.h"

#include <benchmark/benchmark.h>

// A namespace of its own: the benchmarks are built in unity batches.
namespace MarketModelBench {

using namespace qv;

void BM_MarketModelDay(benchmark::State& state)
{
    TDateTime day = EncodeDate(2024, 3, 5);
    for (auto _ : state) {
        const replay::TModelDay model = replay::ComputeModelDay(day);
        benchmark::DoNotOptimize(model.Intervals.back().Price);
        day += 1;
    }
    state.counters["units"] = static_cast<double>(replay::Fleet().size());
}
BENCHMARK(BM_MarketModelDay)->Unit(benchmark::kMillisecond);

// A day file of a month's history, its two model days already made.
void BM_MarketModelDayFile(benchmark::State& state)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
    replay::ModelDay(day);
    replay::ModelDay(day + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(replay::QV2DayFile(day).size());
}
BENCHMARK(BM_MarketModelDayFile)->Unit(benchmark::kMillisecond);

// The two bid files of a trading day, its two model days already made: the operator's
// next-day offers and the product's yesterday's bids (indexed, row-compressed).
void BM_MarketModelBidFiles(benchmark::State& state)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
    replay::ModelDay(day);
    replay::ModelDay(day + 1);
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(replay::NextDayOffers(day).size());
        else
            benchmark::DoNotOptimize(replay::YesterdaysBids(day).size());
    }
}
BENCHMARK(BM_MarketModelBidFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace MarketModelBench
