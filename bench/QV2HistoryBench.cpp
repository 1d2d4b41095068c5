// The qv2 history's hot paths once the days are cached: a day-cache hit (one lookup
// under the lock), cutting a month's request into runs (an availability check per day,
// no file read) and enumerating a week of prices through the collections. The aims: a
// hit well under a microsecond, a month's runs in a few microseconds, a datum in tens
// of nanoseconds (the cost of making one float datum dominates).
//
// Then a year of one region's five-minute prices from 365 realistic day files in the
// page cache, beside the bare limit of reading the same files' bytes: with the day
// cache empty (aim: within five times the bare read), with every day cached (aim:
// 5 ms), through the datum enumerator (aim: within five times the bare read), and the
// day cache filled under its memory cap (the process's resident memory must rise by no
// more than the cap). Each reports its time over the bare read's, measured in the same
// process just before it.
#include "BenchMemory.h"
#include "Container.h"
#include "QV2BenchDay.h"
#include "DataProtection.h"
#include "QV2Cache.h"
#include "QV2DataCollection.h"
#include "QV2DataSource.h"
#include "SecretStore.h"
#include "Session.h"
#include "Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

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
        Settings = settings;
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
    std::shared_ptr<TSettings> Settings;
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

// ---- A year from the day files ------------------------------------------------------

const TIntDate YearBenchFirst = static_cast<TIntDate>(EncodeDate(2024, 7, 1));
constexpr int YearBenchDays = 365;

// The benchmark's realistic day saved once and copied to 365 dates.
struct TYearBenchSetup
{
    TYearBenchSetup()
    {
        HistorySetup();
        const QString first = TQuorvaneFile::FileName(Folder.path(), YearBenchFirst);
        if (!RealisticDay(YearBenchFirst)->SaveToFile(first).startsWith("Data saved"))
            std::abort();
        for (int d = 1; d < YearBenchDays; ++d)
            if (!QFile::copy(first, TQuorvaneFile::FileName(Folder.path(), YearBenchFirst + d)))
                std::abort();
    }
    QTemporaryDir Folder;
};

TYearBenchSetup& YearSetup()
{
    static TYearBenchSetup setup;
    return setup;
}

// The day cache reads the year's folder, empty, for the scope; the month of the
// benchmarks above is cached again afterwards.
class TYearScope
{
public:
    explicit TYearScope(int capMegabytes = TQV2Cache::DefaultMemoryCapMegabytes)
    {
        TQV2Cache::Clear();
        Settings().SetAsString(QStringLiteral("TimeseriesFolder"), YearSetup().Folder.path());
        Settings().SetAsInteger(TQV2Cache::MemoryCapSetting, capMegabytes);
    }
    ~TYearScope()
    {
        TQV2Cache::Clear();
        Settings().SetAsString(QStringLiteral("TimeseriesFolder"), HistorySetup().Folder.path());
        Settings().Delete(TQV2Cache::MemoryCapSetting);
        for (int d = 0; d < HistoryBenchDays; ++d)
            TQV2Cache::GetEntry(HistoryBenchFirst + d);
    }
    TYearScope(const TYearScope&) = delete;
    TYearScope& operator=(const TYearScope&) = delete;

private:
    static TSettings& Settings() { return *HistorySetup().Settings; }
};

const TSeriesSpec YearBenchSpec =
    TSeriesSpec::Create(TNodeType::Region, QStringLiteral("VIC1"), TVariable::DispatchRRP, TSeriesFileSource::Dispatch);

std::shared_ptr<TQV2DataCollection> YearCollection()
{
    const TDatePeriod start = TQV2DataEnumerator::DatePeriodOf(YearBenchFirst, 1);
    return std::make_shared<TQV2DataCollection>(YearBenchSpec, start, start + YearBenchDays * 288);
}

double SumOf(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += std::isnan(v) ? 0 : v;
    return sum;
}

// The bare limit: the year's bytes read into one reused buffer; gives the bytes read.
std::int64_t ReadYearBare(QByteArray& buffer)
{
    TYearBenchSetup& setup = YearSetup();
    std::int64_t bytes = 0;
    for (int d = 0; d < YearBenchDays; ++d) {
        TFileStreamEx::ReadFile(TQuorvaneFile::FileName(setup.Folder.path(), YearBenchFirst + d), buffer);
        bytes += buffer.size();
        benchmark::DoNotOptimize(buffer.constData());
    }
    return bytes;
}

void BM_QV2YearBareRead(benchmark::State& state)
{
    QByteArray buffer;
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes += ReadYearBare(buffer);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_QV2YearBareRead)->Unit(benchmark::kMillisecond);

// The bare read's median of five, in milliseconds, taken now: a path's time over it
// compares the two under the same load of the machine.
double BareYearMs()
{
    QByteArray buffer;
    std::array<double, 5> ms{};
    for (double& m : ms) {
        const auto start = std::chrono::steady_clock::now();
        ReadYearBare(buffer);
        m = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::nth_element(ms.begin(), ms.begin() + 2, ms.end());
    return ms[2];
}

// The benchmark's time per iteration over the bare read's.
void ReportOverBare(benchmark::State& state, double bareMs, double totalMs)
{
    state.counters["bare_ms"] = bareMs;
    state.counters["x_bare"] = totalMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) / bareMs;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The day cache empty throughout: each day's file read and its region records picked
// out. The first pass of the process is reported apart, as fresh memory is slow.
void BM_QV2YearOfPricesUncached(benchmark::State& state)
{
    YearSetup();
    const TYearScope scope;
    const auto collection = YearCollection();
    static double firstPassMs = -1;
    if (firstPassMs < 0) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumOf(collection->ReadValues()));
        firstPassMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double bareMs = BareYearMs();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::vector<double> values = collection->ReadValues();
        if (values.size() != static_cast<std::size_t>(YearBenchDays) * 288 || TQV2Cache::Count() != 0)
            std::abort();
        benchmark::DoNotOptimize(SumOf(values));
    }
    ReportOverBare(state, bareMs, MsSince(start));
    state.SetItemsProcessed(state.iterations() * YearBenchDays * 288);
    state.counters["first_pass_ms"] = firstPassMs;
}
BENCHMARK(BM_QV2YearOfPricesUncached)->Unit(benchmark::kMillisecond);

// One unit's dispatch targets, the day cache empty: of each day's unit blocks only the
// unit's runs are expanded (the counts of all are still walked).
void BM_QV2YearOfUnitTargetsUncached(benchmark::State& state)
{
    YearSetup();
    const TYearScope scope;
    const TDatePeriod start = TQV2DataEnumerator::DatePeriodOf(YearBenchFirst, 1);
    const auto collection = std::make_shared<TQV2DataCollection>(
        TSeriesSpec::Create(TNodeType::GenUnit, QStringLiteral("UNIT250"), TVariable::Target, TSeriesFileSource::Dispatch),
        start, start + YearBenchDays * 288);
    for (auto _ : state) {
        const std::vector<double> values = collection->ReadValues();
        if (TQV2Cache::Count() != 0 || std::isnan(values[0]))
            std::abort();
        benchmark::DoNotOptimize(SumOf(values));
    }
    state.SetItemsProcessed(state.iterations() * YearBenchDays * 288);
}
BENCHMARK(BM_QV2YearOfUnitTargetsUncached)->Unit(benchmark::kMillisecond);

// The items the time-series cache stores, made from the numbers of the uncached read:
// one float datum a value.
void BM_QV2YearOfPriceItemsUncached(benchmark::State& state)
{
    YearSetup();
    const TYearScope scope;
    const auto collection = YearCollection();
    std::vector<ITimeSeriesDatumPtr> items;
    const double bareMs = BareYearMs();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        items.clear();
        if (!collection->ReadItems(items) || TQV2Cache::Count() != 0)
            std::abort();
        benchmark::DoNotOptimize(items.data());
    }
    ReportOverBare(state, bareMs, MsSince(start));
    state.SetItemsProcessed(state.iterations() * YearBenchDays * 288);
}
BENCHMARK(BM_QV2YearOfPriceItemsUncached)->Unit(benchmark::kMillisecond);

// Every day of the year in the day cache (its cap raised to hold them).
void BM_QV2YearOfPricesCached(benchmark::State& state)
{
    YearSetup();
    const TYearScope scope(4096);
    const auto collection = YearCollection();
    for (int d = 0; d < YearBenchDays; ++d)
        TQV2Cache::GetEntry(YearBenchFirst + d);
    for (auto _ : state)
        benchmark::DoNotOptimize(SumOf(collection->ReadValues()));
    state.SetItemsProcessed(state.iterations() * YearBenchDays * 288);
    state.counters["cached_MB"] = static_cast<double>(TQV2Cache::MemoryBytes()) / (1 << 20);
}
BENCHMARK(BM_QV2YearOfPricesCached)->Unit(benchmark::kMillisecond);

// A year through the datum enumerator, the way the time-series cache's bypass reads it:
// one float datum a period, the region's values read day by day without the rest of
// the day, so the day cache stays empty.
void BM_QV2YearThroughTheEnumerator(benchmark::State& state)
{
    YearSetup();
    const TYearScope scope;
    const auto collection = YearCollection();
    const double bareMs = BareYearMs();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double sum = 0;
        for (auto e = collection->GetEnumerator(); e->MoveNext();)
            if (const ITimeSeriesDatumPtr& datum = e->GetCurrent())
                sum += datum->AsFloat();
        benchmark::DoNotOptimize(sum);
    }
    ReportOverBare(state, bareMs, MsSince(start));
    if (TQV2Cache::Count() != 0)
        state.SkipWithError("the enumerator cached whole days");
    state.SetItemsProcessed(state.iterations() * YearBenchDays * 288);
}
BENCHMARK(BM_QV2YearThroughTheEnumerator)->Unit(benchmark::kMillisecond);

// Every day of the year loaded whole into the day cache under its default cap, which
// drops the oldest days as it fills: the rise of the process's resident memory (its
// peak) beside the cache's own count and the cap. The rise must stay under the cap.
void BM_QV2DayCacheResident(benchmark::State& state)
{
    YearSetup();
    const TYearScope scope;
    long riseKb = 0;
    for (auto _ : state) {
        TQV2Cache::Clear();
        riseKb = std::max(riseKb, bench::PeakRiseKb([] {
                              for (int d = 0; d < YearBenchDays; ++d)
                                  benchmark::DoNotOptimize(TQV2Cache::GetEntry(YearBenchFirst + d).get());
                          }));
    }
    const double riseMB = static_cast<double>(riseKb) / 1024;
    const double capMB = static_cast<double>(TQV2Cache::MemoryCapBytes()) / (1 << 20);
    if (riseMB > capMB) {
        std::fprintf(stderr, "BM_QV2DayCacheResident: resident memory rose %.1f MB, the cache counted %.1f MB, cap %.0f MB\n",
                     riseMB, static_cast<double>(TQV2Cache::MemoryBytes()) / (1 << 20), capMB);
        state.SkipWithError("resident memory rose past the day cache's cap");
    }
    state.SetItemsProcessed(state.iterations() * YearBenchDays);
    state.counters["resident_rise_MB"] = riseMB;
    state.counters["counted_MB"] = static_cast<double>(TQV2Cache::MemoryBytes()) / (1 << 20);
    state.counters["cap_MB"] = capMB;
    state.counters["days_kept"] = TQV2Cache::Count();
}
BENCHMARK(BM_QV2DayCacheResident)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
