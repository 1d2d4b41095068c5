// The bid model and the previous-day reader at the real file's size: a day read from
// its zip into the model beside the bare stream of the same entry (zlib inflating it
// block by block) in the same run; a fortnight of generated days, each load freeing
// the previous model, with each day's time and peak memory; the bids in force at one
// slot beside copying that result. Input 0 is a generated day of the real file's size
// (8,400 day offers and 48 period rows each, ten bid types), input 1 the real
// PUBLIC_YESTBID_*.zip under $QV_SHARED_DIR/real-samples when it is there.
// Run pinned: taskset -c 7 build/default/bench/qv_bench --benchmark_filter=Bids
#include "BenchMemory.h"
#include "ZuBidSlotMemory.h"
#include "ZuMarketDateTime.h"
#include "ZuYestbidProcessor.h"
#include "ZuZipEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using namespace qv;

using namespace qv::bench;

namespace {

// GeneratedDay goes through these in order for each unit and draws random numbers as it goes, so
// reordering them changes the day a seed produces.
const char* const BidTypes[] = {"ENERGY",    "RAISE6SEC",  "RAISE60SEC", "RAISE5MIN", "RAISEREG",
                                "LOWER6SEC", "LOWER60SEC", "LOWER5MIN",  "LOWERREG", "RAISE1SEC"};

// Returns the time with its quotes, carrying whole days out of the minutes: day 16 with 1,680
// minutes gives 17 May 04:00:00. There is no carry into the next month, so the day must stay
// within May.
QByteArray Stamp(int day, int minutes, int seconds = 0)
{
    char text[32];
    std::snprintf(text, sizeof text, "\"2019/05/%02d %02d:%02d:%02d\"", day + minutes / 1440, minutes % 1440 / 60,
                  minutes % 60, seconds);
    return text;
}

// One day of bids of 16 May 2019 in the file's own layout, the same for a seed.
QByteArray GeneratedDay(unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray day = "I,YESTBID,BIDDAYOFFER,5,SETTLEMENTDATE,DUID,BIDTYPE,BIDSETTLEMENTDATE,BIDOFFERDATE,"
                     "REBIDEXPLANATION,PRICEBAND1,PRICEBAND2,PRICEBAND3,PRICEBAND4,PRICEBAND5,PRICEBAND6,"
                     "PRICEBAND7,PRICEBAND8,PRICEBAND9,PRICEBAND10,LASTCHANGED\r\n";
    // Both kinds of row are produced in one pass but gathered in two buffers, so that in the
    // finished text all day offers precede all period rows.
    QByteArray periods = "I,YESTBID,BIDPEROFFER,3,SETTLEMENTDATE,DUID,BIDTYPE,BIDSETTLEMENTDATE,BIDOFFERDATE,"
                         "TRADINGPERIOD,MAXAVAIL,FIXEDLOAD,ROCUP,ROCDOWN,BANDAVAIL1,BANDAVAIL2,BANDAVAIL3,"
                         "BANDAVAIL4,BANDAVAIL5,BANDAVAIL6,BANDAVAIL7,BANDAVAIL8,BANDAVAIL9,BANDAVAIL10,"
                         "PASAAVAILABILITY,PERIODID\r\n";
    // Reserved for the expected size, since growing a buffer this long would copy it repeatedly.
    // With 8,400 offers of 48 periods there are 403,200 period rows, which leaves about 234 bytes
    // for each.
    day.reserve(4 << 20);
    periods.reserve(90 << 20);
    // Counts day offers over all units. The inner loop tests the limit too, so the last unit may
    // end with fewer versions or types.
    int rows = 0;
    for (int u = 0; rows < 8400; ++u) {
        const QByteArray duid = "UNIT" + QByteArray::number(u);
        for (const char* type : BidTypes) {
            const int versions = 1 + static_cast<int>(random() % 5);
            for (int v = 0; v < versions && rows < 8400; ++v, ++rows) {
                // Versions are 150 minutes apart with up to 119 minutes of jitter, so their times
                // rise with v and never meet: version 0 falls in minutes 720 to 839, version 1 in
                // 870 to 989. The latest possible, version 4, ends at minute 1,439 and is still on
                // the 15th.
                const int minute = 720 + v * 150 + static_cast<int>(random() % 120); // from noon the day before
                // The same text goes into the day row and its 48 period rows, which is what ties
                // them together.
                const QByteArray offer = Stamp(15, minute, static_cast<int>(random() % 60));
                day += "D,YESTBID,BIDDAYOFFER,5," + Stamp(16, 0) + ',' + duid + ',' + type + ',' + Stamp(16, 0) + ','
                       + offer + ",\"REBID " + QByteArray::number(rows) + " PLANT CONDITIONS\"";
                // Prices run from -1000.00 to 18999.99, each band drawn on its own, so they do not
                // rise from band to band.
                for (int b = 0; b < 10; ++b)
                    day += ',' + QByteArray::number((static_cast<int>(random() % 2000000) - 100000) / 100.0, 'f', 2);
                day += ',' + offer + "\r\n";
                int avail = static_cast<int>(random() % 400);
                // Availability changes with a chance of one in eight per period, so a value lasts
                // about eight periods on average.
                for (int p = 1; p <= 48; ++p) {
                    if (random() % 8 == 0)
                        avail = static_cast<int>(random() % 400);
                    const QByteArray a = QByteArray::number(avail);
                    // Halved as an integer and written to bands 1 and 4, so an odd availability
                    // loses one: 399 gives 199 twice.
                    const QByteArray half = QByteArray::number(avail / 2);
                    // Period 1 is stamped 04:30 on the 16th and period 48 04:00 on the 17th.
                    periods += "D,YESTBID,BIDPEROFFER,3," + Stamp(16, 0) + ',' + duid + ',' + type + ','
                               + Stamp(16, 0) + ',' + offer + ',' + Stamp(16, 240 + 30 * p) + ',' + a + ",0,5,5,"
                               + half + ",0,0," + half + ",0,0,0,0,0,0," + a + ',' + QByteArray::number(p) + "\r\n";
                }
            }
        }
    }
    return "C,NEMP.WORLD,YESTBID,AEMO,PUBLIC,2019/05/17,04:05:35\r\n" + day + periods + "C,\"END OF REPORT\",0\r\n";
}

QString WriteZip(const QString& path, const QByteArray& text)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The final 0 tells libzip not to take ownership of the buffer. It reads the text only when
    // zip_close compresses and writes the archive, so the text must live until then.
    zip_source_t* source = zip_source_buffer(archive, text.constData(), static_cast<zip_uint64_t>(text.size()), 0);
    const zip_int64_t index = zip_file_add(archive, "PUBLIC_YESTBID_201905160000.CSV", source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    zip_close(archive);
    return path;
}

QTemporaryDir& Folder()
{
    // Static, so the zips stay on disk for every benchmark in the run and the folder goes at exit.
    static QTemporaryDir dir;
    return dir;
}

// Day n of the fortnight (n = 0 also serves as input 0).
const QString& GeneratedZip(int n)
{
    static QString zips[14];
    if (zips[n].isEmpty())
        zips[n] = WriteZip(Folder().filePath(QStringLiteral("PUBLIC_YESTBID_%1.zip").arg(n)), GeneratedDay(2019 + n));
    return zips[n];
}

// Returns an empty path after marking the benchmark as skipped; the callers must then return
// before they touch the zip.
QString DayZip(benchmark::State& state)
{
    if (state.range(0) == 0)
        return GeneratedZip(0);
    const QString shared = qEnvironmentVariable("QV_SHARED_DIR", QStringLiteral(QV_BENCH_SHARED_DIR));
    const QDir dir(QDir(shared).filePath("real-samples"));
    // Sorted by name, so with several real files present the same one is chosen on each run.
    const QStringList zips = dir.entryList({"PUBLIC_YESTBID_*.zip"}, QDir::Files, QDir::Name);
    if (zips.isEmpty())
        state.SkipWithError("no real PUBLIC_YESTBID_*.zip under $QV_SHARED_DIR/real-samples");
    return zips.isEmpty() ? QString() : dir.filePath(zips.first());
}

void InitMarketDates()
{
    // Every benchmark that loads a model runs this before LoadDay. The bare stream parses nothing
    // and does without it.
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
}

std::unique_ptr<TYestbidFile> LoadDay(const QString& zip)
{
    // The date matches the settlement date in the generated rows. All fourteen generated days
    // carry this same date and differ only in their seed.
    auto reader = std::make_unique<TYestbidFile>(TIntDate(EncodeDate(2019, 5, 16)), zip, QStringLiteral("ENERGY"),
                                                 std::make_shared<TMarketData>());
    reader->LoadFromCSV();
    return reader;
}

// The bytes of a model's arrays: 13 per slot (availability, fixed load, PASA and ten
// bands) for each version and direction.
double ArrayBytes(const TNemBidsForUnits& units)
{
    // Computed from the counts, not measured. With 288 slots a single stack comes to 13 * 288 * 8
    // = 29,952 bytes.
    double stacks = 0;
    for (const auto& [duid, unit] : units.Units())
        for (int i = 0; i < unit->Count(); ++i)
            stacks += (*unit)[i].DirectionCount();
    return stacks * 13 * BidSlotCount * sizeof(double);
}

// ---- Zip to model -------------------------------------------------------------------

void BidsZipStreamOnly(benchmark::State& state)
{
    const QString zip = DayZip(state);
    if (zip.isEmpty())
        return;
    std::vector<char> block(256 * 1024);
    for (auto _ : state) {
        // Opened anew in each iteration, because a device read to its end has nothing more to
        // give; opening is therefore part of the time.
        TZipEntryDevice entry(zip);
        qint64 total = 0;
        for (qint64 n; (n = entry.read(block.data(), qint64(block.size()))) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
}

void BidsZipToModel(benchmark::State& state)
{
    InitMarketDates();
    const QString zip = DayZip(state);
    if (zip.isEmpty())
        return;
    int versions = 0;
    double arrays = 0;
    double held = 0;
    for (auto _ : state) {
        // The heap the model keeps once read, and the regions its slot values lie in.
        const auto inUse = [] {
            return static_cast<double>(mallinfo2().uordblks) + static_cast<double>(BidSlotMemory::BytesInUse());
        };
        // Taken afresh each round, after the previous reader has gone out of scope, so that only
        // the new model is measured.
        const double base = inUse();
        auto reader = LoadDay(zip);
        held = inUse() - base;
        versions = reader->TotalVersions();
        arrays = ArrayBytes(reader->BidsForUnits());
    }
    state.counters["versions"] = versions;
    state.counters["arrayMB"] = arrays / 1048576.0;
    // A ratio of 1 would mean the model keeps nothing beyond its slot arrays; 0 is reported when
    // there are none.
    state.counters["modelOverArrays"] = arrays > 0 ? held / arrays : 0;
}

// ---- A fortnight --------------------------------------------------------------------

void BidsFortnight(benchmark::State& state)
{
    InitMarketDates();
    // All zips are written before the loop, so neither the time nor the memory of generating them
    // enters the figures.
    for (int n = 0; n < 14; ++n)
        GeneratedZip(n);
    for (auto _ : state) {
        // The base and the reset of the high-water mark must come before the first load, as the
        // peak is reported relative to them.
        const long base = StatusKb("VmRSS:");
        ResetPeakRss();
        std::unique_ptr<TYestbidFile> model;
        double firstMs = 0;
        double lastMs = 0;
        double arrays = 0;
        for (int n = 0; n < 14; ++n) {
            const auto start = std::chrono::steady_clock::now();
            // Without this the assignment below would free the old model only once the new one was
            // complete, and the peak would hold two. The freeing lies within the day's time.
            model.reset(); // the previous model goes before the next is read
            model = LoadDay(GeneratedZip(n));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            (n == 0 ? firstMs : lastMs) = ms;
            arrays = std::max(arrays, ArrayBytes(model->BidsForUnits()));
        }
        state.counters["day1ms"] = firstMs;
        state.counters["day14ms"] = lastMs;
        state.counters["peakRiseMB"] = (StatusKb("VmHWM:") - base) / 1024.0;
        state.counters["modelArrayMB"] = arrays / 1048576.0;
    }
}

// ---- The bids in force --------------------------------------------------------------

const TYestbidFile& SortedDay()
{
    // Loaded and sorted once, on first use, then shared by the two benchmarks below, so neither
    // times the reading or the sort and both start from the same order.
    static std::unique_ptr<TYestbidFile> day;
    if (!day) {
        InitMarketDates();
        day = LoadDay(GeneratedZip(0));
        day->BidsForUnits().SortByOfferDate();
    }
    return *day;
}

void BidsCalculateFinalsAtOneSlot(benchmark::State& state)
{
    const TYestbidFile& day = SortedDay();
    // Reused by every iteration, so the cost of constructing it is not timed.
    TNemBidOffersForUnit finals(QString(), nullptr, BidSlotCount);
    for (auto _ : state)
        finals.CalculateFinals(day.BidsForUnits(), 143);
}

void BidsCopyFinalsResult(benchmark::State& state)
{
    const TYestbidFile& day = SortedDay();
    TNemBidOffersForUnit finals(QString(), nullptr, BidSlotCount);
    // Uses the same slot as the benchmark above, so the copy handles exactly the result whose
    // calculation is timed there.
    finals.CalculateFinals(day.BidsForUnits(), 143);
    TNemBidOffersForUnit copy(QString(), nullptr, BidSlotCount);
    for (auto _ : state) {
        copy.Clear();
        for (int i = 0; i < finals.Count(); ++i) {
            TNemBidsForOffer& v = copy.Add(finals[i].Reason(), 0, 0, false);
            for (const TPowerFlowDirection d : finals[i].Directions()) {
                TNemBidStackForDirection& s = v.Add(d);
                // The slot values are copied as one range. Prices belong to a band, not a slot,
                // and are set one by one below.
                s.CopySlotsFrom(*finals[i].Stack(d), 0, BidSlotCount);
                for (int b = 0; b < BidBandCount; ++b)
                    s.Band(b).SetPrice(finals[i].Stack(d)->Band(b).Price());
            }
        }
    }
}

} // namespace

BENCHMARK(BidsZipStreamOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidsZipToModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// A single iteration already covers fourteen loads, and the counters describe that one pass.
BENCHMARK(BidsFortnight)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BidsCalculateFinalsAtOneSlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BidsCopyFinalsResult)->Unit(benchmark::kMicrosecond);
