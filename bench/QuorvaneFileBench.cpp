// Loading a five-minute qv2 day of realistic size (500 units, 50 load sides, 5 regions,
// 6 interconnectors, 300 binding constraints) again and again from the page cache,
// beside the bare limit: reading the same file into memory and writing as many 16-bit
// values as its runs expand to. The aim is a load within three times the bare limit.
#include "ZuQuorvaneFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace qv;

namespace {

const TIntDate BenchDate = static_cast<TIntDate>(EncodeDate(2024, 7, 1));

// Targets that ramp every few intervals, bids that change a few times a day, as the
// market's units do.
std::unique_ptr<TQuorvaneFile> RealisticDay()
{
    auto day = TQuorvaneFile::Create(BenchDate, std::make_shared<TMarketData>());
    std::mt19937 random(42);
    const int t = day->TradingPeriodCount();
    const auto fill = [&](const QString& name, bool secondary) {
        for (int band = 1; band <= 10; ++band)
            day->AddBidPrice(name, secondary, band, -1000 + band * 150.0 + static_cast<double>(random() % 100));
        if (!secondary) {
            int mw = static_cast<int>(random() % 400);
            for (int k = 1; k <= 288; ++k) {
                if (random() % 3 == 0)
                    mw = std::max(0, mw + static_cast<int>(random() % 21) - 10);
                day->AddUnitTarget(name, k, static_cast<std::int16_t>(mw), static_cast<std::int16_t>(mw + 1), true);
            }
        }
        for (int band = 1; band <= 10; ++band) {
            int q = static_cast<int>(random() % 60);
            for (int p = 1; p <= t; ++p) {
                if (random() % 40 == 0)
                    q = static_cast<int>(random() % 60);
                day->AddBidQuantity(name, secondary, band, p, static_cast<std::int16_t>(q));
            }
        }
        for (int p = 1; p <= t; ++p)
            day->AddFixedLoad(name, secondary, p, 0);
    };
    for (int i = 0; i < 500; ++i)
        fill(QStringLiteral("UNIT%1").arg(i), false);
    for (int i = 0; i < 50; ++i)
        fill(QStringLiteral("UNIT%1").arg(i * 10), true);
    for (const char* region : {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"}) {
        for (int k = 1; k <= 288; ++k) {
            day->AddRegionPrice(QString::fromLatin1(region), k, 50 + static_cast<double>(random() % 10000) / 100);
            day->AddRegionData(QString::fromLatin1(region), k, 6000 + random() % 500, 9000, 5800 + random() % 500, 300);
            day->AddRegionSetter(QString::fromLatin1(region), k, static_cast<std::int16_t>(random() % 550), true);
        }
    }
    for (const char* link : {"N-Q-MNSP1", "NSW1-QLD1", "T-V-MNSP1", "V-S-MNSP1", "V-SA", "VIC1-NSW1"})
        for (int k = 1; k <= 288; ++k)
            day->AddInterconnectorData(QString::fromLatin1(link), k, static_cast<double>(random() % 1000) - 500, -700, 700);
    for (int c = 0; c < 300; ++c)
        day->AddConstraint(QStringLiteral("CONSTRAINT_%1").arg(c), 1 + static_cast<int>(random() % 288),
                           static_cast<double>(random() % 1000) / 10, 100 + c);
    return day;
}

// The day saved once for the whole run.
struct TBenchFile
{
    TBenchFile()
    {
        const auto day = RealisticDay();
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

void BM_QV2LoadFromFile(benchmark::State& state)
{
    TBenchFile& f = File();
    const auto registry = std::make_shared<TMarketData>();
    for (auto _ : state) {
        TQuorvaneFile day(BenchDate, registry);
        day.LoadFromFile(f.FileName);
        benchmark::DoNotOptimize(day.UnitCount());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * f.Size);
    state.counters["file_KB"] = static_cast<double>(f.Size) / 1024;
}
BENCHMARK(BM_QV2LoadFromFile)->Unit(benchmark::kMicrosecond);

void BM_QV2BareLimit(benchmark::State& state)
{
    TBenchFile& f = File();
    std::vector<std::int16_t> values(f.ExpandedValues);
    for (auto _ : state) {
        QFile file(f.FileName);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.constData());
        std::fill_n(values.data(), values.size(), static_cast<std::int16_t>(bytes.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * f.Size);
}
BENCHMARK(BM_QV2BareLimit)->Unit(benchmark::kMicrosecond);

void BM_QV2SaveToStream(benchmark::State& state)
{
    const auto day = RealisticDay();
    for (auto _ : state) {
        TFileStreamEx stream(QStringLiteral("bench.qv2"), TFileStreamMode::fmCreate);
        day->SaveToStream(stream);
        benchmark::DoNotOptimize(stream.Bytes().size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QV2SaveToStream)->Unit(benchmark::kMicrosecond);

} // namespace
