/*
 * Checks the market's current-period model against small hand-built data: regions, price maxima,
 * generators, constraints, interconnectors, gas tables and the TCurrentPeriod that holds regions
 * and gas markets. NaN stands for a number that is not known yet, and much of the file pins down
 * how each calculation treats it: skipped in a sum, passed on as no result, or read as a default.
 * Lists hand back pointers to their own objects, which the tests fill in directly and then expect
 * to see through the list. A TCurrentPeriod can be built only while an alert service is
 * registered.
 */
#include "TimeseriesData.CurrentPeriod.h"

#include "MarketTestSupport.h"
#include "RecordingQuorvaneNotify.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A fixed reference moment, so that the results do not depend on the clock.
const TDateTime D = EncodeDateTime(2024, 3, 5, 10, 30, 0, 0);
// TDateTime counts in days of 1440 minutes. Expected times are built by the same expression as the
// stored ones, such as D + 2 * Min5, so comparing them with == is exact.
constexpr double Min5 = 5.0 / 1440;

// Prices start as NaN rather than 0, because zero and negative prices are real values in these
// tests. The trailing blanks of the fourth-line text come back untrimmed, and MissingValues and
// QuarterAverages give the same count.
TEST(RegionDataTest, StartsUnknown)
{
    TRegionData r(QStringLiteral("Queensland"), QStringLiteral("QLD1"), QStringLiteral("Brisbane  "), TLiveNetwork::lnQLD);
    EXPECT_TRUE(std::isnan(r.DispatchPrice));
    EXPECT_TRUE(std::isnan(r.MaxPDPrice));
    EXPECT_TRUE(std::isnan(r.FlatPrice));
    EXPECT_TRUE(std::isnan(r.PeakPrice));
    EXPECT_TRUE(std::isnan(r.OffPeakPrice));
    EXPECT_TRUE(r.Firm.isEmpty());
    EXPECT_EQ(r.PriceSeries, nullptr);
    EXPECT_EQ(r.BomID(), QStringLiteral("Brisbane  "));
    r.SetMissingValues(7);
    EXPECT_EQ(r.QuarterAverages().MissingPeriodCount, 7);
    EXPECT_EQ(r.MissingValues(), 7);
}

// The region gets a plain pointer to a series that the fixture owns, so the region must not free
// it. Prices is declared after R and is therefore destroyed first.
class MaxPreDispatchTest : public ::testing::Test
{
protected:
    TRegionData R{QStringLiteral("Queensland"), QStringLiteral("QLD1"), QString(), TLiveNetwork::lnQLD};
    TTimeseries Prices;
    void SetUp() override { R.PriceSeries = &Prices; }
    void Add(TDateTime t, double v) { Prices.Values().Add(t, v, true); }
};

TEST_F(MaxPreDispatchTest, OnlyLaterPricesCount)
{
    // The highest price sits exactly at the reference time and must be ignored: later means
    // strictly later.
    Add(D, 900);
    Add(D + Min5, 50);
    Add(D + 2 * Min5, 120);
    Add(D + 3 * Min5, 120);
    // Each call first hands the previous maximum to the Current pair, then searches anew. After
    // the first call there is nothing to hand over, hence NaN; the second call moves 120 and its
    // time across.
    R.FindMaxPreDispatchPrice(D);
    EXPECT_EQ(R.MaxPDPrice, 120);
    EXPECT_EQ(R.MaxPDTime, D + 2 * Min5); // the first of equal maxima
    EXPECT_TRUE(std::isnan(R.CurrentMaxPDPrice));
    R.FindMaxPreDispatchPrice(D);
    EXPECT_EQ(R.CurrentMaxPDPrice, 120);
    EXPECT_EQ(R.CurrentMaxPDTime, D + 2 * Min5);
}

// A search that started from 0 would pass the first half and fail the second, where -10 is the
// right answer for -40 and -10. Zero itself counts as a price and beats the negative ones.
TEST_F(MaxPreDispatchTest, NegativePricesGiveTheirTrueMaximum)
{
    Add(D + Min5, -40);
    Add(D + 2 * Min5, -10);
    Add(D + 3 * Min5, 0);
    Add(D + 4 * Min5, -25);
    R.FindMaxPreDispatchPrice(D);
    EXPECT_EQ(R.MaxPDPrice, 0);
    EXPECT_EQ(R.MaxPDTime, D + 3 * Min5);
    Prices.Values().Clear();
    Add(D + Min5, -40);
    Add(D + 2 * Min5, -10);
    R.FindMaxPreDispatchPrice(D);
    EXPECT_EQ(R.MaxPDPrice, -10);
    EXPECT_EQ(R.MaxPDTime, D + 2 * Min5);
}

TEST_F(MaxPreDispatchTest, NoLaterPriceLeavesNoMaximum)
{
    Add(D + Min5, 300);
    R.FindMaxPreDispatchPrice(D);
    // Seen from D + Min5, the single price is no longer later, so the maximum becomes NaN. Its
    // time stays as it was, and the 300 found by the first call becomes the current maximum.
    R.FindMaxPreDispatchPrice(D + Min5);
    EXPECT_TRUE(std::isnan(R.MaxPDPrice));
    EXPECT_EQ(R.MaxPDTime, D + Min5); // kept
    EXPECT_EQ(R.CurrentMaxPDPrice, 300);
    // Without a number this time, the previous maximum stays the current one.
    R.FindMaxPreDispatchPrice(D + Min5);
    EXPECT_EQ(R.CurrentMaxPDPrice, 300);
    // A region without a series behaves like one with no later price.
    R.PriceSeries = nullptr;
    R.FindMaxPreDispatchPrice(D);
    EXPECT_TRUE(std::isnan(R.MaxPDPrice));
}

TEST(GeneratorTest, ChangeInInitialMW)
{
    TGenerator g(QStringLiteral("UNIT1"));
    g.Timeseries().Values().Add(D, 100, false);
    // One value has nothing before it to compare with, so the change is 0 and not 100.
    EXPECT_EQ(g.ChangeInInitialMW(D), 0);
    TGenerator h(QStringLiteral("UNIT2"));
    h.Timeseries().Values().Add(D - Min5, 120, false);
    h.Timeseries().Values().Add(D, 0, false);
    // The change is the value at D less the one before it: 0 - 120 = -120. An output of 0 is a
    // reading like any other.
    EXPECT_EQ(h.ChangeInInitialMW(D), -120);

    TGeneratorList list;
    TGenerator* a = list.Add(QStringLiteral("A"));
    // Adding a name twice returns the existing generator, so pointers held by callers stay valid.
    EXPECT_EQ(list.Add(QStringLiteral("A")), a);
    a->Timeseries().SetFileSource(TFileSource::fsDispatch);
    a->Timeseries().Values().Add(D - 1, 1, false);
    a->Timeseries().Values().Add(D, 2, false);
    // The source acts as a filter: this series comes from dispatch, so clearing the P5 series
    // leaves both values.
    list.ClearValuesBeforeDate(TFileSource::fsP5, D);
    EXPECT_EQ(a->Timeseries().Values().Count(), 2);
    // The cut-off falls between the two values, which lie a day apart, so just the older one goes.
    list.ClearValuesBeforeDate(TFileSource::fsDispatch, D - 0.5);
    EXPECT_EQ(a->Timeseries().Values().Count(), 1);
}

TEST(ConstraintTest, PropertiesAndLookup)
{
    TConstraint c(QStringLiteral("F_Q+NIL_MG_R6"), QStringLiteral("DS"));
    EXPECT_TRUE(c.IsBinding()); // marginal value not known yet
    EXPECT_TRUE(c.IsFCAS());
    EXPECT_TRUE(c.IsSystemNormal());
    EXPECT_FALSE(c.IsRamping());
    EXPECT_EQ(c.Description, QStringLiteral("? (Description not found)"));
    c.MarginalValue = 0;
    EXPECT_FALSE(c.IsBinding());
    // Headroom is RHS less LHS, 500 - 480 = 20, and is given only when the violation degree is
    // known to be 0. Unknown or 3, it yields 0.
    c.RHS = 500;
    c.LHS = 480;
    EXPECT_EQ(c.Headroom(), 0); // violation degree not known
    c.ViolationDegree = 0;
    EXPECT_EQ(c.Headroom(), 20);
    c.ViolationDegree = 3;
    EXPECT_EQ(c.Headroom(), 0);
    EXPECT_FALSE(TConstraint(QStringLiteral("f_x"), QString()).IsFCAS());

    TConstraintList list;
    // The two entries share ID and interval and differ only in their source, so the last argument
    // of Find has to choose: false gives the P5 entry, true the DS one. Letter case of the ID is
    // ignored, but the interval must match.
    TConstraint* p5 = list.Add(QStringLiteral("Q>>NIL_1"), QStringLiteral("P5"));
    TConstraint* ds = list.Add(QStringLiteral("Q>>NIL_1"), QStringLiteral("DS"));
    p5->DispatchInterval = ds->DispatchInterval = D;
    EXPECT_EQ(list.Find(QStringLiteral("q>>nil_1"), D, false), p5);
    EXPECT_EQ(list.Find(QStringLiteral("q>>nil_1"), D, true), ds);
    EXPECT_EQ(list.Find(QStringLiteral("Q>>NIL_1"), D + Min5, false), nullptr);

    p5->MarginalValue = 5;
    ds->MarginalValue = 50;
    list.Add(QStringLiteral("X"), QStringLiteral("DS"))->MarginalValue = -3;
    list.Add(QStringLiteral("Y"), QStringLiteral("DS"));
    // The largest value comes first: 50, 5, then -3. Y has no marginal value and is left for the
    // last place. Sorting reorders the list without moving the objects, so ds and p5 still point
    // to the same constraints.
    list.SortByMarginalValue();
    EXPECT_EQ(list[0], ds);
    EXPECT_EQ(list[1], p5);
    EXPECT_EQ(list[2]->ID(), QStringLiteral("X"));
}

// The limit is strict and applies to the magnitude: 0.001 is not enough, while -0.0011 is. Import
// and export look at separate constraints, and a side with none attached counts as unconstrained.
TEST(InterconnectorTest, ConstrainedBeyondAThousandth)
{
    TConstraint c(QStringLiteral("C"), QStringLiteral("DS"));
    TInterconnector ic(QStringLiteral("NSW1-QLD1"), QStringLiteral("NSW1-QLD1"));
    EXPECT_FALSE(ic.ImportIsConstrained());
    ic.ImportConstraint = &c;
    c.MarginalValue = 0.001;
    EXPECT_FALSE(ic.ImportIsConstrained());
    c.MarginalValue = -0.0011;
    EXPECT_TRUE(ic.ImportIsConstrained());
    EXPECT_FALSE(ic.ExportIsConstrained());
    TInterconnectorList list;
    TInterconnector* v = list.Add(QStringLiteral("V-SA"), QStringLiteral("V-SA"));
    EXPECT_EQ(list.ObjectOf(QStringLiteral("v-sa")), v);
    EXPECT_EQ(list.ObjectOf(QStringLiteral("T-V-MNSP1")), nullptr);
}

TEST(GasTest, LocationsAndTransactions)
{
    TGasLocations l;
    EXPECT_EQ(l.Sum(QStringLiteral("I")), 0);
    l.AddOrUpdate(QStringLiteral("A"), QStringLiteral("I"), 10);
    l.AddOrUpdate(QStringLiteral("B"), QStringLiteral("W"), 4);
    l.AddOrUpdate(QStringLiteral("C"), QStringLiteral("I"), 5);
    EXPECT_EQ(l.Sum(QStringLiteral("I")), 15); // B's injection is not known
    // A second call for A fills in its other side without adding a row or losing the injection of
    // 10. Withdrawals are then 2 + 4 = 6.
    l.AddOrUpdate(QStringLiteral("A"), QStringLiteral("W"), 2);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0].Inj, 10);
    EXPECT_EQ(l.Sum(QStringLiteral("W")), 6);
    EXPECT_EQ(l.Sum(QStringLiteral("i")), 6); // only "I" names injections

    TGSHtransactions none;
    EXPECT_TRUE(std::isnan(none.HighPrice()));
    EXPECT_TRUE(std::isnan(none.LowPrice()));
    EXPECT_TRUE(std::isnan(none.VWAPrice()));
    EXPECT_EQ(none.TotalQuantity(), 0);
    TGSHtransactions t;
    // The braces give low, high, average price, quantity and number of trades. With no quantity
    // the weighted average would divide by zero, so it is NaN.
    t.push_back({9, 11, 10, 0, 1, {}});
    EXPECT_TRUE(std::isnan(t.VWAPrice())); // no quantity
    t.push_back({8, 14, 12, 30, 2, {}});
    t.push_back({10, 13, 11, 10, 3, {}});
    EXPECT_EQ(t.HighPrice(), 14);
    EXPECT_EQ(t.LowPrice(), 8);
    EXPECT_EQ(t.NumTrades(), 6);
    EXPECT_EQ(t.TotalQuantity(), 40);
    // Weighted by quantity this is (360 + 110) / 40 = 11.75; the first row has quantity 0 and adds
    // nothing.
    EXPECT_DOUBLE_EQ(t.VWAPrice(), (12.0 * 30 + 11.0 * 10) / 40);
}

TEST(CurrentPeriodTest, ListsAndTexts)
{
    // Must be declared before p, whose constructor needs the registered service; it is also
    // destroyed after p.
    test::TRegisteredNotify notify;
    TCurrentPeriod p;
    EXPECT_TRUE(p.TradingPeriod.isEmpty());
    EXPECT_EQ(p.VicGasDate, 0);
    EXPECT_TRUE(p.PrevRooftopPVIntervalDateTimeAsString().isEmpty());
    EXPECT_TRUE(p.CurrRooftopPVIntervalDateTimeAsString().isEmpty());
    EXPECT_TRUE(p.CurrRooftopPVForecastDateTimeAsString().isEmpty());
    EXPECT_EQ(p.Regions().SumRegionValue(nullptr), 0);

    TRegionData* q = p.Regions().Add(QStringLiteral("Queensland"), QStringLiteral("QLD1"), QString(), TLiveNetwork::lnQLD);
    TRegionData* n = p.Regions().Add(QStringLiteral("New South Wales"), QStringLiteral("NSW1"), QString(), TLiveNetwork::lnNSW);
    EXPECT_EQ(p.Regions().ObjectOf(QStringLiteral("nsw1")), n);
    q->DemandSched = 5000;
    n->DemandSched = 7000;
    EXPECT_EQ(p.Regions().SumRegionValue([](const TRegionData& r) { return r.DemandSched; }), 12000);
    // One region without a summary is enough to make the whole incomplete, so the answer turns
    // true only after both have a datum.
    EXPECT_FALSE(p.Regions().TradingSummaryComplete());
    // The snapshot holds the datums by their own counted references.
    const ITimeSeriesDatumPtr price = MakeDatum<TFloatTimeSeriesDatum>(82.5, TDatePeriod::Create(45356, 21, 30));
    q->TradingSummary().push_back(price);
    EXPECT_FALSE(p.Regions().TradingSummaryComplete());
    n->TradingSummary().push_back(price);
    EXPECT_TRUE(p.Regions().TradingSummaryComplete());
    EXPECT_EQ(q->TradingSummary().front()->AsFloat(), 82.5);

    p.DispatchTime = D;
    EXPECT_EQ(p.DispatchPeriod(), QStringLiteral("10:30"));
    TRooftopPVInterval& curr = q->RooftopPV().CurrInterval();
    // The interval text waits for a power value, whereas the forecast text needs just its time.
    curr.SetIntervalDateTime(D);
    curr.SetForecastDateTime(EncodeDateTime(2024, 3, 5, 9, 5, 0, 0));
    EXPECT_TRUE(p.CurrRooftopPVIntervalDateTimeAsString().isEmpty()); // no power yet
    EXPECT_EQ(p.CurrRooftopPVForecastDateTimeAsString(),
              FormatDateTime(FormatSettings().ShortDateFormat, curr.ForecastDateTime()) + QStringLiteral(" 09:05 EST"));
    curr.SetPower(812);
    EXPECT_EQ(p.CurrRooftopPVIntervalDateTimeAsString(), QStringLiteral("10:30 EST"));

    p.GasMarkets().Add(QStringLiteral("VicGas"), QStringLiteral("VIC1"));
    // Gas markets are found by the second argument of Add, whatever its letter case.
    EXPECT_NE(p.GasMarkets().Find(QStringLiteral("vic1")), nullptr);
    EXPECT_EQ(p.GasMarkets().Find(QStringLiteral("WAL1")), nullptr);
}

TEST(CurrentPeriodTest, NeedsTheAlertService)
{
    // No notify object exists in this test, so construction must fail with an exception instead of
    // leaving a period without alerts.
    EXPECT_THROW(TCurrentPeriod(), Exception);
}

} // namespace
} // namespace qv
