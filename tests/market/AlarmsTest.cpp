/*
 * Drives the alarm pass of a current period and compares the alerts it raises with expected lists,
 * order included. Each test fills regions, constraints, interconnectors, unit outputs or gas
 * schedules, sets triggers on a recording notify service, and calls Run. The period remembers
 * things between passes, such as the last predispatch maximum, the constrained interconnectors and
 * the binding constraints, so many tests call Run repeatedly and depend on the order of the calls.
 * Derived fixtures add market units and gas schedules.
 */
#include "TimeseriesData.CurrentPeriod.h"

#include "Format.h"
#include "MarketTestSupport.h"
#include "RecordingQuorvaneNotify.h"
#include "Session.h"
#include "ZuNemMarket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <mutex>
#include <thread>

namespace qv {
namespace {

using T = TNotifyType;
using test::TRecordedAlert;

const TDateTime D = EncodeDateTime(2024, 3, 5, 10, 30, 0, 0);
// Date-times count in days, so five minutes is 5 of the 1440 minutes in a day.
constexpr double Min5 = 5.0 / 1440;

// Registered must stay declared before N and P: N refers to its service, and a period takes the
// notify service that is registered when it is constructed.
class AlarmsTest : public ::testing::Test
{
protected:
    test::TRegisteredNotify Registered;
    test::TRecordingQuorvaneNotify& N = *Registered.Service;
    TCurrentPeriod P;
    TGeneratorList Generators;
    TTimeseries Prices;
    TRegionData* Q = nullptr;

    void SetUp() override
    {
        P.DispatchTime = D;
        Q = P.Regions().Add(QStringLiteral("Queensland"), QStringLiteral("QLD1"), QString(), TLiveNetwork::lnQLD);
        // A firm price keeps the non-firm alert out of the tests that are about something else.
        Q->Firm = QStringLiteral("FIRM");
        Q->PriceSeries = &Prices;
    }
    std::vector<TRecordedAlert> Run()
    {
        // Only the recorded alerts are cleared. What P remembers from earlier passes stays, which
        // is how a second Run can show that an alert is not repeated.
        N.Alerts.clear();
        P.CheckAlarms(Generators);
        return N.Alerts;
    }
    // Builds an expected alert. Types without a trigger carry NaN there, so the comparisons hold
    // only if the record's equality takes two NaNs as equal.
    static TRecordedAlert A(T type, const char* region, double trigger, double value, const QString& text = {},
                            TDateTime time = D, TDateTime gen = 0)
    {
        return {type, time, QString::fromLatin1(region), trigger, value, text, gen};
    }
};

struct TPriceCase
{
    const char* Name;
    double Price;
    const char* Firm;
    std::vector<TRecordedAlert> Expected;
};

TEST_F(AlarmsTest, RegionPriceScenarios)
{
    // Both tests are strict: 300 raises nothing and 300.01 does. A missing status counts as not
    // firm, letter case is ignored, and a region without a price raises nothing, whatever its
    // status.
    N.SetTrigger(T::tntSpotPrice, 300);
    N.SetTrigger(T::tntNegativeSpotPrice, 0);
    const TPriceCase cases[] = {
        {"at the trigger", 300, "FIRM", {}},
        {"above the trigger", 300.01, "FIRM", {A(T::tntSpotPrice, "QLD1", 300, 300.01)}},
        {"negative", -5, "FIRM", {A(T::tntNegativeSpotPrice, "QLD1", 0, -5)}},
        {"firm in lower case", 50, "firm", {}},
        {"not firm", 50, "NOT FIRM", {A(T::tntNonFirmPrice, "QLD1", NaN, 50)}},
        {"no status", 400, "", {A(T::tntSpotPrice, "QLD1", 300, 400), A(T::tntNonFirmPrice, "QLD1", NaN, 400)}},
        {"no price", NaN, "", {}},
    };
    for (const TPriceCase& c : cases) {
        Q->DispatchPrice = c.Price;
        Q->Firm = QString::fromLatin1(c.Firm);
        EXPECT_EQ(Run(), c.Expected) << c.Name;
    }
}

TEST_F(AlarmsTest, PriceRevisionIsRaisedOnceAndWaitsForAPrice)
{
    Q->PriceRevision = true;
    Q->RevisedPrice = 1234.5;
    Q->DispatchPrice = NaN;
    EXPECT_TRUE(Run().empty());
    EXPECT_TRUE(Q->PriceRevision); // kept until the region has a price
    Q->DispatchPrice = 80;
    // The alert carries the revised price, 1234.5, and not the dispatch price of 80. Raising it
    // clears the flag, so the next pass is silent.
    EXPECT_EQ(Run(), (std::vector{A(T::tntPriceRevision, "QLD1", NaN, 1234.5)}));
    EXPECT_FALSE(Q->PriceRevision);
    EXPECT_TRUE(Run().empty());
}

TEST_F(AlarmsTest, PredispatchMaximumRaisedAgainWhenItsTimeMoves)
{
    N.SetTrigger(T::tntMaxPredispatchPrice, 1000);
    Q->DispatchPrice = 80;
    Prices.Values().Add(D + Min5, 500, true);
    Prices.Values().Add(D + 2 * Min5, 2500, true);
    const QString at2 = FormatDateTime(u"ddd hh:mm", D + 2 * Min5);
    EXPECT_EQ(Run(), (std::vector{A(T::tntMaxPredispatchPrice, "QLD1", 1000, 2500, at2)}));
    EXPECT_TRUE(Run().empty()); // same maximum, same time

    // Adding at a time that already has a value replaces it. The maximum stays 2500 but moves from
    // ten to fifteen minutes ahead, and that alone is enough for a new alert.
    Prices.Values().Add(D + 2 * Min5, 900, true);
    Prices.Values().Add(D + 3 * Min5, 2500, true);
    const QString at3 = FormatDateTime(u"ddd hh:mm", D + 3 * Min5);
    EXPECT_EQ(Run(), (std::vector{A(T::tntMaxPredispatchPrice, "QLD1", 1000, 2500, at3)}));

    // The other way round: the time stays and the maximum rises from 2500 to 3000, which is also
    // raised.
    Prices.Values().Add(D + 3 * Min5, 3000, true);
    EXPECT_EQ(Run(), (std::vector{A(T::tntMaxPredispatchPrice, "QLD1", 1000, 3000, at3)}));

    // Once no later price exists, no alert comes with an old time.
    Prices.Values().Clear();
    EXPECT_TRUE(Run().empty());
}

TEST_F(AlarmsTest, PredispatchMaximumOfNegativePricesNeverFiresAPositiveTrigger)
{
    N.SetTrigger(T::tntMaxPredispatchPrice, 0);
    Q->DispatchPrice = -30;
    Prices.Values().Add(D + Min5, -20, true);
    EXPECT_TRUE(Run().empty());
    // The maximum is that of the prices themselves and does not start from 0, so with only -20
    // ahead it is -20.
    EXPECT_EQ(Q->MaxPDPrice, -20);
    // With the trigger below zero the same rule fires: the new maximum of -15 is above -100.
    N.SetTrigger(T::tntMaxPredispatchPrice, -100);
    Prices.Values().Add(D + 2 * Min5, -15, true);
    EXPECT_EQ(Run(), (std::vector{A(T::tntMaxPredispatchPrice, "QLD1", -100, -15,
                                    FormatDateTime(u"ddd hh:mm", D + 2 * Min5))}));
}

TEST_F(AlarmsTest, AvailabilityDrop)
{
    N.SetTrigger(T::tntAvailabilityDrop, 200);
    Q->DispatchPrice = 50;
    // A drop is a negative change, while the trigger and the reported value are positive: -200
    // only reaches the trigger of 200, and -350 is reported as 350.
    Q->ChangeInAvailability = -200;
    EXPECT_TRUE(Run().empty());
    Q->ChangeInAvailability = -350;
    EXPECT_EQ(Run(), (std::vector{A(T::tntAvailabilityDrop, "QLD1", 200, 350)}));
    Q->ChangeInAvailability = NaN;
    EXPECT_TRUE(Run().empty());
}

// A trigger the service cannot read skips its type: "below" tests would fire for every
// value otherwise.
TEST_F(AlarmsTest, UnreadableTriggerSkipsItsType)
{
    N.SetTrigger(T::tntSpotPrice, 300);
    Q->DispatchPrice = 400;
    // This change and the gas price below are far past any sensible trigger, but no trigger is set
    // for their types, so only the spot price may be raised.
    Q->ChangeInAvailability = -1e9;
    TGasMarket* vic = P.GasMarkets().Add(QStringLiteral("VicGas"), QStringLiteral("VIC1"));
    auto& s = vic->GasSchedules()[QStringLiteral("06")];
    s = std::make_unique<TGasSchedule>();
    s->AlertTimeStamp = D;
    s->Price = -1e6;
    EXPECT_EQ(Run(), (std::vector{A(T::tntSpotPrice, "QLD1", 300, 400)}));
}

TEST_F(AlarmsTest, TriggersAreReadOncePerPass)
{
    N.SetTrigger(T::tntSpotPrice, 300);
    // This region has no firm status, which accounts for the third alert below.
    P.Regions().Add(QStringLiteral("New South Wales"), QStringLiteral("NSW1"), QString(), TLiveNetwork::lnNSW)->DispatchPrice = 500;
    Q->DispatchPrice = 400;
    N.FTriggerReads = 0;
    EXPECT_EQ(Run().size(), 3u); // two spot prices and the other region's missing status
    // With two regions in the list, a read per region would go past the limit of 4. The second
    // pass must read as often as the first, so trigger values are not kept from one pass to the
    // next.
    const int reads = N.FTriggerReads;
    N.FTriggerReads = 0;
    Run();
    EXPECT_EQ(N.FTriggerReads, reads);
    EXPECT_LE(reads, 4); // spot, negative, predispatch, availability: once each
}

TEST_F(AlarmsTest, InterconnectorConstrainedThenRelaxed)
{
    TInterconnector* ic = P.Interconnectors().Add(QStringLiteral("NSW1-QLD1"), QStringLiteral("NSW1-QLD1"));
    TConstraint* imp = P.Constraints().Add(QStringLiteral("N>>Q_IMP"), QStringLiteral("DS"));
    TConstraint* exp = P.Constraints().Add(QStringLiteral("Q>>N_EXP"), QStringLiteral("P5"));
    imp->MarginalValue = 45;
    exp->MarginalValue = -20;
    ic->ImportConstraint = imp;
    ic->ExportConstraint = exp;
    // When both directions bind, the import constraint supplies the text and the value, here 45
    // and not -20.
    const auto constrained = A(T::tntInterconnectorConstrained, "NSW1-QLD1", NaN, 45,
                               QStringLiteral("Import constraint binding (N>>Q_IMP)"));
    EXPECT_EQ(Run(), std::vector{constrained}); // both bind: one alert
    EXPECT_TRUE(Run().empty());

    // No longer binding but still listed: stays constrained, nothing raised.
    imp->MarginalValue = 0;
    exp->MarginalValue = 0;
    EXPECT_TRUE(Run().empty());
    EXPECT_TRUE(P.InterconnectorsList.contains(QStringLiteral("nsw1-qld1"), Qt::CaseInsensitive));

    // Losing one constraint is not enough. The interconnector counts as relaxed only when neither
    // direction lists a constraint, whatever the marginal values are.
    ic->ImportConstraint = nullptr;
    EXPECT_TRUE(Run().empty());
    ic->ExportConstraint = nullptr;
    EXPECT_EQ(Run(), (std::vector{A(T::tntInterconnectorRelaxed, "NSW1-QLD1", NaN, NaN)}));
    EXPECT_TRUE(Run().empty());

    ic->ExportConstraint = exp;
    // A negative marginal value binds as well, and after relaxing the interconnector can be raised
    // as constrained again.
    exp->MarginalValue = -20;
    EXPECT_EQ(Run(), (std::vector{A(T::tntInterconnectorConstrained, "NSW1-QLD1", NaN, -20,
                                    QStringLiteral("Export constraint binding (Q>>N_EXP)"))}));
}

// The loader empties the constraint list at each new dispatch; the alarm pass that
// follows must not reach the freed constraints through the interconnectors.
TEST_F(AlarmsTest, ClearedConstraintsLeaveNoInterconnectorPointingAtThem)
{
    TInterconnector* ic = P.Interconnectors().Add(QStringLiteral("V-SA"), QStringLiteral("V-SA"));
    TConstraint* imp = P.Constraints().Add(QStringLiteral("V^^S_IMP"), QStringLiteral("DS"));
    TConstraint* exp = P.Constraints().Add(QStringLiteral("S^^V_EXP"), QStringLiteral("DS"));
    imp->MarginalValue = 30;
    exp->MarginalValue = 10;
    ic->ImportConstraint = imp;
    ic->ExportConstraint = exp;
    ASSERT_EQ(Run().size(), 1u);

    // Clearing the list destroys the constraints, so it must also reset the interconnector's
    // pointers. The next pass then sees an interconnector with no constraints and reports it as
    // relaxed.
    P.Constraints().Clear();
    EXPECT_EQ(ic->ImportConstraint, nullptr);
    EXPECT_EQ(ic->ExportConstraint, nullptr);
    EXPECT_EQ(Run(), (std::vector{A(T::tntInterconnectorRelaxed, "V-SA", NaN, NaN)}));
}

TEST_F(AlarmsTest, NewBindingConstraintRaisedOnce)
{
    const auto add = [this](const char* id, const char* type, double mv, TDateTime at) {
        TConstraint* c = P.Constraints().Add(QString::fromLatin1(id), QString::fromLatin1(type));
        c->MarginalValue = mv;
        c->DispatchInterval = at;
        return c;
    };
    add("Q>>NIL_1", "DS", 12.5, D);
    add("F_Q+NIL_R6", "DS", 3, D);          // ancillary services: never
    add("V>>S_NIL", "P5", 8, D);            // predispatch: remembered, not raised
    add("N::N_2", "DS", 0, D);              // not binding
    add("S>V_OLD", "DS", 4, D - Min5);      // another interval
    add("T_NAN", "DS", NaN, D);             // a marginal value not known counts as binding
    EXPECT_EQ(Run(), (std::vector{A(T::tntNewBindingConstraint, "Q>>NIL_1", NaN, 12.5, QStringLiteral("Is binding")),
                                  A(T::tntNewBindingConstraint, "T_NAN", NaN, NaN, QStringLiteral("Is binding"))}));
    // The remembered IDs keep the order of the list and include the predispatch entry, so that
    // constraint would not count as new if it bound in dispatch at the next interval.
    EXPECT_EQ(P.LastConstraints(), (QStringList{"Q>>NIL_1", "V>>S_NIL", "T_NAN"}));

    // The next interval with the same constraints binding raises nothing.
    P.DispatchTime = D + Min5;
    // The entries move along with the dispatch time, so the same ones match again, and S>V_OLD
    // stays one interval behind.
    for (const auto& c : P.Constraints())
        c->DispatchInterval += Min5;
    EXPECT_TRUE(Run().empty());

    // One that stopped binding and binds again is new.
    P.DispatchTime = D + 2 * Min5;
    P.Constraints().Clear();
    // The entry is there but its marginal value is 0, so this pass drops the ID from the
    // remembered ones and the next binding counts as new.
    add("q>>nil_1", "DS", 0, D + 2 * Min5);
    EXPECT_TRUE(Run().empty());
    P.DispatchTime = D + 3 * Min5;
    P.Constraints().Clear();
    add("Q>>NIL_1", "DS", 7, D + 3 * Min5);
    EXPECT_EQ(Run().size(), 1u);
}

// The binding-constraint alerts of a whole day, with the day's entries kept in one
// list as the loaders leave them (several per interval, repeated IDs in other letter
// case, predispatch and ancillary entries, added out of time order, some moved and
// some removed on the way): each interval's alerts and remembered IDs are those of a
// plain walk over every entry of the list.
TEST_F(AlarmsTest, NewBindingConstraintsOfADayAsTheWalkOverEveryEntryFindsThem)
{
    // The fixed seed gives the same day on each run, so a failure can be repeated.
    std::mt19937 random(5);
    const char* ids[] = {"Q>>NIL_1", "q>>nil_1", "N::N_2", "V>>S_NIL", "F_Q+NIL_R6", "T_X", "t_x", "S>V_3"};
    const char* types[] = {"DS", "DS", "DS", "P5", "P30"};
    const double values[] = {12.5, -3, 0, 0, NaN, 7};
    constexpr int intervals = 288;
    const TDateTime day = EncodeDate(2024, 3, 5);
    std::vector<std::pair<int, int>> entries; // interval, entry of the interval
    for (int i = 1; i <= intervals; ++i)
        for (int k = 0; k < 6; ++k)
            entries.emplace_back(i, k);
    std::shuffle(entries.begin(), entries.end(), random);
    for (const auto& [i, k] : entries) {
        TConstraint* c = P.Constraints().Add(QString::fromLatin1(ids[random() % 8]), QString::fromLatin1(types[random() % 5]));
        c->MarginalValue = values[random() % 6];
        // The interval is worked out with the same expression as the dispatch time below. The two
        // are compared for exact equality, and another way of adding up the minutes could differ
        // in the last bits.
        c->DispatchInterval = day + i * Min5;
    }
    QStringList last;
    for (int i = 1; i <= intervals; ++i) {
        SCOPED_TRACE(i);
        P.DispatchTime = day + i * Min5;
        // This happens at intervals 50, 100, 150, 200 and 250. The entries are moved by writing
        // the field directly, so a lookup by interval that the pass may keep gets no call to tell
        // it of the change.
        if (i % 50 == 0) {
            // Entries moved after the list was looked at, and some removed.
            int n = 0;
            for (const auto& c : P.Constraints()) {
                if (++n % 97 == 0)
                    c->DispatchInterval = P.DispatchTime;
            }
            P.Constraints().RemoveIf([&](const TConstraint&) { return ++n % 13 == 0; });
        }
        if (i % 70 == 0)
            P.Constraints().RemoveFileType(QStringLiteral("p5"));
        // The expected alerts are worked out after the changes above and before Run, from the list
        // as the pass will find it.
        std::vector<TRecordedAlert> expected;
        QStringList binding;
        for (const auto& c : P.Constraints()) {
            if (c->DispatchInterval != P.DispatchTime || !c->IsBinding() || c->IsFCAS())
                continue;
            binding.append(c->ID());
            if (c->FileType() == u"DS" && !last.contains(c->ID(), Qt::CaseInsensitive))
                expected.push_back({T::tntNewBindingConstraint, P.DispatchTime, c->ID(), NaN, c->MarginalValue,
                                    QStringLiteral("Is binding"), 0});
        }
        // Replaced only after the whole walk: two new entries of one interval whose IDs differ
        // only in letter case, such as T_X and t_x, each give an alert.
        last = binding;
        ASSERT_EQ(Run(), expected);
        ASSERT_EQ(P.LastConstraints(), last);
    }
}

// Units stopping and starting, looked up in the registered market data.
class LiveGenerationAlarmsTest : public AlarmsTest
{
protected:
    IMarketDataPtr Units;

    void SetUp() override
    {
        AlarmsTest::SetUp();
        // The market data must be registered before the session is asked for it on the next line.
        RegisterMarketData(TContainer::Global());
        Units = Session::GetMarketData();
        N.SetTrigger(T::tntGenerationOutage, 100);
        N.SetTrigger(T::tntGenerationStart, 100);
        N.SetTrigger(T::tntLoadOutage, 50);
        N.SetTrigger(T::tntLoadStart, 50);
    }
    void TearDown() override
    {
        // The session and the container are global and outlive the test, so both are emptied here
        // to keep these units out of later tests.
        Session::Finalize();
        TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
    }
    void Unit(const char* duid, TDispatchableUnitType type, const char* region = "NSW1",
              TDispatchableUnitSubtype subtype = TDispatchableUnitSubtype::Standard,
              TScheduleType schedule = TScheduleType::Scheduled)
    {
        const TMarketUnitPtr u = Units->AddUnit(QString::fromLatin1(duid));
        u->SetDispatchableUnitType(type);
        u->SetDispatchableUnitSubtype(subtype);
        u->SetScheduleType(schedule);
        u->SetRegionName(QString::fromLatin1(region));
    }
    // Output five minutes before the dispatch time and at it; NaN leaves it out.
    void Output(const char* duid, double before, double now)
    {
        TTimeValueList& values = Generators.Add(QString::fromLatin1(duid))->Timeseries().Values();
        // Clearing first makes a NaN mean "no value at this time" and not the value left by the
        // previous case.
        values.Clear();
        if (!std::isnan(before))
            values.Add(D - Min5, before, true);
        if (!std::isnan(now))
            values.Add(D, now, true);
    }
    // For units the text of the alert is the DUID, and the region field holds the region the unit
    // is registered in.
    static TRecordedAlert U(T type, double trigger, double value, const char* duid, const char* region = "NSW1")
    {
        return A(type, region, trigger, value, QString::fromLatin1(duid));
    }
};

struct TUnitCase
{
    const char* Name;
    double Before;
    double Now;
    std::vector<TRecordedAlert> Expected;
};

TEST_F(LiveGenerationAlarmsTest, GeneratorStopsAndStarts)
{
    Unit("GEN1", TDispatchableUnitType::Generator, "NSW1", TDispatchableUnitSubtype::Standard,
         TScheduleType::NonScheduled);
    // The value is the output now less the output before: -2 - 150 = -152 for a stop and 120 -
    // (-1) = 121 for a start. A stop needs a fall of more than 100 that ends at about zero or
    // below, so 0.02 is still running. The alert for a stop shows 0 as its trigger, not the 100
    // that was set.
    const TUnitCase cases[] = {
        {"stops", 150, 0, {U(T::tntGenerationOutage, 0, -150, "GEN1")}},
        {"stops below zero", 150, -2, {U(T::tntGenerationOutage, 0, -152, "GEN1")}},
        {"drops to a trickle", 150, 0.02, {}},
        {"drop at the trigger", 100, 0, {}},
        {"starts", 0, 120, {U(T::tntGenerationStart, 100, 120, "GEN1")}},
        {"starts from below zero", -1, 120, {U(T::tntGenerationStart, 100, 121, "GEN1")}},
        {"starts from a trickle", 0.02, 120, {}},
        {"no value before", NaN, 150, {}},
        {"no value now", 150, NaN, {}},
    };
    for (const TUnitCase& c : cases) {
        Output("GEN1", c.Before, c.Now);
        EXPECT_EQ(Run(), c.Expected) << c.Name;
    }
}

TEST_F(LiveGenerationAlarmsTest, ScheduledLoadStopsAndStarts)
{
    // Stored negated: a load drawing 80 MW reads -80.
    Unit("LOAD1", TDispatchableUnitType::Load, "QLD1");
    Unit("LOAD2", TDispatchableUnitType::Load, "QLD1", TDispatchableUnitSubtype::Standard,
         TScheduleType::SemiScheduled);
    // For loads the value is the stored reading before less the one now: -80 - 0 = -80 for a stop
    // and 0 - (-60) = 60 for a start. A reading of -0.0078125 counts as stopped and -0.02 as
    // running. The small value is 1/128, which a double holds exactly, so -79.9921875 can be
    // compared without rounding.
    const TUnitCase cases[] = {
        {"stops", -80, 0, {U(T::tntLoadOutage, 50, -80, "LOAD1", "QLD1")}},
        {"stops to a trickle", -80, -0.0078125, {U(T::tntLoadOutage, 50, -79.9921875, "LOAD1", "QLD1")}},
        {"drops but runs", -80, -0.02, {}},
        {"starts", 0, -60, {U(T::tntLoadStart, 50, 60, "LOAD1", "QLD1")}},
        {"starts from a trickle", 0.02, -60, {}},
        {"change at the trigger", -50, 0, {}},
    };
    for (const TUnitCase& c : cases) {
        Output("LOAD1", c.Before, c.Now);
        EXPECT_EQ(Run(), c.Expected) << c.Name;
    }
    // Leaves LOAD2 alone in the list, to show that a semi-scheduled load is treated like a
    // scheduled one.
    Generators.Clear();
    Output("LOAD2", -80, 0);
    EXPECT_EQ(Run(), (std::vector{U(T::tntLoadOutage, 50, -80, "LOAD2", "QLD1")}));
}

// Only generators and scheduled loads of a known region raise anything.
TEST_F(LiveGenerationAlarmsTest, OtherUnitsRaiseNothing)
{
    Unit("WDR1", TDispatchableUnitType::Load, "VIC1", TDispatchableUnitSubtype::WholesaleDemandResponse);
    Unit("NSLOAD", TDispatchableUnitType::Load, "VIC1", TDispatchableUnitSubtype::Standard,
         TScheduleType::NonScheduled);
    Unit("BAT1", TDispatchableUnitType::Bidirectional, "VIC1");
    Unit("NOREGION", TDispatchableUnitType::Generator, "");
    for (const char* duid : {"WDR1", "NSLOAD", "BAT1", "NOREGION", "UNKNOWN"}) {
        // Each unit gets both a load's stop, from -80 to 0, and a generator's stop, from 150 to 0,
        // so one wrongly taken for either kind would raise an alert.
        Output(duid, -80, 0);
        EXPECT_TRUE(Run().empty()) << duid;
        Output(duid, 150, 0);
        EXPECT_TRUE(Run().empty()) << duid;
        Generators.Clear();
    }
}

TEST_F(LiveGenerationAlarmsTest, UnitsInDuidOrderWithTheirOwnRegions)
{
    Unit("B_GEN", TDispatchableUnitType::Generator, "SA1");
    Unit("A_GEN", TDispatchableUnitType::Generator, "TAS1");
    // B_GEN goes in first both as a unit and as a series, so the expected order can only come from
    // sorting by DUID.
    Output("B_GEN", 200, 0);
    Output("A_GEN", 0, 300);
    EXPECT_EQ(Run(), (std::vector{U(T::tntGenerationStart, 100, 300, "A_GEN", "TAS1"),
                                  U(T::tntGenerationOutage, 0, -200, "B_GEN", "SA1")}));
}

// The data manager fills the series on its own threads, under each series' lock; the
// alarm pass reads the price and output series meanwhile.
TEST_F(LiveGenerationAlarmsTest, ThePassReadsSeriesThatAreFilledMeanwhile)
{
    Unit("GEN1", TDispatchableUnitType::Generator, "QLD1");
    TTimeseries& output = Generators.Add(QStringLiteral("GEN1"))->Timeseries();
    Q->DispatchPrice = 50;
    std::atomic<bool> stop{false};
    std::thread filler([&] {
        for (int i = 0; !stop; ++i) {
            {
                // This lock is released before the output's is taken, so the filler never holds
                // both and cannot deadlock with a pass that takes them in another order.
                std::lock_guard guard(Prices);
                Prices.Values().Add(D + (i % 40) * Min5, i, true);
                if (i % 40 == 39)
                    Prices.ClearValues();
            }
            std::lock_guard guard(output);
            output.Values().Add(D - (i % 2) * Min5, i % 300, true);
            if (i % 9 == 0)
                output.ClearValues();
        }
    });
    // No alerts are compared, since they depend on timing. The test is that 300 passes finish
    // while values are added and cleared beside them.
    for (int pass = 0; pass < 300; ++pass)
        Run();
    // The flag must be set before the join, because the filler loops until it sees it.
    stop = true;
    filler.join();
}

TEST_F(LiveGenerationAlarmsTest, WithoutMarketDataTheStageFails)
{
    // The session's data, the container's entry and the resolver are all taken away before the
    // pass runs.
    Session::Finalize();
    TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
    Session::SetMarketDataResolver({});
    Output("GEN1", 150, 0);
    EXPECT_EQ(test::RaisedMessage([this] { Run(); }),
              QStringLiteral("Error in live generation alarms - No market data is registered"));
    // Puts an entry back for TearDown to unregister.
    RegisterMarketData(TContainer::Global());
}

class GasAlarmsTest : public AlarmsTest
{
protected:
    // Finds or adds the market, then puts a new schedule under the key. The schedule lives on the
    // heap, so the reference stays good while other schedules are added, but using the same key
    // again destroys it.
    TGasSchedule& Schedule(const char* code, const char* key, TDateTime alertTime)
    {
        TGasMarket* m = P.GasMarkets().Find(QString::fromLatin1(code));
        if (!m)
            m = P.GasMarkets().Add(QString::fromLatin1(code), QString::fromLatin1(code));
        auto& s = m->GasSchedules()[QString::fromLatin1(key)];
        s = std::make_unique<TGasSchedule>();
        s->AlertTimeStamp = alertTime;
        s->AlertSourceGenTime = alertTime - 0.01;
        return *s;
    }
};

TEST_F(GasAlarmsTest, VictorianMarket)
{
    for (T t : {T::tntVicGasPrice, T::tntVicGasInjectionAbove, T::tntVicGasWithdrawalAbove})
        N.SetTrigger(t, 1000);
    N.SetTrigger(T::tntVicGasNegativePrice, 0);
    N.SetTrigger(T::tntVicGasInjectionBelow, 10);
    N.SetTrigger(T::tntVicGasWithdrawalBelow, 10);
    const TDateTime at = D - Min5;
    TGasSchedule& empty = Schedule("VIC1", "10", at);
    TGasSchedule& busy = Schedule("VIC1", "06", at);
    busy.Price = 1500;
    // Quantities are reported divided by 1000: injections 900000 + 300000 give 1200, and the
    // withdrawal of 5000 with the uncontrolled 3000 gives 8, which is below 10.
    busy.GasLocations().AddOrUpdate(QStringLiteral("A"), QStringLiteral("I"), 900000);
    busy.GasLocations().AddOrUpdate(QStringLiteral("B"), QStringLiteral("I"), 300000);
    busy.GasLocations().AddOrUpdate(QStringLiteral("A"), QStringLiteral("W"), 5000);
    busy.UncontrolledWdls = 3000;
    Schedule("VIC1", "14", D + 1.0 / 1440).Price = 5000; // a minute ahead: not yet
    const TDateTime gen = at - 0.01;
    EXPECT_EQ(Run(), (std::vector{
                         // "06" before "10": keys in text order
                         A(T::tntVicGasPrice, "VIC1", 1000, 1500, {}, at, gen),
                         A(T::tntVicGasInjectionAbove, "VIC1", 1000, 1200, {}, at, gen),
                         A(T::tntVicGasWithdrawalBelow, "VIC1", 10, 8, {}, at, gen),
                         // no locations, no uncontrolled withdrawals: 0 and 0
                         A(T::tntVicGasInjectionBelow, "VIC1", 10, 0, {}, at, gen),
                         A(T::tntVicGasWithdrawalBelow, "VIC1", 10, 0, {}, at, gen),
                     }));
    (void)empty;
    // The schedule for "14" is now exactly at the dispatch time, which is enough to include it.
    // "06" is raised again as well, so the two prices recorded come from both schedules.
    P.DispatchTime = D + 1.0 / 1440;
    EXPECT_EQ(N.Of(T::tntVicGasPrice).size(), 1u);
    Run();
    EXPECT_EQ(N.Of(T::tntVicGasPrice).size(), 2u);
}

TEST_F(GasAlarmsTest, HubsAndSupplyHub)
{
    N.SetTrigger(T::tntSttmExAnteAbove, 20);
    N.SetTrigger(T::tntSttmExAnteBelow, 1);
    N.SetTrigger(T::tntSttmQuantityAbove, 100);
    N.SetTrigger(T::tntGshPrice, 15);
    N.SetTrigger(T::tntGshNegativePrice, 0);
    N.SetTrigger(T::tntGshQuantityAbove, 50);
    TGasSchedule& syd = Schedule("NSW1", "1", D);
    syd.Price = 10;
    syd.Price90 = 12.5;
    // If this were counted, the quantity would be 1000150 and not the 150 expected below.
    syd.UncontrolledWdls = 1e9; // not counted outside Victoria
    syd.GasLocations().AddOrUpdate(QStringLiteral("X"), QStringLiteral("W"), 150000);
    TGasSchedule& wal = Schedule("WAL1", "1", D);
    wal.Price = 16;
    wal.GasLocations().AddOrUpdate(QStringLiteral("Y"), QStringLiteral("W"), 60000);
    TGasSchedule& seq = Schedule("SEQ1", "1", D);
    seq.Price = -1;
    TGasSchedule& rbp = Schedule("RBP1", "1", D); // not a region the alarms visit
    rbp.Price = 1e6;
    const TDateTime gen = D - 0.01;
    EXPECT_EQ(Run(), (std::vector{
                         A(T::tntSttmExPostAboveExAnte, "NSW1", 10, 12.5, {}, D, gen),
                         A(T::tntSttmQuantityAbove, "NSW1", 100, 150, {}, D, gen),
                         A(T::tntGshPrice, "WAL1", 15, 16, {}, D, gen),
                         A(T::tntGshQuantityAbove, "WAL1", 50, 60, {}, D, gen),
                         A(T::tntGshNegativePrice, "SEQ1", 0, -1, {}, D, gen),
                     }));
}

TEST_F(AlarmsTest, FailureNamesTheStage)
{
    N.SetTrigger(T::tntSpotPrice, 300);
    Q->DispatchPrice = 400;
    // A service that fails while raising a spot-price alert.
    class TFailing final : public IQuorvaneNotify
    {
    public:
        // Zero for each type, so the price of 5 set below is above the spot trigger and leads to
        // the failing call.
        std::int32_t GetTriggerValue(TNotifyType) override { return 0; }
        void AddNotification(TNotifyType type, TDateTime, const QString&, double, double, TDateTime) override
        {
            if (type == T::tntSpotPrice)
                throw Exception(QStringLiteral("disk full"));
        }
        void AddNotification(TNotifyType, TDateTime, const QString&, double, double, const QString&,
                             TDateTime) override
        {
        }
        void AddNotification(TNotifyType, TDateTime, const QString&, TDateTime) override {}
        QString GetRegionCode(TAlertRegionCode) override { return {}; }
    };
    TContainer::Global().RegisterInstance<IQuorvaneNotify>(std::make_shared<TFailing>(), QuorvaneNotifyServiceName);
    // Constructed while the failing service is registered, and it keeps that service although the
    // recording one is put back on the next line. Registering it again at once means a failed
    // check cannot leave the wrong service behind.
    TCurrentPeriod failing;
    TContainer::Global().RegisterInstance<IQuorvaneNotify>(Registered.Service, QuorvaneNotifyServiceName);
    failing.DispatchTime = D;
    failing.Regions().Add(QStringLiteral("Q"), QStringLiteral("QLD1"), QString(), TLiveNetwork::lnQLD)->DispatchPrice = 5;
    QString message;
    try {
        failing.CheckAlarms(Generators);
    } catch (const Exception& e) {
        message = e.Message();
    }
    // The pass puts the name of the stage in front of the service's own message. If nothing were
    // raised, the message would stay empty and the comparison would fail.
    EXPECT_EQ(message, QStringLiteral("Error in region alarms - disk full"));
}

} // namespace
} // namespace qv
