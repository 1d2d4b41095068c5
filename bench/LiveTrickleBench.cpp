// The live trickle's work for one file: a generated DISPATCH file of real size (case
// solution, five PRICE and REGIONSUM rows at their real widths, six interconnector
// rows, 800 constraint rows of which 40 bind) and a SCADA file of 400 units, each read
// by its line processor into a warm cache, beside a bare split of the same bytes into
// lines and cells in the same run.
#include "LiveLineProcessors.h"
#include "../tests/peers/MarketFileSamples.h"
#include "Container.h"
#include "ZuCSVFileParser.h"
#include "ZuNemMarket.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

class TLtNullSource : public IHistoricalDataSource
{
public:
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod, TDatePeriod, const TSeriesSpec&,
                                                         const TCancellationTokenPtr&, const QString&) override
    {
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create({});
    }
};

QByteArray LtDispatchFile() { return samples::DispatchFile(EncodeDateTime(2024, 1, 1, 4, 5, 0, 0)); }
QByteArray LtScadaFile() { return samples::ScadaFile(EncodeDateTime(2024, 1, 1, 4, 5, 0, 0)); }

IAvalanchePtr LtWarmCache()
{
    // The SCADA values ask the market model for each unit's kind.
    if (!TContainer::Global().TryResolve<IMarketData>(QStringLiteral("MarketData")))
        RegisterMarketData(TContainer::Global());
    const auto source = std::make_shared<TLtNullSource>();
    return TAvalanche::Create(std::make_shared<TAvalancheDataSetFactory>(source, source, source));
}

template <class TProcessor>
void LtProcess(benchmark::State& state, const QByteArray& file)
{
    const IAvalanchePtr cache = LtWarmCache();
    {
        TProcessor warm(cache);
        ProcessLiveFile(warm, file, QStringLiteral("BENCH.CSV"));
    }
    for (auto _ : state) {
        TProcessor p(cache);
        ProcessLiveFile(p, file, QStringLiteral("BENCH.CSV"));
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}

void LtBareSplit(benchmark::State& state, const QByteArray& file)
{
    for (auto _ : state) {
        TCSVFileParserSingle parser;
        parser.SetHasHeaderRow(false);
        std::size_t cells = 0;
        parser.SetHandler([&](TCSVFileParserAbs& row) { cells += static_cast<std::size_t>(row.ColumnCount()); });
        parser.ParseData(file);
        benchmark::DoNotOptimize(cells);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}

void BM_LiveTrickleDispatchFile(benchmark::State& state) { LtProcess<TDispatchLineProcessor>(state, LtDispatchFile()); }
void BM_LiveTrickleDispatchBareSplit(benchmark::State& state) { LtBareSplit(state, LtDispatchFile()); }
void BM_LiveTrickleScadaFile(benchmark::State& state) { LtProcess<TScadaLineProcessor>(state, LtScadaFile()); }
void BM_LiveTrickleScadaBareSplit(benchmark::State& state) { LtBareSplit(state, LtScadaFile()); }

BENCHMARK(BM_LiveTrickleDispatchFile);
BENCHMARK(BM_LiveTrickleDispatchBareSplit);
BENCHMARK(BM_LiveTrickleScadaFile);
BENCHMARK(BM_LiveTrickleScadaBareSplit);

} // namespace
