/*
 * Checks the read side of a TQuorvaneFile: finding units, regions and constraints, reading their
 * values, and mapping five-minute dispatch intervals to trading periods. A shared fixture fills
 * one day of 48 half-hour periods with a few hand-set values. Each test on that day reads it
 * through a const reference, and some change it through FDay midway, so the order of statements
 * inside a test matters. Much of the checking concerns load sides, which are separate secondary
 * entries behind the primary unit, and missing values, which come back as NaN, zero or the raw
 * code depending on the query.
 */
#include "QV2TestSupport.h"

#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {

using Day = std::unique_ptr<TQuorvaneFile>;
constexpr auto Unknown = TPowerFlowDirection::Unknown;
constexpr auto Load = TPowerFlowDirection::Load;
constexpr auto Generation = TPowerFlowDirection::Generation;

// A thirty-minute day with a generator, a scheduled load, a bidirectional unit with
// and one without a load side (entries GEN1, LOAD1, BDU1, BDU2, BDU1$), two regions,
// two interconnectors and five constraints.
class QV2Queries : public QV2Test
{
protected:
    void SetUp() override
    {
        // The market register supplies the unit types, while the day supplies the entries. BDU2 is
        // registered as bidirectional but gets no secondary entry below, so it stands for a load
        // side that is expected but absent.
        AddMarketUnit(*FMarket, "GEN1", TDispatchableUnitType::Generator);
        AddMarketUnit(*FMarket, "LOAD1", TDispatchableUnitType::Load, TDispatchableUnitSubtype::Standard,
                      TScheduleType::Scheduled);
        AddMarketUnit(*FMarket, "BDU1", TDispatchableUnitType::Bidirectional);
        AddMarketUnit(*FMarket, "BDU2", TDispatchableUnitType::Bidirectional);

        // Entries are numbered in the order they are added, giving these four the indexes 0 to 3
        // and the load side of BDU1 index 4. The tests rely on those numbers.
        for (const char* name : {"GEN1", "LOAD1", "BDU1", "BDU2"})
            BuildUnit(*FDay, QString::fromLatin1(name), false, 3);
        BuildUnit(*FDay, "BDU1", true, 9);
        FDay->AddBidPrice("BDU1", true, 4, 77.5);

        // GEN1 offers nothing after 20:00 (trading periods 33 to 48) and has a fixed
        // load of 50 in period 10.
        for (int p = 33; p <= 48; ++p) {
            FDay->AddFixedLoad("GEN1", false, p, 0);
            for (int band = 1; band <= 10; ++band)
                FDay->AddBidQuantity("GEN1", false, band, p, 0);
        }
        FDay->AddFixedLoad("GEN1", false, 10, 50);
        FDay->AddUnitTarget("LOAD1", 5, 30, 25, false);
        FDay->AddUnitTarget("LOAD1", 6, QV2::Missing, QV2::Missing, false);

        // The counts are units, load sides, regions, interconnectors and constraints. Here it adds
        // just L0 and L1; the regions come from the price calls below, so NSW1 becomes 0 and QLD1
        // becomes 1.
        BuildDay(*FDay, 0, 0, 0, 2, 0);
        FDay->AddRegionPrice("NSW1", 1, 90.5);
        // A price this low counts as missing, so interval 2 has a record but reads back as NaN.
        FDay->AddRegionPrice("NSW1", 2, -31000);
        FDay->AddRegionPrice("QLD1", 1, 80);
        FDay->AddConstraint("N>>N-NIL_1", 1, 12.5, 300);
        FDay->AddConstraint("N>>N-NIL_1", 1, 99, 99); // a second record for the same interval
        FDay->AddConstraint("Q_CS_1", 1, -4, 200);
        FDay->AddConstraint("N>>N-NIL_1", 2, 1.25, 310);
        FDay->AddConstraint("V_T_2", 288, 3, 100);
        // Must come after the last AddConstraint: value lookups by ID and interval go through this
        // index and would give NaN without it.
        FDay->IndexConstraints();
    }

    // A date with half-hour trading periods throughout, so periods run from 1 to 48 and each spans
    // six dispatch intervals.
    Day FDay = NewDay(2021, 6, 1);
};

} // namespace

TEST_F(QV2Queries, Lookups)
{
    const TQuorvaneFile& d = *FDay;
    EXPECT_EQ(d.UnitCount(), 5);
    EXPECT_EQ(d.UnitName(-1), "Undefined");
    EXPECT_EQ(d.UnitName(d.UnitCount()), "Undefined");
    EXPECT_EQ(d.UnitName(4), "BDU1");
    EXPECT_TRUE(d.IsSecondary(4));
    // UnitCount includes the load side, but the index and name lists hold primary entries alone,
    // so BDU1 appears once.
    EXPECT_EQ(d.GetUnitIndexes(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(d.GetUnitNames(), QStringList({"GEN1", "LOAD1", "BDU1", "BDU2"}));
    EXPECT_TRUE(d.HasSecondary("BDU1"));
    EXPECT_FALSE(d.HasSecondary("BDU2"));

    // A found load side still reports the primary index: BDU1 with Load gives 2, not 4. GEN1 is
    // found with Load as well, because the direction matters for bidirectional units. Unit codes
    // are case-sensitive, hence the failing "gen1".
    struct Case { const char* name; TPowerFlowDirection dir; bool found; int index; };
    const Case cases[] = {
        {"GEN1", Unknown, true, 0},   {"GEN1", Load, true, 0},   {"gen1", Unknown, false, -1},
        {"BDU1", Load, true, 2},      {"BDU2", Load, false, -1}, {"BDU2", Generation, true, 3},
        {"NONE", Unknown, false, -1},
    };
    for (const Case& c : cases) {
        // Starts at a value no lookup returns, which proves that a failed search overwrites the
        // index with -1 instead of leaving it alone.
        int index = 99;
        EXPECT_EQ(d.GetUnitIndex(c.name, index, c.dir), c.found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    int at = -1;
    const TUnitData* data = nullptr;
    ASSERT_TRUE(d.GetUnitData("BDU1", true, at, data));
    EXPECT_EQ(at, 4);
    EXPECT_EQ(data->Code(), "BDU1$");
    EXPECT_FALSE(d.GetUnitData("BDU2", true, at, data));

    // Names ignore case, constraint IDs in the index do not.
    EXPECT_EQ(d.RegionIndex("nsw1"), 0);
    EXPECT_EQ(d.RegionIndex("SA1"), -1);
    EXPECT_EQ(d.RegionName(d.NumberOfRegions()), "");
    EXPECT_EQ(d.InterconnectorIndex("l1"), 1);
    // Position 2, since the duplicate N>>N-NIL_1 record keeps its own place in the list.
    EXPECT_EQ(d.ConstraintIndex("q_cs_1"), 2);
    TRegionalData region;
    ASSERT_TRUE(d.GetRegionData("QLD1", region));
    // The arrays inside the data count from 0, whereas the query methods count intervals from 1,
    // so element 0 is interval 1.
    EXPECT_EQ(region.Price[0], 80);
    EXPECT_EQ(d.ConstraintCount(), 5);
    for (int i = 0; i < d.ConstraintCount(); ++i)
        EXPECT_EQ(d.Constraint(i).ID, d.Constraints()[static_cast<std::size_t>(i)].ID);
}

TEST_F(QV2Queries, RegionAndConstraintValues)
{
    const TQuorvaneFile& d = *FDay;
    EXPECT_EQ(d.Price(0, 1), 90.5);
    EXPECT_TRUE(std::isnan(d.Price(0, 2)));
    EXPECT_TRUE(std::isnan(d.Demand(0, 1))); // never set: filled with the missing code
    // The setter is an integer and has no NaN, so the missing code itself comes back.
    EXPECT_EQ(d.Setter(0, 1), QV2::Missing);
    EXPECT_EQ(d.ImportLimit(1, 288), -501);

    EXPECT_EQ(d.MarginalValue("N>>N-NIL_1", 1), 12.5); // the first record wins
    EXPECT_EQ(d.ConstraintLimit("N>>N-NIL_1", 2), 310);
    EXPECT_TRUE(std::isnan(d.MarginalValue("n>>n-nil_1", 1)));
    EXPECT_TRUE(std::isnan(d.ConstraintLimit("Q_CS_1", 2)));
    QStringList names;
    // Three records exist for interval 1 but two names come out: the duplicate is dropped here
    // just as it is in the value lookups.
    const IEnumerablePtr<TConstraintValue> first = d.GetConstraintsForPeriod(1);
    for (const TConstraintValue& c : *first)
        names << c.Name;
    EXPECT_EQ(names, QStringList({"N>>N-NIL_1", "Q_CS_1"}));
    // An interval without constraints yields an empty sequence that can still be enumerated, not a
    // null pointer.
    EXPECT_EQ(d.GetConstraintsForPeriod(3)->ToList().size(), 0);
}

TEST_F(QV2Queries, UnitValuesAndSignChanges)
{
    const TQuorvaneFile& d = *FDay;
    const int gen = d.UnitIndex("GEN1", Unknown);
    const int load = d.UnitIndex("LOAD1", Unknown);
    const int bdu1 = d.UnitIndex("BDU1", Unknown);
    const int bdu2 = d.UnitIndex("BDU2", Unknown);

    // A scheduled load's values change sign on request; a missing one never does.
    EXPECT_EQ(d.UnitTarget(load, 5, false), 30);
    EXPECT_EQ(d.UnitTarget(load, 5, true), -30);
    EXPECT_EQ(d.UnitInitialMW(load, 5, true), -25);
    // Negating the code would give a number that no longer equals QV2::Missing, and callers would
    // take it for a real target.
    EXPECT_EQ(d.UnitTarget(load, 6, true), QV2::Missing);
    EXPECT_EQ(d.UnitInitialMW(load, 6, true), QV2::Missing);
    EXPECT_EQ(d.UnitTarget(gen, 5, true), d.UnitTarget(gen, 5, false));
    // The quantity has to be positive, because with zero the sign check below would pass whether
    // or not the sign changed.
    const int q = d.BidQuantity(load, 2, 1, Unknown, false);
    ASSERT_GT(q, 0);
    EXPECT_EQ(d.BidQuantity(load, 2, 1, Unknown, true), -q);

    // A fixed load hides the bands.
    for (int band = 1; band <= 10; ++band)
        EXPECT_EQ(d.BidQuantity(gen, band, 10, Unknown, false), 0) << band;
    EXPECT_EQ(d.UnitAvailability(gen, 10, Unknown, false), 50);
    EXPECT_EQ(d.FixedLoad(gen, 10, Unknown, false), 50);
    // Period 11 has no overriding fixed load, so the availability is the sum of the ten bands; in
    // period 10 it was the fixed load of 50 instead.
    int sum = 0;
    for (int band = 1; band <= 10; ++band)
        sum += d.BidQuantity(gen, band, 11, Unknown, false);
    EXPECT_EQ(d.UnitAvailability(gen, 11, Unknown, false), sum);

    // The load side of a bidirectional unit, with and without a secondary entry.
    EXPECT_EQ(d.ResolveUnitIndex(bdu1, Load), 4);
    EXPECT_EQ(d.ResolveUnitIndex(bdu1, Generation), bdu1);
    // SetUp stored 77.5 in band 4 of the load side alone, so the two directions must give
    // different prices.
    EXPECT_EQ(d.BidPrice(bdu1, 4, Load), 77.5);
    EXPECT_NE(d.BidPrice(bdu1, 4, Generation), 77.5);
    EXPECT_EQ(d.ResolveUnitIndex(bdu2, Load), -1);
    // With no entry behind the load side, a price is NaN but quantities are 0. A sum over units
    // therefore stays usable, while a price cannot be mistaken for an offer at zero.
    EXPECT_TRUE(std::isnan(d.BidPrice(bdu2, 1, Load)));
    EXPECT_EQ(d.FixedLoad(bdu2, 1, Load, false), 0);
    EXPECT_EQ(d.BidQuantity(bdu2, 1, 1, Load, false), 0);
    EXPECT_EQ(d.UnitAvailability(bdu2, 1, Load, false), 0);
    EXPECT_FALSE(d.HasAvailability(bdu2, 1, Load));
    EXPECT_TRUE(d.HasAvailability(bdu2, 1, Generation));

    // Trading periods outside the day.
    for (const int p : {0, 49}) {
        // The valid range is 1 to 48 on this day, and both neighbours are rejected. The message
        // carries the date as day/month/year followed by the period.
        EXPECT_EQ(MessageOf<Exception>([&] { d.FixedLoad(gen, p, Unknown, false); }),
                  QStringLiteral("Invalid trading period = 01/06/2021, %1").arg(p));
        EXPECT_EQ(MessageOf<Exception>([&] { d.HasAvailability(gen, p, Unknown); }),
                  QStringLiteral("Invalid trading period = 01/06/2021, %1").arg(p));
    }
    EXPECT_THROW(d.UnitTarget(d.UnitCount(), 1, false), EArgumentException);
}

TEST_F(QV2Queries, OutagesAndPriceChanges)
{
    const TQuorvaneFile& d = *FDay;
    // Periods 33 to 48 are 16 periods of 30 minutes, or 480. Period 10 is not counted, because its
    // fixed load of 50 makes the unit available although the bands read 0.
    EXPECT_EQ(d.OutageDurationMinutes(d.UnitIndex("GEN1", Unknown), Unknown), 480);
    EXPECT_EQ(d.OutageDurationMinutes(d.UnitIndex("LOAD1", Unknown), Unknown), 0);
    // A load side that does not exist offers nothing all day.
    EXPECT_EQ(d.OutageDurationMinutes(d.UnitIndex("BDU2", Unknown), Load), 1440);

    // Built with the same arguments as the fixture's units, so the prices agree except where one
    // day was changed by hand. BDU2 is left out on purpose.
    const Day other = NewDay(2021, 6, 2);
    for (const char* name : {"GEN1", "LOAD1", "BDU1"})
        BuildUnit(*other, QString::fromLatin1(name), false, 3);
    BuildUnit(*other, "BDU1", true, 9);
    other->AddBidPrice("LOAD1", false, 10, 1);
    const int gen = d.UnitIndex("GEN1", Unknown);
    EXPECT_FALSE(d.BidPricesDiffer(gen, Unknown, *other));
    EXPECT_TRUE(d.BidPricesDiffer(d.UnitIndex("LOAD1", Unknown), Unknown, *other));
    EXPECT_TRUE(d.BidPricesDiffer(d.UnitIndex("BDU1", Unknown), Load, *other)); // 77.5 in band 4
    EXPECT_FALSE(d.BidPricesDiffer(d.UnitIndex("BDU2", Unknown), Unknown, *other)); // absent there
    // A missing price equals nothing, itself included.
    other->AddBidPrice("GEN1", false, 3, -31000);
    // Both days now hold the same missing code in band 3. Comparing as NaN makes them differ, so
    // GEN1 goes from equal to different.
    FDay->AddBidPrice("GEN1", false, 3, -31000);
    EXPECT_TRUE(d.BidPricesDiffer(gen, Unknown, *other));
}

TEST_F(QV2Queries, BidStack)
{
    const TQuorvaneFile& d = *FDay;
    const int gen = d.UnitIndex("GEN1", Unknown);
    // Interval 54 lies in trading period 9; interval 60 in period 10, with its fixed load.
    const QList<TBidStackBid> stack = d.GetBidStackForPeriod(gen, 54, 0.97f, Unknown, false)->ToList();
    // Entry 0 is the fixed load at a price of -10000, followed by bands 1 to 10, so the list index
    // equals the band number.
    ASSERT_EQ(stack.size(), 11);
    EXPECT_EQ(stack[0].Price, -10000.0f);
    EXPECT_EQ(stack[0].Volume, d.FixedLoad(gen, 9, Unknown, false));
    for (int band = 1; band <= 10; ++band) {
        // The stack holds prices as float, so the bid price is narrowed the same way before
        // comparing.
        EXPECT_EQ(stack[band].Price, static_cast<float>(d.BidPrice(gen, band, Unknown)));
        EXPECT_EQ(stack[band].Volume, d.BidQuantity(gen, band, 9, Unknown, false));
    }
    for (const TBidStackBid& b : stack)
        EXPECT_EQ(b.LossFactor, 0.97f);
    // Interval 60 is the last of period 10: (60 - 1) / 6 + 1 = 10 in whole numbers. The fixed load
    // of 50 leads and the bands behind it are 0.
    const QList<TBidStackBid> fixed = d.GetBidStackForPeriod(gen, 60, 1, Unknown, false)->ToList();
    EXPECT_EQ(fixed[0].Volume, 50);
    EXPECT_EQ(fixed[1].Volume, 0);

    // A scheduled load's fixed load always changes sign, its bands only on request.
    const int load = d.UnitIndex("LOAD1", Unknown);
    // Added after d was bound, yet visible through it, since d refers to the same day.
    FDay->AddFixedLoad("LOAD1", false, 1, 12);
    const QList<TBidStackBid> loadStack = d.GetBidStackForPeriod(load, 1, 1, Unknown, false)->ToList();
    EXPECT_EQ(loadStack[0].Volume, -12);
    EXPECT_EQ(d.GetBidStackForPeriod(load, 1, 1, Unknown, true)->ToList()[0].Volume, -12);
}

TEST_F(QV2Queries, IntervalsToTradingPeriods)
{
    // The dates cover half-hour periods, five-minute periods and the day that mixes them. On 30
    // September 2021, interval 240 closes period 40 (240 / 6); from there each interval is its own
    // period, so 241 is 41 and 288 is 40 + 48 = 88.
    struct Case { int y, m, d; int interval, period; };
    const Case cases[] = {
        {2021, 6, 1, 1, 1},     {2021, 6, 1, 6, 1},     {2021, 6, 1, 7, 2},     {2021, 6, 1, 288, 48},
        {2024, 7, 1, 1, 1},     {2024, 7, 1, 288, 288}, {2021, 9, 30, 240, 40}, {2021, 9, 30, 241, 41},
        {2021, 9, 30, 288, 88}, {2021, 9, 30, 6, 1},
    };
    for (const Case& c : cases) {
        const Day day = NewDay(c.y, c.m, c.d);
        EXPECT_EQ(day->DispatchPeriodToTradingPeriod(c.interval), c.period) << c.d << "/" << c.m << " " << c.interval;
    }
    // Period ends: the straddling day has 40 half hours, then 48 five-minute periods.
    const Day straddle = NewDay(2021, 9, 30);
    // The file's day starts at 04:00, so period 1 ends at 04:30, period 40 at midnight and period
    // 88 at 04:00 on the next date.
    const TIntDate d = straddle->FileDate();
    EXPECT_DOUBLE_EQ(straddle->TradingDateTimeEnding(1), d + (4 * 60 + 30) / 1440.0);
    EXPECT_DOUBLE_EQ(straddle->TradingDateTimeEnding(40), d + 1);
    EXPECT_DOUBLE_EQ(straddle->TradingDateTimeEnding(41), d + 1 + 5 / 1440.0);
    EXPECT_DOUBLE_EQ(straddle->TradingDateTimeEnding(88), d + 1 + 4 / 24.0);
    EXPECT_EQ(straddle->GetTradingPeriods(40).Interval, 30);
    EXPECT_EQ(straddle->GetTradingPeriods(41).Interval, 5);
}
