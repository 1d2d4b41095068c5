// Loading a five-minute qv2 day of realistic size (500 units, 50 load sides, 5 regions,
// 6 interconnectors, 300 binding constraints) again and again from the page cache,
// beside the bare limit: reading the same file into memory and writing as many 16-bit
// values as its runs expand to. The aim is a load within one and a half times the bare
// limit, the two timed in turn (x_bare: the medians' ratio).
#include "QV2BenchDay.h"
#include "ZuQuorvaneFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace qv;

namespace {

const TIntDate BenchDate = static_cast<TIntDate>(EncodeDate(2024, 7, 1));

// The day saved once for the whole run.
struct TBenchFile
{
    TBenchFile()
    {
        const auto day = RealisticDay(BenchDate);
        FileName = TQuorvaneFile::FileName(Folder.path(), BenchDate);
        if (!day->SaveToFile(FileName).startsWith(QStringLiteral("Data saved")))
            std::abort();
        Size = QFileInfo(FileName).size();
        ExpandedValues = static_cast<std::size_t>(500) * (2 * 288 + 11 * day->TradingPeriodCount())
                         + static_cast<std::size_t>(50) * 11 * day->TradingPeriodCount();
    }
    QTemporaryDir Folder;
    QString FileName;
    qint64 Size = 0;
    std::size_t ExpandedValues = 0;
};

TBenchFile& File()
{
    static TBenchFile file;
    return file;
}

// The bare limit once: the file read into memory and as many values written as its
// runs expand to.
void BareLoad(const TBenchFile& f, std::vector<std::int16_t>& values)
{
    QFile file(f.FileName);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(bytes.constData());
    std::fill_n(values.data(), values.size(), static_cast<std::int16_t>(bytes.size()));
    benchmark::ClobberMemory();
}

void BM_QV2LoadFromFile(benchmark::State& state)
{
    TBenchFile& f = File();
    const auto registry = std::make_shared<TMarketData>();
    // The bare limit's median over as many rounds, taken beside the load's in the same
    // process, so that the ratio holds under the same load of the machine.
    std::vector<std::int16_t> values(f.ExpandedValues);
    std::vector<double> bare;
    std::vector<double> load;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        TQuorvaneFile day(BenchDate, registry);
        day.LoadFromFile(f.FileName);
        benchmark::DoNotOptimize(day.UnitCount());
        load.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        BareLoad(f, values);
        bare.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * f.Size);
    state.counters["file_KB"] = static_cast<double>(f.Size) / 1024;
    if (!load.empty())
        state.counters["x_bare"] = median(load) / median(bare);
}
BENCHMARK(BM_QV2LoadFromFile)->Unit(benchmark::kMicrosecond);

void BM_QV2BareLimit(benchmark::State& state)
{
    TBenchFile& f = File();
    std::vector<std::int16_t> values(f.ExpandedValues);
    for (auto _ : state)
        BareLoad(f, values);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * f.Size);
}
BENCHMARK(BM_QV2BareLimit)->Unit(benchmark::kMicrosecond);

void BM_QV2SaveToStream(benchmark::State& state)
{
    const auto day = RealisticDay(BenchDate);
    for (auto _ : state) {
        TFileStreamEx stream(QStringLiteral("bench.qv2"), TFileStreamMode::fmCreate);
        day->SaveToStream(stream);
        benchmark::DoNotOptimize(stream.Bytes().size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QV2SaveToStream)->Unit(benchmark::kMicrosecond);

} // namespace
