/*
 * Checks the electricity market's unit model from the bottom up: text conversions, dated loss
 * factors, the rules of a single unit, and the registry that holds units by DUID. The loss factor
 * tests first use the history alone, then through a unit, which falls back to its own factors
 * where no period covers the date. The registry tests rely on shared ownership and whole-set
 * replacement, so units and lists already handed out outlive a clear or a refill, also with
 * readers on other threads. The last tests use the process-wide container and session, which their
 * fixture resets after each test.
 */
#include "ZuNemMarket.h"

#include "Container.h"
#include "Exception.h"
#include "MarketTestSupport.h"
#include "Session.h"
#include "ZuDateUtils.h"
#include "ZuDiscrete.h"
#include "ZuExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::ZuNemMarket;
using qv::test::RaisedMessage;

namespace {

// NaN compares unequal even to itself, so results that should be NaN are checked with std::isnan,
// not EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }
// The same date as a whole day number, the form in which a unit's AddLossFactor takes its period.
std::int32_t DayNo(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

std::unique_ptr<TMarketUnit> Unit(TDispatchableUnitType type, TScheduleType schedule = TScheduleType::Scheduled,
                                  TDispatchableUnitSubtype subtype = TDispatchableUnitSubtype::Standard)
{
    // A new unit starts with an unknown type and subtype and an undefined schedule, so all three
    // are set here. Its loss factors stay at the defaults, 1 for the primary and 0 for the
    // secondary.
    auto unit = std::make_unique<TMarketUnit>(QStringLiteral("UNIT1"));
    unit->SetDispatchableUnitType(type);
    unit->SetScheduleType(schedule);
    unit->SetDispatchableUnitSubtype(subtype);
    return unit;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Names and codes

TEST(ZuNemMarketNames, ConversionsFromTextIgnoreCaseAndNameTheBadValue)
{
    // Empty text is a valid input meaning Undefined; other text that matches no name raises, and a
    // shortened name such as "Sched" does not match.
    EXPECT_EQ(ScheduleTypeFromName(QString()), TScheduleType::Undefined);
    EXPECT_EQ(ScheduleTypeFromName(QStringLiteral("SEMI-SCHEDULED")), TScheduleType::SemiScheduled);
    EXPECT_EQ(ScheduleTypeFromName(QStringLiteral("non-scheduled")), TScheduleType::NonScheduled);
    EXPECT_THROW(ScheduleTypeFromName(QStringLiteral("Sched")), EItemDoesNotExist);
    EXPECT_EQ(RaisedMessage([] { ScheduleTypeFromName(QStringLiteral("Sched")); }), "Invalid schedule type: Sched");

    EXPECT_EQ(UnitTypeFromName(QStringLiteral("rooftop PV")), TDispatchableUnitType::RooftopPV);
    EXPECT_EQ(UnitTypeFromName(QStringLiteral("GENERATOR")), TDispatchableUnitType::Generator);
    // The empty caption of Unknown is never matched.
    EXPECT_EQ(RaisedMessage([] { UnitTypeFromName(QString()); }), "Invalid dispatchable unit type = ");
    // Codes are separate from names: the one-letter code matches in either case, while the full
    // name "Generator" is refused as a code.
    EXPECT_EQ(UnitTypeFromCode(QStringLiteral("p")), TDispatchableUnitType::Load);
    EXPECT_EQ(UnitTypeFromCode(QStringLiteral("B")), TDispatchableUnitType::Bidirectional);
    EXPECT_EQ(RaisedMessage([] { UnitTypeFromCode(QStringLiteral("Generator")); }),
              "Invalid dispatchable unit type = Generator");

    EXPECT_EQ(UnitSubtypeFromName(QStringLiteral("wdr")), TDispatchableUnitSubtype::WholesaleDemandResponse);
    // The subtype's name conversion is lenient: text it does not know, even the valid code "W",
    // gives Standard. The conversion from a code below raises on unknown text instead, so the two
    // cannot be swapped.
    EXPECT_EQ(UnitSubtypeFromName(QString()), TDispatchableUnitSubtype::Standard);
    EXPECT_EQ(UnitSubtypeFromName(QStringLiteral("W")), TDispatchableUnitSubtype::Standard);
    EXPECT_EQ(UnitSubtypeFromCode(QString()), TDispatchableUnitSubtype::Standard);
    EXPECT_EQ(UnitSubtypeFromCode(QStringLiteral("w")), TDispatchableUnitSubtype::WholesaleDemandResponse);
    EXPECT_EQ(RaisedMessage([] { UnitSubtypeFromCode(QStringLiteral("WDR")); }),
              "Invalid dispatchable unit subtype = WDR");

    // An empty code reads as Unknown, matching PowerFlowDirectionCode, which writes Unknown as
    // empty text.
    EXPECT_EQ(PowerFlowDirectionFromCode(QString()), TPowerFlowDirection::Unknown);
    EXPECT_EQ(PowerFlowDirectionFromCode(QStringLiteral("bidirectional")), TPowerFlowDirection::Bidirectional);
    // "Generation" is the display name of a direction, not its code, so it is refused here even
    // though case is ignored.
    EXPECT_EQ(RaisedMessage([] { PowerFlowDirectionFromCode(QStringLiteral("GENERATION")); }),
              "Invalid power flow direction = GENERATION");
}

TEST(ZuNemMarketNames, TextsOfEachValue)
{
    EXPECT_EQ(ScheduleTypeName(TScheduleType::SemiScheduled), "Semi-scheduled");
    EXPECT_EQ(UnitTypeName(TDispatchableUnitType::RooftopPV), "Rooftop PV");
    // Unknown has an empty name but a visible short name, so the two texts are not interchangeable
    // for it.
    EXPECT_EQ(UnitTypeName(TDispatchableUnitType::Unknown), "");
    EXPECT_EQ(UnitTypeShortName(TDispatchableUnitType::Unknown), "Undefined");
    EXPECT_EQ(UnitTypeShortName(TDispatchableUnitType::Bidirectional), "BDU");
    EXPECT_EQ(UnitSubtypeName(TDispatchableUnitSubtype::WholesaleDemandResponse), "WDR");
    EXPECT_EQ(PowerFlowDirectionCode(TPowerFlowDirection::Unknown), "");
    EXPECT_EQ(PowerFlowDirectionCode(TPowerFlowDirection::Load), "LOAD");
    EXPECT_EQ(PowerFlowDirectionName(TPowerFlowDirection::Generation), "Generation");
    EXPECT_EQ(PowerFlowDirectionOfUnitType(TDispatchableUnitType::Bidirectional), TPowerFlowDirection::Bidirectional);
    // An interconnector is neither generation nor load, so its type alone gives no direction.
    EXPECT_EQ(PowerFlowDirectionOfUnitType(TDispatchableUnitType::Interconnector), TPowerFlowDirection::Unknown);
}

TEST(ZuNemMarketNames, CapacityRoundsHalvesToEvenAndHasNoValueForNoNumber)
{
    // A tie goes to the even neighbour: 120.5 falls to 120 while 121.5 rises to 122. Rounding
    // halves up would give 121 for the first.
    EXPECT_EQ(RoundCapacity(120.5), 120);
    EXPECT_EQ(RoundCapacity(121.5), 122);
    EXPECT_EQ(RoundCapacity(-0.4), 0);
    EXPECT_EQ(RoundCapacity(NaN), 0);
    // 1e12 does not fit a 32-bit integer; it gives 0, as NaN does, rather than a wrapped number.
    EXPECT_EQ(RoundCapacity(1e12), 0);
}

// ---------------------------------------------------------------------------------------
// Dated loss factors

TEST(LossFactors, ConsecutivePeriodsWithEqualFactorsMerge)
{
    TLossFactors factors;
    factors.AddFactor(Day(2020, 7, 1), Day(2021, 7, 1), 0.98, 0, 1.0);
    // Equal within the relative tolerance: one period.
    const TLossFactor& merged = factors.AddFactor(Day(2021, 7, 1), Day(2022, 7, 1), 0.98 * (1 + 1e-13), 0, 1.0);
    // The second period starts on the day the first ends and its factor differs by one part in
    // 1e13, so the stored period is lengthened instead of a second one being added.
    ASSERT_EQ(factors.Count(), 1);
    // On a merge the returned reference is the stored entry itself, not a copy of the period
    // passed in.
    EXPECT_EQ(&merged, &factors.Factors()[0]);
    EXPECT_EQ(merged.StartDate, Day(2020, 7, 1));
    EXPECT_EQ(merged.EndDate, Day(2022, 7, 1));

    // A different factor, or a period that does not start on the day the last ends,
    // gives a period of its own.
    factors.AddFactor(Day(2022, 7, 1), Day(2023, 7, 1), 0.98 * (1 + 1e-9), 0, 1.0);
    // The factors equal those of the period before, so only the one-day gap from 1 to 2 July keeps
    // this one apart and brings the count to three.
    factors.AddFactor(Day(2023, 7, 2), Day(2024, 7, 1), 0.98 * (1 + 1e-9), 0, 1.0);
    EXPECT_EQ(factors.Count(), 3);
    // Near zero the tolerance is absolute.
    TLossFactors zeros;
    zeros.AddFactor(Day(2020, 7, 1), Day(2021, 7, 1), 0.98, 0, 1.0);
    // The stored secondary factor is 0. A purely relative tolerance would allow no difference from
    // it, so 5e-13 would never count as equal.
    zeros.AddFactor(Day(2021, 7, 1), Day(2022, 7, 1), 0.98, 5e-13, 1.0);
    EXPECT_EQ(zeros.Count(), 1);
}

TEST(LossFactors, ALaterPeriodStartingInsideTheLastCutsItBack)
{
    TLossFactors factors;
    factors.AddFactor(Day(2020, 7, 1), Day(2021, 7, 1), 0.98, 0, 1.0);
    // This period starts on 1 January 2021, inside the first, which ran to 1 July. The first now
    // ends on 1 January, so 31 December is its last day and no day is covered twice.
    factors.AddFactor(Day(2021, 1, 1), Day(2021, 7, 1), 0.95, 0, 1.0);
    ASSERT_EQ(factors.Count(), 2);
    EXPECT_EQ(factors.Factors()[0].EndDate, Day(2021, 1, 1));
    EXPECT_EQ(factors.GetFactor(Day(2020, 12, 31))->PrimaryTLF, 0.98);
    EXPECT_EQ(factors.GetFactor(Day(2021, 1, 1))->PrimaryTLF, 0.95);
}

TEST(LossFactors, APeriodEndsAtMidnightOfTheDayBeforeItsEndDate)
{
    // With an end date of 3 July the last moment covered is 2 July at 00:00. One second later,
    // 1/86400 of a day, is already outside, so callers should look up whole days.
    const TLossFactor f{Day(2021, 7, 1), Day(2021, 7, 3), 0.9, 0, 1.0};
    EXPECT_FALSE(f.CoversDate(Day(2021, 7, 1) - 1e-6));
    EXPECT_TRUE(f.CoversDate(Day(2021, 7, 1)));
    EXPECT_TRUE(f.CoversDate(Day(2021, 7, 2)));
    EXPECT_FALSE(f.CoversDate(Day(2021, 7, 2) + 1.0 / 86400));
    // Each comparison with NaN is false, so the cover test must be written so that false
    // comparisons mean not covered.
    EXPECT_FALSE(f.CoversDate(NaN));
}

// The interpolated walk must find what a scan finds, whether the dates put its start
// before or after the period it looks for.
TEST(LossFactors, TheSearchFindsWhatAScanFinds)
{
    TLossFactors factors;
    std::int32_t start = DayNo(2001, 1, 1);
    // Very uneven lengths (so the interpolated start is often wrong) and a gap.
    for (int i = 0; i < 40; ++i) {
        // Every seventh period lasts 900 days and the others 20 to 72 days; for example i = 1
        // gives 20 + 13 = 33.
        const std::int32_t length = (i % 7 == 0) ? 900 : 20 + 13 * (i % 5);
        const std::int32_t end = start + length;
        // The factor rises by 0.001 each time, so adjoining periods never merge and all 40 remain.
        factors.AddFactor(start, end, 0.9 + i * 0.001, 0, 1.0);
        // After period 20 the next starts 30 days late, which leaves dates inside the history that
        // no period covers.
        start = (i == 20) ? end + 30 : end;
    }
    ASSERT_EQ(factors.Count(), 40);
    const std::span<const TLossFactor> all = factors.Factors();
    // Steps of 0.75 day reach midnights as well as times within a day, and the range runs 10 days
    // past both ends, so dates with no period are probed too.
    for (double d = all.front().StartDate - 10; d < all.back().EndDate + 10; d += 0.75) {
        const TLossFactor* expected = nullptr;
        for (const TLossFactor& f : all)
            if (f.CoversDate(d))
                expected = &f;
        // Pointers are compared, so the search must return the very entry the scan found, or null
        // where the scan found none.
        ASSERT_EQ(factors.GetFactor(d), expected) << "at " << d;
    }
    EXPECT_EQ(factors.GetFactor(NaN), nullptr);
    // A position worked out from a date this large would not fit an integer, so the search has to
    // give null without relying on such a conversion.
    EXPECT_EQ(factors.GetFactor(1e300), nullptr);
    EXPECT_EQ(factors.GetFactor(-1e300), nullptr);
}

TEST(LossFactors, AHistoryOutOfDateOrderIsStillSearched)
{
    TLossFactors factors;
    // The years are added newest first, 2017 down to 2010, so each start lies before the one
    // already stored. None may be merged or cut back, and all eight must remain.
    for (int i = 7; i >= 0; --i)
        factors.AddFactor(DayNo(2010 + i, 1, 1), DayNo(2011 + i, 1, 1), 0.9 + i * 0.01, 0, 1.0);
    ASSERT_EQ(factors.Count(), 8);
    ASSERT_NE(factors.GetFactor(Day(2012, 6, 1)), nullptr);
    // The period starting in 2012 was added with i = 2, so its factor is 0.9 + 2 * 0.01 = 0.92.
    EXPECT_DOUBLE_EQ(factors.GetFactor(Day(2012, 6, 1))->PrimaryTLF, 0.92);
    EXPECT_EQ(factors.GetFactor(Day(2020, 6, 1)), nullptr);
}

// Six or more periods whose starts lie less than a day apart leave no whole days to
// interpolate over: the search scans instead of dividing by zero.
TEST(LossFactors, ManyPeriodsStartingWithinADayAreScanned)
{
    // A spread of 0 gives six equal starts; 0.1 puts the last start only half a day after the
    // first. In both cases the whole-day distance between first and last is zero.
    for (const double spread : {0.0, 0.1}) {
        SCOPED_TRACE(spread);
        TLossFactors factors;
        for (int i = 0; i < 6; ++i)
            factors.AddFactor(Day(2022, 7, 1) + i * spread, Day(2023, 7, 1) + i, 0.9 + i * 0.01, 0, 1.0);
        ASSERT_EQ(factors.Count(), 6);
        const TLossFactor* found = factors.GetFactor(Day(2022, 12, 1));
        ASSERT_NE(found, nullptr);
        // Which of the overlapping periods is found is left open; it only has to cover the date.
        EXPECT_TRUE(found->CoversDate(Day(2022, 12, 1)));
        EXPECT_EQ(factors.GetFactor(Day(2022, 6, 30)), nullptr);
    }
}

TEST(LossFactors, AUnitUsesItsDatedFactorsThenItsOwn)
{
    const auto gen = Unit(TDispatchableUnitType::Generator);
    // With no dated period the unit's own primary factor answers, which is 1 on a new unit.
    EXPECT_EQ(gen->LossFactor(Day(2021, 1, 1), TPowerFlowDirection::Generation, true), 1.0);
    gen->AddLossFactor(DayNo(2020, 7, 1), DayNo(2021, 7, 1), 0.95, 0, 0.99);
    // A dated factor is the product of transmission and distribution factors, here 0.95 * 0.99 =
    // 0.9405.
    EXPECT_DOUBLE_EQ(gen->LossFactor(Day(2021, 1, 1), TPowerFlowDirection::Generation, false), 0.95 * 0.99);
    // The only period ends in July 2021, so a date in 2022 falls back to the unit's own factor.
    EXPECT_EQ(gen->LossFactor(Day(2022, 1, 1), TPowerFlowDirection::Generation, false), 1.0);

    // Out-of-range factors become 1 only when asked to; NaN passes.
    struct Case { double stored; bool ensureValid; double expected; };
    // The upper limit belongs to the valid range: 2.0 is kept while 2.5 becomes 1. Zero is out of
    // range and becomes 1 too. Without the check each value is returned as stored.
    for (const Case& c : {Case{0, true, 1}, Case{2.5, true, 1}, Case{2.0, true, 2.0}, Case{2.5, false, 2.5},
                          Case{0, false, 0}}) {
        // The date looked up below lies after the dated period, so it is this own factor that is
        // read.
        gen->SetPrimaryLossFactor(c.stored);
        EXPECT_EQ(gen->LossFactor(Day(2022, 1, 1), TPowerFlowDirection::Load, c.ensureValid), c.expected)
            << c.stored << " " << c.ensureValid;
    }
    gen->SetPrimaryLossFactor(NaN);
    // NaN is not replaced even when validity is asked for, so callers still have to expect it.
    EXPECT_TRUE(std::isnan(gen->LossFactor(Day(2022, 1, 1), TPowerFlowDirection::Load, true)));
}

TEST(LossFactors, ABidirectionalUnitGeneratingUsesItsSecondaryFactorWhenItHasOne)
{
    const auto bdu = Unit(TDispatchableUnitType::Bidirectional);
    bdu->SetPrimaryLossFactor(0.97);
    bdu->SetSecondaryLossFactor(0.93);
    // The unit's own factors apply as no dated period exists yet: the secondary serves generation
    // and the primary serves load.
    EXPECT_EQ(bdu->LossFactor(Day(2022, 1, 1), TPowerFlowDirection::Generation, true), 0.93);
    EXPECT_EQ(bdu->LossFactor(Day(2022, 1, 1), TPowerFlowDirection::Load, true), 0.97);

    // A dated period without a secondary factor serves both directions.
    bdu->AddLossFactor(DayNo(2021, 7, 1), DayNo(2022, 7, 1), 0.96, 0, 1.0);
    // A secondary factor of 0 in a dated period means it has none. The answer is then that
    // period's primary, 0.96, and not the unit's own secondary, 0.93.
    EXPECT_EQ(bdu->LossFactor(Day(2022, 1, 1), TPowerFlowDirection::Generation, true), 0.96);
    // This period adjoins the last and has the same primary factor; the differing secondary is
    // what stops the two from merging.
    bdu->AddLossFactor(DayNo(2022, 7, 1), DayNo(2023, 7, 1), 0.96, 0.9, 1.0);
    EXPECT_EQ(bdu->LossFactor(Day(2023, 1, 1), TPowerFlowDirection::Generation, true), 0.9);
    EXPECT_EQ(bdu->LossFactor(Day(2023, 1, 1), TPowerFlowDirection::Load, true), 0.96);

    // By net flow: only a flow into the market is generation.
    EXPECT_EQ(bdu->LossFactor(Day(2023, 1, 1), 5.0, true), 0.9);
    EXPECT_EQ(bdu->LossFactor(Day(2023, 1, 1), 0.0, true), 0.96);
    // NaN is not greater than zero, so it is treated like no flow and takes the load side's
    // factor.
    EXPECT_EQ(bdu->LossFactor(Day(2023, 1, 1), NaN, true), 0.96);

    // A generator never takes the secondary factor.
    const auto gen = Unit(TDispatchableUnitType::Generator);
    gen->SetSecondaryLossFactor(0.5);
    EXPECT_EQ(gen->LossFactor(Day(2023, 1, 1), TPowerFlowDirection::Generation, true), 1.0);
}

// ---------------------------------------------------------------------------------------
// Unit rules

TEST(MarketUnit, StartsWithTheDefaults)
{
    const auto unit = std::make_unique<TMarketUnit>(QStringLiteral("ABC1"));
    EXPECT_EQ(unit->DUID(), "ABC1");
    EXPECT_EQ(unit->FuelType(), "Unknown");
    EXPECT_EQ(unit->PrimaryLossFactor(), 1.0);
    EXPECT_EQ(unit->SecondaryLossFactor(), 0.0);
    EXPECT_EQ(unit->Capacity(), 0);
    EXPECT_EQ(unit->CommissionDate(), 0.0);
    EXPECT_EQ(unit->DecommissionDate(), Day(2999, 12, 31));
    EXPECT_EQ(unit->ScheduleType(), TScheduleType::Undefined);
    EXPECT_EQ(unit->DispatchableUnitType(), TDispatchableUnitType::Unknown);
    // A new unit's subtype is Unknown, not the Standard that empty text converts to; code that
    // tests for Standard must set it first.
    EXPECT_EQ(unit->DispatchableUnitSubtype(), TDispatchableUnitSubtype::Unknown);
    EXPECT_FALSE(unit->Ignored());
    EXPECT_TRUE(unit->LossFactors().empty());
}

TEST(MarketUnit, ScheduledLoadsAndTheSignOfTheirValues)
{
    using U = TDispatchableUnitType;
    using S = TScheduleType;
    using Sub = TDispatchableUnitSubtype;
    // The last two columns are the answers of IsLoadBid for the generation side and the load side.
    // They differ only for the bidirectional unit; for the other types listed the direction does
    // not matter.
    struct Case { U type; S schedule; Sub subtype; bool scheduledLoad; bool loadBidGen; bool loadBidLoad; };
    const Case cases[] = {
        {U::Load, S::Scheduled, Sub::Standard, true, true, true},
        {U::Load, S::SemiScheduled, Sub::Standard, true, true, true},
        {U::Load, S::NonScheduled, Sub::Standard, false, false, false},
        {U::Load, S::Scheduled, Sub::WholesaleDemandResponse, false, false, false},
        {U::Generator, S::Scheduled, Sub::Standard, false, false, false},
        // A bidirectional unit bids as a load only on its load side.
        {U::Bidirectional, S::Scheduled, Sub::Standard, false, false, true},
    };
    for (const Case& c : cases) {
        const auto unit = Unit(c.type, c.schedule, c.subtype);
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << int(c.schedule) << " " << int(c.subtype));
        EXPECT_EQ(unit->IsScheduledLoad(), c.scheduledLoad);
        EXPECT_EQ(unit->IsLoadBid(TPowerFlowDirection::Generation), c.loadBidGen);
        EXPECT_EQ(unit->IsLoadBid(TPowerFlowDirection::Load), c.loadBidLoad);
        // ChangeSignIfScheduledLoad changes its argument in place, so each case starts with fresh
        // values. Both overloads, integer and floating point, must agree.
        std::int32_t i = 7;
        double d = 2.5;
        unit->ChangeSignIfScheduledLoad(i);
        unit->ChangeSignIfScheduledLoad(d);
        EXPECT_EQ(i, c.scheduledLoad ? -7 : 7);
        EXPECT_EQ(d, c.scheduledLoad ? -2.5 : 2.5);
    }
}

TEST(MarketUnit, KindsRegionsAndAggregation)
{
    const auto unit = Unit(TDispatchableUnitType::Generator, TScheduleType::SemiScheduled);
    unit->SetFuelType(QStringLiteral("WIND"));
    unit->SetRegionName(QStringLiteral("SA1"));
    unit->SetParticipant(QStringLiteral("Acme"));
    unit->SetStation(QStringLiteral("Hill"));
    EXPECT_TRUE(unit->IsIntermittentGenerator());
    EXPECT_TRUE(unit->IsScheduled());
    EXPECT_TRUE(unit->HasRegion());
    EXPECT_EQ(unit->GetAggregationValue(TGenAggregation::Region), "SA1");
    EXPECT_EQ(unit->GetAggregationValue(TGenAggregation::Participant), "Acme");
    EXPECT_EQ(unit->GetAggregationValue(TGenAggregation::FuelType), "WIND");
    EXPECT_EQ(unit->GetAggregationValue(TGenAggregation::PowerStation), "Hill");
    // The schedule type is grouped under its display name, while the other aggregations return the
    // unit's stored text.
    EXPECT_EQ(unit->GetAggregationValue(TGenAggregation::ScheduleType), "Semi-scheduled");
    // An aggregation that matches no property of a unit gives empty text instead of raising.
    EXPECT_EQ(unit->GetAggregationValue(TGenAggregation::TreeFilter), "");

    unit->SetFuelType(QStringLiteral("Solar"));
    EXPECT_TRUE(unit->IsIntermittentGenerator());
    // The fuel is still solar; the unit stops counting as an intermittent generator because its
    // type changed.
    unit->SetDispatchableUnitType(TDispatchableUnitType::Load);
    EXPECT_FALSE(unit->IsIntermittentGenerator());
    // The region name stays set throughout, so HasRegion is shown to depend on the unit's type and
    // not on the stored text.
    for (const auto t : {TDispatchableUnitType::Unknown, TDispatchableUnitType::Interconnector}) {
        unit->SetDispatchableUnitType(t);
        EXPECT_FALSE(unit->HasRegion());
    }
    unit->SetDispatchableUnitType(TDispatchableUnitType::RooftopPV);
    EXPECT_TRUE(unit->HasRegion());
}

TEST(MarketUnit, TheRegionOfAUnitThatHasOne)
{
    const auto unit = Unit(TDispatchableUnitType::Generator);
    unit->SetRegionName(QStringLiteral("sa1"));
    EXPECT_EQ(unit->Region(), TRegion::rSA);
    unit->SetRegionName(QStringLiteral("SA"));
    // The region ID is matched whole, ignoring case: "sa1" is accepted but "SA" without its digit
    // raises.
    EXPECT_EQ(RaisedMessage([&] { (void)unit->Region(); }), "Invalid region ID = SA");
    unit->SetDispatchableUnitType(TDispatchableUnitType::Interconnector);
    unit->SetRegionName(QStringLiteral("Interconnectors"));
    // The unit type is checked before the region text. "Interconnectors" is no region ID either,
    // but the message is about the type.
    EXPECT_EQ(RaisedMessage([&] { (void)unit->Region(); }), "Region is only applicable to generators, loads and BDUs");
}

TEST(MarketUnit, BandOrders)
{
    using M = TElectricityMarket;
    using D = TPowerFlowDirection;
    // Walks the counter and collects the band numbers in the order visited, so that each order can
    // be compared as a list.
    const auto values = [](const TCounterInteger& band) {
        QList<int> out;
        for (const std::int32_t v : band)
            out << v;
        return out;
    };
    const QList<int> up = {1, 2, 3}, down = {3, 2, 1};
    // The reverse flag reaches only the price and series orders; the volume order takes no such
    // flag. On the load side in the energy market, setting it turns price from 3, 2, 1 to 1, 2, 3
    // and series the other way. In the FCAS markets listed all three orders stay ascending,
    // whatever the flag.
    struct Case { const char* what; TDispatchableUnitType type; M market; D direction; bool reverse;
                  QList<int> volume, price, series; };
    const Case cases[] = {
        {"generator", TDispatchableUnitType::Generator, M::Energy, D::Generation, false, up, up, up},
        {"scheduled load", TDispatchableUnitType::Load, M::Energy, D::Unknown, false, down, down, up},
        {"scheduled load reversed", TDispatchableUnitType::Load, M::Energy, D::Unknown, true, down, up, down},
        {"scheduled load, FCAS", TDispatchableUnitType::Load, M::Raise6s, D::Unknown, false, up, up, up},
        {"BDU load side", TDispatchableUnitType::Bidirectional, M::Energy, D::Load, true, down, up, down},
        {"BDU generating", TDispatchableUnitType::Bidirectional, M::Energy, D::Generation, false, up, up, up},
        {"BDU load side, FCAS", TDispatchableUnitType::Bidirectional, M::LowerReg, D::Load, true, up, up, up},
    };
    for (const Case& c : cases) {
        // The helper's defaults make the unit scheduled with a standard subtype, so the Load cases
        // are scheduled loads even though their direction is Unknown.
        const auto unit = Unit(c.type);
        TCounterInteger volume, price, series;
        unit->InitVolumeBandOrder(volume, c.market, c.direction, 1, 3);
        unit->InitPriceBandOrder(price, c.market, c.direction, c.reverse, 1, 3);
        unit->InitPriceSeriesOrder(series, c.market, c.direction, c.reverse, 1, 3);
        EXPECT_EQ(values(volume), c.volume) << c.what;
        EXPECT_EQ(values(price), c.price) << c.what;
        EXPECT_EQ(values(series), c.series) << c.what;
    }
}

TEST(MarketUnit, RunningDetection)
{
    const auto gen = Unit(TDispatchableUnitType::Generator);
    // The arguments are the earlier value and the later one. A unit at 0.5 is already running, so
    // a rise to 2 is no start.
    EXPECT_FALSE(gen->Started(0.5, 2));
    EXPECT_TRUE(gen->Started(0, 3));
    EXPECT_FALSE(gen->Started(0.01, 3)); // 0.01 MW already runs
    EXPECT_TRUE(gen->Stopped(3, 0.005));
    // The running side of the change has to be large enough: a drop from 3 counts as a stop, a
    // drop from 2.9 does not.
    EXPECT_FALSE(gen->Stopped(2.9, 0));
    EXPECT_FALSE(gen->Active(NaN, 0));
    // An unknown earlier value counts as not running, so the first good reading after a gap can be
    // a start.
    EXPECT_TRUE(gen->Started(NaN, 3));

    // A load runs on negative values.
    const auto load = Unit(TDispatchableUnitType::Load);
    EXPECT_FALSE(load->Started(-0.5, -2));
    EXPECT_TRUE(load->Started(0, -3));
    // The sign matters for a load: a rise to +3 is not a start, though it would be for a
    // generator.
    EXPECT_FALSE(load->Started(0, 3));
    EXPECT_TRUE(load->Stopped(-3, -0.005));

    // A bidirectional unit runs either way.
    const auto bdu = Unit(TDispatchableUnitType::Bidirectional);
    EXPECT_TRUE(bdu->Started(0, -3));
    EXPECT_TRUE(bdu->Started(0, 3));
    // The size of the value decides for a bidirectional unit, so going from -3 to slightly above
    // zero is a stop and not a change of direction.
    EXPECT_TRUE(bdu->Stopped(-3, 0.005));
}

TEST(MarketUnit, Commissioning)
{
    const auto unit = std::make_unique<TMarketUnit>(QStringLiteral("U1"));
    unit->SetCommissionDate(Day(2020, 3, 10));
    unit->SetDecommissionDate(Day(2023, 6, 1));
    // A quarter of an hour before midnight on 9 March still belongs to the day before
    // commissioning.
    EXPECT_FALSE(unit->InCommissionOn(Day(2020, 3, 9) + 0.99));
    // Whole days: any time on the first day counts.
    EXPECT_TRUE(unit->InCommissionOn(Day(2020, 3, 10) + 0.5));
    EXPECT_TRUE(unit->InCommissionOn(Day(2023, 5, 31) + 0.99));
    // The decommission date is the first day out of service, so 31 May is the last day that
    // counts.
    EXPECT_FALSE(unit->InCommissionOn(Day(2023, 6, 1)));
    // Both ends of the queried range count: a range ending on the commission date overlaps service
    // by that single day.
    EXPECT_TRUE(unit->InCommissionDuring(Day(2019, 1, 1), Day(2020, 3, 10)));
    EXPECT_TRUE(unit->InCommissionDuring(Day(2023, 5, 31), Day(2024, 1, 1)));
    // The two dates each lie within service, but a range whose end comes before its start is empty
    // and gives false.
    EXPECT_FALSE(unit->InCommissionDuring(Day(2021, 1, 2), Day(2021, 1, 1)));

    EXPECT_TRUE(unit->Decommissioned(Day(2023, 6, 2)));
    // Decommissioned is true only after the date itself. On 1 June the unit is therefore neither
    // in commission nor decommissioned, and one answer cannot be used as the opposite of the
    // other.
    EXPECT_FALSE(unit->Decommissioned(Day(2023, 6, 1)));
    EXPECT_TRUE(unit->Decommissioned(0)); // it has an end date
    // Two values mean that no end is set: the maximum date, and 0 as tested below. With either one
    // the unit is not decommissioned on any date tried.
    unit->SetDecommissionDate(ZuDateUtils::MaxDate());
    EXPECT_FALSE(unit->Decommissioned(0));
    EXPECT_FALSE(unit->Decommissioned(Day(2050, 1, 1)));
    unit->SetDecommissionDate(0);
    EXPECT_FALSE(unit->Decommissioned(Day(2050, 1, 1)));
}

// ---------------------------------------------------------------------------------------
// The registry

TEST(MarketData, LooksUnitsUpByTheirExactDUID)
{
    TMarketData data;
    EXPECT_TRUE(data.IsEmpty());
    const TMarketUnitPtr load = data.AddUnit(QStringLiteral("LOAD1"));
    load->SetDispatchableUnitType(TDispatchableUnitType::Load);
    load->SetScheduleType(TScheduleType::Scheduled);
    load->SetDispatchableUnitSubtype(TDispatchableUnitSubtype::Standard);
    data.AddUnit(QStringLiteral("GEN1"))->SetDispatchableUnitType(TDispatchableUnitType::Generator);
    // A repeated DUID raises and leaves the registry as it was; the count of 2 below shows that
    // nothing was replaced or added.
    EXPECT_THROW(data.AddUnit(QStringLiteral("GEN1")), EArgumentException);

    EXPECT_FALSE(data.IsEmpty());
    EXPECT_EQ(data.GetUnit(QStringLiteral("LOAD1")), load);
    EXPECT_EQ(data.GetUnit(QStringLiteral("load1")), nullptr);
    EXPECT_EQ(data.GetUnit(QStringLiteral("LOAD1"), TDispatchableUnitType::Load), load);
    // The look-up with a type treats a unit of another type as not found and returns null.
    EXPECT_EQ(data.GetUnit(QStringLiteral("LOAD1"), TDispatchableUnitType::Generator), nullptr);
    EXPECT_EQ(data.GetUnit(QStringLiteral("NONE"), TDispatchableUnitType::Load), nullptr);
    EXPECT_EQ(data.MarketUnits()->Count(), 2);

    EXPECT_TRUE(data.IsLoad(QStringLiteral("LOAD1")));
    EXPECT_TRUE(data.IsScheduledLoad(QStringLiteral("LOAD1")));
    EXPECT_FALSE(data.IsScheduledLoad(QStringLiteral("GEN1")));
    // The questions asked by DUID accept an unknown unit and give a neutral answer: false, an
    // Unknown subtype, an unchanged value or a loss factor of 1. Callers who must tell a missing
    // unit apart need GetUnit.
    EXPECT_FALSE(data.IsLoad(QStringLiteral("NONE")));
    EXPECT_EQ(data.UnitSubtype(QStringLiteral("LOAD1")), TDispatchableUnitSubtype::Standard);
    EXPECT_EQ(data.UnitSubtype(QStringLiteral("NONE")), TDispatchableUnitSubtype::Unknown);
    std::int32_t i = 4;
    double d = 4;
    data.ChangeSignIfScheduledLoad(QStringLiteral("LOAD1"), i);
    data.ChangeSignIfScheduledLoad(QStringLiteral("NONE"), d);
    EXPECT_EQ(i, -4);
    EXPECT_EQ(d, 4);

    load->SetPrimaryLossFactor(0.9);
    EXPECT_EQ(data.LossFactor(QStringLiteral("LOAD1"), Day(2024, 1, 1), TPowerFlowDirection::Load, true), 0.9);
    // A floating-point third argument selects the overload that derives the direction from the net
    // flow; -3 is a flow out of the market, so load.
    EXPECT_EQ(data.LossFactor(QStringLiteral("LOAD1"), Day(2024, 1, 1), -3.0, true), 0.9);
    EXPECT_EQ(data.LossFactor(QStringLiteral("NONE"), Day(2024, 1, 1), TPowerFlowDirection::Load, false), 1.0);
    EXPECT_EQ(data.LossFactor(QStringLiteral("NONE"), Day(2024, 1, 1), 5.0, false), 1.0);

    data.Clear();
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(load->DUID(), "LOAD1"); // the holder keeps its unit
}

TEST(MarketData, ARefillPutsTheNewUnitsInPlaceAtOnceAndReadersKeepTheOldOnes)
{
    TMarketData data;
    data.AddUnit(QStringLiteral("OLD1"))->SetStation(QStringLiteral("Old station"));
    // A unit and a listing are both taken before the refill, to show below that each stays usable
    // once the registry has moved on.
    const TMarketUnitPtr held = data.GetUnit(QStringLiteral("OLD1"));
    const IEnumerablePtr<TMarketUnitPtr> listed = data.MarketUnits();

    // The callback fills a separate registry, and its units become visible in data only after it
    // returns.
    RefillMarketData(data, [&](IMarketData& fresh) {
        fresh.AddUnit(QStringLiteral("NEW1"));
        fresh.AddUnit(QStringLiteral("NEW2"));
        // Until the refill is done, readers see the old set whole.
        EXPECT_NE(data.GetUnit(QStringLiteral("OLD1")), nullptr);
        EXPECT_EQ(data.GetUnit(QStringLiteral("NEW1")), nullptr);
    });
    EXPECT_EQ(data.GetUnit(QStringLiteral("OLD1")), nullptr);
    EXPECT_NE(data.GetUnit(QStringLiteral("NEW2")), nullptr);
    EXPECT_EQ(data.MarketUnits()->Count(), 2);
    EXPECT_EQ(held->Station(), "Old station");
    // The listing is read only now, after the refill, yet gives the old unit: the set was fixed
    // when MarketUnits was called, not when the list is walked.
    const QList<TMarketUnitPtr> old = listed->ToList();
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old[0]->DUID(), "OLD1");

    // A failed refill leaves the registry as it was.
    EXPECT_THROW(RefillMarketData(data,
                                  [](IMarketData& fresh) {
                                      fresh.AddUnit(QStringLiteral("HALF"));
                                      // The exception leaves the callback after one unit was
                                      // added. It passes on to the caller, and the half-filled
                                      // registry is dropped without ever being visible.
                                      throw EDataFailure(QStringLiteral("no"));
                                  }),
                 EDataFailure);
    EXPECT_EQ(data.GetUnit(QStringLiteral("HALF")), nullptr);
    EXPECT_EQ(data.MarketUnits()->Count(), 2);
}

TEST(MarketData, AnEnumerationTakenBeforeAnAddKeepsItsUnits)
{
    TMarketData data;
    data.AddUnit(QStringLiteral("A"));
    const IEnumerablePtr<TMarketUnitPtr> before = data.MarketUnits();
    data.AddUnit(QStringLiteral("B"));
    // The count is taken after the second add and is still 1, so a caller who wants new units must
    // ask for a new enumeration.
    EXPECT_EQ(before->Count(), 1);
    EXPECT_EQ(data.MarketUnits()->Count(), 2);
}

// Readers on other threads while the registry is refilled again and again: each sees
// one whole set, and no unit is freed under it.
TEST(MarketData, BackgroundReadersSurviveRefills)
{
    TMarketData data;
    // Every unit of a refill carries the generation number as its capacity, so a list mixing two
    // refills shows as unequal capacities. The inner lambda copies the number, because it is used
    // after the outer call has returned.
    const auto fill = [](int generation) {
        return [generation](IMarketData& fresh) {
            for (int i = 0; i < 50; ++i)
                fresh.AddUnit(QStringLiteral("U%1").arg(i))->SetCapacity(generation);
        };
    };
    RefillMarketData(data, fill(0));

    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    // Three parties, two readers and this thread: the refills begin only once both readers are
    // running, so the two really overlap.
    std::latch started(3);
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            started.count_down();
            while (!stop) {
                // The list holds shared pointers, so its units stay alive while they are compared
                // even if a refill replaces the set meanwhile.
                const QList<TMarketUnitPtr> units = data.MarketUnits()->ToList();
                if (units.size() != 50)
                    ++torn;
                else
                    for (const TMarketUnitPtr& u : units)
                        if (u->Capacity() != units[0]->Capacity())
                            ++torn;
                // The pointer keeps the unit alive through the call below, though the registry may
                // have let go of it by then.
                if (const TMarketUnitPtr u = data.GetUnit(QStringLiteral("U7")))
                    (void)u->LossFactor(45000, TPowerFlowDirection::Generation, true);
            }
        });
    }
    started.arrive_and_wait();
    for (int g = 1; g <= 200; ++g)
        RefillMarketData(data, fill(g));
    // The readers loop until this flag is set, so it has to come before the joins or they would
    // never return.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
    // The last refill was generation 200, and it is what remains visible.
    EXPECT_EQ(data.GetUnit(QStringLiteral("U0"))->Capacity(), 200);
}

// Units added one by one while readers on other threads list and look them up: every
// list is a whole set that never shrinks.
TEST(MarketData, ReadersOnOtherThreadsDuringAdds)
{
    TMarketData data;
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::latch started(3);
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            started.count_down();
            // Each reader remembers the size of its own last list; as units are only added, a
            // later list may not be shorter.
            qsizetype seen = 0;
            while (!stop) {
                const QList<TMarketUnitPtr> units = data.MarketUnits()->ToList();
                if (units.size() < seen || std::any_of(units.begin(), units.end(), [](const auto& u) { return !u; }))
                    ++wrong;
                seen = units.size();
                // A0 is the first unit added, so once a list was not empty a look-up made after it
                // must find A0. Listing first and looking up second is what makes this check
                // valid.
                if (data.GetUnit(QStringLiteral("A0")) == nullptr && seen > 0)
                    ++wrong;
            }
        });
    }
    started.arrive_and_wait();
    for (int i = 0; i < 1500; ++i)
        data.AddUnit(QStringLiteral("A%1").arg(i));
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(data.MarketUnits()->Count(), 1500);
}

// ---------------------------------------------------------------------------------------
// Registration and the session's accessor

class MarketDataRegistration : public ::testing::Test
{
protected:
    // The container and the session outlast a test, so both are reset here. The session lets go of
    // its cached registry first, then the name is freed for the next test to register again.
    ~MarketDataRegistration() override
    {
        Session::Finalize();
        TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
    }
};

TEST_F(MarketDataRegistration, TheSessionKeepsTheRegisteredSingleton)
{
    RegisterMarketData(TContainer::Global());
    const IMarketDataPtr registered = ServiceLocator::GetService<IMarketData>(QStringLiteral("MarketData"));
    ASSERT_NE(registered, nullptr);
    // Two resolutions by the same name give the same object, so the registration is a singleton
    // and not a new registry per request.
    EXPECT_EQ(ServiceLocator::GetService<IMarketData>(QStringLiteral("MarketData")), registered);

    // Both threads wait for each other before their first call, so the session's first resolution
    // is requested from two threads at about the same time.
    std::latch start(2);
    IMarketDataPtr a, b;
    std::thread t1([&] { start.arrive_and_wait(); a = Session::GetMarketData(); });
    std::thread t2([&] { start.arrive_and_wait(); b = Session::GetMarketData(); });
    t1.join();
    t2.join();
    // The results are read only after both joins, so a and b need no lock of their own.
    EXPECT_EQ(a, registered);
    EXPECT_EQ(b, registered);

    // Finalize drops the cached reference: the next call resolves again.
    Session::Finalize();
    TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
    // A different registry takes over the same name. The old one is still held by this test, so
    // the new object cannot reuse its address and the comparison below is reliable.
    TContainer::Global().RegisterInstance<IMarketData>(std::make_shared<TMarketData>(), QStringLiteral("MarketData"));
    EXPECT_NE(Session::GetMarketData(), registered);
}

TEST_F(MarketDataRegistration, WithoutAResolverTheSessionRaises)
{
    // An empty resolver leaves the session no way to obtain a registry, and the accessor then
    // raises instead of returning null.
    Session::SetMarketDataResolver({});
    EXPECT_THROW(Session::GetMarketData(), EContainerException);
    // Registering also gives the session a resolver again, so the same call now succeeds without
    // SetMarketDataResolver being called here.
    RegisterMarketData(TContainer::Global());
    EXPECT_NE(Session::GetMarketData(), nullptr);
}
