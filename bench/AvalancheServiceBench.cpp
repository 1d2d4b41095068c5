// The time-series service over a warm store of a few hundred series, beside bare limits
// in the same run: a cached single value against one hash look-up plus the data set's
// GetDatum; the live trickle's append against one hash look-up plus a vector append; a
// cached year fetched and walked against a walk over a vector of the same references.
#include "Avalanche.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <random>
#include <vector>

namespace {

using namespace qv;

constexpr int SvSeries = 300;
constexpr std::int32_t SvDay = 288;
constexpr std::int32_t SvYear = 365 * 288;
constexpr TDatePeriod SvStart{44562, 1, 5};

// One run over whatever is asked, the value at p being its period count from SvStart.
class TSvSource : public IHistoricalDataSource
{
public:
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr&, const QString&) override
    {
        QList<ITimeSeriesDatumPtr> items;
        for (TDatePeriod p = StartTime; p < EndTime; p += 1)
            items.append(MakeDatum<TFloatTimeSeriesDatum>(p - SvStart, p));
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(
            {std::make_shared<TListHistoricalDataCollection>(Variable, StartTime, items)});
    }
};

TSeriesSpec SvSpec(int i)
{
    return TSeriesSpec::Create(TNodeType::GenUnit, QStringLiteral("UNIT%1").arg(i, 3, 10, QLatin1Char('0')), TVariable::Target,
                               TSeriesFileSource::Dispatch);
}

struct TSvStore
{
    std::shared_ptr<TAvalanche> Service;
    std::vector<TSeriesSpec> Specs;
    // The bare limit's own table of the same data sets.
    QHash<TSeriesSpec, TAvalancheDataSetHolder> Table;
};

// Every series holds a cached day; series 0 a year in twelve chunks.
TSvStore SvWarmStore()
{
    const auto source = std::make_shared<TSvSource>();
    TSvStore store;
    store.Service = TAvalanche::Create(std::make_shared<TAvalancheDataSetFactory>(source, source, source));
    for (int i = 0; i < SvSeries; ++i) {
        store.Specs.push_back(SvSpec(i));
        store.Service->GetDataSync(SvStart, SvStart + SvDay, store.Specs.back(), nullptr, {}, {});
        store.Table.insert(store.Specs.back(), store.Service->GetOrCreateDataSet(store.Specs.back()));
    }
    for (int c = 0; c < 12; ++c)
        store.Service->GetDataSync(SvStart + c * (SvYear / 12), SvStart + (c + 1) * (SvYear / 12), store.Specs[0], nullptr, {}, {});
    return store;
}

std::vector<std::pair<int, std::int32_t>> SvRandomReads()
{
    std::mt19937 random(7);
    std::vector<std::pair<int, std::int32_t>> out(4096);
    for (auto& r : out)
        r = {static_cast<int>(random() % SvSeries), static_cast<std::int32_t>(random() % SvDay)};
    return out;
}

void BM_AvalancheServiceGetValueSync(benchmark::State& state)
{
    const TSvStore store = SvWarmStore();
    const auto reads = SvRandomReads();
    IAvalanche& service = *store.Service;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [series, offset] = reads[i++ & 4095];
        benchmark::DoNotOptimize(service.GetValueSync(SvStart + offset, store.Specs[static_cast<std::size_t>(series)], {}, {}));
    }
}
BENCHMARK(BM_AvalancheServiceGetValueSync);

void BM_HashLookupGetDatum(benchmark::State& state)
{
    const TSvStore store = SvWarmStore();
    const auto reads = SvRandomReads();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [series, offset] = reads[i++ & 4095];
        const TAvalancheDataSetHolder set = store.Table.value(store.Specs[static_cast<std::size_t>(series)]);
        benchmark::DoNotOptimize(set->GetDatum(SvStart + offset));
    }
}
BENCHMARK(BM_HashLookupGetDatum);

void BM_AvalancheServiceInsertLiveDatum(benchmark::State& state)
{
    const TSvStore store = SvWarmStore();
    IAvalanche& service = *store.Service;
    const ITimeSeriesDatumPtr value = MakeDatum<TFloatTimeSeriesDatum>(1.0, SvStart);
    // Round the series, each one period further per round: every insert appends.
    std::size_t series = 0;
    TDatePeriod next = SvStart + SvDay;
    for (auto _ : state) {
        service.InsertLiveDatum(next, store.Specs[series], value);
        if (++series == SvSeries) {
            series = 0;
            next += 1;
        }
    }
}
BENCHMARK(BM_AvalancheServiceInsertLiveDatum);

void BM_HashLookupVectorAppend(benchmark::State& state)
{
    const TSvStore store = SvWarmStore();
    QHash<TSeriesSpec, std::vector<ITimeSeriesDatumPtr>> table;
    for (const auto& spec : store.Specs)
        table.insert(spec, {});
    const ITimeSeriesDatumPtr value = MakeDatum<TFloatTimeSeriesDatum>(1.0, SvStart);
    std::size_t series = 0;
    for (auto _ : state) {
        table.find(store.Specs[series])->push_back(value);
        if (++series == SvSeries)
            series = 0;
    }
}
BENCHMARK(BM_HashLookupVectorAppend);

void BM_AvalancheServiceGetDataSyncYear(benchmark::State& state)
{
    const TSvStore store = SvWarmStore();
    IAvalanche& service = *store.Service;
    for (auto _ : state) {
        double sum = 0;
        const auto year = service.GetDataSync(SvStart, SvStart + SvYear, store.Specs[0], nullptr, {}, {});
        for (const auto& d : *year)
            sum += d->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * SvYear);
}
BENCHMARK(BM_AvalancheServiceGetDataSyncYear)->Unit(benchmark::kMillisecond);

void BM_VectorWalkServiceYear(benchmark::State& state)
{
    const TSvStore store = SvWarmStore();
    const auto list = store.Service->GetDataSync(SvStart, SvStart + SvYear, store.Specs[0], nullptr, {}, {})->ToList();
    const std::vector<ITimeSeriesDatumPtr> flat(list.begin(), list.end());
    for (auto _ : state) {
        double sum = 0;
        for (const auto& d : flat)
            sum += d->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * SvYear);
}
BENCHMARK(BM_VectorWalkServiceYear)->Unit(benchmark::kMillisecond);

} // namespace
