/*
 * Checks what a run of five-minute intervals gives when it is read from qv2 day files, both as
 * items from an enumerator and as plain numbers from ReadValues. The fixture writes day files
 * whose values encode the day and the interval, and Items drains a collection over them, so a
 * wrong day, column or offset shows as a wrong number. A market day runs from period 49 of its
 * date (04:05) to period 48 of the next (04:00), and the boundary tests rest on that. The tests
 * share the market, the day folder and the static TQV2Cache; those that look at caching clear it
 * first.
 */
#include "QV2DataCollection.h"

#include "ExceptionMessage.h"
#include "QV2BenchDay.h"
#include "QV2HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <optional>

using namespace qv;
using namespace qv::test;

namespace {

class QV2DataCollectionTest : public QV2HistoryTest
{
protected:
    // The units must be in the market before a day file is created, since TQuorvaneFile::Create
    // takes that market. G1 and L1 differ in type so that the sign rule for a scheduled load can
    // be told from the plain case.
    void SetUp() override
    {
        QV2HistoryTest::SetUp();
        AddMarketUnit(*FMarket, "G1", TDispatchableUnitType::Generator, TDispatchableUnitSubtype::Standard, TScheduleType::Scheduled);
        AddMarketUnit(*FMarket, "L1", TDispatchableUnitType::Load, TDispatchableUnitSubtype::Standard, TScheduleType::Scheduled);
    }

    // Region values carry the day's base (1000 for D, 2000 for D + 1, ...), so that items
    // show which day they came from. Missing values: R0's price at 5, G1's target at 9,
    // L1's target at 7.
    void WriteDay(TIntDate date, bool withR0 = true)
    {
        auto day = TQuorvaneFile::Create(date, FMarket);
        BuildUnit(*day, "G1", false, 1);
        BuildUnit(*day, "L1", false, 2);
        // With D as the reference day, Base gives 0 for D - 1, 1000 for D and 3000 for D + 2.
        const double base = Base(date);
        for (int k = 1; k <= 288; ++k) {
            for (const char* region : {"R0", "R1"}) {
                // Leaves out both the price and the data of R0, so the day has no such region at
                // all, which is a different case from a region with missing values.
                if (!withR0 && QLatin1String(region) == QLatin1String("R0"))
                    continue;
                // The price at 5 is missing for each region written, R1 as well as R0; the four
                // data columns keep their numbers there. The offsets 200 to 500 keep the columns
                // apart: for D at interval 1 they hold 1201, 1301, 1401 and 1501.
                day->AddRegionPrice(region, k, k == 5 ? QV2::Missing : base + k);
                day->AddRegionData(region, k, base + 200 + k, base + 300 + k, base + 400 + k, base + 500 + k);
            }
            // The flow runs from -99 to 188, so both signs are covered, while the limits are the
            // same in every interval.
            day->AddInterconnectorData("L0", k, k - 100, -700, 800);
            // Target and initial MW differ by 300 in each interval but 9, so a test can tell which
            // of the two was read.
            day->AddUnitTarget("G1", k, static_cast<std::int16_t>(k == 9 ? QV2::Missing : k),
                               static_cast<std::int16_t>(300 + k), false);
            day->AddUnitTarget("L1", k, static_cast<std::int16_t>(k == 7 ? QV2::Missing : 20 + k), 0, false);
        }
        // Interval 1 has two constraints, interval 2 has one and the others none, which the
        // listing check needs. The zero marginal value of C_TWO shows that such a constraint is
        // still listed.
        day->AddConstraint("C_ONE", 1, 12.5, 100);
        day->AddConstraint("C_TWO", 1, 0, 200);
        day->AddConstraint("C_ONE", 2, 7, 100);
        PutDay(*day);
    }
    double Base(TIntDate date) const { return 1000.0 * (date - D + 1); }

    // The end passed to the collection is exclusive, so start + count gives exactly count items.
    // The checks in here are EXPECT because gtest's ASSERT macros return without a value and can't
    // be used in a function that returns one; callers assert the size themselves before indexing.
    static std::vector<ITimeSeriesDatumPtr> Items(const TSeriesSpec& spec, TDatePeriod start, std::int32_t count)
    {
        auto collection = std::make_shared<TQV2DataCollection>(spec, start, start + count);
        EXPECT_EQ(collection->GetCount(), count);
        std::vector<ITimeSeriesDatumPtr> items;
        for (auto e = collection->GetEnumerator(); e->MoveNext();)
            items.push_back(e->GetCurrent());
        return items;
    }
    // Periods count from 1 in steps of five minutes, so period 49 ends at 49 * 5 = 245 minutes, or
    // 04:05.
    static TDatePeriod P(TIntDate date, int period) { return TDatePeriod::Create(date, period, 5); }
    static TSeriesSpec Spec(TNodeType type, const QString& name, TVariable variable,
                            TSeriesFileSource source = TSeriesFileSource::Dispatch,
                            TPowerFlowDirection direction = TPowerFlowDirection::Unknown)
    {
        return TSeriesSpec::Create(type, name, variable, source, direction);
    }

    // The day lies after 1 January 2009, so the Initial variable reads the stored initial MW here
    // and not the target.
    const TIntDate D = DayNumber(2024, 6, 3);
};

} // namespace

// Reads a whole day for each kind of series and compares every interval. Three results are kept
// apart: a number, an item that holds NaN (a missing price) and no item at all (a missing target,
// an unknown name or a series that is not served).
TEST_F(QV2DataCollectionTest, TheGetterTable)
{
    WriteDay(D);
    const double base = Base(D);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using TExpected = std::function<std::optional<double>(int)>;
    // Expected for series that can't be answered: the collection still has its full count of 288,
    // with each item empty, and nothing is raised.
    const auto none = [](int) { return std::optional<double>(); };
    struct Case
    {
        const char* name;
        TSeriesSpec spec;
        TExpected expected; // nullopt: an empty item
    };
    // The expected values repeat WriteDay's formulas with base 1000. For L1 the file holds 20 + k,
    // so interval 1 is stored as 21 and expected as -21; its missing value at 7 must be recognised
    // before the sign is changed, or it would come out as a number.
    const Case cases[] = {
        {"price, NaN where missing", Spec(TNodeType::Region, "R0", TVariable::DispatchRRP),
         [&](int k) { return std::optional<double>(k == 5 ? nan : base + k); }},
        {"region name in other letter case", Spec(TNodeType::Region, "r1", TVariable::DispatchRRP),
         [&](int k) { return std::optional<double>(k == 5 ? nan : base + k); }},
        {"scheduled demand", Spec(TNodeType::Region, "R0", TVariable::ScheduledDemand), [&](int k) { return std::optional<double>(base + 200 + k); }},
        {"availability", Spec(TNodeType::Region, "R0", TVariable::Avail), [&](int k) { return std::optional<double>(base + 300 + k); }},
        {"generation", Spec(TNodeType::Region, "R0", TVariable::Gen), [&](int k) { return std::optional<double>(base + 400 + k); }},
        {"non-scheduled generation", Spec(TNodeType::Region, "R0", TVariable::NonSchedGen), [&](int k) { return std::optional<double>(base + 500 + k); }},
        {"flow", Spec(TNodeType::Interc, "L0", TVariable::Flow), [](int k) { return std::optional<double>(k - 100); }},
        {"import limit", Spec(TNodeType::Interc, "L0", TVariable::ImportLimit), [](int) { return std::optional<double>(-700); }},
        {"export limit", Spec(TNodeType::Interc, "L0", TVariable::ExportLimit), [](int) { return std::optional<double>(800); }},
        {"target, empty where missing", Spec(TNodeType::GenUnit, "G1", TVariable::Target),
         [](int k) { return k == 9 ? std::optional<double>() : std::optional<double>(k); }},
        {"initial MW", Spec(TNodeType::GenUnit, "G1", TVariable::Initial), [](int k) { return std::optional<double>(300 + k); }},
        {"scheduled load's target: sign changed, missing stays empty", Spec(TNodeType::GenUnit, "L1", TVariable::Target),
         [](int k) { return k == 7 ? std::optional<double>() : std::optional<double>(-(20 + k)); }},
        {"region not in the file", Spec(TNodeType::Region, "R9", TVariable::DispatchRRP), none},
        {"unit not in the file", Spec(TNodeType::GenUnit, "G9", TVariable::Target), none},
        {"interconnector not in the file", Spec(TNodeType::Interc, "L9", TVariable::Flow), none},
        {"price setter is not served", Spec(TNodeType::Region, "R0", TVariable::PriceSetter), none},
        {"maximum temperature is not served", Spec(TNodeType::Region, "R0", TVariable::MaxTemp), none},
        {"a region variable of an interconnector", Spec(TNodeType::Interc, "L0", TVariable::DispatchRRP), none},
        {"another file source", Spec(TNodeType::Region, "R0", TVariable::DispatchRRP, TSeriesFileSource::P5), none},
        {"a REST file source", Spec(TNodeType::GenUnit, "G1", TVariable::Target, TSeriesFileSource::RESTElec), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Period 49 is interval 1 of market day D, so these 288 items come from the one file.
        const auto items = Items(c.spec, P(D, 49), 288);
        ASSERT_EQ(items.size(), 288u);
        for (int k = 1; k <= 288; ++k) {
            const ITimeSeriesDatumPtr& item = items[static_cast<std::size_t>(k - 1)];
            const std::optional<double> expected = c.expected(k);
            // Stops the test on a mismatch, because the lines below dereference both the item and
            // the expected value.
            ASSERT_EQ(static_cast<bool>(item), expected.has_value()) << "interval " << k;
            if (!item)
                continue;
            EXPECT_EQ(item->GetType(), TTimeSeriesDatumType::typeFloat);
            // Interval k lies 48 periods after the start of the date: k = 1 is period 49. From k =
            // 241 on the number passes 288, which means a time on the next date.
            EXPECT_EQ(item->GetTimestamp(), P(D, 48 + k));
            // NaN compares unequal to itself, so it needs its own check.
            if (std::isnan(*expected)) {
                EXPECT_TRUE(std::isnan(item->AsFloat())) << "interval " << k;
            } else {
                // Exact comparison works because the stored values are whole numbers far below the
                // limit of float precision.
                EXPECT_EQ(item->AsFloat(), *expected) << "interval " << k;
            }
        }
    }

    // Constraints: the listing of each interval.
    const auto listing = Items(Spec(TNodeType::Constraints, "", TVariable::Listing), P(D, 49), 3);
    ASSERT_EQ(listing.size(), 3u);
    // Turns a constraint set into text such as "C_ONE=12.5", so that one comparison covers names,
    // values and order.
    const auto names = [](const ITimeSeriesDatumPtr& d) {
        QStringList out;
        for (const TConstraintValue& v : d->AsConstraintSet()->ToList())
            out << v.Name + "=" + QString::number(v.MarginalValue);
        return out;
    };
    EXPECT_EQ(names(listing[0]), (QStringList{"C_ONE=12.5", "C_TWO=0"}));
    EXPECT_EQ(names(listing[1]), (QStringList{"C_ONE=7"}));
    // An interval without constraints still has an item, whose set is empty; names dereferences
    // it, so an empty item would fail here.
    EXPECT_TRUE(names(listing[2]).isEmpty());
    EXPECT_EQ(listing[0]->GetType(), TTimeSeriesDatumType::typeConstraints);
}

// Two neighbouring periods that belong to different files: period 48 of D is interval 288 of
// market day D - 1, and period 49 is interval 1 of market day D.
TEST_F(QV2DataCollectionTest, ACollectionAcross0400ReadsTwoMarketDays)
{
    WriteDay(D - 1);
    WriteDay(D);
    const auto items = Items(Spec(TNodeType::Region, "R0", TVariable::DispatchRRP), P(D, 48), 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->GetTimestamp(), P(D, 48));
    // Base(D - 1) is 0, so this expects 288, and the second item expects 1001. Reading both from
    // one file would give a value about 1000 off.
    EXPECT_EQ(items[0]->AsFloat(), Base(D - 1) + 288);
    EXPECT_EQ(items[1]->GetTimestamp(), P(D, 49));
    EXPECT_EQ(items[1]->AsFloat(), Base(D) + 1);
}

// The region is looked up anew for each day: R0 is in the first and third file but not in the
// second. Its absence must neither raise nor spill over into the day after.
TEST_F(QV2DataCollectionTest, ARegionAbsentFromOneDayGivesEmptyItemsForThatDayOnly)
{
    WriteDay(D);
    WriteDay(D + 1, false);
    WriteDay(D + 2);
    const auto items = Items(Spec(TNodeType::Region, "R0", TVariable::Gen), P(D, 49), 3 * 288);
    ASSERT_EQ(items.size(), 3u * 288);
    for (int i = 0; i < 3 * 288; ++i) {
        // Items 0 to 287 are day 0, 288 to 575 day 1 and the rest day 2. Item 576, for example, is
        // interval 1 of D + 2 and expects 3000 + 400 + 1 = 3401.
        const int day = i / 288;
        ASSERT_EQ(static_cast<bool>(items[static_cast<std::size_t>(i)]), day != 1) << i;
        if (day != 1) {
            EXPECT_EQ(items[static_cast<std::size_t>(i)]->AsFloat(), Base(D + day) + 400 + i % 288 + 1);
        }
    }
}

// For days before 1 January 2009 the Initial variable gives the target instead of the stored
// initial MW. The run spans the change, so the choice must be made per day and not once for the
// collection.
TEST_F(QV2DataCollectionTest, InitialReadsTheTargetBefore2009)
{
    const TIntDate lastOld = DayNumber(2008, 12, 31);
    // Both days store the same numbers, target k and initial 300 + k, so the value read shows
    // which column was used.
    for (TIntDate date : {lastOld, lastOld + 1}) {
        auto day = TQuorvaneFile::Create(date, FMarket);
        BuildUnit(*day, "G1", false, 1);
        for (int k = 1; k <= 288; ++k)
            day->AddUnitTarget("G1", k, static_cast<std::int16_t>(k), static_cast<std::int16_t>(300 + k), false);
        PutDay(*day);
    }
    const auto items = Items(Spec(TNodeType::GenUnit, "G1", TVariable::Initial), P(lastOld, 49), 2 * 288);
    ASSERT_EQ(items.size(), 2u * 288);
    EXPECT_EQ(items[0]->AsFloat(), 1);     // 31 December 2008: the target
    EXPECT_EQ(items[287]->AsFloat(), 288);
    EXPECT_EQ(items[288]->AsFloat(), 301); // 1 January 2009: the initial MW
    EXPECT_EQ(items[288]->GetTimestamp(), P(lastOld + 1, 49));
    // The plain numbers switch at the same day, cached or read from the files.
    for (const bool cached : {false, true}) {
        TQV2Cache::Clear();
        // Only the older day is put into the cache. In that round the run starts on a cached day
        // and goes on to one that is not cached; in the other round neither day is cached at the
        // start.
        if (cached)
            TQV2Cache::GetEntry(lastOld);
        const std::vector<double> values =
            std::make_shared<TQV2DataCollection>(Spec(TNodeType::GenUnit, "G1", TVariable::Initial), P(lastOld, 49),
                                                 P(lastOld, 49) + 2 * 288)
                ->ReadValues();
        ASSERT_EQ(values.size(), 2u * 288);
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[287], 288);
        EXPECT_EQ(values[288], 301);
    }
}

// The factor expected on each bid is the product of the two factors given to AddLossFactor: 0.9 *
// 1.0 = 0.9 on D and 0.8 * 0.5 = 0.4 on D + 1. The days are written before the factors are added,
// so these can't come from the files; they come from the market's unit when the items are read.
TEST_F(QV2DataCollectionTest, ABidStackCarriesTheLossFactorOfItsDay)
{
    WriteDay(D);
    WriteDay(D + 1);
    const TMarketUnitPtr unit = FMarket->GetUnit("G1");
    ASSERT_TRUE(unit);
    // The two ranges meet at D + 1, and that day must take the second one, so the end date of a
    // range is exclusive.
    unit->AddLossFactor(D - 30, D + 1, 0.9, 0, 1.0);
    unit->AddLossFactor(D + 1, D + 30, 0.8, 0, 0.5);
    const auto items = Items(Spec(TNodeType::GenUnit, "G1", TVariable::BidStack, TSeriesFileSource::Dispatch,
                                  TPowerFlowDirection::Generation),
                             P(D, 49), 2 * 288);
    ASSERT_EQ(items.size(), 2u * 288);
    // The first and last interval of each day, where a factor taken from the neighbouring day
    // would show.
    for (std::size_t i : {0u, 287u, 288u, 575u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(items[i]);
        EXPECT_EQ(items[i]->GetType(), TTimeSeriesDatumType::typeBidStack);
        const auto bids = items[i]->AsBidStack()->ToList();
        ASSERT_EQ(bids.size(), 11);
        EXPECT_EQ(bids[0].Price, -10000.0f);
        for (const TBidStackBid& bid : bids)
            EXPECT_FLOAT_EQ(bid.LossFactor, i < 288 ? 0.9f : 0.4f);
    }
    // An invalid factor is passed on as it is, not replaced by 1.
    unit->AddLossFactor(D + 40, D + 50, 0, 0, 1.0);
    // The collection needs a file for this day too. D + 45 lies inside the range from D + 40 to D
    // + 50, so the factor is 0 * 1.0 = 0.
    WriteDay(D + 45);
    const auto invalid = Items(Spec(TNodeType::GenUnit, "G1", TVariable::BidStack, TSeriesFileSource::Dispatch,
                                    TPowerFlowDirection::Generation),
                               P(D + 45, 49), 1);
    EXPECT_EQ(invalid[0]->AsBidStack()->ToList()[0].LossFactor, 0.0f);
}

// Covers the end of a run and a day whose file is not there. Only D has a file until the test
// writes D + 1 near the end, and that order is what makes the middle checks raise.
TEST_F(QV2DataCollectionTest, EnumerationEndsAndAMissingDayRaises)
{
    WriteDay(D);
    const TSeriesSpec spec = Spec(TNodeType::Region, "R0", TVariable::DispatchRRP);
    // Periods 280 to 288 are 9 intervals and 1 to 48 of the next date are 48 more, 57 together.
    // The exclusive end at period 49 keeps the run inside market day D, so the missing file of D +
    // 1 is never needed.
    auto collection = std::make_shared<TQV2DataCollection>(spec, P(D, 280), P(D + 1, 49));
    EXPECT_EQ(collection->GetCount(), 57);
    EXPECT_EQ(collection->GetStartTime(), P(D, 280));
    auto e = collection->GetEnumerator();
    int n = 0;
    while (e->MoveNext())
        ++n;
    EXPECT_EQ(n, 57);
    // Asked twice, since the enumerator must stay at its end and not step on or start over.
    EXPECT_FALSE(e->MoveNext());
    EXPECT_FALSE(e->MoveNext());
    // Each enumeration starts again and reads the day anew.
    EXPECT_EQ(Items(spec, P(D, 280), 57).size(), 57u);

    // Past the last available day the next day's load raises from MoveNext; a first day
    // without a file raises when the enumerator is made.
    auto longer = std::make_shared<TQV2DataCollection>(spec, P(D + 1, 40), P(D + 1, 60));
    // Making the enumerator succeeds, because the run starts at period 40 of D + 1, which is
    // interval 280 of market day D. Periods 40 to 48 give the nine moves that work; the tenth
    // needs the file of D + 1.
    auto l = longer->GetEnumerator();
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(l->MoveNext());
    EXPECT_FALSE(MessageOf<EInOutError>([&] { l->MoveNext(); }).isEmpty());
    // Asked again, it raises again rather than reading the day it left.
    EXPECT_FALSE(MessageOf<EInOutError>([&] { l->MoveNext(); }).isEmpty());
    WriteDay(D + 1);
    // The failed moves did not advance the position: once the file exists, the same enumerator
    // goes on with the interval it could not load, and none is skipped.
    ASSERT_TRUE(l->MoveNext());
    EXPECT_EQ(l->GetCurrent()->GetTimestamp(), P(D + 1, 49));
    EXPECT_EQ(l->GetCurrent()->AsFloat(), Base(D + 1) + 1);
    auto missing = std::make_shared<TQV2DataCollection>(spec, P(D + 2, 49), P(D + 2, 60));
    // GetEnumerator itself raises here, without any MoveNext, because the first day is loaded when
    // the enumerator is made.
    EXPECT_FALSE(MessageOf<EInOutError>([&] { missing->GetEnumerator(); }).isEmpty());
}

// ReadValues, ReadItems and the enumerator must agree for each series in the list, and the cache
// must show which way a series was read: record and unit series leave an uncached day uncached,
// while the rest put it into the cache.
TEST_F(QV2DataCollectionTest, ReadValuesGivesTheEnumeratorsNumbersWithoutCachingTheDays)
{
    WriteDay(D);
    WriteDay(D + 1, false);
    WriteDay(D + 2);
    // The middle day cached: a run mixes days read from the cache and from the files.
    TQV2Cache::GetEntry(D + 1);
    const TDatePeriod start = TQV2DataEnumerator::DatePeriodOf(D, 200);
    // The run starts and ends inside a day: 89 intervals of D (200 to 288), all 288 of D + 1 and
    // 229 of D + 2 make 606.
    const std::int32_t count = 2 * 288 + 30;
    const std::vector<TSeriesSpec> specs = {
        Spec(TNodeType::Region, "r0", TVariable::DispatchRRP),       Spec(TNodeType::Region, "R1", TVariable::ScheduledDemand),
        Spec(TNodeType::Region, "R1", TVariable::Avail),             Spec(TNodeType::Region, "R1", TVariable::Gen),
        Spec(TNodeType::Region, "R0", TVariable::NonSchedGen),       Spec(TNodeType::Interc, "L0", TVariable::Flow),
        Spec(TNodeType::Interc, "L0", TVariable::ImportLimit),       Spec(TNodeType::Interc, "L0", TVariable::ExportLimit),
        Spec(TNodeType::Region, "NOWHERE", TVariable::DispatchRRP),  Spec(TNodeType::GenUnit, "G1", TVariable::Target),
        Spec(TNodeType::GenUnit, "G1", TVariable::Initial),          Spec(TNodeType::GenUnit, "L1", TVariable::Target),
        Spec(TNodeType::GenUnit, "NOWHERE", TVariable::Target),
        Spec(TNodeType::Region, "R0", TVariable::DispatchRRP, TSeriesFileSource::P30),
    };
    // Looking at the file source is enough for this list, since each of its Dispatch specs is a
    // record or unit series. A spec such as a bid stack would need a finer test here.
    const auto recordSeriesOf = [](const TSeriesSpec& spec) { return spec.FileSource == TSeriesFileSource::Dispatch; };
    for (const TSeriesSpec& spec : specs) {
        SCOPED_TRACE(spec.NodeName.toStdString() + " " + std::to_string(static_cast<int>(spec.Variable)));
        // Done again for each spec, because a series read through the enumerator leaves its days
        // in the cache and would spoil the Contains checks of the next one.
        TQV2Cache::Clear();
        TQV2Cache::GetEntry(D + 1);
        const auto collection = std::make_shared<TQV2DataCollection>(spec, start, start + count);
        const std::vector<double> values = collection->ReadValues();
        std::vector<ITimeSeriesDatumPtr> made;
        // A false result means that the series can't be made from plain numbers; made is then left
        // empty and the item comparison below is skipped.
        EXPECT_EQ(collection->ReadItems(made), recordSeriesOf(spec));
        const bool recordSeries = recordSeriesOf(spec);
        // Other series go through the enumerator, which caches the days it reads; the
        // enumerator reads record series as ReadValues does.
        EXPECT_EQ(TQV2Cache::Contains(D), !recordSeries);
        const std::vector<ITimeSeriesDatumPtr> items = Items(spec, start, count);
        EXPECT_EQ(TQV2Cache::Contains(D), !recordSeries);
        ASSERT_EQ(values.size(), items.size());
        // The items made from the numbers are the enumerator's: empty where it is, else
        // floats of the same value and period.
        if (!made.empty()) {
            ASSERT_EQ(made.size(), items.size());
            for (std::size_t i = 0; i < items.size(); ++i) {
                // A Dispatch series with an unknown name gives a full list of empty items, so the
                // null pattern is compared before anything is dereferenced.
                ASSERT_EQ(made[i] == nullptr, items[i] == nullptr) << i;
                if (!items[i])
                    continue;
                EXPECT_EQ(made[i]->GetType(), items[i]->GetType()) << i;
                EXPECT_EQ(made[i]->GetTimestamp(), items[i]->GetTimestamp()) << i;
                const double a = made[i]->AsFloat();
                const double b = items[i]->AsFloat();
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i;
            }
        }
        int numbers = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Plain numbers can't tell an empty item from an item of NaN; ReadValues gives NaN for
            // both.
            const double expected = items[i] ? items[i]->AsFloat() : std::nan("");
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(values[i])) << i;
            } else {
                EXPECT_EQ(values[i], expected) << i;
                // Counts real numbers, because a ReadValues that gave nothing but NaN would
                // otherwise pass for a series that is NaN throughout.
                ++numbers;
            }
        }
        // The first value is interval 200 of the first day.
        if (spec.NodeName == "R1" && spec.Variable == TVariable::ScheduledDemand) {
            // Demand is base + 200 + k, here 1000 + 200 + 200 = 1400.
            EXPECT_EQ(values[0], Base(D) + 200 + 200);
        }
        // R0 still has numbers, from D and D + 2, although D + 1 lacks the region.
        EXPECT_EQ(numbers > 0, spec.NodeName != "NOWHERE" && spec.FileSource == TSeriesFileSource::Dispatch);
    }
}

// ReadValues reads record series without the cache, yet must treat a damaged file as a failed
// load: raise EInvalidOp and remove the file. A file that is not there gives EInOutError instead,
// so callers can tell the two apart.
TEST_F(QV2DataCollectionTest, ReadValuesRaisesOnADamagedDayAndDeletesIt)
{
    WriteDay(D);
    const QByteArray bytes = [&] {
        QFile file(DayPath(D));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    // Two units: the first pair's count is at 4 + 2 * 56 + 4 + 2.
    const QByteArray countsOff = WithInt16(bytes, 122, static_cast<std::int16_t>(Int16At(bytes, 122) - 1));
    // One file is cut in half and the other has a single count lowered by one, so that the counts
    // disagree with the content. Only ten intervals of one region are asked for, and the damage
    // must still be noticed.
    for (const QByteArray& damaged : {bytes.left(bytes.size() / 2), countsOff}) {
        // Written anew in each round, since the round before has deleted the file.
        WriteBytes(DayPath(D), damaged);
        const auto collection = std::make_shared<TQV2DataCollection>(Spec(TNodeType::Region, "R1", TVariable::DispatchRRP),
                                                                     TQV2DataEnumerator::DatePeriodOf(D, 1), TQV2DataEnumerator::DatePeriodOf(D, 1) + 10);
        EXPECT_FALSE(MessageOf<EInvalidOp>([&] { collection->ReadValues(); }).isEmpty());
        // After the second round no file is left for D, which the last check of this test needs.
        EXPECT_FALSE(QFile::exists(DayPath(D)));
    }
    // A missing file raises the open error.
    EXPECT_FALSE(MessageOf<EInOutError>([&] {
                     std::make_shared<TQV2DataCollection>(Spec(TNodeType::Region, "R1", TVariable::DispatchRRP),
                                                          TQV2DataEnumerator::DatePeriodOf(D, 1),
                                                          TQV2DataEnumerator::DatePeriodOf(D, 1) + 10)
                         ->ReadValues();
                 }).isEmpty());
}

// The enumerator reads the record and unit series without decoding the whole day: on
// every kind of day its items are those the whole day's decode gives (an item of NaN
// where a record has no value, none where a unit has none or the day lacks the
// series), and no day is cached.
TEST_F(QV2DataCollectionTest, RecordSeriesEnumerateAsTheWholeDayReadsThem)
{
    AddMarketUnit(*FMarket, "U001", TDispatchableUnitType::Load, TDispatchableUnitSubtype::Standard, TScheduleType::Scheduled);
    AddMarketUnit(*FMarket, "U002", TDispatchableUnitType::Bidirectional);
    // Builds a day without writing it; the loop below puts it on the disk.
    const auto built = [this](TIntDate date, int units, int secondaries, int regions, int links) {
        auto day = TQuorvaneFile::Create(date, FMarket);
        BuildDay(*day, units, secondaries, regions, links, 3);
        return day;
    };
    // Holds a function and not a finished day, because several cases use the date D and one of
    // them writes to the disk while it builds. Each day must therefore be made only when its turn
    // comes.
    struct TDayCase
    {
        const char* what;
        TIntDate date;
        std::function<std::unique_ptr<TQuorvaneFile>()> make;
    };
    const std::vector<TDayCase> days = {
        {"units, load sides, regions and links", D, [&] { return built(D, 4, 2, 3, 2); }},
        {"a thirty-minute day before initial MW", DayNumber(2008, 7, 1), [&] { return built(DayNumber(2008, 7, 1), 3, 1, 2, 1); }},
        {"no records", D, [&] { return built(D, 2, 0, 0, 0); }},
        {"the collection test's day with missing values", D, [&] {
             // WriteDay only leaves a file, so the day is read back to give the loop an object
             // like the other cases do.
             WriteDay(D);
             return TQuorvaneFile::CreateFromFile(FQV2Dir, D, FMarket);
         }},
        {"the benchmark's day", D, [] { return RealisticDay(DayNumber(2024, 6, 3)); }},
    };
    using TRead = double (TQuorvaneFile::*)(int, int) const;
    // Pairs each series variable with the getter that reads the same column from a decoded day,
    // which serves as the reference.
    const std::vector<std::pair<TVariable, TRead>> regionReads = {
        {TVariable::DispatchRRP, &TQuorvaneFile::Price},      {TVariable::ScheduledDemand, &TQuorvaneFile::Demand},
        {TVariable::Avail, &TQuorvaneFile::Availability},     {TVariable::Gen, &TQuorvaneFile::Generation},
        {TVariable::NonSchedGen, &TQuorvaneFile::Intermittent}};
    const std::vector<std::pair<TVariable, TRead>> linkReads = {{TVariable::Flow, &TQuorvaneFile::MeteredFlow},
                                                                {TVariable::ImportLimit, &TQuorvaneFile::ImportLimit},
                                                                {TVariable::ExportLimit, &TQuorvaneFile::ExportLimit}};
    for (const TDayCase& c : days) {
        SCOPED_TRACE(c.what);
        // Needed both for the count of zero at the end and because cases share a date: a cached D
        // would hide the file just written.
        TQV2Cache::Clear();
        PutDay(*c.make());
        const auto whole = TQuorvaneFile::CreateFromFile(FQV2Dir, c.date);
        // Each series beside what the whole day reads for interval n, none for no item.
        std::vector<std::pair<TSeriesSpec, std::function<std::optional<double>(int)>>> series;
        // The index is looked up once per series, and a negative one means that the day lacks the
        // name. Otherwise the getter's value is passed on even if it is NaN, so a missing record
        // value is expected as an item and not as an empty one.
        const auto record = [&](TNodeType type, const QString& name, TVariable variable, int index, TRead read) {
            // The stored functions refer to whole, so the list must not outlive it; both belong to
            // one round of the loop.
            series.emplace_back(Spec(type, name, variable), [&whole, index, read](int n) -> std::optional<double> {
                if (index < 0)
                    return std::nullopt;
                return ((*whole).*read)(index, n);
            });
        };
        // NOWHERE covers an unknown name even on a day without records. The real names are put in
        // lower case to check that the lookup ignores letter case.
        QStringList regions{QStringLiteral("NOWHERE")};
        for (int r = 0; r < whole->NumberOfRegions(); ++r)
            regions << whole->RegionName(r).toLower();
        for (const QString& name : regions)
            for (const auto& [variable, read] : regionReads)
                record(TNodeType::Region, name, variable, whole->RegionIndex(name), read);
        QStringList links{QStringLiteral("NOWHERE")};
        for (const TInterconnectorData& link : whole->Interconnectors())
            links << link.Name.ToString();
        for (const QString& name : links)
            for (const auto& [variable, read] : linkReads)
                record(TNodeType::Interc, name, variable, whole->InterconnectorIndex(name), read);
        // At most twelve units, which keeps the run short on a day with many.
        QStringList units = whole->GetUnitNames().mid(0, 12);
        units << QStringLiteral("NOWHERE");
        for (const QString& name : units)
            for (const TPowerFlowDirection direction :
                 {TPowerFlowDirection::Unknown, TPowerFlowDirection::Load, TPowerFlowDirection::Generation})
                for (const TVariable variable : {TVariable::Target, TVariable::Initial}) {
                    // The series spec keeps the direction only where it tells something.
                    const TSeriesSpec spec = Spec(TNodeType::GenUnit, name, variable, TSeriesFileSource::Dispatch, direction);
                    const int index = whole->UnitIndex(name, spec.Direction);
                    // The same date rule as in InitialReadsTheTargetBefore2009; the 2008 day
                    // therefore expects targets for both variables.
                    const bool initial = variable == TVariable::Initial && c.date >= DayNumber(2009, 1, 1);
                    series.emplace_back(spec, [&whole, index, initial](int n) -> std::optional<double> {
                                            if (index < 0)
                                                return std::nullopt;
                                            const std::int32_t v = initial ? whole->UnitInitialMW(index, n, true)
                                                                           : whole->UnitTarget(index, n, true);
                                            // Unlike a record, a unit without a value gives no
                                            // item; anything at or below QV2::Missing counts as no
                                            // value.
                                            return v <= QV2::Missing ? std::nullopt : std::optional<double>(v);
                                        });
                }
        for (const auto& [spec, expected] : series) {
            SCOPED_TRACE(spec.NodeName.toStdString() + " " + std::to_string(static_cast<int>(spec.Variable)) + " "
                         + std::to_string(static_cast<int>(spec.Direction)));
            const std::vector<ITimeSeriesDatumPtr> items = Items(spec, TQV2DataEnumerator::DatePeriodOf(c.date, 1), 288);
            ASSERT_EQ(items.size(), 288u);
            for (int n = 1; n <= 288; ++n) {
                const ITimeSeriesDatumPtr& item = items[static_cast<std::size_t>(n - 1)];
                const std::optional<double> want = expected(n);
                ASSERT_EQ(item != nullptr, want.has_value()) << "interval " << n;
                if (!item)
                    continue;
                EXPECT_EQ(item->GetTimestamp(), TQV2DataEnumerator::DatePeriodOf(c.date, n));
                const double got = item->AsFloat();
                EXPECT_TRUE(got == *want || (std::isnan(got) && std::isnan(*want))) << "interval " << n;
            }
        }
        // Checked after all series of the day, so it also covers the unknown names and would catch
        // any one series that fell back to loading the day through the cache.
        EXPECT_EQ(TQV2Cache::Count(), 0);
    }
}
