// The qv2 history's hot paths once the days are cached: a day-cache hit (one lookup
// under the lock), cutting a month's request into runs (an availability check per day,
// no file read) and enumerating a week of prices through the collections. The aims: a
// hit well under a microsecond, a month's runs in a few microseconds, a datum in tens
// of nanoseconds (the cost of making one float datum dominates).
#include "Container.h"
#include "DataProtection.h"
#include "QV2Cache.h"
#include "QV2DataCollection.h"
#include "QV2DataSource.h"
#include "SecretStore.h"
#include "Session.h"
#include "Settings.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

const TIntDate HistoryBenchFirst = static_cast<TIntDate>(EncodeDate(2024, 3, 1));
constexpr int HistoryBenchDays = 31;

// A downloader that has nothing: every day asked must already be cached.
class TNoDownloads final : public IQV2Downloader
{
public:
    bool GetQV2File(TIntDate, const TCancellationTokenPtr&, bool, const TQV2DownloadProgress&) override { return false; }
    QString GetQV2Dir() override { return {}; }
    QString GetArchiveDir() override { return {}; }
    void DeleteFile(TIntDate) override {}
};

// A month of days with two regions, saved and loaded into the day cache once.
struct THistoryBenchSetup
{
    THistoryBenchSetup()
    {
        RegisterMarketData(TContainer::Global());
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        auto settings = std::make_shared<TSettings>(
            TSettings::TOptions{Folder.filePath("settings"), Folder.filePath("bin"), Folder.filePath("share"), protection});
        settings->SetAsString(QStringLiteral("TimeseriesFolder"), Folder.path());
        TContainer::Global().RegisterInstance<ISettings>(settings);
        for (int d = 0; d < HistoryBenchDays; ++d) {
            auto day = TQuorvaneFile::Create(HistoryBenchFirst + d, Session::GetMarketData());
            for (const char* region : {"NSW1", "VIC1"})
                for (int k = 1; k <= 288; ++k)
                    day->AddRegionPrice(QString::fromLatin1(region), k, 50 + k * 0.1 + d);
            if (!day->SaveToFile(TQuorvaneFile::FileName(Folder.path(), HistoryBenchFirst + d)).startsWith("Data saved"))
                std::abort();
            TQV2Cache::GetEntry(HistoryBenchFirst + d);
        }
    }
    QTemporaryDir Folder;
};

THistoryBenchSetup& HistorySetup()
{
    static THistoryBenchSetup setup;
    return setup;
}

const TSeriesSpec HistoryBenchSpec =
    TSeriesSpec::Create(TNodeType::Region, QStringLiteral("VIC1"), TVariable::DispatchRRP, TSeriesFileSource::Dispatch);

void BM_QV2CacheHit(benchmark::State& state)
{
    HistorySetup();
    TIntDate day = HistoryBenchFirst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TQV2Cache::GetEntry(day));
        day = day + 1 < HistoryBenchFirst + HistoryBenchDays ? day + 1 : HistoryBenchFirst;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QV2CacheHit)->ThreadRange(1, 4);

void BM_QV2MonthOfRuns(benchmark::State& state)
{
    HistorySetup();
    TQV2DataSource source(std::make_shared<TNoDownloads>());
    const TDatePeriod start = TDatePeriod::Create(HistoryBenchFirst, 49, 5);
    const TDatePeriod end = start + 288 * (HistoryBenchDays - 1);
    for (auto _ : state) {
        auto runs = source.GetData(start, end, HistoryBenchSpec, nullptr, {})->ToList();
        if (runs.size() != 1)
            std::abort();
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QV2MonthOfRuns)->Unit(benchmark::kMicrosecond);

void BM_QV2EnumerateWeek(benchmark::State& state)
{
    HistorySetup();
    const TDatePeriod start = TDatePeriod::Create(HistoryBenchFirst, 49, 5);
    auto collection = std::make_shared<TQV2DataCollection>(HistoryBenchSpec, start, start + 7 * 288);
    for (auto _ : state) {
        double sum = 0;
        for (auto e = collection->GetEnumerator(); e->MoveNext();)
            sum += e->GetCurrent()->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 7 * 288);
}
BENCHMARK(BM_QV2EnumerateWeek)->Unit(benchmark::kMicrosecond);

} // namespace
