// The market series loaders: which rows of a dispatch, predispatch or PASA report
// reach the live series, and what a bad file leaves behind.
#include "DispatchLoadersTestSupport.h"

#include <cmath>
#include <functional>

namespace qv::test {
namespace {

using NT = TNotificationType;
using TLoader = void (*)(TDataManager&, const QString&);

// The tests write small reports, call one loader and look at the series, the broadcasts and the
// log. Each test gets a new data manager from the fixture, but the cases looped over inside a test
// share it. A case therefore makes new series and puts only those on the update list, so that
// counts start at zero, and clears the recorded broadcasts where it checks them. Where a forecast
// loader is under test, the dispatch time decides which rows count and is set before the load.
class DispatchSeriesLoadersTest : public DispatchLoadersFixture
{
};

// How one family's file carries a price, a regional and an interconnector value.
struct TFamily
{
    const char* Name;
    TLoader Load;
    const char* Schema;
    // The INTERVENTION value in this section tells the loader which solve to take regional and
    // interconnector values from.
    const char* CaseSection;
    const char* PriceSection;  // null: the regional section carries the prices (P5MIN)
    // Carries the demand, and for P5MIN the price as well.
    const char* RegionSection;
    const char* InterconnectorSection;
    // The column with the interval a row is for. In P5MIN that is INTERVAL_DATETIME, not the
    // RUN_DATETIME of the run.
    const char* TimeColumn;
    int Hour, Minute; // the rows' interval, after the dispatch time 12:00
    // Sent once after a successful load. The forecast test also uses it to tell the dispatch
    // family from the other two.
    NT Broadcast;
};

// The initialisers are positional, so their order must follow the fields of TFamily.
const TFamily Families[] = {
    {"DISPATCH", &TDataManagerLoaderAccess::UpdateDispatch, "DISPATCH", "CASE_SOLUTION", "PRICE", "REGIONSUM",
     "INTERCONNECTORRES", "SETTLEMENTDATE", 12, 5, NT::ntDispatchDownloaded},
    {"PREDISPATCH", &TDataManagerLoaderAccess::UpdatePreDispatch, "PREDISPATCH", "CASE_SOLUTION", "REGION_PRICES",
     "REGION_SOLUTION", "INTERCONNECTOR_SOLN", "DATETIME", 12, 30, NT::ntP30Downloaded},
    {"P5MIN", &TDataManagerLoaderAccess::UpdatePreDisp5min, "P5MIN", "CASESOLUTION", nullptr, "REGIONSOLUTION",
     "INTERCONNECTORSOLN", "INTERVAL_DATETIME", 12, 5, NT::ntP5MinDownloaded},
};

// Rows for interventions "0" (price 100, demand 1000, flow 10) and "1" (111, 1111, 11);
// caseStatus null leaves the case-solution section out.
TMarketFileWriter FamilyFile(const TFamily& f, const char* caseStatus, const QString& stamp)
{
    TMarketFileWriter file(f.Name);
    if (caseStatus)
        file.Section(f.Schema, f.CaseSection, {"INTERVENTION"}, {{caseStatus}});
    const QString time = f.TimeColumn;
    // Both branches give the same prices and demands and differ only in the section that holds the
    // price. The intervention row comes second, so a loader that took both rows would end with 111
    // or 1111.
    if (f.PriceSection) {
        file.Section(f.Schema, f.PriceSection, {time, "REGIONID", "INTERVENTION", "RRP"},
                     {{stamp, "NSW1", "0", "100"}, {stamp, "NSW1", "1", "111"}});
        file.Section(f.Schema, f.RegionSection, {time, "REGIONID", "INTERVENTION", "TOTALDEMAND"},
                     {{stamp, "NSW1", "0", "1000"}, {stamp, "NSW1", "1", "1111"}});
    } else {
        file.Section(f.Schema, f.RegionSection, {time, "REGIONID", "INTERVENTION", "RRP", "TOTALDEMAND"},
                     {{stamp, "NSW1", "0", "100", "1000"}, {stamp, "NSW1", "1", "111", "1111"}});
    }
    // Flows of 10 and 11 are far from the limits 600 and -500, so neither limit binds.
    file.Section(f.Schema, f.InterconnectorSection,
                 {time, "INTERCONNECTORID", "INTERVENTION", "MWFLOW", "EXPORTLIMIT", "IMPORTLIMIT", "EXPORTGENCONID",
                  "IMPORTGENCONID"},
                 {{stamp, "V-SA", "0", "10", "600", "-500", "E", "I"}, {stamp, "V-SA", "1", "11", "600", "-500", "E", "I"}});
    return file;
}

TEST_F(DispatchSeriesLoadersTest, PricesComeFromTheRunWithoutInterventionTheRestFromTheCaseSolution)
{
    struct TCase
    {
        // The INTERVENTION value written to the case solution. With "1" the expected demand is
        // 1111 and the flow 11, while the price stays 100.
        const char* Status;
        double Demand, Flow;
    } const cases[] = {{"0", 1000, 10}, {"1", 1111, 11}};
    for (const TFamily& f : Families) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(f.Name) + " with intervention " + c.Status);
            // The forecast rows at 12:05 and 12:30 are used only because they are later than this.
            DM->Current().DispatchTime = At(12, 0);
            // Series from earlier cases stay in the data manager but drop off the update list, so
            // the count of 1 below belongs to this case.
            TTimeseries* price = NewSeries("NSW1", "RRP");
            TTimeseries* demand = NewSeries("NSW1", "TOTALDEMAND");
            TTimeseries* flow = NewSeries("V-SA", "MWFLOW");
            Access::SetUpdateList(*DM, {price, demand, flow});
            Broadcasts.clear();
            const QString path = Write(FamilyFile(f, c.Status, Stamp(f.Hour, f.Minute)), "F.CSV");
            f.Load(*DM, path);
            const TDateTime t = At(f.Hour, f.Minute);
            EXPECT_EQ(price->Values().Value(t), 100);
            EXPECT_EQ(demand->Values().Value(t), c.Demand);
            EXPECT_EQ(flow->Values().Value(t), c.Flow);
            EXPECT_EQ(price->Values().Count(), 1);
            EXPECT_TRUE(Errors().empty()) << Errors().front().toStdString();
            // An assertion, because the next lines index the first broadcast.
            ASSERT_EQ(Broadcasts.size(), 1u);
            EXPECT_EQ(Broadcasts[0].first, f.Broadcast);
            EXPECT_EQ(Broadcasts[0].second, path);
        }
    }
}

TEST_F(DispatchSeriesLoadersTest, WithoutACaseSolutionOnlyPricesAreWritten)
{
    for (const TFamily& f : Families) {
        // P5MIN has its prices in the regional section, so it has no separate price section to
        // test here.
        if (!f.PriceSection)
            continue;
        SCOPED_TRACE(f.Name);
        DM->Current().DispatchTime = At(12, 0);
        TTimeseries* price = NewSeries("NSW1", "RRP");
        TTimeseries* demand = NewSeries("NSW1", "TOTALDEMAND");
        TTimeseries* flow = NewSeries("V-SA", "MWFLOW");
        Access::SetUpdateList(*DM, {price, demand, flow});
        // With no case solution the loader does not know which solve applies. Prices come from
        // intervention "0" in any case, so they are still written.
        f.Load(*DM, Write(FamilyFile(f, nullptr, Stamp(f.Hour, f.Minute)), "F.CSV"));
        EXPECT_EQ(price->Values().Value(At(f.Hour, f.Minute)), 100);
        EXPECT_EQ(demand->Values().Count(), 0);
        EXPECT_EQ(flow->Values().Count(), 0);
    }
}

TEST_F(DispatchSeriesLoadersTest, FiveMinuteFileWithoutInterventionColumnUsesEveryRow)
{
    TTimeseries* price = NewSeries("NSW1", "RRP");
    TTimeseries* demand = NewSeries("NSW1", "TOTALDEMAND");
    TTimeseries* flow = NewSeries("V-SA", "MWFLOW");
    Access::SetUpdateList(*DM, {price, demand, flow});
    DM->Current().DispatchTime = At(12, 0);
    // No INTERVENTION anywhere: were it read, the row would fail.
    TMarketFileWriter file("P5MIN");
    // The two NSW1 rows share the time 12:05. With no column to tell them apart both are used in
    // file order, and the second overwrites 100 with 111 and 1000 with 1111.
    file.Section("P5MIN", "CASESOLUTION", {"RUN_DATETIME"}, {{Stamp(12, 0)}})
        .Section("P5MIN", "REGIONSOLUTION", {"INTERVAL_DATETIME", "REGIONID", "RRP", "TOTALDEMAND"},
                 {{Stamp(12, 5), "NSW1", "100", "1000"}, {Stamp(12, 5), "NSW1", "111", "1111"}})
        .Section("P5MIN", "INTERCONNECTORSOLN", {"INTERVAL_DATETIME", "INTERCONNECTORID", "MWFLOW"},
                 {{Stamp(12, 5), "V-SA", "10"}});
    Access::UpdatePreDisp5min(*DM, Write(file, "P5.CSV"));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(price->Values().Value(At(12, 5)), 111) << "the last row wins";
    EXPECT_EQ(demand->Values().Value(At(12, 5)), 1111);
    EXPECT_EQ(flow->Values().Value(At(12, 5)), 10);
}

TEST_F(DispatchSeriesLoadersTest, ForecastsStartAfterTheDispatchTime)
{
    for (const TFamily& f : Families) {
        // The rule concerns forecasts, so the dispatch family is left out.
        if (f.Broadcast == NT::ntDispatchDownloaded)
            continue;
        SCOPED_TRACE(f.Name);
        TTimeseries* price = OnlySeries("NSW1", "RRP");
        // This equals the time of the first row, which shows that the limit itself is excluded. Of
        // the three rows only 12:10 is left.
        DM->Current().DispatchTime = At(12, 5);
        TMarketFileWriter file(f.Name);
        file.Section(f.Schema, f.CaseSection, {"INTERVENTION"}, {{"0"}})
            .Section(f.Schema, f.PriceSection ? f.PriceSection : f.RegionSection,
                     {f.TimeColumn, "REGIONID", "INTERVENTION", "RRP"},
                     {{Stamp(12, 5), "NSW1", "0", "1"}, {"2024/03/05 12:05:59", "NSW1", "0", "2"},
                      {Stamp(12, 10), "NSW1", "0", "3"}});
        f.Load(*DM, Write(file, "F.CSV"));
        ASSERT_EQ(price->Values().Count(), 1) << "seconds are not read: 12:05:59 is 12:05";
        EXPECT_EQ(price->Values().Value(At(12, 10)), 3);
    }
}

TEST_F(DispatchSeriesLoadersTest, MarketIDsIgnoreCaseColumnNamesDoNot)
{
    // Each series probes one rule. "nsw1" must match whatever the case, "rrp" must fail on the
    // column although its market matches, EEP is in the file but is not read, QLD1 has no row, and
    // ROP shows what happens beside an unusable RRP.
    TTimeseries* lower = NewSeries("nsw1", "RRP");
    TTimeseries* lowerColumn = NewSeries("NSW1", "rrp");
    TTimeseries* notInList = NewSeries("NSW1", "EEP");
    TTimeseries* other = NewSeries("QLD1", "RRP");
    TTimeseries* ropSeries = NewSeries("Nsw1", "ROP");
    Access::SetUpdateList(*DM, {lower, lowerColumn, notInList, other, ropSeries});
    TMarketFileWriter file("DISPATCHIS");
    // RRP is empty in the first row and "abc" in the second, yet their ROP values 7.25 and 7.5 are
    // still read. The third row writes the region in mixed case and gives -3.5e2, which is -350.
    // No case solution is needed, as only prices are read.
    file.Section("DISPATCH", "PRICE", {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "RRP", "EEP", "ROP"},
                 {{Stamp(12, 5), "NSW1", "0", "", "5", "7.25"}, {Stamp(12, 5), "NSW1", "0", "abc", "5", "7.5"},
                  {Stamp(12, 10), "nSw1", "0", "-3.5e2", "5", "8"}});
    Access::UpdateDispatch(*DM, Write(file, DispatchName(12, 5)));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(lower->Values().Count(), 1) << "an empty or unreadable RRP writes nothing";
    EXPECT_EQ(lower->Values().Value(At(12, 10)), -350);
    EXPECT_EQ(ropSeries->Values().Value(At(12, 5)), 7.5) << "the other columns of the row are written, last wins";
    EXPECT_EQ(lowerColumn->Values().Count(), 0);
    EXPECT_EQ(notInList->Values().Count(), 0) << "EEP is no dispatch price column";
    EXPECT_EQ(other->Values().Count(), 0);
}

TEST_F(DispatchSeriesLoadersTest, EachMemberReadsItsSectionsWithItsFilter)
{
    struct TCase
    {
        const char* Name;
        TLoader Load;
        TFileSource Source;
        const char* Schema;
        const char* Section;
        // Null for the MT PASA sections, which are read without a filter. The sensitivities always
        // want intervention "0" and ST PASA wants run type "LOR". The skipped value "lor" in one
        // case shows that this comparison respects case.
        const char* FilterColumn;
        const char* Used;
        const char* Skipped;
        const char* TimeColumn;
        const char* KeyColumn;
        const char* Key;
        const char* Column;
        // Zero for the sensitivities, which load without telling anyone. Kind then names the
        // broadcast that must stay away.
        int Broadcasts; // of the kind below
        NT Kind;
    } const cases[] = {
        {"5-minute sensitivities", &Access::UpdatePriceSensitivities5min, TFileSource::fsP5PriceSensitivities,
         "P5MIN", "PRICESENSITIVITIES", "INTERVENTION", "0", "1", "INTERVAL_DATETIME", "REGIONID", "SA1", "RRP43", 0,
         NT::ntP5MinDownloaded},
        {"30-minute sensitivities", &Access::UpdatePriceSensitivities30min, TFileSource::fsP30PriceSensitivities,
         "PREDISPATCH", "PRICESENSITIVITIES", "INTERVENTION", "0", "1", "DATETIME", "REGIONID", "SA1", "RRPEEP1", 0,
         NT::ntP30Downloaded},
        {"ST PASA region", &Access::UpdateSTPASA, TFileSource::fsSTPASA, "STPASA", "REGIONSOLUTION", "RUNTYPE", "LOR",
         "OUTAGE_LRC", "INTERVAL_DATETIME", "REGIONID", "VIC1", "SS_WIND_CAPACITY", 1, NT::ntSTPASADownloaded},
        {"ST PASA interconnector", &Access::UpdateSTPASA, TFileSource::fsSTPASA, "STPASA", "INTERCONNECTORSOLN",
         "RUNTYPE", "LOR", "lor", "INTERVAL_DATETIME", "INTERCONNECTORID", "T-V-MNSP1", "CALCULATEDEXPORTLIMIT", 1,
         NT::ntSTPASADownloaded},
        {"MT PASA interconnector", &Access::UpdateMTPASA, TFileSource::fsMTPASA, "MTPASA", "INTERCONNECTORRESULT",
         nullptr, nullptr, nullptr, "DAY", "INTERCONNECTORID", "V-SA", "FLOW50", 1, NT::ntMTPASADownloaded},
        {"MT PASA availability", &Access::UpdateMTPASARegAvail, TFileSource::fsMTPASAregAvail, "MTPASA",
         "REGIONAVAILABILITY", nullptr, nullptr, nullptr, "DAY", "REGIONID", "QLD1", "ENERGYREQDEMAND50", 1,
         NT::ntMTPASADownloaded},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimeseries* s = OnlySeries(c.Key, c.Column, c.Source);
        Broadcasts.clear();
        TRows rows;
        if (c.FilterColumn) {
            // The row to skip comes last, so a loader that ignored the filter would end with 99
            // instead of 42.
            rows = {{Stamp(13, 0), c.Key, c.Used, "42"}, {Stamp(13, 0), c.Key, c.Skipped, "99"}};
        } else {
            // No filter: the second row for the same time and key wins.
            rows = {{Stamp(13, 0), c.Key, "-", "99"}, {Stamp(13, 0), c.Key, "-", "42"}};
        }
        TMarketFileWriter file;
        // Without a filter a column named X takes its place, so the rows keep four fields in both
        // kinds of case.
        file.Section(c.Schema, c.Section, {c.TimeColumn, c.KeyColumn, c.FilterColumn ? c.FilterColumn : "X", c.Column},
                     rows);
        c.Load(*DM, Write(file, "F.CSV"));
        EXPECT_TRUE(Errors().empty());
        ASSERT_EQ(s->Values().Count(), 1);
        EXPECT_EQ(s->Values().Value(At(13, 0)), 42);
        EXPECT_EQ(BroadcastsOf(c.Kind), c.Broadcasts);
    }
}

TEST_F(DispatchSeriesLoadersTest, MTPasaRegionKeepsTheLastRowOfADay)
{
    TTimeseries* s = OnlySeries("NSW1", "DEMAND", TFileSource::fsMTPASA);
    TMarketFileWriter file("MTPASA");
    // The rows are out of date order on purpose. For 5 March 8200 replaces 8000 because it comes
    // later in the file, and the row for 6 March in between keeps its 8100. A date without a time
    // is read as midnight.
    file.Section("MTPASA", "REGIONRESULT", {"DAY", "REGIONID", "DEMAND"},
                 {{"2024/03/05", "NSW1", "8000"}, {"2024/03/06", "NSW1", "8100"}, {"2024/03/05", "NSW1", "8200"}});
    Access::UpdateMTPASA(*DM, Write(file, "M.CSV"));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(s->Values().Value(EncodeDate(2024, 3, 5)), 8200);
    EXPECT_EQ(s->Values().Value(EncodeDate(2024, 3, 6)), 8100);
}

TEST_F(DispatchSeriesLoadersTest, FutureConstraintsAndTheirBindingSets)
{
    TInterconnector* heywood = DM->Current().Interconnectors().ObjectOf("V-SA");
    // Stale entries go into two lists, one for an interconnector that the file mentions and one
    // for an interconnector that it does not.
    heywood->FutureConstraints().push_back({});
    DM->Current().Interconnectors().ObjectOf("NSW1-QLD1")->FutureConstraints().push_back({});
    DM->Current().DispatchTime = At(12, 0);
    // Future constraints are filled even when no series is to be updated. The explicit vector type
    // picks the overload that takes series instead of the one that takes sources.
    Access::SetUpdateList(*DM, std::vector<TTimeseries*>{});
    struct TCase
    {
        // A flow close enough to a limit counts as binding. 499.995 is 0.005 below 500 and binds,
        // 499.98 is 0.02 below and does not, and the import side mirrors this.
        const char* Flow;
        const char* ExportLimit;
        // A limit that is empty or unreadable counts as binding on its side, whatever the flow: an
        // empty export limit binds at a flow of 100, and import limit "x" binds with no flow at
        // all. An empty flow does not bind against a readable limit, as the last case shows for
        // export 500.
        const char* ImportLimit;
        bool Export, Import;
    } const cases[] = {
        {"499.995", "500", "-500", true, false}, {"499.98", "500", "-500", false, false},
        {"100", "", "-500", true, false},        {"-499.995", "500", "-500", false, true},
        {"-499.98", "500", "-500", false, false}, {"", "500", "x", false, true},
    };
    TRows rows;
    // The index ties a row to its case: case 2 becomes 12:32 with EXP_2 and IMP_2. The lower-case
    // "v-sa" must still find V-SA.
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        rows.push_back({Stamp(12, 30 + i), "v-sa", "0", cases[i].Flow, cases[i].ExportLimit, cases[i].ImportLimit,
                        "EXP_" + QString::number(i), "IMP_" + QString::number(i)});
    // An unknown interconnector is passed over without an error, and the rows after it are still
    // read.
    rows.push_back({Stamp(12, 30), "NOPE", "0", "1", "2", "3", "E", "I"});
    rows.push_back({Stamp(12, 0), "V-SA", "0", "1", "2", "3", "E", "I"}); // not after the dispatch time
    rows.push_back({Stamp(12, 45), "V-SA", "1", "1", "2", "3", "E", "I"}); // another solve
    TMarketFileWriter file("PREDISPATCHIS");
    file.Section("PREDISPATCH", "CASE_SOLUTION", {"INTERVENTION"}, {{"0"}})
        .Section("PREDISPATCH", "INTERCONNECTOR_SOLN",
                 {"DATETIME", "INTERCONNECTORID", "INTERVENTION", "MWFLOW", "EXPORTLIMIT", "IMPORTLIMIT",
                  "EXPORTGENCONID", "IMPORTGENCONID"},
                 rows);
    // Cleared first, so that a true value afterwards can only come from the load.
    DM->SetMin30Changed(false);
    Access::UpdatePreDispatch(*DM, Write(file, "PD.CSV"));
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(DM->Min30Changed());
    EXPECT_TRUE(DM->Current().Interconnectors().ObjectOf("NSW1-QLD1")->FutureConstraints().empty())
        << "every interconnector's list is cleared first";
    const auto& future = heywood->FutureConstraints();
    // Of the nine rows, the six cases remain. The three extra rows are dropped and the stale entry
    // is gone. The sizes must agree before the loop uses one index for both.
    ASSERT_EQ(future.size(), std::size(cases));
    for (std::size_t i = 0; i < future.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(future[i].Time, At(12, 30 + static_cast<int>(i)));
        EXPECT_EQ(future[i].ExportConstraintID, "EXP_" + QString::number(i));
        EXPECT_EQ(future[i].ImportConstraintID, "IMP_" + QString::number(i));
        EXPECT_EQ(future[i].Binding.Contains(TBinding::bExport), cases[i].Export);
        EXPECT_EQ(future[i].Binding.Contains(TBinding::bImport), cases[i].Import);
    }
    // NaN is unequal even to itself, so it needs isnan. Entries 2 and 5 are the cases with the
    // empty and the unreadable limit.
    EXPECT_TRUE(std::isnan(future[2].ExportLimit));
    EXPECT_TRUE(std::isnan(future[5].ImportLimit));
}

// A bad file ends at its bad row: the log names the file and the line, values of the
// rows before stay, nothing is broadcast, and nothing else of the snapshot moves.
TEST_F(DispatchSeriesLoadersTest, ABadFileEndsAtItsBadRowAndKeepsWhatCameBefore)
{
    struct TCase
    {
        const char* Name;
        TRows Rows;
        int Line;
        // Column indices count from 0 and include the four fields before a row's own values.
        // INTERVENTION is therefore column 6 and RRP column 7, which are the first fields missing
        // from the two short rows.
        const char* Message;
    } const cases[] = {
        {"short row", {{Stamp(12, 5), "NSW1", "0", "1"}, {Stamp(12, 10), "NSW1"}}, 6, "Invalid column index: 6"},
        {"short value", {{Stamp(12, 5), "NSW1", "0", "1"}, {Stamp(12, 10), "NSW1", "0"}}, 6, "Invalid column index: 7"},
        {"bad timestamp", {{Stamp(12, 5), "NSW1", "0", "1"}, {"2024/03", "NSW1", "0", "2"}}, 6,
         "Could not convert AEMO timestamp: 2024/03"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimeseries* price = OnlySeries("NSW1", "RRP");
        Broadcasts.clear();
        // Taken without the series, because the good first row is expected to change the price
        // series.
        const QByteArray before = DumpedRegions();
        TMarketFileWriter file("DISPATCHIS");
        file.Section("DISPATCH", "CASE_SOLUTION", {"INTERVENTION"}, {{"0"}})
            .Section("DISPATCH", "PRICE", {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "RRP"}, c.Rows);
        const QString path = Write(file, DispatchName(12, 5));
        // The log covers the whole test, so each case looks for one more error than before.
        const std::size_t errors = Errors().size();
        Access::UpdateDispatch(*DM, path);
        ASSERT_EQ(Errors().size(), errors + 1);
        EXPECT_EQ(Errors().back(), QStringLiteral("ERROR: Loading DISPATCH from %1: Parse error on line %2: %3")
                                       .arg(path)
                                       .arg(c.Line)
                                       .arg(c.Message));
        EXPECT_EQ(price->Values().Value(At(12, 5)), 1) << "the row before stays";
        EXPECT_EQ(price->Values().Count(), 1);
        EXPECT_TRUE(Broadcasts.empty());
        EXPECT_EQ(DumpedRegions(), before);
    }

    // A missing column and a missing file are logged the same way.
    OnlySeries("NSW1", "TOTALDEMAND");
    TMarketFileWriter noIntervention("DISPATCHIS");
    noIntervention.Section("DISPATCH", "CASE_SOLUTION", {"RUNNO"}, {{"1"}});
    const QString path = Write(noIntervention, DispatchName(12, 5));
    Access::UpdateDispatch(*DM, path);
    EXPECT_EQ(Errors().back(),
              "ERROR: Loading DISPATCH from " + path + ": Parse error on line 3: Invalid column name: INTERVENTION");
    Access::UpdateSTPASA(*DM, LiveFolder + "/absent.CSV");
    // Only the start is compared, as the rest gives the reason why the file could not be opened.
    EXPECT_TRUE(Errors().back().startsWith("ERROR: Loading STPASA from " + LiveFolder + "/absent.CSV: "));
    // The record was last cleared at the start of the third case, so this also covers the two
    // loads after the loop.
    EXPECT_TRUE(Broadcasts.empty());
}

} // namespace
} // namespace qv::test
