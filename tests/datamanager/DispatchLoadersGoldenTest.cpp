// The dispatch-family loaders end to end: a short run of files against a stored dump,
// the same under a comma-decimal locale, and the operator's real files when present.
#include "DispatchLoadersTestSupport.h"
#include "support/SnapshotDump.h"
#include "support/UserLocaleScope.h"

#include "GenConCompiler.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace qv::test {
namespace {

using FS = TFileSource;

// WriteFiles puts four reports with literal values in the live folder, and Run feeds them to a new
// data manager and returns its snapshot as JSON. Run finds the reports by name, so WriteFiles must
// come first, and the names in the two methods must agree. Because Run builds its own data manager
// and series, a test can call it again on the same files and compare the two dumps byte for byte.
// The captured log is the one thing Run does not renew, so load errors add up over the runs.
class DispatchLoadersGoldenTest : public DispatchLoadersFixture
{
protected:
    void WriteFiles()
    {
        // Only the minute and five values differ between the two dispatch files. The rrp argument
        // fills both RRP and ROP of NSW1. SA1 stays constant and spells one number two ways,
        // "-1.5e2" and "-150".
        const auto dispatch = [this](int m, const QString& rrp, const QString& demand, const QString& avail,
                                     const QString& flow, const QString& marginal) {
            const QString t = Stamp(12, m);
            TMarketFileWriter file("DISPATCHIS");
            file.Section("DISPATCH", "CASE_SOLUTION", {"SETTLEMENTDATE", "RUNNO", "INTERVENTION", "CASESUBTYPE"},
                         {{t, "1", "0", ""}})
                .Section("DISPATCH", "PRICE",
                         {"SETTLEMENTDATE", "RUNNO", "REGIONID", "INTERVENTION", "RRP", "ROP", "PRICE_STATUS",
                          "CUMUL_PRE_AP_ENERGY_PRICE", "RAISEREGRRP"},
                         {{t, "1", "NSW1", "0", rrp, rrp, "FIRM", "123456.75", "12.5"},
                          {t, "1", "SA1", "0", "-1.5e2", "-150", "NOT FIRM", "-0.25", "0.001"}})
                .Section("DISPATCH", "REGIONSUM",
                         {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "TOTALDEMAND", "AVAILABLEGENERATION",
                          "DISPATCHABLEGENERATION", "NETINTERCHANGE", "TOTALINTERMITTENTGENERATION",
                          "DEMAND_AND_NONSCHEDGEN", "SEMISCHEDULE_CLEAREDMW"},
                         {{t, "NSW1", "0", demand, avail, "7000.5", "-300.25", "1200.125", "8100.5", "950.75"},
                          {t, "SA1", "0", "1500.5", "2500", "1400", "100.5", "600", "1520.25", "500"}})
                .Section("DISPATCH", "INTERCONNECTORRES",
                         {"SETTLEMENTDATE", "INTERCONNECTORID", "INTERVENTION", "MWFLOW", "METEREDMWFLOW", "MWLOSSES",
                          "EXPORTLIMIT", "IMPORTLIMIT", "EXPORTGENCONID", "IMPORTGENCONID"},
                         {{t, "V-SA", "0", flow, "-101.5", "2.75", "600", "-550.5", "V_S_EXP", "V_S_IMP"}})
                .Section("DISPATCH", "CONSTRAINT",
                         {"SETTLEMENTDATE", "CONSTRAINTID", "INTERVENTION", "RHS", "MARGINALVALUE", "VIOLATIONDEGREE",
                          "LHS"},
                         {{t, "V_S_IMP", "0", "550.5", marginal, "0", "550.5"},
                          {t, "N>>N-NIL_1", "0", "1000", "0", "0", "990.5"},
                          {t, "DATA_X", "0", "1", "9", "0", "1"}});
            // The name is built from the same minute as the rows, and Run asks DispatchName for it
            // again.
            Write(file, DispatchName(12, m));
        };
        dispatch(5, "87.25", "8200.5", "12000.5", "-100.5", "-25.125");
        // The second file gives V_S_IMP a marginal value of 0 after -25.125 in the first, so the
        // dump also depends on which file was loaded last.
        dispatch(10, "1,5", "8300.25", "11950.25", "-120.75", "0");

        // The 12:10 row has the same time as the second dispatch file. Its values 999 and 1 lie
        // far from those at 12:15 and 12:20, so it would stand out in the dump if it were taken as
        // a forecast.
        TMarketFileWriter p5("P5MIN");
        p5.Section("P5MIN", "CASESOLUTION", {"RUN_DATETIME", "INTERVENTION"}, {{Stamp(12, 10), "0"}})
            .Section("P5MIN", "REGIONSOLUTION",
                     {"RUN_DATETIME", "INTERVENTION", "INTERVAL_DATETIME", "REGIONID", "RRP", "TOTALDEMAND"},
                     {{Stamp(12, 10), "0", Stamp(12, 10), "NSW1", "999", "1"},
                      {Stamp(12, 10), "0", Stamp(12, 15), "NSW1", "90.5", "8400.75"},
                      {Stamp(12, 10), "0", Stamp(12, 20), "NSW1", "95.125", "8500"}})
            .Section("P5MIN", "CONSTRAINTSOLUTION",
                     {"RUN_DATETIME", "INTERVENTION", "INTERVAL_DATETIME", "CONSTRAINTID", "RHS", "MARGINALVALUE",
                      "VIOLATIONDEGREE", "LHS"},
                     {{Stamp(12, 10), "0", Stamp(12, 15), "N>>N-NIL_1", "1000", "0", "0", "960.5"}});
        Write(p5, "PUBLIC_P5MIN_202403051210_20240305120538.CSV");

        // At 12:30 the flow is 0.005 below the export limit of 600. At 13:00 the export limit is
        // empty and the flow is 0.01 from the import limit, so a near limit, a missing limit and a
        // borderline one all pass through the loader.
        TMarketFileWriter pd("PREDISPATCHIS");
        pd.Section("PREDISPATCH", "CASE_SOLUTION", {"PREDISPATCHSEQNO", "INTERVENTION"}, {{"2024030525", "0"}})
            .Section("PREDISPATCH", "REGION_PRICES", {"DATETIME", "REGIONID", "INTERVENTION", "RRP"},
                     {{Stamp(12, 30), "SA1", "0", "-20.5"}, {"2024/03/05 13:00:00", "SA1", "0", "310.75"}})
            .Section("PREDISPATCH", "INTERCONNECTOR_SOLN",
                     {"DATETIME", "INTERCONNECTORID", "INTERVENTION", "MWFLOW", "EXPORTLIMIT", "IMPORTLIMIT",
                      "EXPORTGENCONID", "IMPORTGENCONID"},
                     {{Stamp(12, 30), "V-SA", "0", "599.995", "600", "-550.5", "V_S_EXP", "V_S_IMP"},
                      {"2024/03/05 13:00:00", "V-SA", "0", "-550.49", "", "-550.5", "V_S_EXP", "V_S_IMP"}})
            .Section("PREDISPATCH", "CONSTRAINT_SOLUTION",
                     {"DATETIME", "CONSTRAINTID", "INTERVENTION", "RHS", "MARGINALVALUE", "VIOLATIONDEGREE", "LHS"},
                     {{Stamp(12, 30), "V_S_IMP", "0", "550.5", "-3.5", "0", "550.5"}});
        Write(pd, "PUBLIC_PREDISPATCHIS_202403051230_20240305120031.CSV");
    }

    // What the pass does with these files, in its order.
    QByteArray Run()
    {
        // The old data manager goes before the new one is built. With the assignment alone, Make
        // would run while the old one was still alive.
        DM.reset();
        DM = Make();
        // V_S_IMP is also a constraint of the dispatch and predispatch files. The quoted
        // description holds a comma, so splitting the line at each comma would shift the fields
        // after it.
        const QString db = Touch(Root.path(), "GenConDB.csv",
                                 "V_S_IMP,S1,\"Heywood, import\",,,,01/01/2024,<=,,,,,,,,,,\r\nS1,Set one\r\n");
        DM->GCDatabase().SetReader(TGenConReader::FromFile(db));
        // This series has the shared source that is part of each Select below, so it can take
        // flows from both the dispatch and the predispatch files. The other four have a single
        // source and are on the update list only during that family's load.
        NewSeries("V-SA", "MWFLOW");
        NewSeries("V_S_IMP", "MARGINALVALUE", FS::fsDispatch);
        NewSeries("NSW1", "RRP", FS::fsP5);
        NewSeries("SA1", "RRP", FS::fsP30);
        NewSeries("NSW1", "RAISEREGRRP", FS::fsDispatch);

        // The files are loaded in time order, 12:05 before 12:10, so the later one determines the
        // final dispatch state.
        for (int m : {5, 10}) {
            const QString file = LiveFolder + "/" + DispatchName(12, m);
            Select({FS::fsDispatchAndPD, FS::fsDispatch});
            Access::UpdateDispatch(*DM, file);
            Access::LoadDispatchConstraints(*DM, file);
            Access::UpdateLatestDispatch(*DM, file);
        }
        // Forecast rows that are not after the current dispatch time are dropped, so the forecasts
        // are loaded after the dispatch files.
        Select({FS::fsDispatchAndPD, FS::fsP5});
        const QString p5 = LiveFolder + "/PUBLIC_P5MIN_202403051210_20240305120538.CSV";
        Access::UpdatePreDisp5min(*DM, p5);
        Access::LoadP5Constraints(*DM, p5);
        Select({FS::fsDispatchAndPD, FS::fsP30});
        const QString pd = LiveFolder + "/PUBLIC_PREDISPATCHIS_202403051230_20240305120031.CSV";
        Access::UpdatePreDispatch(*DM, pd);
        Access::LoadP30Constraints(*DM, pd);
        return DumpSnapshotJson(*DM);
    }
};

TEST_F(DispatchLoadersGoldenTest, TwoDispatchFilesAndBothPredispatchesGiveTheStoredSnapshot)
{
    WriteFiles();
    const QByteArray machine = Run();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front().toStdString();
    EXPECT_TRUE(MatchesGolden(machine, "datamanager/dispatch-loaders-golden.json"));

    // A user who writes decimals with a comma reads the operator's files the same way:
    // "1,5" is no number there either.
    const TUserLocaleScope german(TUserLocaleScope::German());
    // If the separator had not changed, the second run would repeat the first and prove nothing
    // about the locale.
    ASSERT_EQ(FormatSettings().DecimalSeparator, u',');
    // Equal bytes need both sides to ignore the locale: the loaders when they read numbers and the
    // dump when it writes them.
    EXPECT_EQ(Run(), machine);
    EXPECT_TRUE(Errors().empty());
}

// Runs the loaders over real reports, whose values are not known here, so the checks ask only for
// plausible results. One data manager serves the whole test, so each stage has to clear what the
// previous one left.
class DispatchLoadersRealSamples : public DispatchLoadersFixture
{
protected:
    // Counts the regions whose price series holds at least one value. Values from an earlier load
    // would count too, so ClearSeries has to run before the load being checked.
    void ExpectFivePrices(const char* what)
    {
        SCOPED_TRACE(what);
        int withPrices = 0;
        for (const auto& r : DM->Current().Regions())
            withPrices += r->PriceSeries->Values().Count() > 0 ? 1 : 0;
        EXPECT_EQ(withPrices, 5);
        EXPECT_TRUE(Errors().empty()) << Errors().front().toStdString();
    }
    // Empties the values but keeps the series objects and their place in the list. Other state,
    // such as the dispatch time, is left alone.
    static void ClearSeries(TDataManager& dm)
    {
        for (TTimeseries* s : dm.SeriesList())
            s->ClearValues();
    }
};

TEST_F(DispatchLoadersRealSamples, DispatchPredispatchAndFiveMinuteFilesGiveFiveRegionalPrices)
{
    const QString dir = RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real samples";
    const QStringList dispatch =
        QDir(dir).entryList({"PUBLIC_DISPATCHIS_*.CSV"}, QDir::Files, QDir::Name);
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(dispatch.isEmpty());
    for (const QString& name : dispatch) {
        SCOPED_TRACE(name.toStdString());
        ClearSeries(*DM);
        const QString file = QDir(dir).filePath(name);
        Select({FS::fsDispatchAndPD, FS::fsDispatch});
        Access::UpdateDispatch(*DM, file);
        Access::LoadDispatchConstraints(*DM, file);
        Access::UpdateLatestDispatch(*DM, file);
        for (const auto& r : DM->Current().Regions())
            EXPECT_TRUE(std::isfinite(r->DispatchPrice)) << r->Code().toStdString();
        ExpectFivePrices("dispatch");
    }

    ClearSeries(*DM);
    // The dispatch files may be later than this forecast of 16 May 2019, and rows not after the
    // dispatch time are dropped. Zero lets them all through.
    DM->Current().DispatchTime = 0;
    const QString p5 = QDir(dir).filePath("PUBLIC_P5MIN_201905160405_20190516040038.CSV");
    ASSERT_TRUE(QFile::exists(p5));
    Select({FS::fsDispatchAndPD, FS::fsP5});
    Access::UpdatePreDisp5min(*DM, p5);
    Access::LoadP5Constraints(*DM, p5);
    ExpectFivePrices("P5MIN");

    QFile zip(QDir(dir).filePath("PUBLIC_PREDISPATCHIS_201905010000_20190430233259.zip"));
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    const QByteArray csv = FirstZipEntry(zip.readAll());
    ASSERT_FALSE(csv.isEmpty());
    // The loader takes a path, so the unpacked bytes are written to the temporary folder under the
    // archive's name with a CSV extension.
    const QString pd = Touch(Root.path() + "/unzipped", "PUBLIC_PREDISPATCHIS_201905010000_20190430233259.CSV", csv);
    ClearSeries(*DM);
    Select({FS::fsDispatchAndPD, FS::fsP30});
    Access::UpdatePreDispatch(*DM, pd);
    Access::LoadP30Constraints(*DM, pd);
    ExpectFivePrices("PREDISPATCH");
    // The predispatch loader clears the interconnectors' lists before filling them, so the sum
    // counts entries from this file.
    int future = 0;
    for (const auto& ic : DM->Current().Interconnectors())
        future += static_cast<int>(ic->FutureConstraints().size());
    EXPECT_GT(future, 0);
}

} // namespace
} // namespace qv::test
