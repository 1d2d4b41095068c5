// An indexed, row-compressed five-minute day of bids (300 units, 5,100 versions, 288
// period rows each): opening it reads the index and the day block only (bytes read,
// from /proc/self/io, beside the file's size), and loading every unit's period rows
// on demand beside a bare parse of the same blocks with no handler (with its CPU time
// and page faults); opening beside a bare parse of the index and the day block.
// Run pinned: taskset -c 7 build/default/bench/qv_bench --benchmark_filter=BidsIndexed
#include "GeneratedMarketDay.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileWriter.h"
#include "ZuMarketDateTime.h"
#include "ZuYestbidProcessor.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace qv;

namespace {

constexpr int Units = 300;
constexpr int VersionsPerUnit = 17;

using replay::RowCompressed;

QString Stamp(int minutesFromMidnightOct4)
{
    const int day = 4 + minutesFromMidnightOct4 / 1440;
    const int m = minutesFromMidnightOct4 % 1440;
    return QStringLiteral("2021/10/%1 %2:%3:00")
        .arg(day, 2, 10, QChar('0'))
        .arg(m / 60, 2, 10, QChar('0'))
        .arg(m % 60, 2, 10, QChar('0'));
}

struct TIndexedDay
{
    QString File;
    std::vector<std::pair<qint64, qint64>> UnitBlocks; // position, size
    qint64 IndexBytes = 0;
    qint64 IndexAndDayBytes = 0;
    qint64 Size = 0;
    QStringList DUIDs;
};

const TIndexedDay& Day()
{
    static QTemporaryDir dir;
    static TIndexedDay day;
    if (!day.File.isEmpty())
        return day;
    QStringList dayHeader{"I", "Y", "D", "1", "DUID", "BIDTYPE", "BIDOFFERDATE", "DIRECTION", "REBIDEXPLANATION"};
    QStringList periodHeader{"I", "Y", "P", "1", "DUID", "BIDTYPE", "BIDOFFERDATE", "DIRECTION", "TRADINGPERIOD",
                             "MAXAVAIL", "FIXEDLOAD", "PASAAVAILABILITY"};
    for (int i = 1; i <= 10; ++i) {
        dayHeader << QStringLiteral("PRICEBAND%1").arg(i);
        periodHeader << QStringLiteral("BANDAVAIL%1").arg(i);
    }
    const auto offer = [](int u, int v) { return Stamp(720 + v * 80 + u % 60); };
    const QByteArray dayBlock = RowCompressed([&](TCSVFileWriter& w) {
        w.WriteRow(dayHeader);
        for (int u = 0; u < Units; ++u)
            for (int v = 0; v < VersionsPerUnit; ++v) {
                QStringList row{"D", "Y", "D", "1", QStringLiteral("UNIT%1").arg(u), "ENERGY", offer(u, v), "",
                                QStringLiteral("REBID %1").arg(v)};
                for (int b = 0; b < 10; ++b)
                    row << QString::number(-1000 + b * 150 + v);
                w.WriteRow(row);
            }
    });
    std::vector<std::pair<QString, QByteArray>> unitBlocks;
    for (int u = 0; u < Units; ++u) {
        day.DUIDs << QStringLiteral("UNIT%1").arg(u);
        unitBlocks.emplace_back(day.DUIDs.back(), RowCompressed([&](TCSVFileWriter& w) {
            w.WriteRow(periodHeader);
            for (int v = 0; v < VersionsPerUnit; ++v)
                for (int p = 1; p <= BidSlotCount; ++p) {
                    const int avail = 100 + (p / 24 + v) % 7 * 10;
                    QStringList row{"D", "Y", "P", "1", day.DUIDs.back(), "ENERGY", offer(u, v), "",
                                    Stamp(1440 + 240 + 5 * p), QString::number(avail), "0", QString::number(avail)};
                    for (int b = 0; b < 10; ++b)
                        row << (b < 3 ? QString::number(avail / 3) : QStringLiteral("0"));
                    w.WriteRow(row);
                }
        }));
    }
    const QByteArray bytes = replay::IndexedBidFile(QStringLiteral("ENERGY"), dayBlock, unitBlocks);
    qint64 blocks = 0;
    for (const auto& unit : unitBlocks)
        blocks += unit.second.size();
    qint64 pos = bytes.size() - blocks;
    day.IndexBytes = pos - dayBlock.size();
    for (const auto& unit : unitBlocks) {
        day.UnitBlocks.emplace_back(pos, unit.second.size());
        pos += unit.second.size();
    }
    day.File = dir.filePath(QStringLiteral("PUBLIC_YESTBID_20211005.CSV"));
    QFile file(day.File);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    day.Size = file.size();
    day.IndexAndDayBytes = day.IndexBytes + dayBlock.size();
    return day;
}

// Bytes this process has read from files so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("rchar:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return 0;
}

std::unique_ptr<TYestbidFile> Open(const TIndexedDay& day)
{
    auto reader = std::make_unique<TYestbidFile>(TIntDate(EncodeDate(2021, 10, 5)), day.File, QStringLiteral("ENERGY"),
                                                 std::make_shared<TMarketData>());
    reader->LoadFromCSV();
    return reader;
}

void BidsIndexedOpen(benchmark::State& state)
{
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
    const TIndexedDay& day = Day();
    long long read = 0;
    int versions = 0;
    for (auto _ : state) {
        const long long before = BytesRead();
        auto reader = Open(day);
        read = BytesRead() - before;
        versions = reader->TotalVersions();
    }
    state.counters["versions"] = versions;
    state.counters["readKB"] = double(read) / 1024;
    state.counters["indexAndDayKB"] = double(day.IndexAndDayBytes) / 1024;
    state.counters["fileKB"] = double(day.Size) / 1024;
}

// The bare limit of opening: the index and the day block parsed from memory, no handler.
void BidsIndexedOpenBareParse(benchmark::State& state)
{
    const TIndexedDay& day = Day();
    QFile file(day.File);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.read(day.IndexAndDayBytes);
    for (auto _ : state) {
        TCSVFileParserMulti parser;
        parser.SetCompressed(true);
        parser.ParseData(QByteArrayView(bytes.constData(), day.IndexBytes));
        parser.ParseData(QByteArrayView(bytes.constData() + day.IndexBytes, day.IndexAndDayBytes - day.IndexBytes));
    }
}

// The bare limit of loading: the units' blocks parsed from memory with no handler.
void ParseUnitBlocksBare(const TIndexedDay& day, const QByteArray& bytes)
{
    TCSVFileParserMulti parser;
    parser.SetCompressed(true);
    for (const auto& [position, size] : day.UnitBlocks)
        parser.ParseData(QByteArrayView(bytes.constData() + position, size));
}

QByteArray WholeFile(const TIndexedDay& day)
{
    QFile file(day.File);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The process's CPU time (user and system, ms) and minor page faults so far.
struct TUsage
{
    double CpuMs = 0;
    long Faults = 0;

    static TUsage Now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
        return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt};
    }
};

// This thread's CPU time in ms: what a round cost itself, whatever else ran on its core.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Every unit loaded, each round beside a bare parse of the same blocks timed just
// after it: the ratio's median and maximum over five rounds (aim: both within 1.5),
// by real time and by the thread's CPU time (which a preempted round does not
// inflate: both run on this thread alone), the load's CPU time beside its real time,
// and the page faults of its first touch of the slot regions.
void BidsIndexedLoadAllUnits(benchmark::State& state)
{
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
    const TIndexedDay& day = Day();
    const QByteArray bytes = WholeFile(day);
    std::vector<double> ratios, cpuRatios;
    std::vector<double> realMs;
    std::vector<double> cpuMs;
    std::vector<double> faults;
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = Open(day);
        state.ResumeTiming();
        const TUsage before = TUsage::Now();
        const double loadCpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        reader->LoadDUIDs(day.DUIDs, false, nullptr, nullptr, nullptr);
        const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double loadCpuMs = ThreadCpuMs() - loadCpuStart;
        const TUsage after = TUsage::Now();
        state.PauseTiming();
        const double bareCpuStart = ThreadCpuMs();
        const auto bareStart = std::chrono::steady_clock::now();
        ParseUnitBlocksBare(day, bytes);
        const double bareMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bareStart).count();
        const double bareCpuMs = ThreadCpuMs() - bareCpuStart;
        reader.reset();
        state.ResumeTiming();
        ratios.push_back(loadMs / bareMs);
        cpuRatios.push_back(loadCpuMs / bareCpuMs);
        realMs.push_back(loadMs);
        cpuMs.push_back(after.CpuMs - before.CpuMs);
        faults.push_back(static_cast<double>(after.Faults - before.Faults));
    }
    state.counters["x_bare_median"] = Median(ratios);
    state.counters["x_bare_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["x_bare_cpu_median"] = Median(cpuRatios);
    state.counters["x_bare_cpu_max"] = *std::max_element(cpuRatios.begin(), cpuRatios.end());
    state.counters["real_ms"] = Median(realMs);
    state.counters["cpu_ms"] = Median(cpuMs);
    state.counters["page_faults"] = Median(faults);
}

void BidsIndexedBareParse(benchmark::State& state)
{
    const TIndexedDay& day = Day();
    const QByteArray bytes = WholeFile(day);
    for (auto _ : state)
        ParseUnitBlocksBare(day, bytes);
}

} // namespace

BENCHMARK(BidsIndexedOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BidsIndexedOpenBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BidsIndexedLoadAllUnits)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BidsIndexedBareParse)->Unit(benchmark::kMillisecond);
