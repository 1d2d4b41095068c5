// The time-series cache against bare limits measured in the same run: a year of
// five-minute values held in twelve chunks, read at random periods, appended to and
// walked; and five such streams merged by the aggregator. The bare limits are the
// interval helper's offsets into one flat vector, a vector append, a walk over a vector
// of the same references, and the five vectors summed in single precision into the same
// result datums. "BytesPerValue" counts the heap of the cached year per value.
#include "Aggregator.h"
#include "AvalancheDataSet.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <vector>

namespace {

using namespace qv;

// 365 days of 288 five-minute periods make 105,120 values, and twelve chunks divide that exactly
// into 8,760 each. AvYearSet relies on the exact division: a chunk count that left a remainder
// would leave the last periods of the year unrequested.
constexpr std::int32_t AvYear = 365 * 288;
constexpr std::int32_t AvChunks = 12;
constexpr TDatePeriod AvStart{44562, 1, 5};

// Twelve runs of a month each, one per request.
class TYearSource : public IHistoricalDataSource
{
public:
    // Answers each request with a single run that starts at StartTime and stops one period short
    // of EndTime, so adjoining requests neither overlap nor leave a gap. The cancellation token
    // and the string are ignored.
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr&, const QString&) override
    {
        QList<ITimeSeriesDatumPtr> items;
        for (TDatePeriod p = StartTime; p < EndTime; p += 1)
            items.append(MakeDatum<TFloatTimeSeriesDatum>(p.Period * 0.25, p));
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(
            {std::make_shared<TListHistoricalDataCollection>(Variable, StartTime, items)});
    }
};

TAvalancheDataSetHolder AvYearSet()
{
    // Each call builds a new set with its own source, so the benchmark that appends cannot
    // lengthen the year another one reads.
    auto set = TAvalancheDataSet::Create(TSeriesSpec::Create(TNodeType::Region, "NSW1", TVariable::DispatchRRP,
                                                             TSeriesFileSource::Dispatch),
                                         std::make_shared<TYearSource>(), Interval::CreateIntervalHelper(TInterval::DispatchInt));
    // Chunk 0 asks for offsets 0 to 8,759, chunk 1 for 8,760 to 17,519, and so on. Asking in
    // twelve steps rather than one is what makes the source deliver twelve separate runs.
    for (std::int32_t c = 0; c < AvChunks; ++c)
        set->EnsureAllDataAvailable(AvStart + c * (AvYear / AvChunks), AvStart + (c + 1) * (AvYear / AvChunks), nullptr, {});
    return set;
}

std::vector<ITimeSeriesDatumPtr> AvYearVector(const TAvalancheDataSetHolder& set)
{
    // Copies the references, not the datums, so the flat vector walks the same objects as the
    // cache and keeps them alive even when the set passed in was a temporary.
    const auto values = TAvalancheDataCollection::Create(set, AvStart, AvStart + AvYear, set->Interval())->ToList();
    return {values.begin(), values.end()};
}

std::vector<std::int32_t> AvRandomOffsets()
{
    // The fixed seed gives the cache and the flat vector the same sequence of reads, and the
    // modulo keeps each offset inside the cached year.
    std::mt19937 random(42);
    std::vector<std::int32_t> out(4096);
    for (auto& o : out)
        o = static_cast<std::int32_t>(random() % AvYear);
    return out;
}

void BM_AvalancheGetDatum(benchmark::State& state)
{
    const auto set = AvYearSet();
    const auto offsets = AvRandomOffsets();
    // The mask wraps the counter over the 4,096 offsets, a power of two: read 4,096 uses entry 0
    // again. This keeps a division out of the timed loop.
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(set->GetDatum(AvStart + offsets[i++ & 4095]));
}
BENCHMARK(BM_AvalancheGetDatum);

void BM_FlatVectorGetDatum(benchmark::State& state)
{
    const auto set = AvYearSet();
    const auto flat = AvYearVector(set);
    const auto helper = set->Interval();
    const auto offsets = AvRandomOffsets();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::int32_t at = helper->GetOffset(AvStart, AvStart + offsets[i++ & 4095]);
        // The same result as GetDatum's: a counted reference.
        ITimeSeriesDatumPtr found = flat[static_cast<std::size_t>(at)];
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FlatVectorGetDatum);

void BM_AvalancheSetDatumAppend(benchmark::State& state)
{
    const auto set = AvYearSet();
    // The first period after the cached year, so each insert lands directly behind the last value
    // held.
    TDatePeriod next = AvStart + AvYear;
    // One datum is made up front and stored at every new period, which keeps its allocation out of
    // the timing.
    const auto value = MakeDatum<TFloatTimeSeriesDatum>(1.0, next);
    for (auto _ : state) {
        set->SetDatum(next, value);
        next += 1;
    }
}
BENCHMARK(BM_AvalancheSetDatumAppend);

void BM_VectorAppend(benchmark::State& state)
{
    // No capacity is reserved, so the cost of the vector's growth is part of this limit.
    std::vector<ITimeSeriesDatumPtr> values;
    const ITimeSeriesDatumPtr value = MakeDatum<TFloatTimeSeriesDatum>(1.0, AvStart);
    for (auto _ : state)
        values.push_back(value);
    benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_VectorAppend);

void BM_AvalancheWalkYear(benchmark::State& state)
{
    // Read before the set exists and again straight after, so the difference is what building the
    // year left on the heap. The view is created later and is not counted.
    const std::size_t before = mallinfo2().uordblks;
    const auto set = AvYearSet();
    state.counters["BytesPerValue"] = static_cast<double>(mallinfo2().uordblks - before) / AvYear;
    const auto view = TAvalancheDataCollection::Create(set, AvStart, AvStart + AvYear, set->Interval());
    for (auto _ : state) {
        double sum = 0;
        for (const auto& d : *view)
            sum += d->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * AvYear);
}
BENCHMARK(BM_AvalancheWalkYear)->Unit(benchmark::kMillisecond);

void BM_VectorWalkYear(benchmark::State& state)
{
    // Flattened before the loop; only the walk is timed.
    const auto flat = AvYearVector(AvYearSet());
    for (auto _ : state) {
        double sum = 0;
        for (const auto& d : flat)
            sum += d->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * AvYear);
}
BENCHMARK(BM_VectorWalkYear)->Unit(benchmark::kMillisecond);

void BM_AggregatorFiveYears(benchmark::State& state)
{
    QList<IEnumerablePtr<ITimeSeriesDatumPtr>> streams;
    std::vector<TAvalancheDataSetHolder> sets;
    for (int s = 0; s < 5; ++s) {
        // Five separate sets with equal values, so the merge reads five distinct caches. The
        // vector holds on to them until the benchmark ends.
        sets.push_back(AvYearSet());
        streams.append(TAvalancheDataCollection::Create(sets.back(), AvStart, AvStart + AvYear, sets.back()->Interval()));
    }
    // Obtained once; each iteration then walks the merged sequence again from its start.
    const auto merged = TAggregator::GetAggregator(TListEnumerable<IEnumerablePtr<ITimeSeriesDatumPtr>>::Create(streams));
    for (auto _ : state) {
        double sum = 0;
        for (const auto& d : *merged)
            sum += d->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * AvYear);
}
BENCHMARK(BM_AggregatorFiveYears)->Unit(benchmark::kMillisecond);

void BM_SumFiveVectors(benchmark::State& state)
{
    std::vector<std::vector<ITimeSeriesDatumPtr>> flats;
    for (int s = 0; s < 5; ++s)
        flats.push_back(AvYearVector(AvYearSet()));
    for (auto _ : state) {
        // Built inside the loop, so allocating and freeing the result datums counts towards the
        // limit.
        std::vector<ITimeSeriesDatumPtr> out;
        out.reserve(AvYear);
        for (std::int32_t i = 0; i < AvYear; ++i) {
            float sum = 0;
            // The running sum is narrowed to float after each addition, not once at the end, so
            // rounding happens at every step.
            for (const auto& f : flats)
                sum = static_cast<float>(static_cast<double>(sum) + f[static_cast<std::size_t>(i)]->AsFloat());
            out.push_back(MakeDatum<TFloatTimeSeriesDatum>(static_cast<double>(sum), flats[0][static_cast<std::size_t>(i)]->GetTimestamp()));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * AvYear);
}
BENCHMARK(BM_SumFiveVectors)->Unit(benchmark::kMillisecond);

} // namespace
