// What the cache pays per value: one million float datums made, held in a list of
// references and read back. "BytesPerDatum" counts the heap each one takes with its
// reference in the list (malloc's own accounting, before and after).
#include "TimeSeriesDatum.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vector>

namespace {

using qv::ITimeSeriesDatumPtr;
using qv::TDatePeriod;

constexpr int DatumCount = 1'000'000;

std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// One float datum per five-minute period from 1 January 2022 on.
std::vector<ITimeSeriesDatumPtr> MakeDatums()
{
    std::vector<ITimeSeriesDatumPtr> held;
    held.reserve(DatumCount);
    TDatePeriod p{44562, 1, 5};
    for (int i = 0; i < DatumCount; ++i) {
        held.push_back(qv::MakeDatum<qv::TFloatTimeSeriesDatum>(i * 0.5, p));
        p += 1;
    }
    return held;
}

void BM_FloatDatumMakeAndRead(benchmark::State& state)
{
    double bytesPerDatum = 0;
    double sum = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        const std::vector<ITimeSeriesDatumPtr> held = MakeDatums();
        bytesPerDatum = static_cast<double>(HeapInUse() - before) / DatumCount;
        for (const ITimeSeriesDatumPtr& d : held)
            sum += d->AsFloat() + d->GetTimestamp().Period;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["BytesPerDatum"] = bytesPerDatum;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DatumCount);
}
BENCHMARK(BM_FloatDatumMakeAndRead)->Unit(benchmark::kMillisecond);

// The reads alone, as a chart or statistic walks a cached series.
void BM_FloatDatumRead(benchmark::State& state)
{
    const std::vector<ITimeSeriesDatumPtr> held = MakeDatums();
    for (auto _ : state) {
        double sum = 0;
        for (const ITimeSeriesDatumPtr& d : held)
            sum += d->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DatumCount);
}
BENCHMARK(BM_FloatDatumRead)->Unit(benchmark::kMillisecond);

// Handing a datum on: a counted copy and its release.
void BM_DatumReferenceCopy(benchmark::State& state)
{
    const ITimeSeriesDatumPtr d = qv::MakeDatum<qv::TFloatTimeSeriesDatum>(1.0, TDatePeriod{44562, 1, 5});
    for (auto _ : state) {
        ITimeSeriesDatumPtr copy = d;
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DatumReferenceCopy);

} // namespace
