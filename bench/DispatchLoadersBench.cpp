// The data manager's three loaders of a dispatch file (series, constraints, latest
// dispatch) on a generated file of real size, beside a bare parse of the same bytes
// with empty handlers on the same sections; and a day of such files in order, the last
// against the first (look-ups in the series and the day's constraints must not walk
// the day).
//
// Aims: the three loaders within 4x one bare parse; the 288th file within 1.5x the first.
#include "../tests/datamanager/support/DataManagerHarness.h"

#include "DateTimeCore.h"
#include "ZuCSVFileParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace qv {
namespace {

// The loops in DispatchFile run to a literal 5 over this array and to 6 over the next, so a
// changed list needs its loop bounds changed too.
const char* const Regions[] = {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"};
const char* const Interconnectors[] = {"N-Q-MNSP1", "NSW1-QLD1", "T-V-MNSP1", "V-S-MNSP1", "V-SA", "VIC1-NSW1"};
// Must stay above 101: the interconnector rows name constraints up to 5 * 20 + 1, and those have
// to occur among the file's own constraint rows.
constexpr int ConstraintRows = 800;
constexpr int BindingEvery = 20; // 40 binding constraints an interval

// Column lists of the real sections: the named ones, then fillers up to the real count.
QByteArray Header(const char* section, std::initializer_list<const char*> named, int total)
{
    // total counts the four leading cells as well, hence n = 4. CASE_SOLUTION with 4 names and a
    // total of 28 gets fillers FILL8 to FILL27. A list that already reaches the total, as
    // CONSTRAINT's 4 + 13 = 17, gets none; a longer one would not be cut.
    QByteArray line = QByteArray("I,DISPATCH,") + section + ",1";
    int n = 4;
    for (const char* name : named) {
        line += ',';
        line += name;
        ++n;
    }
    for (; n < total; ++n)
        line += ",FILL" + QByteArray::number(n);
    return line + '\n';
}

// Cells go by position, so they must match the names given to Header in order and number; an empty
// cell still takes its column. The fillers depend only on seed and column, which makes every run
// parse the same bytes: seed 0, column 8 gives 837832 % 100000 / 100 = 378.32.
QByteArray Row(const char* section, const QList<QByteArray>& cells, int total, int seed)
{
    QByteArray line = QByteArray("D,DISPATCH,") + section + ",1";
    int n = 4;
    for (const QByteArray& c : cells) {
        line += ',' + c;
        ++n;
    }
    for (; n < total; ++n)
        line += ',' + QByteArray::number((seed * 7919 + n * 104729) % 100000 / 100.0, 'f', 2);
    return line + '\n';
}

// The quotes are part of the cell. Seconds are written as a fixed 00, so t has to lie on a whole
// minute.
QByteArray Stamp(TDateTime t)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    char text[32];
    std::snprintf(text, sizeof text, "\"%04d/%02d/%02d %02d:%02d:00\"", y, mo, d, h, mi);
    return text;
}

// The IDs do not depend on the interval: all files of the day repeat the same 800, and the
// interconnector rows refer to them through this function.
QByteArray ConstraintID(int i) { return "CONSTRAINT_" + QByteArray::number(i) + "_NIL"; }

// One DISPATCHIS file of the interval ending at t (about 125 KB).
QByteArray DispatchFile(TDateTime t, int interval)
{
    const QByteArray at = Stamp(t);
    // This line, the DISPATCHINTERVAL cells and LASTCHANGED are the same in every file. Within the
    // text, only SETTLEMENTDATE tells which interval a file belongs to.
    QByteArray out = "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/03/05,12:00:09,0000000307938007,DISPATCHIS,0000000307938006\n";
    out += Header("CASE_SOLUTION", {"SETTLEMENTDATE", "RUNNO", "INTERVENTION", "CASESUBTYPE"}, 28);
    out += Row("CASE_SOLUTION", {at, "1", "0", ""}, 28, interval);
    out += Header("PRICE",
                  {"SETTLEMENTDATE", "RUNNO", "REGIONID", "DISPATCHINTERVAL", "INTERVENTION", "RRP", "EEP", "ROP",
                   "PRICE_STATUS", "CUMUL_PRE_AP_ENERGY_PRICE"},
                  60);
    // The price moves in a cycle of seven files: interval 144 gives 50 + 0 + 4 = 54 for NSW1 and
    // 58 for VIC1.
    for (int r = 0; r < 5; ++r)
        out += Row("PRICE",
                   {at, "1", Regions[r], "20240305001", "0", QByteArray::number(50 + r + interval % 7), "0", "50",
                    "FIRM", "123456.5"},
                   60, r + interval);
    out += Header("REGIONSUM",
                  {"SETTLEMENTDATE", "RUNNO", "REGIONID", "DISPATCHINTERVAL", "INTERVENTION", "TOTALDEMAND",
                   "AVAILABLEGENERATION", "DISPATCHABLEGENERATION", "NETINTERCHANGE", "TOTALINTERMITTENTGENERATION",
                   "DEMAND_AND_NONSCHEDGEN", "SEMISCHEDULE_CLEAREDMW"},
                  109);
    for (int r = 0; r < 5; ++r)
        out += Row("REGIONSUM",
                   {at, "1", Regions[r], "20240305001", "0", QByteArray::number(5000 + interval), "9000.5", "4800.25",
                    "-120.5", "300.75", "5100.5", "200"},
                   109, r + interval);
    out += Header("INTERCONNECTORRES",
                  {"SETTLEMENTDATE", "RUNNO", "INTERCONNECTORID", "DISPATCHINTERVAL", "INTERVENTION", "MWFLOW",
                   "METEREDMWFLOW", "MWLOSSES", "EXPORTLIMIT", "IMPORTLIMIT", "EXPORTGENCONID", "IMPORTGENCONID"},
                  26);
    // The export constraint is row 0, 20, ... 100, which binds in every file; the import
    // constraint is the row after it, which binds only when interval + 1 is a multiple of 20.
    for (int i = 0; i < 6; ++i)
        out += Row("INTERCONNECTORRES",
                   {at, "1", Interconnectors[i], "20240305001", "0", "100.5", "99.5", "2.5", "600", "-500",
                    ConstraintID(i * BindingEvery), ConstraintID(i * BindingEvery + 1)},
                   26, i + interval);
    out += Header("CONSTRAINT",
                  {"SETTLEMENTDATE", "RUNNO", "CONSTRAINTID", "DISPATCHINTERVAL", "INTERVENTION", "RHS",
                   "MARGINALVALUE", "VIOLATIONDEGREE", "LASTCHANGED", "DUID", "GENCONID_EFFECTIVEDATE",
                   "GENCONID_VERSIONNO", "LHS"},
                  17);
    for (int c = 0; c < ConstraintRows; ++c) {
        // The second test binds the same 40 rows in every file, the first another 40 that shift
        // with the interval. At interval 3 rows 17, 37, ... join rows 0, 20, ..., 80 in all; when
        // the interval is a multiple of 20 the two sets coincide and 40 remain.
        const bool binding = (c + interval) % BindingEvery == 0 || c % BindingEvery == 0;
        out += Row("CONSTRAINT",
                   {at, "1", ConstraintID(c), "20240305001", "0", "512.25", binding ? "-12.5" : "0", "0",
                    "\"2024/03/05 12:00:05\"", "", "\"2024/01/01 00:00:00\"", "1", "498.75"},
                   17, c);
    }
    out += "C,\"END OF REPORT\",826\n";
    return out;
}

// The name carries the time to the minute, which keeps the 288 files of the day apart; the number
// after it is constant.
QString DispatchName(TDateTime t)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    char text[64];
    std::snprintf(text, sizeof text, "PUBLIC_DISPATCHIS_%04d%02d%02d%02d%02d_0000000307938007.CSV", y, mo, d, h, mi);
    return QString::fromLatin1(text);
}

struct TBenchWorld
{
    // Declared before Harness, so it is destroyed after it: the folder outlives the data manager
    // working in it.
    QTemporaryDir Root;
    std::unique_ptr<harness::TDataManagerHarness> Harness;
    QString OneFile;
    // Paths in time order; the index is the interval number passed to DispatchFile.
    std::vector<QString> Day;

    TBenchWorld()
    {
        Harness = std::make_unique<harness::TDataManagerHarness>(Root.path());
        // A few series of the kinds the dispatch file writes beside the regions' own.
        for (int i = 0; i < 6; ++i) {
            // Market ID and column name repeat the cells and header of INTERCONNECTORRES, and the
            // file source is one of the two that LoadThree puts on the update list.
            TTimeseries* s = Harness->DM->SeriesList().Add();
            s->SetMarketID(QLatin1String(Interconnectors[i]));
            s->SetColumnName(QStringLiteral("MWFLOW"));
            s->SetFileSource(TFileSource::fsDispatchAndPD);
        }
        const QString live = Root.path() + QStringLiteral("/Live");
        QDir().mkpath(live);
        const TDateTime start = EncodeDateTime(2024, 3, 5, 0, 5, 0, 0);
        for (int i = 0; i < 288; ++i) {
            // Times count in days, so five minutes are 5 / 1440. Each is taken from start rather
            // than from the one before, so rounding does not build up. The last, i = 287, is
            // midnight of 6 March.
            const TDateTime t = start + i * 5.0 / 1440;
            const QString path = live + u'/' + DispatchName(t);
            QFile f(path);
            // Stops the program in any build, as timings over missing files would mean nothing.
            if (!f.open(QIODevice::WriteOnly) || f.write(DispatchFile(t, i)) < 0)
                std::abort();
            Day.push_back(path);
        }
        // Half a day after 00:05, the file of 12:05.
        OneFile = Day[144];
    }
    TDataManager& DM() { return *Harness->DM; }
    // Empties the constraints and the values but keeps the series themselves, so the next load
    // finds the same series to fill.
    void Reset()
    {
        DM().Current().Constraints().Clear();
        for (TTimeseries* s : DM().SeriesList())
            s->ClearValues();
    }
    // Sets the update list anew for each file, then hands each loader the path; no parse is shared
    // between them.
    void LoadThree(const QString& file)
    {
        TDataManagerLoaderAccess::SetUpdateList(DM(), {TFileSource::fsDispatchAndPD, TFileSource::fsDispatch});
        TDataManagerLoaderAccess::UpdateDispatch(DM(), file);
        TDataManagerLoaderAccess::LoadDispatchConstraints(DM(), file);
        TDataManagerLoaderAccess::UpdateLatestDispatch(DM(), file);
    }
};

TBenchWorld& World()
{
    // Built on the first call, which the benchmarks make before their timed loops, and then shared
    // by all of them. What one loads stays for the next, so those that load call Reset first.
    static TBenchWorld world;
    return world;
}

void BM_DispatchFile_BareParse(benchmark::State& state)
{
    TBenchWorld& w = World();
    for (auto _ : state) {
        // Making the parser and adding its handlers is timed too.
        TCSVFileParserMulti parser;
        for (const char* section : {"CASE_SOLUTION", "PRICE", "REGIONSUM", "INTERCONNECTORRES", "CONSTRAINT"})
            parser.AddHandler("DISPATCH", section, [](TCSVFileParserAbs&) {});
        parser.Parse(w.OneFile);
        benchmark::DoNotOptimize(parser.EndOfReportRead());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(w.OneFile).size());
}
BENCHMARK(BM_DispatchFile_BareParse)->Unit(benchmark::kMicrosecond);

void BM_DispatchFile_ThreeLoaders(benchmark::State& state)
{
    TBenchWorld& w = World();
    for (auto _ : state) {
        // Timed along with the loaders.
        w.Reset();
        w.LoadThree(w.OneFile);
        benchmark::DoNotOptimize(w.DM().Current().DispatchTime);
    }
    // The file counts once though three loaders take it, so the rate compares directly with the
    // bare parse: four times the time shows as a quarter of the bytes per second.
    state.SetBytesProcessed(state.iterations() * QFileInfo(w.OneFile).size());
}
BENCHMARK(BM_DispatchFile_ThreeLoaders)->Unit(benchmark::kMicrosecond);

// Each loader alone, to see where the time of the three goes.
void BM_DispatchFile_OneLoader(benchmark::State& state)
{
    TBenchWorld& w = World();
    // Set once and untimed here, unlike in LoadThree.
    TDataManagerLoaderAccess::SetUpdateList(w.DM(), {TFileSource::fsDispatchAndPD, TFileSource::fsDispatch});
    for (auto _ : state) {
        // Reset is timed in each of the three runs, so their sum holds it three times against once
        // in the joint benchmark.
        w.Reset();
        switch (state.range(0)) {
        case 0: TDataManagerLoaderAccess::UpdateDispatch(w.DM(), w.OneFile); break;
        case 1: TDataManagerLoaderAccess::LoadDispatchConstraints(w.DM(), w.OneFile); break;
        default: TDataManagerLoaderAccess::UpdateLatestDispatch(w.DM(), w.OneFile); break;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "UpdateDispatch" : state.range(0) == 1 ? "LoadDispatchConstraints"
                                                                                : "UpdateLatestDispatch");
}
BENCHMARK(BM_DispatchFile_OneLoader)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A whole day in order; per position the fastest of the runs, so one slow moment of a
// shared machine does not decide the ratio.
void BM_DispatchFile_DayInOrder(benchmark::State& state)
{
    TBenchWorld& w = World();
    // Starts above any real time, so the first run's figure replaces it.
    std::vector<double> best(w.Day.size(), 1e300);
    for (auto _ : state) {
        // Only at the start of a day: file i must meet the data of the i files before it, or the
        // growth would not show.
        w.Reset();
        for (std::size_t i = 0; i < w.Day.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            w.LoadThree(w.Day[i]);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            best[i] = std::min(best[i], us);
        }
    }
    state.counters["first_us"] = best.front();
    state.counters["last_us"] = best.back();
    // A first of 900 us and a last of 1260 us give 1.4, within the aim of 1.5.
    state.counters["last_vs_first"] = best.back() / best.front();
    // The first file of a run also pays for warming up; the second is the fair base.
    state.counters["second_us"] = best[1];
    state.counters["last_vs_second"] = best.back() / best[1];
    // Read after the last run, which no Reset follows, so it counts a whole day's entries.
    state.counters["constraints"] = w.DM().Current().Constraints().Count();
}
// Fixed at five days, 1440 file loads, so each minimum is taken over five runs.
BENCHMARK(BM_DispatchFile_DayInOrder)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace qv
