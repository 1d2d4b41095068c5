/*
 * Covers the live series and what configures them: the list of values by time, the series with its
 * lock, the lists that own or borrow series, and the constant map that ties a definition text to a
 * source and column. A definition names group, row and market; SetDetails turns it into name,
 * market ID, column, source and axis. Values go into the series' own list, where entries are
 * matched within a time tolerance and not by equality. The last tests send generated preset
 * definitions back through SetDetails.
 */
#include "TimeseriesData.h"

#include "LiveMarketConstants.h"
#include "MarketTestSupport.h"
#include "ZuExceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace qv {
namespace {

const TDateTime T0 = EncodeDateTime(2024, 3, 5, 10, 30, 0, 0);

TEST(TimeValueListTest, MatchesWithinATenthOfAThousandthDay)
{
    TTimeValueList list;
    list.Add(T0, 5, false);
    // 0.0009 day is about 78 seconds, close enough to T0 to meet the same entry. With false as
    // last argument the stored 5 stays; with true it is replaced by 7.
    list.Add(T0 + 0.0009, 7, false);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Value(T0), 5);
    list.Add(T0 + 0.0009, 7, true);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Value(T0), 7);
    // 0.0011 day, about 95 seconds, is too far from T0 and makes a second entry. It also shows
    // that the overwrite left the entry's time at T0: had it moved to T0 + 0.0009, only 0.0002
    // would separate the two and this value would have been dropped.
    list.Add(T0 + 0.0011, 9, false);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Value(T0 + 0.0011), 9);
    // A time with no entry in reach gives NaN, and so does an empty list, so callers have to test
    // with isnan and not for 0.
    EXPECT_TRUE(std::isnan(list.Value(T0 + 0.01)));
    EXPECT_TRUE(std::isnan(TTimeValueList().Value(T0)));
}

TEST(TimeValueListTest, FirstMatchFromTheFrontWins)
{
    TTimeValueList list;
    list.Add(T0 + 0.0011, 2, false);
    // Its time is earlier than that of the entry before it; the list takes values in any order.
    // The two are 0.0011 day apart, so neither absorbs the other.
    list.Add(T0, 1, false);
    // Both lie within the tolerance of T0 + 0.0006: the first added answers.
    EXPECT_EQ(list.Value(T0 + 0.0006), 2);
}

// A value class with a field of its own, as forward prices have.
class TTaggedValue final : public TTimeValue
{
public:
    QString Tag;
    void Assign(const TTimeValue& Source) override
    {
        TTimeValue::Assign(Source);
        // A source of the plain base class has no tag to give, so the cast fails and the tag stays
        // as it was.
        if (const auto* tagged = dynamic_cast<const TTaggedValue*>(&Source))
            Tag = tagged->Tag;
    }
    // Lets a value of the caller's class be made through a base reference. Returning a plain
    // TTimeValue here would lose the tag and fail the cast in the next test.
    std::unique_ptr<TTimeValue> NewInstance() const override { return std::make_unique<TTaggedValue>(); }
};

TEST(TimeValueListTest, AddOfAValueKeepsItsClassAndContent)
{
    TTimeValueList list;
    TTaggedValue v;
    v.SetTimeEnding(T0);
    v.SetValue(3);
    v.Tag = QStringLiteral("first");
    list.Add(T0, v);
    v.SetValue(4);
    v.Tag = QStringLiteral("second");
    // Lies within the tolerance of the first, so it replaces that entry's content. This form of
    // Add has no overwrite flag.
    list.Add(T0 + 0.0005, v);
    ASSERT_EQ(list.Count(), 1);
    const auto* stored = dynamic_cast<const TTaggedValue*>(&list.Items(0));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Value(), 4);
    EXPECT_EQ(stored->Tag, QStringLiteral("second"));
}

TEST(TimeValueListTest, ClearBeforeDateIsInclusiveToTheMillisecond)
{
    TTimeValueList list;
    // The value that must stay is added first, so clearing has to look past it to reach the two
    // that go.
    list.Add(T0 + 0.002, 3, false);
    list.Add(T0 - 1, 1, false);
    list.Add(T0, 2, false);
    list.ClearBeforeDate(T0 + 0.0004 / 86400); // a fraction of a millisecond later still counts as T0
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).Value(), 3);

    TTimeValueList later;
    later.Add(T0 + 1.0 / 86400, 4, false);
    later.ClearBeforeDate(T0);
    EXPECT_EQ(later.Count(), 1);
}

TEST(TimeseriesTest, NewSeriesIsEmptyOnTheLeftAxis)
{
    TTimeseries ts(QStringLiteral("x"));
    EXPECT_EQ(ts.Name(), QStringLiteral("x"));
    EXPECT_EQ(ts.FileSource(), TFileSource::fsUndefined);
    EXPECT_EQ(ts.Axis(), TAxis::axLeft);
    EXPECT_EQ(ts.Values().Count(), 0);
}

struct TDetailsCase
{
    const char* Definition;
    const char* Name;
    const char* MarketID;
    const char* Column;
    TFileSource Source;
    TAxis Axis;
};

class SetDetailsTest : public ::testing::TestWithParam<TDetailsCase>
{
};

// Live Dispatch,Price,QLD, for example, leads to the row Price (RRP) with column RRP on the right
// axis, and region QLD becomes market ID QLD1. Interconnector and constraint names such as V-SA
// are taken over without the 1.
TEST_P(SetDetailsTest, ConfiguresTheSeries)
{
    const TDetailsCase& c = GetParam();
    TTimeseries ts;
    ASSERT_TRUE(ts.SetDetails(QString::fromLatin1(c.Definition)));
    EXPECT_EQ(ts.Name(), QString::fromLatin1(c.Name));
    EXPECT_EQ(ts.MarketID(), QString::fromLatin1(c.MarketID));
    EXPECT_EQ(ts.ColumnName(), QString::fromLatin1(c.Column));
    EXPECT_EQ(ts.FileSource(), c.Source);
    EXPECT_EQ(ts.Axis(), c.Axis);
}

using FS = TFileSource;
// The same word can lead to different columns by group: Demand is TOTALDEMAND in Live P30 but
// DEMAND in Live MTPASA. Matching ignores case, yet the market keeps the case it was given, so nsw
// becomes nsw1. A quoted part may contain a comma, which makes "Q,LD" one market. Prices and
// marginal values go to the right axis; demand, generation and flows get axNone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetDetailsTest,
    ::testing::Values(
        // Legacy names and suffixes.
        TDetailsCase{"Live Dispatch,Price,QLD", "QLD Dispatch Price (RRP)", "QLD1", "RRP", FS::fsDispatchAndPD, TAxis::axRight},
        TDetailsCase{"Live Dispatch,ROP,VIC", "VIC Dispatch Price (ROP)", "VIC1", "ROP", FS::fsDispatchAndPD, TAxis::axRight},
        TDetailsCase{"Live P30,Demand,SA", "SA P30 Scheduled Demand", "SA1", "TOTALDEMAND", FS::fsP30, TAxis::axNone},
        TDetailsCase{"Live P5,Demand (Scheduled),TAS", "TAS P5 Scheduled Demand", "TAS1", "TOTALDEMAND", FS::fsP5, TAxis::axNone},
        TDetailsCase{"Live Dispatch,Operational Demand,NSW", "NSW Operational Demand", "NSW1", "OPERATIONAL_DEMAND", FS::fsDispatchAndPD, TAxis::axNone},
        TDetailsCase{"Live Dispatch,TOTALDEMAND,QLD", "QLD Dispatch Scheduled Demand", "QLD1", "TOTALDEMAND", FS::fsDispatchAndPD, TAxis::axNone},
        TDetailsCase{"live ds,target flow,V-SA", "V-SA DS Target Flow", "V-SA", "MWFLOW", FS::fsDispatch, TAxis::axNone},
        TDetailsCase{"Live Dispatch,Marginal Value,N>>N-NIL_1", "N>>N-NIL_1 Dispatch Marginal Value", "N>>N-NIL_1", "MARGINALVALUE", FS::fsDispatchAndPD, TAxis::axRight},
        TDetailsCase{"Live FCAS,Raise 6 sec,NSW", "NSW Dispatch Raise 6 Sec Price (RRP)", "NSW1", "RAISE6SECRRP", FS::fsDispatchAndPD, TAxis::axRight},
        TDetailsCase{"Live FCAS,Lower 5 min,VIC", "VIC Dispatch Lower 5 Min Price (RRP)", "VIC1", "LOWER5MINRRP", FS::fsDispatchAndPD, TAxis::axRight},
        TDetailsCase{"Live FCAS,Raise Reg,SA", "SA Dispatch Raise Reg Price (RRP)", "SA1", "RAISEREGRRP", FS::fsDispatchAndPD, TAxis::axRight},
        TDetailsCase{"Medium-term PASA,Target Flow,NSW1-QLD1", "NSW1-QLD1 Flow 50", "NSW1-QLD1", "FLOW50", FS::fsMTPASA, TAxis::axNone},
        TDetailsCase{"Medium-term PASA,Semi-scheduled,QLD", "QLD Total Semi-scheduled Gen 50", "QLD1", "TOTALSEMISCHEDULEGEN50", FS::fsMTPASA, TAxis::axNone},
        TDetailsCase{"Live MTPASA,Demand,QLD", "QLD Demand", "QLD1", "DEMAND", FS::fsMTPASA, TAxis::axNone},
        TDetailsCase{"Live MTPASA Region Availability,Demand 10,VIC", "VIC Demand 10", "VIC1", "DEMAND10", FS::fsMTPASAregAvail, TAxis::axNone},
        TDetailsCase{"Live Price Sensitivities,25: NSW +200 QLD +100 SA +50 VIC +100,NSW", "NSW P30 25: NSW +200 QLD +100 SA +50 VIC +100", "NSW1", "RRPEEP25", FS::fsP30PriceSensitivities, TAxis::axRight},
        TDetailsCase{"Live P5 Price Sensitivities,1: nsw +200,nsw", "nsw P5 1: NSW +200", "nsw1", "RRP1", FS::fsP5PriceSensitivities, TAxis::axRight},
        TDetailsCase{"Live Trading Price,Price,QLD", "QLD Trading Price (RRP)", "QLD1", "RRP", FS::fsTradingPrice, TAxis::axRight},
        TDetailsCase{"Live Operational Demand,50 POE Demand Forecast,SA", "SA 50 POE Demand Forecast", "SA1", "OPERATIONAL_DEMAND_FORECAST", FS::fsOperationalDemand, TAxis::axNone},
        TDetailsCase{"Live Short-term PASA,50 POE Demand,TAS", "TAS 50 POE Demand", "TAS1", "DEMAND50", FS::fsSTPASA, TAxis::axNone},
        TDetailsCase{"\"Live Dispatch\",\"Price\",\"Q,LD\"", "Q,LD Dispatch Price (RRP)", "Q,LD1", "RRP", FS::fsDispatchAndPD, TAxis::axRight}));

TEST(SetDetailsFailureTest, LeavesTheSeriesAsItWas)
{
    const char* const refused[] = {
        "Live Dispatch,Price",                       // two parts
        "Historical Demand,Price,QLD",               // historical demand
        "Medium-term PASA,10 POE Demand,QLD",        // "Demand 10" belongs to another group
        "Live P30,Price (ROP),QLD",                  // not in that group
        "Live Dispatch,Nothing,QLD",
    };
    for (const char* definition : refused) {
        // Name and column start with texts that none of these definitions would produce, so a
        // partial change shows. SetDetails therefore has to settle the whole definition before it
        // sets its first field.
        TTimeseries ts(QStringLiteral("kept"));
        ts.SetColumnName(QStringLiteral("COL"));
        EXPECT_FALSE(ts.SetDetails(QString::fromLatin1(definition))) << definition;
        EXPECT_EQ(ts.Name(), QStringLiteral("kept"));
        EXPECT_EQ(ts.ColumnName(), QStringLiteral("COL"));
        EXPECT_EQ(ts.FileSource(), TFileSource::fsUndefined);
    }
}

TEST(TimeseriesTest, OperationalDemandAndTradingPriceTests)
{
    struct TCase
    {
        FS Source;
        const char* Column;
        bool Historical, Forecast, Trading;
    };
    // Operational demand from fsDispatchAndPD counts as historical and forecast at once, while
    // fsOperationalDemand tells them apart by column. The column is compared with case, so
    // operational_demand matches nothing.
    const TCase cases[] = {
        {FS::fsDispatchAndPD, "OPERATIONAL_DEMAND", true, true, false},
        {FS::fsOperationalDemand, "OPERATIONAL_DEMAND", true, false, false},
        {FS::fsOperationalDemand, "OPERATIONAL_DEMAND_FORECAST", false, true, false},
        {FS::fsDispatchAndPD, "operational_demand", false, false, false},
        {FS::fsP5, "OPERATIONAL_DEMAND", false, false, false},
        {FS::fsTradingPrice, "RRP", false, false, true},
    };
    for (const TCase& c : cases) {
        TTimeseries ts;
        ts.SetFileSource(c.Source);
        ts.SetColumnName(QString::fromLatin1(c.Column));
        EXPECT_EQ(ts.IsHistoricalOperationalDemand(), c.Historical) << c.Column;
        EXPECT_EQ(ts.IsForecastOperationalDemand(), c.Forecast) << c.Column;
        EXPECT_EQ(ts.IsOperationalDemand(), c.Historical || c.Forecast) << c.Column;
        EXPECT_EQ(ts.IsTradingPrice(), c.Trading) << c.Column;
    }
}

TEST(TimeseriesListTest, FindClearAndOwnership)
{
    TTimeseriesList all;
    TTimeseries* price = all.Add();
    ASSERT_TRUE(price->SetDetails(QStringLiteral("Live Dispatch,Price,QLD")));
    TTimeseries* demand = all.Add();
    ASSERT_TRUE(demand->SetDetails(QStringLiteral("Live Dispatch,Scheduled Demand,QLD")));
    TTimeseries* p5 = all.Add();
    ASSERT_TRUE(p5->SetDetails(QStringLiteral("Live P5,Price,QLD")));
    for (TTimeseries* ts : all) {
        ts->Values().Add(T0 - 1, 1, false);
        ts->Values().Add(T0, 2, false);
    }

    // A probe needs just source, column and market ID; its name stays empty and does not matter.
    // Column and market ID match without regard to case, so rrp and qld1 find the QLD1 price
    // series.
    TTimeseries probe;
    probe.SetFileSource(FS::fsDispatchAndPD);
    probe.SetColumnName(QStringLiteral("rrp"));
    probe.SetMarketID(QStringLiteral("qld1"));
    EXPECT_EQ(all.Find(probe), price);
    probe.SetFileSource(FS::fsP5);
    EXPECT_EQ(all.Find(probe), p5);
    probe.SetMarketID(QStringLiteral("NSW1"));
    EXPECT_EQ(all.Find(probe), nullptr);

    // The cut at T0 - 0.5 removes the value at T0 - 1 and keeps the one at T0. It applies to the
    // series of one source, whatever their column, so p5 keeps both values.
    all.ClearValuesBeforeDate(FS::fsDispatchAndPD, T0 - 0.5, true);
    EXPECT_EQ(price->Values().Count(), 1);
    EXPECT_EQ(demand->Values().Count(), 1);
    EXPECT_EQ(p5->Values().Count(), 2);

    all.ClearValues(FS::fsDispatchAndPD, QStringLiteral("RRP"));
    EXPECT_EQ(price->Values().Count(), 0);
    EXPECT_EQ(demand->Values().Count(), 1);
    // Without a column name the clearing reaches the demand series too, which naming RRP had
    // spared.
    all.ClearValues(FS::fsDispatchAndPD, QString());
    EXPECT_EQ(demand->Values().Count(), 0);
    EXPECT_EQ(p5->Values().Count(), 2);

    // A second list refers to the same series without freeing them.
    {
        TTimeseriesList view(false);
        EXPECT_EQ(view.Add(price), 0);
        // It cannot make a series: nobody would free it.
        EXPECT_THROW(view.Add(), EUnexpectedException);
        // The refused Add leaves no half-made entry behind.
        EXPECT_EQ(view.Count(), 1);
    }
    EXPECT_EQ(price->Name(), QStringLiteral("QLD Dispatch Price (RRP)"));
}

TEST(TimeseriesListTest, FindMtPasaComparesTheNameExactly)
{
    TTimeseriesList all;
    TTimeseries* ts = all.Add();
    ts->SetFileSource(FS::fsMTPASAdiff);
    ts->SetColumnName(QStringLiteral("DEMAND50"));
    ts->SetMarketID(QStringLiteral("QLD1"));
    ts->SetName(QStringLiteral("Run A"));
    // The arguments are column, market ID and name. The first two ignore case, the name does not.
    EXPECT_EQ(all.FindMtPasa(QStringLiteral("demand50"), QStringLiteral("qld1"), QStringLiteral("Run A")), ts);
    EXPECT_EQ(all.FindMtPasa(QStringLiteral("DEMAND50"), QStringLiteral("QLD1"), QStringLiteral("run a")), nullptr);
}

TEST(TimeseriesTest, LockIsHeldAcrossThreads)
{
    TTimeseries ts;
    ts.Acquire();
    // The lock counts its holder's calls, so two Acquires need two Releases before the other
    // thread gets in. A plain mutex does not allow this second call.
    ts.Acquire(); // the holder may take it again
    bool filled = false;
    std::thread filler([&] {
        std::lock_guard guard(ts);
        ts.Values().Add(T0, 1, false);
        filled = true;
    });
    // Runs while the filler is kept out, so 0 is stored first. The filler then adds 1 for the same
    // time without overwrite, which leaves 0 in place.
    ts.Values().Add(T0, 0, false);
    ts.Release();
    ts.Release();
    // Joining before both Releases would deadlock, as the filler would still wait for the lock.
    // The join also makes it valid to read the plain bool filled afterwards.
    filler.join();
    EXPECT_TRUE(filled);
    EXPECT_EQ(ts.Values().Value(T0), 0); // the holder's value came first
}

TEST(SeriesDefinitionsTest, NumbersAndTests)
{
    TTimeseries trading;
    trading.SetFileSource(FS::fsTradingPrice);
    TTimeseries demand;
    demand.SetFileSource(FS::fsOperationalDemand);
    demand.SetColumnName(QStringLiteral("OPERATIONAL_DEMAND_FORECAST"));

    // The definitions point to the series without owning them, so the series are declared first
    // and outlive the list.
    TSeriesDefinitions defs;
    EXPECT_FALSE(defs.HasTradingPrice());
    auto* a = defs.Add(QStringLiteral("a"), std::make_unique<TSeriesDefinition>(QStringLiteral("x"), &trading));
    auto* b = defs.Add(QStringLiteral("b"), std::make_unique<TSeriesDefinition>(QStringLiteral("y"), &demand));
    // A definition may have no series, so the Has tests below must pass over its null pointer.
    auto* c = defs.Add(QStringLiteral("c"), std::make_unique<TSeriesDefinition>(QStringLiteral("z"), nullptr));
    // Compares differences, and for the first number just a lower bound, so the test does not
    // depend on where the numbering begins.
    EXPECT_EQ(b->SeqNo(), a->SeqNo() + 1);
    EXPECT_EQ(c->SeqNo(), a->SeqNo() + 2);
    EXPECT_GE(a->SeqNo(), 1);
    EXPECT_EQ(defs.Find(QStringLiteral("b")), b);
    EXPECT_TRUE(defs.HasTradingPrice());
    EXPECT_TRUE(defs.HasForecastOperationalDemand());
    EXPECT_FALSE(defs.HasHistoricalOperationalDemand());
}

// The UI map.

TEST(UIMapTest, GroupsHaveTheirRowsInOrder)
{
    const auto map = LiveMarketConstants::UIMap();
    ASSERT_EQ(map.size(), 229u);
    const std::pair<const char*, int> groups[] = {
        {"Live Dispatch", 26}, {"Live DS", 25}, {"Live P5", 25}, {"Live P30", 24}, {"Live Trading Price", 2},
        {"Live Operational Demand", 2}, {"Live Dispatch FCAS", 10}, {"Live Short-term PASA", 16},
        {"Live MTPASA Region Availability", 12}, {"Live MTPASA", 26}, {"Live MTPASA Interconnector", 7},
        {"Live P5 Price Sensitivities", 15}, {"Live P30 Price Sensitivities", 39},
    };
    // The thirteen counts add up to 229, the size of the map, which leaves no room for a row of an
    // unlisted group.
    for (const auto& [group, count] : groups) {
        int n = 0;
        for (const TUIMap& row : map)
            n += row.SourceName == QLatin1String(group) ? 1 : 0;
        EXPECT_EQ(n, count) << group;
    }
    EXPECT_EQ(map[0].FriendlyName, QStringLiteral("Price (RRP)"));
    EXPECT_EQ(map[228].ColumnName, QStringLiteral("RRPEEP43"));
    EXPECT_EQ(map[228].FriendlyName, QStringLiteral("43: SA +500"));
}

TEST(UIMapTest, QuickRowsOfLiveDispatch)
{
    QStringList quick;
    for (const TUIMap& row : LiveMarketConstants::UIMap()) {
        if (row.SourceName == u"Live Dispatch" && row.Quick)
            quick << row.FriendlyName;
    }
    EXPECT_EQ(quick, (QStringList{"Price (RRP)", "Price (ROP)", "Scheduled Demand", "Operational Demand",
                                  "Non-scheduled", "Generation", "Availability", "Net Export"}));
    TUIMap map;
    // FindUIMap takes the row name first and the group second, the reverse of a definition text.
    // The Quick mark belongs to a row within its group: Price (RRP) has it in Live Dispatch but
    // not in Live DS.
    ASSERT_TRUE(LiveMarketConstants::FindUIMap(QStringLiteral("Price (RRP)"), QStringLiteral("Live DS"), map));
    EXPECT_FALSE(map.Quick);
    ASSERT_TRUE(LiveMarketConstants::FindUIMap(QStringLiteral("Generation"), QStringLiteral("Live P30"), map));
    EXPECT_TRUE(map.Quick);
    ASSERT_TRUE(LiveMarketConstants::FindUIMap(QStringLiteral("Losses"), QStringLiteral("Live P30"), map));
    EXPECT_EQ(map.Market, TUIMapMarket::mInterc);
    ASSERT_TRUE(LiveMarketConstants::FindUIMap(QStringLiteral("RHS"), QStringLiteral("Live P30"), map));
    EXPECT_EQ(map.Market, TUIMapMarket::mConstraint);
}

TEST(LiveSeriesPresetsTest, Kinds)
{
    using LiveMarketConstants::LiveSeriesPresets;
    EXPECT_EQ(LiveSeriesPresets(1, QStringLiteral("QLD")),
              (QStringList{"Live Dispatch,Price,QLD", "Live Dispatch,Scheduled Demand,QLD",
                           "Live Dispatch,Generation,QLD", "Live Dispatch,Non-scheduled,QLD",
                           "Live Dispatch,Availability,QLD"}));
    // The region goes into the text as given, so vic stays in lower case. It also picks the
    // scenarios, here rows 4 to 6 for P5 and rows 10, 12 and 13 for P30.
    EXPECT_EQ(LiveSeriesPresets(2, QStringLiteral("vic")),
              (QStringList{"Live Dispatch,Price,vic", "Live P5 Price Sensitivities,4: vic +150,vic",
                           "Live P5 Price Sensitivities,5: vic -150,vic", "Live P5 Price Sensitivities,6: vic +300,vic",
                           "Live P30 Price Sensitivities,10: vic +200,vic",
                           "Live P30 Price Sensitivities,12: vic +500,vic",
                           "Live P30 Price Sensitivities,13: vic -500,vic"}));
    EXPECT_EQ(LiveSeriesPresets(3, QStringLiteral("SA")).size(), 4);
    EXPECT_EQ(LiveSeriesPresets(4, QStringLiteral("TAS")), QStringList{"Live Dispatch,Cumulative Price,TAS"});
    // For the scenario kind a region without scenarios gives an empty list, and so does an unknown
    // kind; neither is an error.
    EXPECT_TRUE(LiveSeriesPresets(2, QStringLiteral("WA")).isEmpty());
    EXPECT_TRUE(LiveSeriesPresets(7, QStringLiteral("QLD")).isEmpty());
}

// Every preset opens a series: the scenarios are rows of the map, whatever the case.
TEST(LiveSeriesPresetsTest, EveryPresetFindsItsRow)
{
    // With both TAS and tas in the list, one of them must differ in case from the map's rows, so
    // the lookup has to ignore case for both to pass.
    for (const char* region : {"QLD", "NSW", "VIC", "SA", "TAS", "tas"}) {
        for (int kind = 1; kind <= 4; ++kind) {
            for (const QString& definition : LiveMarketConstants::LiveSeriesPresets(kind, QString::fromLatin1(region))) {
                TTimeseries ts;
                EXPECT_TRUE(ts.SetDetails(definition)) << definition.toStdString();
            }
        }
    }
}

} // namespace
} // namespace qv
