// The live trickle's work for one file: a generated DISPATCH file of real size (case
// solution, five PRICE and REGIONSUM rows at their real widths, six interconnector
// rows, 800 constraint rows of which 40 bind) and a SCADA file of 400 units, each read
// by its line processor into a warm cache, beside a bare split of the same bytes into
// lines and cells in the same run.
#include "LiveLineProcessors.h"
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

QByteArray Columns(const char* head, int from, int count)
{
    QByteArray r(head);
    for (int i = from; i < from + count; ++i)
        r += ",COL" + QByteArray::number(i);
    return r;
}

QByteArray Values(int count)
{
    QByteArray r;
    for (int i = 0; i < count; ++i)
        r += "," + QByteArray::number(1000 + i * 7) + ".125";
    return r;
}

QByteArray LtDispatchFile()
{
    const QByteArray t = "\"2024/01/01 04:05:00\"";
    QByteArray f = "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/01/01,04:00:05,0000000400000001,DISPATCHIS,0000000400000001\n";
    f += Columns("I,DISPATCH,CASE_SOLUTION,2,SETTLEMENTDATE,RUNNO,INTERVENTION", 0, 17) + "\n";
    f += "D,DISPATCH,CASE_SOLUTION,2," + t + ",1,0" + Values(17) + "\n";
    f += Columns("I,DISPATCH,PRICE,5,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,RRP", 0, 56) + "\n";
    const char* regions[] = {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"};
    for (const char* r : regions)
        f += "D,DISPATCH,PRICE,5," + t + ",1," + r + ",20240101001,0,88.5" + Values(56) + "\n";
    f += Columns("I,DISPATCH,REGIONSUM,8,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,TOTALDEMAND,"
                 "AVAILABLEGENERATION,DISPATCHABLEGENERATION,DEMAND_AND_NONSCHEDGEN,SEMISCHEDULE_CLEAREDMW,"
                 "TOTALINTERMITTENTGENERATION",
                 0, 99)
         + "\n";
    for (const char* r : regions)
        f += "D,DISPATCH,REGIONSUM,8," + t + ",1," + r + ",20240101001,0" + Values(6) + Values(99) + "\n";
    f += Columns("I,DISPATCH,INTERCONNECTORRES,3,SETTLEMENTDATE,RUNNO,INTERCONNECTORID,DISPATCHINTERVAL,INTERVENTION,"
                 "METEREDMWFLOW,EXPORTLIMIT,IMPORTLIMIT",
                 0, 14)
         + "\n";
    for (const char* i : {"N-Q-MNSP1", "NSW1-QLD1", "T-V-MNSP1", "V-S-MNSP1", "V-SA", "VIC1-NSW1"})
        f += "D,DISPATCH,INTERCONNECTORRES,3," + t + ",1," + i + ",20240101001,0,-120.5,900,-800" + Values(14) + "\n";
    f += "I,DISPATCH,CONSTRAINT,5,SETTLEMENTDATE,RUNNO,CONSTRAINTID,DISPATCHINTERVAL,INTERVENTION,RHS,MARGINALVALUE,"
         "VIOLATIONDEGREE,LASTCHANGED,DUID,GENCONID_EFFECTIVEDATE,GENCONID_VERSIONNO,LHS\n";
    for (int c = 0; c < 800; ++c)
        f += "D,DISPATCH,CONSTRAINT,5," + t + ",1,F_I+LREG_0" + QByteArray::number(100 + c)
             + ",20240101001,0,312.25," + (c % 20 == 0 ? "-25.5" : "0") + ",0,\"2024/01/01 04:00:03\",,"
             + "\"2023/12/01 00:00:00\",1,312.25\n";
    f += "C,\"END OF REPORT\",830\n";
    return f;
}

QByteArray LtScadaFile()
{
    QByteArray f = "C,NEMP.WORLD,DISPATCHSCADA,AEMO,PUBLIC,2024/01/01,04:00:05,0000000400000002,DISPATCHSCADA,0\n"
                   "I,DISPATCH,UNIT_SCADA,1,SETTLEMENTDATE,DUID,SCADAVALUE\n";
    for (int u = 0; u < 400; ++u)
        f += "D,DISPATCH,UNIT_SCADA,1,\"2024/01/01 04:05:00\",UNIT" + QByteArray::number(u) + ","
             + QByteArray::number(u * 3.25) + "\n";
    f += "C,\"END OF REPORT\",403\n";
    return f;
}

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
