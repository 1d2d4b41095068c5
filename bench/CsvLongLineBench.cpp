// One long CSV line of quoted cells that must be rebuilt (doubled quotes), 10 KB to
// 1 MB: split on its own, and read through a device that hands the bytes over in small
// pieces, as a socket or a decompressor does. The rate in bytes per second stays flat
// across the sizes when both are linear in the line's length.
#include "ZuCSVFileParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuUtils.h"

#include <QByteArray>
#include <QIODevice>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace qv;

namespace {

QByteArray LongLine(qsizetype bytes)
{
    QByteArray line;
    line.reserve(bytes + 16);
    for (int i = 0; line.size() < bytes; ++i)
        line += "\"say \"\"" + QByteArray::number(i) + "\"\"\",";
    line.chop(1);
    return line;
}

// Gives at most 4 KB per read.
class TTrickleDevice final : public QIODevice
{
public:
    explicit TTrickleDevice(const QByteArray& data) : FData(data) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>({maxSize, 4096, FData.size() - FPos});
        std::memcpy(data, FData.constData() + FPos, static_cast<std::size_t>(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& FData;
    qint64 FPos = 0;
};

void SplitLongLine(benchmark::State& state)
{
    const QByteArray line = LongLine(state.range(0));
    std::vector<std::string_view> cells;
    std::string scratch;
    for (auto _ : state) {
        ZuCSVFileUtils::SplitCSVLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())), cells,
                                     scratch);
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * line.size());
    state.counters["cells"] = static_cast<double>(cells.size());
}

void ParseLongLineThroughADevice(benchmark::State& state)
{
    const QByteArray data = LongLine(state.range(0)) + "\r\n";
    std::size_t cells = 0;
    for (auto _ : state) {
        TTrickleDevice device(data);
        TCSVFileParserSingle parser;
        parser.SetHasHeaderRow(false);
        parser.SetHandler([&cells](TCSVFileParserAbs& p) { cells = static_cast<std::size_t>(p.ColumnCount()); });
        parser.Parse(device);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
    state.counters["cells"] = static_cast<double>(cells);
}

void ParseLongLineInMemory(benchmark::State& state)
{
    const QByteArray data = LongLine(state.range(0)) + "\r\n";
    std::size_t cells = 0;
    for (auto _ : state) {
        TCSVFileParserSingle parser;
        parser.SetHasHeaderRow(false);
        parser.SetHandler([&cells](TCSVFileParserAbs& p) { cells = static_cast<std::size_t>(p.ColumnCount()); });
        parser.ParseData(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
    state.counters["cells"] = static_cast<double>(cells);
}

// A row-compressed file of blank-row lines ("Bzz", 3843 rows each), 12 KB expanding to
// 7.7 million rows: reports the growth of the process's memory, which the expander's
// window bounds whatever the file expands to.
void ExpandBlankRowRuns(benchmark::State& state)
{
    QByteArray data = "N,a,b,c\r\n";
    for (int i = 0; i < state.range(0); ++i)
        data += "Bzz\r\n";
    std::int64_t rows = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t before = TUtils::MemoryUsage();
        TCSVFileParserSingle parser;
        parser.SetHasHeaderRow(false);
        parser.SetCompressed(true);
        rows = 0;
        parser.SetHandler([&](TCSVFileParserAbs&) {
            if (++rows % 100000 == 0)
                peak = std::max(peak, TUtils::MemoryUsage() - before);
        });
        parser.ParseData(data);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes_held"] = static_cast<double>(peak);
}

} // namespace

BENCHMARK(ExpandBlankRowRuns)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLongLineInMemory)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Arg(160'000)->Arg(640'000);
BENCHMARK(SplitLongLine)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Arg(160'000)->Arg(640'000);
BENCHMARK(ParseLongLineThroughADevice)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Arg(160'000)->Arg(640'000);
