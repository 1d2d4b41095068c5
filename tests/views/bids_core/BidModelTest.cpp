/*
 * Checks the in-memory bid model on hand-built data. A unit's offers hold successive versions, a
 * version holds one stack per power-flow direction, and a stack holds band prices plus per-slot
 * quantities, availability, fixed load and PASA availability. The tests follow that data upwards:
 * adding and joining versions, sorting them, dropping repeats, choosing a direction, capping bands
 * by availability, then merging versions into the finals of a day. The last tests cover how a
 * stack stores its slot values, which it may not hold at all. Order of versions matters for
 * removing repeats and for the finals.
 */
#include "ZuYestbidProcessor.h"

#include "DateTimeCore.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

using D = TPowerFlowDirection;

// A version of one direction whose band 0 quantity is Q at every slot from From on.
TNemBidsForOffer& AddVersion(TNemBidOffersForUnit& unit, TDateTime offer, int first, double q, D dir = D::Unknown,
                             double price = 10, int from = 0)
{
    // With false, Add appends a new version even if the offer date is already present; with true,
    // it joins the row to a version of the same millisecond.
    TNemBidsForOffer& v = unit.Add(QStringLiteral("r"), offer, first, false);
    TNemBidStackForDirection& s = v.Add(dir);
    s.Band(0).SetPrice(price);
    // first and from are independent: a version starting at slot 100 still carries its quantity at
    // slots 0 to 99 here, so a merge that ignored the first period would show up as a wrong value.
    for (int i = from; i < BidSlotCount; ++i) {
        s.Band(0).SetQuantity(i, q);
        s.SetAvailability(i, q);
    }
    return v;
}

} // namespace

TEST(BidModel, EmptyReasonNamesTheOfferDate)
{
    const TNemBidsForOffer v(QString(), nullptr, EncodeDateTime(2021, 10, 1, 10, 2, 0, 0), 0, BidSlotCount);
    EXPECT_EQ(v.Reason(), QStringLiteral("2021-10-01 10:02:00 No reason provided"));
    // A given reason comes back untouched, without the date in front.
    EXPECT_EQ(TNemBidsForOffer(QStringLiteral("x"), nullptr, 0, 0, 1).Reason(), QStringLiteral("x"));
}

TEST(BidModel, RowsOfOneOfferDateJoinOneVersion)
{
    TNemBidOffersForUnit unit(QStringLiteral("U"), nullptr, BidSlotCount);
    const TDateTime t = EncodeDateTime(2021, 10, 1, 10, 2, 0, 0);
    TNemBidsForOffer& first = unit.Add(QStringLiteral("first"), t, 73, true);
    first.Add(D::Generation);
    // Within the same millisecond: the same version, its reason kept.
    TNemBidsForOffer& second = unit.Add(QStringLiteral("second"), t + 0.2 / MSecsPerDay, 80, true);
    second.Add(D::Load);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(unit.Count(), 1);
    // Joining must not overwrite: the version keeps the reason of the row that created it and only
    // gains the second direction.
    EXPECT_EQ(first.Reason(), QStringLiteral("first"));
    EXPECT_EQ(first.DirectionCount(), 2);
    // A millisecond apart: another version.
    unit.Add(QStringLiteral("third"), t + 1.0 / MSecsPerDay, 73, true);
    EXPECT_EQ(unit.Count(), 2);
}

TEST(BidModel, DuplicatesRemovedFromRunsOfEqualVersions)
{
    TNemBidOffersForUnit unit(QStringLiteral("U"), nullptr, BidSlotCount);
    AddVersion(unit, 1, 0, 5).SetReason("A");
    AddVersion(unit, 2, 0, 5, D::Unknown, 10.004).SetReason("A1"); // prices within 0.005
    // Back at price 10, this version differs from A only in reason, date and PASA availability, so
    // it goes. It also separates A1 from B, whose prices 10.004 and 10.006 are only 0.002 apart
    // and would count as equal side by side.
    TNemBidsForOffer& a2 = AddVersion(unit, 3, 0, 5);
    a2.SetReason("A2");
    a2.Stack(D::Unknown)->SetPASAAvailability(3, 99); // not compared
    AddVersion(unit, 4, 0, 5, D::Unknown, 10.006).SetReason("B");
    // Equal to A but not to B just before it (10.006 against 10, a difference of 0.006). Only
    // neighbours in a run are merged, so this return to an earlier offer stays as a version of its
    // own.
    AddVersion(unit, 5, 0, 5).SetReason("A3");
    unit.RemoveDuplicates();
    ASSERT_EQ(unit.Count(), 3);
    EXPECT_EQ(unit[0].Reason(), "A");
    EXPECT_EQ(unit[1].Reason(), "B");
    EXPECT_EQ(unit[2].Reason(), "A3");
}

TEST(BidModel, VersionsDifferByDirectionsAndNaNNeverEquals)
{
    TNemBidsForOffer a(QStringLiteral("a"), nullptr, 1, 0, 4);
    TNemBidsForOffer b(QStringLiteral("b"), nullptr, 2, 0, 4);
    a.Add(D::Generation);
    EXPECT_FALSE(a.IsOfferEqualTo(b));
    b.Add(D::Generation);
    // The two have different reasons and offer dates, so equality rests on the directions and
    // their contents alone.
    EXPECT_TRUE(a.IsOfferEqualTo(b));
    a.Stack(D::Generation)->SetAvailability(1, std::nan(""));
    b.Stack(D::Generation)->SetAvailability(1, std::nan(""));
    // NaN compares unequal even to itself, so two versions with NaN in the same slot count as
    // different and neither would be dropped as a duplicate.
    EXPECT_FALSE(a.IsOfferEqualTo(b));
}

TEST(BidModel, SortIsByMillisecondThenReasonIgnoringCase)
{
    TNemBidOffersForUnit unit(QStringLiteral("U"), nullptr, 4);
    const TDateTime t = EncodeDateTime(2021, 10, 1, 10, 0, 0, 0);
    // A TDateTime counts days, so 1.0 / 1440 is one minute.
    unit.Add("late", t + 1.0 / 1440, 0, false);
    unit.Add("b", t + 0.3 / MSecsPerDay, 0, false); // the same millisecond as t
    unit.Add("A", t, 0, false);
    unit.Add("a", t, 0, false); // equal keys keep their order
    // "b", "A" and "a" tie on the millisecond and are then ordered by reason. "A" and "a" tie
    // again when case is ignored, so the sort has to be stable to leave "A", which was added
    // first, in front.
    unit.SortByOfferDate();
    QStringList order;
    for (int i = 0; i < unit.Count(); ++i)
        order << unit[i].Reason();
    EXPECT_EQ(order, (QStringList{"A", "a", "b", "late"}));
}

TEST(BidModel, BidStackChoosesTheShownDirection)
{
    // The versions below receive raw pointers, so these shared pointers must outlive them.
    auto bdu = std::make_shared<TMarketUnit>(QStringLiteral("BDU"));
    bdu->SetDispatchableUnitType(TDispatchableUnitType::Bidirectional);
    auto gen = std::make_shared<TMarketUnit>(QStringLiteral("GEN"));
    gen->SetDispatchableUnitType(TDispatchableUnitType::Generator);

    TNemBidsForOffer empty;
    // A version without directions yields null, so callers have to test the result before using
    // it.
    EXPECT_EQ(empty.BidStack(D::Load), nullptr);

    TNemBidsForOffer both(QStringLiteral("x"), bdu.get(), 0, 0, 4);
    both.Add(D::Load);
    both.Add(D::Generation);
    EXPECT_EQ(both.BidStack(D::Load)->Direction(), D::Load);
    // The first held direction in enumeration order otherwise.
    EXPECT_EQ(both.BidStack(D::Unknown)->Direction(), D::Generation);

    TNemBidsForOffer genOnly(QStringLiteral("x"), bdu.get(), 0, 0, 4);
    genOnly.Add(D::Generation);
    // The requested direction is missing, so the one that is held is returned instead of null.
    EXPECT_EQ(genOnly.BidStack(D::Load)->Direction(), D::Generation);

    TNemBidsForOffer generator(QStringLiteral("x"), gen.get(), 0, 0, 4);
    generator.Add(D::Load);
    generator.Add(D::Generation);
    // For a generator the request for the load side is ignored although a load stack is held; a
    // bidirectional or unregistered unit gets the direction asked for.
    EXPECT_EQ(generator.BidStack(D::Load)->Direction(), D::Generation);

    TNemBidsForOffer unregistered(QStringLiteral("x"), nullptr, 0, 0, 4);
    unregistered.Add(D::Load);
    unregistered.Add(D::Generation);
    EXPECT_EQ(unregistered.BidStack(D::Load)->Direction(), D::Load);
}

TEST(BidModel, CopyByAvailabilityCapsBandsInVolumeOrder)
{
    struct TCase
    {
        const char* Name;
        TDispatchableUnitType Type;
        TScheduleType Schedule;
        double FixedLoad;
        std::array<double, 3> Expected; // bands 0, 1, 2
    };
    // Each case offers 50 in bands 0 to 2 under an availability of 80. Filling upwards gives 50,
    // then the remaining 30, then 0. A scheduled load fills from the high bands down, so band 2
    // gets 50, band 1 gets 30 and band 0 nothing. A fixed load empties the bands whatever the
    // availability.
    const TCase cases[] = {
        {"generator", TDispatchableUnitType::Generator, TScheduleType::Scheduled, 0, {50, 30, 0}},
        {"scheduled load walks down", TDispatchableUnitType::Load, TScheduleType::Scheduled, 0, {0, 30, 50}},
        {"fixed load", TDispatchableUnitType::Generator, TScheduleType::Scheduled, 10, {0, 0, 0}},
    };
    for (const TCase& c : cases) {
        auto unit = std::make_shared<TMarketUnit>(QStringLiteral("U"));
        unit->SetDispatchableUnitType(c.Type);
        unit->SetScheduleType(c.Schedule);
        unit->SetDispatchableUnitSubtype(TDispatchableUnitSubtype::Standard);
        TNemBidStackForDirection source(D::Unknown, 2);
        TBandAvailability bands{};
        bands[0] = bands[1] = bands[2] = 50;
        source.SetAvailabilityAndVolume(1, 80, c.FixedLoad, 7, bands);
        source.Band(1).SetPrice(12.5);
        // Created with no periods on purpose: the copy must give the target the source's two.
        TNemBidStackForDirection target(D::Unknown, 0);
        source.CopyByAvailabilityTo(target, unit.get(), TElectricityMarket::Energy, D::Unknown);
        ASSERT_EQ(target.NumberOfPeriods(), 2) << c.Name;
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(target.Band(b).Quantity(1), c.Expected[b]) << c.Name << " band " << b;
        // Only the band quantities are capped; prices, availability and PASA availability are
        // carried over as they are.
        EXPECT_EQ(target.Band(1).Price(), 12.5);
        EXPECT_EQ(target.Availability(1), 80);
        EXPECT_EQ(target.PASAAvailability(1), 7);
        EXPECT_EQ(target.Band(0).Quantity(0), 0);
    }
}

TEST(BidModel, FinalsHoldTheVersionInForceAtEachSlot)
{
    TNemBidsForUnits units(nullptr, BidSlotCount);
    // This reference is used again at the end, after other units were added, so adding a unit must
    // not move the ones already held.
    TNemBidOffersForUnit& b = units.Add(QStringLiteral("B"));
    AddVersion(b, 1, 0, 10, D::Generation, 1);
    AddVersion(b, 2, 100, 20, D::Generation, 2);
    AddVersion(b, 3, 288, 30, D::Generation, 3); // never in force, its prices still used
    TNemBidOffersForUnit& a = units.Add(QStringLiteral("A"));
    // The load stack added here has no quantities, so A's load reads 0 until the second version
    // takes over at slot 50.
    AddVersion(a, 1, 0, 9, D::Generation).Add(D::Load);
    AddVersion(a, 2, 50, 7, D::Load);
    units.Add(QStringLiteral("EMPTY"));

    TNemBidOffersForUnit finals(QString(), nullptr, BidSlotCount);
    struct TCase
    {
        int LastPeriod;
        double BAt0, BAt99, BAt100, BAt287;
    };
    // LastPeriod limits which versions may take over, not which slots are filled. At 99 the
    // version starting at slot 100 is still ignored and slot 287 reads 10; at 287 it counts, and
    // slots from 100 on read 20.
    for (const TCase& c : {TCase{0, 10, 10, 10, 10}, TCase{99, 10, 10, 10, 10}, TCase{287, 10, 10, 20, 20}}) {
        finals.CalculateFinals(units, c.LastPeriod);
        // The unit without versions adds no entry, and the repeated calls on the same object
        // replace the earlier result instead of adding to it.
        ASSERT_EQ(finals.Count(), 2);
        // Every version was added with the reason "r", so this shows that an entry in the finals
        // carries its unit's DUID as the reason.
        EXPECT_EQ(finals[0].Reason(), "A"); // DUID order
        TNemBidStackForDirection* s = finals[1].Stack(D::Generation);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Band(0).Quantity(0), c.BAt0) << c.LastPeriod;
        EXPECT_EQ(s->Band(0).Quantity(99), c.BAt99) << c.LastPeriod;
        EXPECT_EQ(s->Band(0).Quantity(100), c.BAt100) << c.LastPeriod;
        EXPECT_EQ(s->Band(0).Quantity(287), c.BAt287) << c.LastPeriod;
        // Prices come from the last version, even one whose first period of 288 lies beyond the
        // final slot 287.
        EXPECT_EQ(s->Band(0).Price(), 3);
        // A: its last version holds only the load, which takes over from slot 50 once
        // LastPeriod reaches it; the generation its older version held is left out.
        EXPECT_FALSE(finals[0].HasDirection(D::Generation));
        TNemBidStackForDirection* load = finals[0].Stack(D::Load);
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->Band(0).Quantity(49), 0);
        EXPECT_EQ(load->Band(0).Quantity(50), c.LastPeriod >= 50 ? 7 : 0);
    }
    // A direction the last version lacks is left out.
    AddVersion(b, 4, 0, 1, D::Load);
    finals.CalculateFinals(units, 287);
    EXPECT_FALSE(finals[1].HasDirection(D::Generation));
    EXPECT_TRUE(finals[1].HasDirection(D::Load));
}

TEST(BidModel, MaxPriceIsTheLargestTruncatedShift)
{
    TNemBidOffersForUnit unit(QStringLiteral("U"), nullptr, BidSlotCount);
    AddVersion(unit, 1, 0, 10, D::Unknown, 1.55);
    unit.CalcMaxPrice(true, false, TElectricityMarket::Energy, D::Unknown);
    EXPECT_EQ(unit.MaxPrice(), 0); // one version
    // Band 0 is worth 1.55 x 10 = 15.5 in the first version and 3.0 x 10 = 30 in this one, a shift
    // of 14.5.
    TNemBidsForOffer& later = AddVersion(unit, 2, 0, 10, D::Unknown, 3.0);
    later.Stack(D::Unknown)->Band(1).SetPrice(1);
    // At price 1 this adds 1000.7 to slot 5, which would dwarf the 14.5 if the fixed load set next
    // did not exclude the slot.
    later.Stack(D::Unknown)->Band(1).SetQuantity(5, 1000.7);
    later.Stack(D::Unknown)->SetFixedLoad(5, 1); // that slot does not count
    unit.CalcMaxPrice(true, false, TElectricityMarket::Energy, D::Unknown);
    EXPECT_EQ(unit.MaxPrice(), 14); // |30 - 15.5| truncated
    unit.CalcMaxPrice(false, false, TElectricityMarket::Energy, D::Unknown);
    // Without band 0 only band 1 is left, and its single quantity sits in the excluded slot.
    EXPECT_EQ(unit.MaxPrice(), 0); // band 0 left out
}

TEST(BidModel, AStackWithoutSlotValuesReadsZeroEverywhere)
{
    TNemBidStackForDirection blank(D::Unknown, BidSlotCount);
    EXPECT_FALSE(blank.HoldsSlotValues());
    EXPECT_EQ(blank.Availability(287), 0);
    EXPECT_EQ(blank.Band(9).Quantity(0), 0);
    EXPECT_TRUE(blank.NoBidVolume(100));

    struct TCase
    {
        const char* Name;
        std::function<void(TNemBidStackForDirection&)> Set;
        bool Equal;
    };
    const TCase cases[] = {
        {"no values either", [](TNemBidStackForDirection&) {}, true},
        {"zeros written", [](TNemBidStackForDirection& s) { s.SetAvailabilityAndVolume(5, 0, 0, 0, {}); }, true},
        {"PASA availability only", [](TNemBidStackForDirection& s) { s.SetPASAAvailability(7, 30); }, true},
        {"a fixed load", [](TNemBidStackForDirection& s) { s.SetFixedLoad(287, 1); }, false},
        {"a band quantity", [](TNemBidStackForDirection& s) { s.Band(9).SetQuantity(0, 0.5); }, false},
    };
    for (const TCase& c : cases) {
        TNemBidStackForDirection other(D::Unknown, BidSlotCount);
        c.Set(other);
        // Compared both ways round, because either side may be the one without values; missing
        // values must count as zeros, not as a difference.
        EXPECT_EQ(blank.IsOfferEqualTo(other), c.Equal) << c.Name;
        EXPECT_EQ(other.IsOfferEqualTo(blank), c.Equal) << c.Name;
    }

    // Slots copied from a stack without values become 0; the others stay.
    TNemBidStackForDirection filled(D::Unknown, BidSlotCount);
    for (int s = 0; s < BidSlotCount; ++s)
        filled.SetAvailabilityAndVolume(s, 9, 1, 8, {7, 6});
    // The end slot is excluded: slots 10 to 19 are cleared, while 9 and 20 keep their values.
    filled.CopySlotsFrom(blank, 10, 20);
    EXPECT_EQ(filled.Availability(9), 9);
    EXPECT_EQ(filled.Availability(10), 0);
    EXPECT_EQ(filled.FixedLoad(19), 0);
    EXPECT_EQ(filled.Band(1).Quantity(19), 0);
    EXPECT_EQ(filled.Band(1).Quantity(20), 6);
    // And copying from it into a stack without values makes them.
    blank.CopySlotsFrom(filled, 0, 2);
    EXPECT_TRUE(blank.HoldsSlotValues());
    // The copy covers PASA availability too, although equality ignores it. Slot 2 lies past the
    // copied range and reads 0 in the newly made values.
    EXPECT_EQ(blank.PASAAvailability(1), 8);
    EXPECT_EQ(blank.Availability(2), 0);
}

TEST(BidModel, CopiedStacksOwnTheirValues)
{
    TNemBidStackForDirection source(D::Load, 4);
    source.SetAvailabilityAndVolume(3, 50, 0, 40, {10, 20});
    source.Band(1).SetPrice(-12);

    TNemBidStackForDirection copy(source);
    // Starts with another direction and slot count, so the assignment has to replace both along
    // with the values.
    TNemBidStackForDirection assigned(D::Generation, 2);
    assigned = source;
    for (TNemBidStackForDirection* s : {&copy, &assigned}) {
        EXPECT_EQ(s->Direction(), D::Load);
        EXPECT_EQ(s->NumberOfPeriods(), 4);
        EXPECT_TRUE(s->IsOfferEqualTo(source));
        EXPECT_EQ(s->Band(1).Price(), -12);
        EXPECT_EQ(s->Band(1).NumberOfPeriods(), 4);
        // A band of the copy writes the copy, never the stack it came from.
        s->Band(1).SetQuantity(3, 99);
        EXPECT_EQ(s->Band(1).Quantity(3), 99);
    }
    // Both copies wrote 99 to this slot; the source still reading 20 proves that their bands refer
    // to their own stack.
    EXPECT_EQ(source.Band(1).Quantity(3), 20);

    // Another number of slots, or a stack without values assigned, drops the values.
    copy.SetNumberOfPeriods(5);
    EXPECT_FALSE(copy.HoldsSlotValues());
    EXPECT_EQ(copy.Band(1).Quantity(3), 0);
    assigned = TNemBidStackForDirection(D::Unknown, 4);
    EXPECT_FALSE(assigned.HoldsSlotValues());
    // This slot held 50 before the assignment, so the old values must not show through when the
    // assigned stack has none.
    EXPECT_EQ(assigned.Availability(3), 0);
}
