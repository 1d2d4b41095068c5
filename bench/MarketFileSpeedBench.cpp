// A market day of bids read into typed values, beside the bare limits of the same
// bytes measured in the same run: a memchr line scan, zlib inflating the zip entry,
// libdeflate inflating it whole. Every numeric cell goes through the typed getters and
// every timestamp through the market-timestamp reader. Input 0 is a generated day
// (about 84 MB in the real file's two tables), made here at first use; input 1 is the
// real PUBLIC_YESTBID_*.zip under $QV_SHARED_DIR/real-samples when it is there.
// The run's context names the splitter and CRC forms in use and the processor flags
// that chose them; the typed readers also run with each narrower vector splitter the
// processor has (on AVX-512, the AVX2 one), named "<benchmark>/splitter:<form>".
// Run pinned: taskset -c 7 build/default/bench/qv_bench --benchmark_filter=BidDay
#include "BenchMemory.h"
#include "ZuCSVFileParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuCrc32.h"
#include "ZuDateUtils.h"
#include "ZuZipEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>

using namespace qv;

using namespace qv::bench;

namespace {

// ---- Inputs -------------------------------------------------------------------------

const char* const DayColumns[] = {"SETTLEMENTDATE", "DUID", "BIDTYPE", "BIDSETTLEMENTDATE", "BIDOFFERDATE",
    "FIRSTDISPATCH", "FIRSTPREDISPATCH", "DAILYENERGYCONSTRAINT", "REBIDEXPLANATION", "PRICEBAND1", "PRICEBAND2",
    "PRICEBAND3", "PRICEBAND4", "PRICEBAND5", "PRICEBAND6", "PRICEBAND7", "PRICEBAND8", "PRICEBAND9", "PRICEBAND10",
    "MINIMUMLOAD", "T1", "T2", "T3", "T4", "NORMALSTATUS", "LASTCHANGED", "BIDVERSIONNO", "MR_FACTOR", "ENTRYTYPE"};
const char* const PeriodColumns[] = {"SETTLEMENTDATE", "DUID", "BIDTYPE", "BIDSETTLEMENTDATE", "BIDOFFERDATE",
    "TRADINGPERIOD", "MAXAVAIL", "FIXEDLOAD", "ROCUP", "ROCDOWN", "ENABLEMENTMIN", "ENABLEMENTMAX", "LOWBREAKPOINT",
    "HIGHBREAKPOINT", "BANDAVAIL1", "BANDAVAIL2", "BANDAVAIL3", "BANDAVAIL4", "BANDAVAIL5", "BANDAVAIL6", "BANDAVAIL7",
    "BANDAVAIL8", "BANDAVAIL9", "BANDAVAIL10", "PASAAVAILABILITY", "PERIODID", "LASTCHANGED", "BIDVERSIONNO",
    "MR_CAPACITY"};

QByteArray Stamp(int minutes, int seconds = 0)
{
    char text[32];
    const int day = 15 + minutes / 1440;
    std::snprintf(text, sizeof text, "\"2019/05/%02d %02d:%02d:%02d\"", day, minutes % 1440 / 60, minutes % 60, seconds);
    return text;
}

// Small integers most of the time (availabilities, ramp rates), prices with cents.
QByteArray Amount(std::mt19937& random, bool price)
{
    const unsigned r = random();
    if (price)
        return QByteArray::number((static_cast<int>(r % 2000000) - 100000) / 100.0, 'f', r % 3);
    if (r % 3 == 0)
        return "0";
    return QByteArray::number(static_cast<int>(r % (r % 5 == 0 ? 1000 : 40)));
}

// The day: 8,400 unit-days and then their half-hourly rows, about 84 MB as the real one.
const QByteArray& GeneratedDay()
{
    static QByteArray data;
    if (!data.isEmpty())
        return data;
    std::mt19937 random(2019);
    data.reserve(90 << 20);
    data += "C,NEMP.WORLD,YESTBID,AEMO,PUBLIC,2019/05/17,04:05:35,0000000307978508,,0000000307978500\r\n";
    data += "I,YESTBID,BIDDAYOFFER,5";
    for (const char* c : DayColumns)
        data += QByteArray(",") + c;
    data += "\r\n";
    constexpr int units = 8400;
    for (int u = 0; u < units; ++u) {
        const int offered = 600 + static_cast<int>(random() % 840);
        data += "D,YESTBID,BIDDAYOFFER,5," + Stamp(1440) + ",UNIT" + QByteArray::number(u / 8) + ",ENERGY," + Stamp(1440)
                + ',' + Stamp(offered, u % 60) + ',' + Stamp(1440 + 245) + ',' + Stamp(offered + 30) + ",0,\"" + "REBID "
                + QByteArray::number(u) + " PLANT CONDITIONS\"";
        for (int b = 0; b < 10; ++b)
            data += ',' + Amount(random, true);
        data += ",0,0,0,0,0,," + Stamp(offered, u % 60) + ',' + QByteArray::number(1 + u % 30) + ",,REBID\r\n";
    }
    data += "I,YESTBID,BIDPEROFFER,3";
    for (const char* c : PeriodColumns)
        data += QByteArray(",") + c;
    data += "\r\n";
    // A unit bids the same availabilities for most periods of its day, as real bids
    // do; that is what lets the real file deflate 30 to 1.
    std::vector<QByteArray> offer(18);
    for (int row = 0; data.size() < (84LL << 20); ++row) {
        const int u = row / 48 % units, period = row % 48;
        for (QByteArray& cell : offer)
            if (period == 0 || random() % 16 == 0)
                cell = Amount(random, false);
        data += "D,YESTBID,BIDPEROFFER,3," + Stamp(1440) + ",UNIT" + QByteArray::number(u / 8) + ",ENERGY," + Stamp(1440)
                + ',' + Stamp(600 + u % 800, u % 60) + ',' + Stamp(1440 + 30 * (period + 1)) + ',' + offer[0] + ',';
        for (int c = 1; c < 17; ++c)
            data += ',' + offer[static_cast<std::size_t>(c)];
        data += ',' + offer[17] + ',' + QByteArray::number(period + 1) + ',' + Stamp(600 + u % 800, u % 60) + ','
                + QByteArray::number(1 + u % 30) + ",\r\n";
    }
    data += "C,\"END OF REPORT\",0\r\n";
    return data;
}

QString RealDayZip()
{
    const QString shared = qEnvironmentVariable("QV_SHARED_DIR", QStringLiteral(QV_BENCH_SHARED_DIR));
    const QDir dir(QDir(shared).filePath("real-samples"));
    const QStringList zips = dir.entryList({"PUBLIC_YESTBID_*.zip"}, QDir::Files, QDir::Name);
    return zips.isEmpty() ? QString() : dir.filePath(zips.first());
}

struct TInput
{
    QString Zip;         // the archive on disk
    QByteArray Text;     // its entry, inflated
    QByteArray Packed;   // the entry's raw deflate data
};

const TInput* Input(int which)
{
    static std::unique_ptr<QTemporaryDir> dir;
    static TInput inputs[2];
    TInput& input = inputs[which];
    if (!input.Zip.isEmpty())
        return &input;
    if (which == 0) {
        dir = std::make_unique<QTemporaryDir>();
        input.Zip = dir->filePath("GENERATED_YESTBID.zip");
        const QByteArray& text = GeneratedDay();
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(input.Zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        zip_source_t* source = zip_source_buffer(archive, text.constData(), static_cast<zip_uint64_t>(text.size()), 0);
        const zip_int64_t index = zip_file_add(archive, "GENERATED_YESTBID.CSV", source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
        zip_close(archive);
    } else {
        input.Zip = RealDayZip();
        if (input.Zip.isEmpty())
            return nullptr;
    }
    input.Text = ZuZipEntry::ReadWhole(input.Zip);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(input.Zip).constData(), ZIP_RDONLY, &error);
    zip_stat_t stat;
    zip_stat_index(archive, 0, 0, &stat);
    input.Packed.resize(static_cast<qsizetype>(stat.comp_size));
    zip_file_t* file = zip_fopen_index(archive, 0, ZIP_FL_COMPRESSED);
    zip_fread(file, input.Packed.data(), stat.comp_size);
    zip_fclose(file);
    zip_discard(archive);
    return &input;
}

const TInput* InputOrSkip(benchmark::State& state)
{
    const TInput* input = Input(static_cast<int>(state.range(0)));
    if (!input)
        state.SkipWithError("no real PUBLIC_YESTBID_*.zip under $QV_SHARED_DIR/real-samples");
    return input;
}

void CountText(benchmark::State& state, const TInput& input)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input.Text.size());
    state.counters["MB"] = static_cast<double>(input.Text.size()) / 1e6;
}

// ---- The typed reading --------------------------------------------------------------

// What the handlers read; one per run of rows, summed at the end.
struct alignas(64) TTally // a cache line each: the threads' tallies never share one
{
    double Sum = 0;
    std::int64_t Rows = 0, Numbers = 0, Stamps = 0;
};

// A run's reader: the columns are sorted into timestamps, numbers and text by the
// run's first row. A hot loader reads a row's cells in one call each for numbers and
// timestamps; PerCell reads them through the single-cell getters instead.
class TTypedRows
{
public:
    TTypedRows(TTally& tally, bool perCell) : FTally(tally), FPerCell(perCell) {}

    void operator()(TCSVFileParserAbs& p)
    {
        if (!FSorted)
            Sort(p);
        double sum = 0;
        if (FPerCell) {
            for (const int i : FNumbers) {
                double value = 0;
                if (p.TryAsFloat(i, value)) {
                    sum += value;
                    ++FTally.Numbers;
                }
            }
            for (const int i : FStamps) {
                const std::string_view text = p.AsUtf8(i);
                if (!text.empty()) {
                    sum += ZuDateUtils::ParseMarketTimestamp(text, true);
                    ++FTally.Stamps;
                }
            }
        } else {
            FTally.Numbers += p.TryAsFloats(FNumbers, FValues.data());
            FTally.Stamps += p.TryAsDateTimes(FStamps, FTimes.data());
            for (std::size_t k = 0; k < FNumbers.size(); ++k)
                sum += FValues[k];
            for (std::size_t k = 0; k < FStamps.size(); ++k)
                sum += FTimes[k];
        }
        FTally.Sum += sum;
        ++FTally.Rows;
    }

private:
    void Sort(TCSVFileParserAbs& p)
    {
        FSorted = true;
        for (int i = 4; i < p.ColumnCount(); ++i) {
            const std::string_view text = p.AsUtf8(i);
            double value = 0;
            if (text.size() == 19 && text[4] == '/')
                FStamps.push_back(i);
            else if (text.empty() || p.TryAsFloat(i, value))
                FNumbers.push_back(i);
        }
        FValues.resize(FNumbers.size());
        FTimes.resize(FStamps.size());
    }

    TTally& FTally;
    bool FPerCell;
    bool FSorted = false;
    std::vector<int> FNumbers, FStamps;
    std::vector<double> FValues, FTimes;
};

// Both tables through chunk handlers, so one set of handlers serves every mode.
class TTypedParse
{
public:
    explicit TTypedParse(bool perCell = false)
    {
        for (const char* section : {"BIDDAYOFFER", "BIDPEROFFER"})
            FParser.AddChunkHandler("YESTBID", section, [this, perCell](TCSVFileParserAbs&, int) -> TSectionProcessRowProc {
                std::lock_guard lock(FMutex);
                TTally& tally = FTallies.emplace_back();
                return TTypedRows(tally, perCell);
            });
    }
    TCSVFileParserMulti& Parser() { return FParser; }
    TTally Total() const
    {
        TTally total;
        for (const TTally& t : FTallies) {
            total.Sum += t.Sum;
            total.Rows += t.Rows;
            total.Numbers += t.Numbers;
            total.Stamps += t.Stamps;
        }
        return total;
    }

private:
    TCSVFileParserMulti FParser;
    std::mutex FMutex;
    std::deque<TTally> FTallies;
};

void Report(benchmark::State& state, const TTally& tally)
{
    benchmark::DoNotOptimize(tally.Sum);
    state.counters["sum"] = tally.Sum; // the same in every mode
    state.counters["rows"] = static_cast<double>(tally.Rows);
    state.counters["numbers"] = static_cast<double>(tally.Numbers);
    state.counters["stamps"] = static_cast<double>(tally.Stamps);
}

// ---- Bare limits --------------------------------------------------------------------

void BidDayLimitMemchrLines(benchmark::State& state)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    for (auto _ : state) {
        const char* p = input->Text.constData();
        const char* end = p + input->Text.size();
        std::int64_t lines = 0;
        while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
            ++lines;
            p = nl + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    CountText(state, *input);
}

// zlib inflating into a block that stays in the cache, as the streamed reader does.
void BidDayLimitZlibInflate(benchmark::State& state)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    std::vector<unsigned char> block(256 * 1024);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input->Packed.constData()));
        stream.avail_in = static_cast<uInt>(input->Packed.size());
        int rc = Z_OK;
        while (rc == Z_OK) {
            stream.next_out = block.data();
            stream.avail_out = static_cast<uInt>(block.size());
            rc = inflate(&stream, Z_NO_FLUSH);
        }
        if (rc != Z_STREAM_END || stream.total_out != static_cast<uLong>(input->Text.size()))
            state.SkipWithError("zlib failed");
        inflateEnd(&stream);
    }
    CountText(state, *input);
}

void BidDayLimitLibdeflateInflate(benchmark::State& state)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    QByteArray out(input->Text.size(), '\0'); // touched, so no run pays the page faults
    for (auto _ : state) {
        std::size_t produced = 0;
        if (libdeflate_deflate_decompress(inflater, input->Packed.constData(), static_cast<std::size_t>(input->Packed.size()),
                                          out.data(), static_cast<std::size_t>(out.size()), &produced)
            != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
    }
    libdeflate_free_decompressor(inflater);
    CountText(state, *input);
}

// The streamed device alone: zlib, the CRC and libzip, no parse.
void BidDayZipStreamOnly(benchmark::State& state)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    std::vector<char> block(256 * 1024);
    for (auto _ : state) {
        TZipEntryDevice device(input->Zip);
        while (device.read(block.data(), static_cast<qint64>(block.size())) > 0) {
        }
    }
    CountText(state, *input);
}

// The whole entry inflated at once by libdeflate, into a fresh buffer each time.
void BidDayZipWholeOnly(benchmark::State& state)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZuZipEntry::ReadWhole(input->Zip).size());
    CountText(state, *input);
}

// ---- The reader -------------------------------------------------------------------

void TypedFromMemory(benchmark::State& state, bool perCell)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    TTally tally;
    for (auto _ : state) {
        TTypedParse parse(perCell);
        parse.Parser().ParseData(input->Text);
        tally = parse.Total();
    }
    Report(state, tally);
    CountText(state, *input);
}

void BidDayTypedFromMemory(benchmark::State& state) { TypedFromMemory(state, false); }
void BidDayTypedFromMemoryPerCell(benchmark::State& state) { TypedFromMemory(state, true); }

void BidDayTypedZipStreamed(benchmark::State& state)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    TTally tally;
    auto run = [&] {
        TTypedParse parse;
        TZipEntryDevice device(input->Zip);
        parse.Parser().Parse(device, device.SourceName());
        tally = parse.Total();
    };
    for (auto _ : state)
        run();
    // Memory is measured in a run of its own: resetting the high-water mark walks the
    // process's pages, which is no cost of the reading.
    const long peakAbove = PeakRiseKb(run);
    Report(state, tally);
    CountText(state, *input);
    state.counters["peak MB above base"] = static_cast<double>(peakAbove) / 1024.0;
}

enum class TParallelMode { Memory, Streamed, Whole };

// Zip modes: zlib streaming blocks to the workers, or libdeflate inflating it whole first.
void BidDayTypedParallel(benchmark::State& state, TParallelMode mode)
{
    const TInput* input = InputOrSkip(state);
    if (!input)
        return;
    const int threads = static_cast<int>(state.range(1));
    TTally tally;
    auto run = [&] {
        TTypedParse parse;
        if (mode == TParallelMode::Streamed) {
            TZipEntryDevice device(input->Zip);
            parse.Parser().ParseParallel(device, device.SourceName(), threads);
        } else if (mode == TParallelMode::Whole) {
            parse.Parser().ParseDataParallel(ZuZipEntry::ReadWhole(input->Zip), threads);
        } else {
            parse.Parser().ParseDataParallel(input->Text, threads);
        }
        tally = parse.Total();
    };
    for (auto _ : state)
        run();
    const long peakAbove = PeakRiseKb(run);
    Report(state, tally);
    CountText(state, *input);
    state.counters["peak MB above base"] = static_cast<double>(peakAbove) / 1024.0;
}

void BidDayTypedZipParallel(benchmark::State& state) { BidDayTypedParallel(state, TParallelMode::Streamed); }

void BidDayTypedZipWholeParallel(benchmark::State& state) { BidDayTypedParallel(state, TParallelMode::Whole); }
void BidDayTypedMemoryParallel(benchmark::State& state) { BidDayTypedParallel(state, TParallelMode::Memory); }

// The splitter form for a benchmark's run, the one in use before restored after it.
class TSplitterFormScope
{
public:
    explicit TSplitterFormScope(const std::string& form) : FBefore(ZuCSVFileUtils::SplitPlainRowFormInUse())
    {
        ZuCSVFileUtils::UseSplitPlainRowForm(form.c_str());
    }
    ~TSplitterFormScope() { ZuCSVFileUtils::UseSplitPlainRowForm(FBefore.c_str()); }
    TSplitterFormScope(const TSplitterFormScope&) = delete;
    TSplitterFormScope& operator=(const TSplitterFormScope&) = delete;

private:
    std::string FBefore;
};

std::string Flag(const char* name, bool has) { return std::string(has ? "" : "no ") + name; }

const bool gSplitterContext = [] {
    benchmark::AddCustomContext("csv_splitter", ZuCSVFileUtils::SplitPlainRowFormInUse());
    benchmark::AddCustomContext("crc32", ZuCrc32::FormInUse());
#if defined(__x86_64__)
    __builtin_cpu_init();
    benchmark::AddCustomContext(
        "cpu_flags", Flag("avx2", __builtin_cpu_supports("avx2")) + ", " + Flag("pclmul", __builtin_cpu_supports("pclmul")) + ", "
                         + Flag("avx512f", __builtin_cpu_supports("avx512f")) + ", " + Flag("avx512bw", __builtin_cpu_supports("avx512bw"))
                         + ", " + Flag("avx512vl", __builtin_cpu_supports("avx512vl")) + ", "
                         + Flag("avx512vbmi2", __builtin_cpu_supports("avx512vbmi2")) + ", "
                         + Flag("vpclmulqdq", __builtin_cpu_supports("vpclmulqdq")));
#endif
    const std::string widest = ZuCSVFileUtils::SplitPlainRowFormInUse();
    for (const ZuCSVFileUtils::TSplitPlainRowForm& form : ZuCSVFileUtils::SplitPlainRowForms()) {
        const std::string name = form.Name;
        if (name == "baseline" || name == widest)
            continue;
        const auto with = [name](void (*run)(benchmark::State&)) {
            return [name, run](benchmark::State& state) {
                const TSplitterFormScope scope(name);
                run(state);
            };
        };
        const std::string suffix = "/splitter:" + name;
        benchmark::RegisterBenchmark(("BidDayTypedFromMemory" + suffix).c_str(), with(BidDayTypedFromMemory))
            ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BidDayTypedZipStreamed" + suffix).c_str(), with(BidDayTypedZipStreamed))
            ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BidDayTypedMemoryParallel" + suffix).c_str(), with(BidDayTypedMemoryParallel))
            ->Args({1, 2})->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

} // namespace

BENCHMARK(BidDayLimitMemchrLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayLimitZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayLimitLibdeflateInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayZipStreamOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayZipWholeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayTypedFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayTypedFromMemoryPerCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayTypedZipStreamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidDayTypedMemoryParallel)->Args({0, 4})->Args({1, 2})->Args({1, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BidDayTypedZipParallel)->Args({0, 4})->Args({1, 2})->Args({1, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BidDayTypedZipWholeParallel)->Args({0, 4})->Args({1, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
