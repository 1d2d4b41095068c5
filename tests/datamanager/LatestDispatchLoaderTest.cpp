// The latest-dispatch loader: the current interval's prices, regional quantities and
// interconnector results, and the limit constraints linked for the interval.
#include "DispatchLoadersTestSupport.h"

#include "ExceptionMessage.h"

#include <cmath>

namespace qv::test {
namespace {

using NT = TNotificationType;

// Each test writes a small market file, passes it to UpdateLatestDispatch, then compares the
// current data, the logged errors and the recorded broadcasts.
class LatestDispatchLoaderTest : public DispatchLoadersFixture
{
protected:
    // The lookup result is dereferenced unchecked, so pass only codes that the region list holds.
    TRegionData& Region(const char* code) { return *DM->Current().Regions().ObjectOf(code); }
    TInterconnector& Heywood() { return *DM->Current().Interconnectors().ObjectOf("V-SA"); }

    // Describes one interval's file. The two runs have different defaults, such as demand 1000
    // against 1111, so an expected value shows which run's row was read. A test changes only the
    // fields it is about.
    struct TInterval
    {
        const char* CaseStatus = "0"; // null: no case-solution section
        const char* CaseSubType = "";
        // Rows of intervention "0" and "1" (price, demand, availability, flow).
        double Price0 = 100, Price1 = 111;
        double Demand0 = 1000, Demand1 = 1111;
        double Avail0 = 2000, Avail1 = 2111;
        double Flow0 = 10, Flow1 = 11;
        const char* RegionCode = "NSW1";
        // Written in both runs' rows, whereas the export limit's ID differs by run (EXP_V_SA and
        // EXP_V_SA_I).
        const char* ImportID = "IMP_V_SA";
    };
    // Seventeen significant digits carry a double through text and back unchanged, so tests can
    // compare with EXPECT_EQ instead of a tolerance.
    static QString N(double v) { return QString::number(v, 'g', 17); }
    QString WriteInterval(int h, int m, const TInterval& i) const
    {
        const QString t = Stamp(h, m);
        TMarketFileWriter file("DISPATCHIS");
        // The status goes into the INTERVENTION column. With a null status the section is absent
        // altogether, which is not the same as a section holding an empty value.
        if (i.CaseStatus)
            file.Section("DISPATCH", "CASE_SOLUTION", {"SETTLEMENTDATE", "INTERVENTION", "CASESUBTYPE"},
                         {{t, i.CaseStatus, i.CaseSubType}});
        // The interconnector is written as "v-sa" but looked up as "V-SA", so the flow checks also
        // depend on matching that ignores case. The extra XX1 price row is in every file built
        // here, including those whose load must log no error.
        file.Section("DISPATCH", "PRICE",
                     {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "RRP", "PRICE_STATUS", "CUMUL_PRE_AP_ENERGY_PRICE"},
                     {{t, i.RegionCode, "0", N(i.Price0), "FIRM", "5000"},
                      {t, i.RegionCode, "1", N(i.Price1), "NOT FIRM", "6000"},
                      {t, "XX1", "0", "1", "FIRM", "1"}})
            .Section("DISPATCH", "REGIONSUM",
                     {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "TOTALDEMAND", "DISPATCHABLEGENERATION",
                      "TOTALINTERMITTENTGENERATION", "DEMAND_AND_NONSCHEDGEN", "SEMISCHEDULE_CLEAREDMW",
                      "AVAILABLEGENERATION"},
                     {{t, i.RegionCode, "0", N(i.Demand0), "900", "50", "1050", "40", N(i.Avail0)},
                      {t, i.RegionCode, "1", N(i.Demand1), "990", "55", "1155", "44", N(i.Avail1)}})
            .Section("DISPATCH", "INTERCONNECTORRES",
                     {"SETTLEMENTDATE", "INTERCONNECTORID", "INTERVENTION", "MWFLOW", "METEREDMWFLOW", "MWLOSSES",
                      "EXPORTLIMIT", "IMPORTLIMIT", "EXPORTGENCONID", "IMPORTGENCONID"},
                     {{t, "v-sa", "0", N(i.Flow0), "9", "1", "600", "-500", "EXP_V_SA", i.ImportID},
                      {t, "v-sa", "1", N(i.Flow1), "8", "2", "650", "-550", "EXP_V_SA_I", i.ImportID}});
        // The name is built from the same hour and minute as the rows, so both agree on the
        // interval.
        return Write(file, DispatchName(h, m));
    }
    // A "DS" constraint of the interval, as the constraint loader leaves it.
    TConstraint* DSConstraint(const char* id, int h, int m)
    {
        // Linking needs the ID, the "DS" kind and the interval to match, so h and m must be those
        // of the file the test loads. The plain "Desc" makes any text added by linking visible.
        TConstraint* c = DM->Current().Constraints().Add(id, "DS");
        c->DispatchInterval = At(h, m);
        c->Description = "Desc";
        c->MarginalValue = 3;
        return c;
    }
};

TEST_F(LatestDispatchLoaderTest, TheDispatchTimeComesFromTheName)
{
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, {}));
    EXPECT_EQ(DM->Current().DispatchTime, At(12, 5));
    // The time is held in two places, the current data and LatestDispatchTime, and one load must
    // set both.
    EXPECT_EQ(LatestDispatchTime.load(), At(12, 5));
    ASSERT_EQ(Broadcasts.size(), 1u);
    EXPECT_EQ(Broadcasts[0].first, NT::ntLatestDispatchDownloaded);
    EXPECT_EQ(Broadcasts[0].second, LiveFolder + "/" + DispatchName(12, 5));

    // A name without a time is refused before anything changes or is broadcast.
    const QString bad = Write(TMarketFileWriter("DISPATCHIS"), "PUBLIC_DISPATCHIS_202403051x05_1.CSV");
    // The "x" stands where a digit of the hour belongs.
    EXPECT_FALSE(RaisedMessage([&] { Access::UpdateLatestDispatch(*DM, bad); }).isEmpty());
    // All digits here, but 30 February is not a date, so checking the pattern alone would not be
    // enough.
    const QString impossible = Write(TMarketFileWriter("DISPATCHIS"), "PUBLIC_DISPATCHIS_202402301205_1.CSV");
    EXPECT_FALSE(RaisedMessage([&] { Access::UpdateLatestDispatch(*DM, impossible); }).isEmpty());
    // Both values are still those of the 12:05 load: neither refused name moved the time or added
    // a second broadcast.
    EXPECT_EQ(DM->Current().DispatchTime, At(12, 5));
    EXPECT_EQ(Broadcasts.size(), 1u);
}

TEST_F(LatestDispatchLoaderTest, PricesFromTheRunWithoutInterventionQuantitiesFromTheCaseSolution)
{
    struct TCase
    {
        const char* Status;
        double Demand, Availability, Flow;
        const char* ExportID;
    } const cases[] = {{"0", 1000, 2000, 10, "EXP_V_SA"}, {"1", 1111, 2111, 11, "EXP_V_SA_I"}};
    // Both passes load 12:05 into the same manager, so the second must replace the first's
    // quantities: demand goes from 1000 to 1111. The price stays 100 in both, although the file
    // also offers 111 for intervention "1".
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        TInterval interval;
        interval.CaseStatus = c.Status;
        interval.RegionCode = "nsw1"; // codes are looked up ignoring case
        Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, interval));
        TRegionData& nsw = Region("NSW1");
        EXPECT_EQ(nsw.DispatchPrice, 100);
        EXPECT_EQ(nsw.Firm, "FIRM");
        EXPECT_EQ(nsw.CumulPrice, 5000);
        EXPECT_EQ(nsw.DemandSched, c.Demand);
        EXPECT_EQ(nsw.Availability, c.Availability);
        EXPECT_EQ(Heywood().TargetFlow, c.Flow);
        EXPECT_EQ(Heywood().ExportConstraintID, c.ExportID);
        EXPECT_TRUE(Errors().empty());
    }
    // The loop ended with status "1", so these are the values of the intervention "1" rows, for
    // example 990 rather than 900.
    EXPECT_EQ(Region("NSW1").Generation, 990);
    EXPECT_EQ(Region("NSW1").NonScheduled, 55);
    EXPECT_EQ(Region("NSW1").DemandNative, 1155);
    EXPECT_EQ(Region("NSW1").SemiScheduleCleared, 44);
    EXPECT_EQ(Heywood().MeteredFlow, 8);
    EXPECT_EQ(Heywood().Losses, 2);
    EXPECT_EQ(Heywood().ExportLimit, 650);
    EXPECT_EQ(Heywood().ImportLimit, -550);
    EXPECT_TRUE(std::isnan(Region("QLD1").DispatchPrice)) << "a region the file does not name keeps its value";
}

TEST_F(LatestDispatchLoaderTest, WithoutACaseSolutionQuantitiesKeepThePreviousInterval)
{
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, {}));
    TInterval next;
    // With no case solution there is no run to choose quantities by. Prices do not depend on it,
    // so 200 is taken, while demand 3000 and flow 30 are passed over and 1000 and 10 remain.
    next.CaseStatus = nullptr;
    next.Price0 = 200;
    next.Demand0 = 3000;
    next.Flow0 = 30;
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 10, next));
    EXPECT_EQ(Region("NSW1").DispatchPrice, 200);
    EXPECT_EQ(Region("NSW1").DemandSched, 1000);
    EXPECT_EQ(Heywood().TargetFlow, 10);
}

TEST_F(LatestDispatchLoaderTest, OverConstrainedDispatchIgnoresCase)
{
    // "OCDX" shows that the whole value must match, not just its start. The order matters too: the
    // empty subtype follows a true case, so it also proves that a load clears the flag.
    const struct
    {
        const char* SubType;
        bool OCD;
    } cases[] = {{"ocd", true}, {"OCD", true}, {"", false}, {"OCDX", false}, {"Ocd", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SubType);
        TInterval interval;
        interval.CaseSubType = c.SubType;
        Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, interval));
        EXPECT_EQ(DM->Current().OCD, c.OCD);
    }
}

TEST_F(LatestDispatchLoaderTest, AvailabilityChangeIsZeroFirstThenTheDifference)
{
    TInterval interval;
    interval.Avail0 = 2000;
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, interval));
    // The first load has no earlier availability to subtract, and the result must be 0 rather than
    // 2000 or NaN.
    EXPECT_EQ(Region("NSW1").ChangeInAvailability, 0);
    interval.Avail0 = 1950.5;
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 10, interval));
    // 1950.5 - 2000 = -49.5: new minus previous, so a fall is negative. These values are exact in
    // binary, which allows the plain comparison.
    EXPECT_EQ(Region("NSW1").ChangeInAvailability, -49.5);
    EXPECT_EQ(Region("NSW1").Availability, 1950.5);
}

TEST_F(LatestDispatchLoaderTest, EmptyCellsReadAsNaN)
{
    TMarketFileWriter file("DISPATCHIS");
    file.Section("DISPATCH", "PRICE",
                 {"REGIONID", "INTERVENTION", "RRP", "PRICE_STATUS", "CUMUL_PRE_AP_ENERGY_PRICE"},
                 {{"SA1", "0", "", "", "n/a"}});
    // Starting from a real number proves that the empty cell overwrites the price with NaN. The
    // cumulative price covers text that is not a number, "n/a", and neither counts as an error.
    Region("SA1").DispatchPrice = 5;
    Access::UpdateLatestDispatch(*DM, Write(file, DispatchName(12, 5)));
    EXPECT_TRUE(std::isnan(Region("SA1").DispatchPrice));
    EXPECT_TRUE(std::isnan(Region("SA1").CumulPrice));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(LatestDispatchLoaderTest, AMissingColumnIsLoggedEarlierValuesStayAndTheBroadcastIsSent)
{
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, {}));
    // Set for 12:10, the interval of the file that fails below, so that the last check can find a
    // link.
    DSConstraint("IMP_V_SA", 12, 10);
    // Drops the broadcast of the first load, leaving only the second load's to be counted.
    Broadcasts.clear();
    // Section order matters here: the case solution and price come before the faulty REGIONSUM and
    // are kept, while INTERCONNECTORRES comes after it and is never reached.
    TMarketFileWriter file("DISPATCHIS");
    file.Section("DISPATCH", "CASE_SOLUTION", {"INTERVENTION", "CASESUBTYPE"}, {{"0", "OCD"}})
        .Section("DISPATCH", "PRICE",
                 {"REGIONID", "INTERVENTION", "RRP", "PRICE_STATUS", "CUMUL_PRE_AP_ENERGY_PRICE"},
                 {{"NSW1", "0", "321", "FIRM", "1"}})
        .Section("DISPATCH", "REGIONSUM", {"REGIONID", "INTERVENTION", "DISPATCHABLEGENERATION"},
                 {{"NSW1", "0", "1"}})
        .Section("DISPATCH", "INTERCONNECTORRES", {"INTERCONNECTORID", "INTERVENTION", "MWFLOW"},
                 {{"V-SA", "0", "77"}});
    const QString path = Write(file, DispatchName(12, 10));
    Access::UpdateLatestDispatch(*DM, path);
    ASSERT_EQ(Errors().size(), 1u);
    // The number counts lines of the written file, so adding a row or section ahead of REGIONSUM
    // changes it.
    EXPECT_TRUE(Errors()[0].startsWith("ERROR: Loading latest dispatch from " + path + ": Parse error on line 7: "));
    EXPECT_TRUE(Errors()[0].endsWith("Invalid column name: TOTALDEMAND")) << Errors()[0].toStdString();
    EXPECT_TRUE(DM->Current().OCD);
    EXPECT_EQ(Region("NSW1").DispatchPrice, 321);
    // The file gives 1 for generation, a column that is present, yet 900 from 12:05 remains: the
    // missing demand column stops the row before any of it is stored.
    EXPECT_EQ(Region("NSW1").Generation, 900) << "the failing row wrote nothing";
    EXPECT_EQ(Region("NSW1").DemandSched, 1000);
    EXPECT_EQ(Heywood().TargetFlow, 10) << "rows after the failure are not read";
    EXPECT_EQ(DM->Current().DispatchTime, At(12, 10));
    ASSERT_EQ(Broadcasts.size(), 1u);
    EXPECT_EQ(Broadcasts[0].first, NT::ntLatestDispatchDownloaded);
    // The interconnector rows were not read, so the limit's ID is the one kept from 12:05, matched
    // against constraints of the new time 12:10.
    EXPECT_NE(Heywood().ImportConstraint, nullptr) << "the limits are still linked";
}

TEST_F(LatestDispatchLoaderTest, LimitConstraintsAreLinkedAgainEachInterval)
{
    // Three entries share the import ID apart from case. This one has the wrong interval and the
    // next the wrong kind, so only the third, in lower case, may be linked.
    TConstraint* earlier = DSConstraint("IMP_V_SA", 12, 0);
    TConstraint* wrongKind = DM->Current().Constraints().Add("IMP_V_SA", "P5");
    wrongKind->DispatchInterval = At(12, 5);
    TConstraint* now = DSConstraint("imp_v_sa", 12, 5);
    TConstraint* exportNow = DSConstraint("EXP_V_SA", 12, 5);
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 5, {}));
    EXPECT_EQ(Heywood().ImportConstraint, now);
    EXPECT_EQ(Heywood().ExportConstraint, exportNow);
    EXPECT_EQ(now->Description, "Desc (Heywood import limit)");
    EXPECT_EQ(now->MarketID, "Heywood");
    EXPECT_EQ(exportNow->Description, "Desc (Heywood export limit)");
    EXPECT_EQ(earlier->Description, "Desc");
    EXPECT_EQ(wrongKind->MarketID, "");
    // The file has no row for this interconnector, so it gets no link.
    EXPECT_EQ(DM->Current().Interconnectors().ObjectOf("NSW1-QLD1")->ImportConstraint, nullptr);

    // The next interval has no such "DS" entry: the links go.
    Access::UpdateLatestDispatch(*DM, WriteInterval(12, 10, {}));
    // The file still names both limits, but their entries belong to 12:05 and no longer match, so
    // the old pointers must be cleared rather than kept.
    EXPECT_EQ(Heywood().ImportConstraint, nullptr);
    EXPECT_EQ(Heywood().ExportConstraint, nullptr);
    // Unlinking leaves the added text in place, and the second load does not append it again.
    EXPECT_EQ(now->Description, "Desc (Heywood import limit)") << "each entry gets its text once";
}

} // namespace
} // namespace qv::test
