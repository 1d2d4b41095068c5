// The alarm evaluation of the live snapshot: prices, price status and revisions,
// predispatch maxima, availability, units stopping and starting, interconnectors,
// new binding constraints and the gas markets, raised through the alert service.
// The service keeps identical alerts once, so alerts without state here are raised at
// every evaluation while their condition holds.

#include "TimeseriesData.CurrentPeriod.h"

#include "Exception.h"
#include "Format.h"
#include "Session.h"
#include "ZuNemMarket.h"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <QSet>

namespace qv {

// One evaluation: reads each trigger once, and skips a type whose trigger the service
// could not read (it answers NoTriggerValue then, which would make every "below" test
// fire).
class TCurrentPeriod::TAlarmPass
{
public:
    // Keeps references only, so the period and the service must outlive the pass; CheckAlarms uses
    // it as a temporary within one call.
    TAlarmPass(TCurrentPeriod& Period, IQuorvaneNotify& Notify) : P(Period), N(Notify) {}

    void Run(const TGeneratorList& GeneratorList);

private:
    std::optional<double> Trigger(TNotifyType type);
    // Form A dated with the dispatch time: trigger T(type), value v.
    void RaiseAbove(TNotifyType type, const QString& region, double value);
    void RaiseBelow(TNotifyType type, const QString& region, double value);
    // Gas alerts: form A dated and sourced by the schedule.
    void RaiseGasAbove(TNotifyType type, const TGasSchedule& s, const QString& code, double value);
    void RaiseGasBelow(TNotifyType type, const TGasSchedule& s, const QString& code, double value);

    void Regions();
    void LiveGeneration(const TGeneratorList& GeneratorList);
    void InterconnectorStage();
    void ConstraintStage();
    void Gas();
    bool Evaluated(const TGasSchedule& s) const;

    TCurrentPeriod& P;
    IQuorvaneNotify& N;
    // Answers already fetched in this pass, with an empty optional for a trigger that could not be
    // read, so that a failed read is not repeated either.
    std::map<TNotifyType, std::optional<double>> FTriggers;
};

// Asks the service on the first request for a type and answers from FTriggers afterwards, so every
// region, unit and schedule in one pass is measured against the same value. Callers must test the
// result before using it.
std::optional<double> TCurrentPeriod::TAlarmPass::Trigger(TNotifyType type)
{
    const auto it = FTriggers.find(type);
    if (it != FTriggers.end())
        return it->second;
    const std::int32_t value = N.GetTriggerValue(type);
    std::optional<double> trigger;
    if (value != QuorvaneNotify::NoTriggerValue)
        trigger = static_cast<double>(value);
    FTriggers.emplace(type, trigger);
    return trigger;
}

// The comparison is strict: with a trigger of 300, a value of 300 raises nothing and 300.01 does.
// A NaN value compares false and raises nothing, here and in the three methods below.
void TCurrentPeriod::TAlarmPass::RaiseAbove(TNotifyType type, const QString& region, double value)
{
    const std::optional<double> t = Trigger(type);
    if (t && value > *t)
        N.AddNotification(type, P.DispatchTime, region, *t, value, 0);
}

void TCurrentPeriod::TAlarmPass::RaiseBelow(TNotifyType type, const QString& region, double value)
{
    const std::optional<double> t = Trigger(type);
    if (t && value < *t)
        N.AddNotification(type, P.DispatchTime, region, *t, value, 0);
}

// Differs from RaiseAbove in taking the alert's time and source time from the schedule instead of
// the dispatch time, so alerts from several schedules of one market stay distinct.
void TCurrentPeriod::TAlarmPass::RaiseGasAbove(TNotifyType type, const TGasSchedule& s, const QString& code,
                                               double value)
{
    const std::optional<double> t = Trigger(type);
    if (t && value > *t)
        N.AddNotification(type, s.AlertTimeStamp, code, *t, value, s.AlertSourceGenTime);
}

void TCurrentPeriod::TAlarmPass::RaiseGasBelow(TNotifyType type, const TGasSchedule& s, const QString& code,
                                               double value)
{
    const std::optional<double> t = Trigger(type);
    if (t && value < *t)
        N.AddNotification(type, s.AlertTimeStamp, code, *t, value, s.AlertSourceGenTime);
}

// Raises the price, revision, predispatch and availability alerts region by region. The regions
// are changed on the way, since a reported price revision is cleared.
void TCurrentPeriod::TAlarmPass::Regions()
{
    for (const auto& region : P.FRegions) {
        TRegionData& r = *region;
        // Without a dispatch price the whole region is passed over, availability included, and a
        // pending PriceRevision stays set for a later evaluation.
        if (std::isnan(r.DispatchPrice))
            continue;
        const QString& code = r.Code();
        RaiseAbove(TNotifyType::tntSpotPrice, code, r.DispatchPrice);
        RaiseBelow(TNotifyType::tntNegativeSpotPrice, code, r.DispatchPrice);
        // Anything but "FIRM" in any case counts as not firm, an empty status included. NaN stands
        // in the trigger's place because no threshold is involved.
        if (r.Firm.compare(u"FIRM", Qt::CaseInsensitive) != 0)
            N.AddNotification(TNotifyType::tntNonFirmPrice, P.DispatchTime, code, NaN, r.DispatchPrice, 0);
        // The flag is what limits this alert to one per revision, so it is cleared as the alert is
        // raised.
        if (r.PriceRevision) {
            r.PriceRevision = false;
            N.AddNotification(TNotifyType::tntPriceRevision, P.DispatchTime, code, NaN, r.RevisedPrice, 0);
        }

        r.FindMaxPreDispatchPrice(P.DispatchTime);
        const std::optional<double> t = Trigger(TNotifyType::tntMaxPredispatchPrice);
        // Being above the trigger is not enough: the maximum must also differ from the current one
        // in price or time. With a trigger of 300, an unchanged 500 at the same time is passed
        // over, while 500 at another time raises again. Times are compared as milliseconds rather
        // than as raw floating-point values.
        if (t && r.MaxPDPrice > *t &&
            (std::isnan(r.CurrentMaxPDPrice) || r.MaxPDPrice != r.CurrentMaxPDPrice ||
             DateTimeToMilliseconds(r.MaxPDTime) != DateTimeToMilliseconds(r.CurrentMaxPDTime))) {
            N.AddNotification(TNotifyType::tntMaxPredispatchPrice, P.DispatchTime, code, *t, r.MaxPDPrice,
                              FormatDateTime(u"ddd hh:mm", r.MaxPDTime), 0);
        }

        // The change is negated so that a fall can be tested against a positive trigger: a change
        // of -200 becomes 200 and passes a trigger of 150. A rise becomes negative.
        RaiseAbove(TNotifyType::tntAvailabilityDrop, code, -r.ChangeInAvailability);
    }
}

// Finds units that stopped or started by combining two tests: the change in output must exceed the
// trigger, and the output must be about zero now (stopped) or one interval ago (started). The size
// test keeps small units from raising alerts.
void TCurrentPeriod::TAlarmPass::LiveGeneration(const TGeneratorList& GeneratorList)
{
    if (GeneratorList.Count() == 0)
        return;
    const IMarketDataPtr units = Session::GetMarketData();
    const TDateTime now = P.DispatchTime;
    // Five minutes earlier, as a fraction of a day of 1440 minutes.
    const TDateTime before = now - 5.0 / 1440;
    for (const auto& entry : GeneratorList) {
        const QString& duid = entry.first;
        const TGenerator& generator = *entry.second;
        const TMarketUnitPtr unit = units->GetUnit(duid);
        // The alerts are filed under a region, so a unit that is unknown or has none cannot be
        // reported.
        if (!unit || unit->RegionName().isEmpty())
            continue;
        const QString& region = unit->RegionName();
        // Declared outside the locked block so that the figures are copied out under the lock and
        // the alerts are raised after it is released. The reference to the series values must not
        // be used beyond that block.
        double change = 0, mwNow = NaN, mwBefore = NaN;
        {
            // The data manager fills the series on its own threads.
            std::lock_guard guard(generator.Timeseries());
            const TTimeValueList& values = generator.Timeseries().Values();
            change = generator.ChangeInInitialMW(now);
            mwNow = values.Value(now);
            mwBefore = values.Value(before);
        }
        const auto raise = [&](TNotifyType type, double trigger, double value) {
            N.AddNotification(type, now, region, trigger, value, duid, 0);
        };
        // For a load going from -100 to 0, the change of 100 passes an outage trigger of 50 and is
        // reported as -100. One going from 0 to -80 passes a start trigger of 50 and is reported
        // as 80. The zero test needs the absolute value here, since a running load is negative and
        // would otherwise always pass.
        if (unit->IsLoad()) {
            // A scheduled load's output is stored negated: stopping shows as a rise.
            if (!unit->IsScheduledLoad())
                continue;
            if (const auto t = Trigger(TNotifyType::tntLoadOutage);
                t && change > *t && !std::isnan(mwNow) && std::abs(mwNow) < 0.01)
                raise(TNotifyType::tntLoadOutage, *t, -change);
            if (const auto t = Trigger(TNotifyType::tntLoadStart);
                t && -change > *t && !std::isnan(mwBefore) && std::abs(mwBefore) < 0.01)
                raise(TNotifyType::tntLoadStart, *t, std::abs(change));
        } else if (unit->IsGenerator()) {
            // The outage alert carries 0 as its trigger and the signed drop as its value.
            if (const auto t = Trigger(TNotifyType::tntGenerationOutage);
                t && -change > *t && !std::isnan(mwNow) && mwNow < 0.01)
                raise(TNotifyType::tntGenerationOutage, 0, change);
            // A rise from 0 to 120 passes a trigger of 50 and is reported as 120. The zero test
            // has no absolute value, so a generator that was slightly negative, say at -2, also
            // counts as having been stopped.
            if (const auto t = Trigger(TNotifyType::tntGenerationStart);
                t && change > *t && !std::isnan(mwBefore) && mwBefore < 0.01)
                raise(TNotifyType::tntGenerationStart, *t, std::abs(change));
        }
    }
}

// Reports an interconnector when it becomes constrained and again when it is relaxed.
// InterconnectorsList carries the names already reported from one evaluation to the next, so it is
// changed in place through a reference; a name on it raises no further constrained alert until it
// has been removed.
void TCurrentPeriod::TAlarmPass::InterconnectorStage()
{
    QStringList& listed = P.InterconnectorsList;
    for (const auto& item : P.FInterconnectors) {
        const TInterconnector& ic = *item;
        const QString& name = ic.Name();
        const bool hasReference = ic.ImportConstraint || ic.ExportConstraint;
        // Lists the name as well as raising the alert, which is what silences the later checks.
        const auto constrained = [&](const TConstraint& c, const char* direction) {
            listed.append(name);
            N.AddNotification(TNotifyType::tntInterconnectorConstrained, P.DispatchTime, name, NaN, c.MarginalValue,
                              QString::fromLatin1(direction) + QStringLiteral(" constraint binding (") + c.ID() + u')',
                              0);
        };
        // ImportIsConstrained must hold only when ImportConstraint is set, as it is dereferenced
        // here; the export side has the same condition.
        if (ic.ImportIsConstrained() && !listed.contains(name, Qt::CaseInsensitive))
            constrained(*ic.ImportConstraint, "Import");
        // When both directions bind, the import check has just listed the name, so only the import
        // alert is raised. A change from import to export without a relaxation in between is
        // silent too.
        if (ic.ExportIsConstrained() && !listed.contains(name, Qt::CaseInsensitive))
            constrained(*ic.ExportConstraint, "Export");
        // Relaxed only once the limiting constraints are gone from the dispatch, even
        // when they no longer bind.
        if (!hasReference && listed.contains(name, Qt::CaseInsensitive)) {
            // Removes every spelling that the case-insensitive lookup would match; one left behind
            // would keep the name listed.
            listed.removeIf([&](const QString& s) { return s.compare(name, Qt::CaseInsensitive) == 0; });
            N.AddNotification(TNotifyType::tntInterconnectorRelaxed, P.DispatchTime, name, NaN, NaN, QString(), 0);
        }
    }
}

// Raises an alert for each binding constraint that was not binding at the last evaluation. If A
// and B were recorded and B and C bind now, only C is new. With nothing recorded, as on a first
// run, every binding "DS" constraint is new.
void TCurrentPeriod::TAlarmPass::ConstraintStage()
{
    // A constraint whose marginal value is not known counts as binding. Only the
    // dispatch interval's entries are looked at, not the day's; the last evaluation's
    // IDs are looked up case-folded in a set, not by scanning the list for each
    // binding entry.
    std::vector<const TConstraint*> binding;
    for (const TConstraint* c : P.FConstraints.AtInterval(P.DispatchTime)) {
        if (c->IsBinding() && !c->IsFCAS())
            binding.push_back(c);
    }
    QSet<QString> last;
    last.reserve(P.FLastConstraints.size());
    for (const QString& id : P.FLastConstraints)
        last.insert(id.toCaseFolded());
    for (const TConstraint* c : binding) {
        // The file type limits the alert, not the record: constraints of other types are still
        // remembered below, so one of them that later appears as "DS" is not taken as new.
        if (c->FileType() == u"DS" && !last.contains(c->ID().toCaseFolded()))
            N.AddNotification(TNotifyType::tntNewBindingConstraint, P.DispatchTime, c->ID(), NaN, c->MarginalValue,
                              QStringLiteral("Is binding"), 0);
    }
    // Replaced rather than extended, so a constraint that stops binding is forgotten and raises an
    // alert when it binds again. This has to follow the lookup set built from the old list.
    P.FLastConstraints.clear();
    P.FLastConstraints.reserve(static_cast<qsizetype>(binding.size()));
    for (const TConstraint* c : binding)
        P.FLastConstraints.append(c->ID());
}

// Schedules dated after the dispatch time are left for a later evaluation; one dated exactly at it
// is included.
bool TCurrentPeriod::TAlarmPass::Evaluated(const TGasSchedule& s) const
{
    return DateTimeToMilliseconds(s.AlertTimeStamp) <= DateTimeToMilliseconds(P.DispatchTime);
}

// Tests each gas market's schedules up to the dispatch time for price and quantity. The first
// market has alert types of its own, with both limits on injection and withdrawal; the others
// share one loop and have only an upper limit on withdrawal.
void TCurrentPeriod::TAlarmPass::Gas()
{
    using T = TNotifyType;
    // The service's region code serves both as the key of the market and as the region named in
    // the alert.
    const QString vicCode = N.GetRegionCode(TAlertRegionCode::tarcVIC);
    if (TGasMarket* vic = P.FGasMarkets.Find(vicCode)) {
        // std::map visits the keys in ordinal text order.
        for (const auto& [key, schedule] : vic->GasSchedules()) {
            const TGasSchedule& s = *schedule;
            if (!Evaluated(s))
                continue;
            // A missing price skips only the price alerts; the quantities are still tested.
            if (!std::isnan(s.Price)) {
                RaiseGasAbove(T::tntVicGasPrice, s, vicCode, s.Price);
                RaiseGasBelow(T::tntVicGasNegativePrice, s, vicCode, s.Price);
            }
            // Quantities are divided by 1000 before the test, so triggers are in thousands of the
            // stored unit: 650000 is compared as 650.
            const double injection = s.GasLocations().Sum(QStringLiteral("I")) / 1000;
            RaiseGasAbove(T::tntVicGasInjectionAbove, s, vicCode, injection);
            RaiseGasBelow(T::tntVicGasInjectionBelow, s, vicCode, injection);
            const double withdrawal = (s.UncontrolledWdls + s.GasLocations().Sum(QStringLiteral("W"))) / 1000;
            // NaN in either part of the sum makes the total NaN, which ends the work on this
            // schedule.
            if (std::isnan(withdrawal))
                continue;
            RaiseGasAbove(T::tntVicGasWithdrawalAbove, s, vicCode, withdrawal);
            RaiseGasBelow(T::tntVicGasWithdrawalBelow, s, vicCode, withdrawal);
        }
    }

    const TAlertRegionCode others[] = {TAlertRegionCode::tarcQLD, TAlertRegionCode::tarcNSW, TAlertRegionCode::tarcSA,
                                       TAlertRegionCode::tarcWAL, TAlertRegionCode::tarcSEQ};
    for (TAlertRegionCode region : others) {
        const QString code = N.GetRegionCode(region);
        TGasMarket* market = P.FGasMarkets.Find(code);
        if (!market)
            continue;
        // Chooses the alert family: QLD, NSW and SA use the Sttm types, WAL and SEQ the Gsh types.
        const bool hub = region == TAlertRegionCode::tarcQLD || region == TAlertRegionCode::tarcNSW ||
                         region == TAlertRegionCode::tarcSA;
        for (const auto& [key, schedule] : market->GasSchedules()) {
            const TGasSchedule& s = *schedule;
            if (!Evaluated(s))
                continue;
            if (!std::isnan(s.Price)) {
                if (hub) {
                    RaiseGasAbove(T::tntSttmExAnteAbove, s, code, s.Price);
                    RaiseGasBelow(T::tntSttmExAnteBelow, s, code, s.Price);
                    // No trigger is read here: the schedule's own Price takes its place, so any
                    // excess counts. A Price of 8.50 and a Price90 of 9.10 raise an alert with
                    // 8.50 as the trigger and 9.10 as the value.
                    if (!std::isnan(s.Price90) && s.Price90 > s.Price)
                        N.AddNotification(T::tntSttmExPostAboveExAnte, s.AlertTimeStamp, code, s.Price, s.Price90,
                                          s.AlertSourceGenTime);
                } else {
                    RaiseGasAbove(T::tntGshPrice, s, code, s.Price);
                    RaiseGasBelow(T::tntGshNegativePrice, s, code, s.Price);
                }
            }
            const double withdrawal = s.GasLocations().Sum(QStringLiteral("W")) / 1000;
            if (std::isnan(withdrawal))
                continue;
            RaiseGasAbove(hub ? T::tntSttmQuantityAbove : T::tntGshQuantityAbove, s, code, withdrawal);
        }
    }
}

// Runs the stages in a fixed order, and an exception in one ends the pass, so the later stages are
// not evaluated. Alerts already raised and state already changed, such as cleared price revisions,
// stay as they are.
void TCurrentPeriod::TAlarmPass::Run(const TGeneratorList& GeneratorList)
{
    // Set ahead of each call so that the handlers can name the stage that failed, as in "Error in
    // gas alarms - ...".
    const char* stage = "region";
    try {
        Regions();
        stage = "live generation";
        LiveGeneration(GeneratorList);
        stage = "interconnector";
        InterconnectorStage();
        stage = "constraint";
        ConstraintStage();
        stage = "gas";
        Gas();
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Error in %1 alarms - %2").arg(QLatin1String(stage), e.Message()));
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Error in %1 alarms - %2").arg(QLatin1String(stage), QString::fromUtf8(e.what())));
    }
}

// Makes a new pass for each evaluation, so triggers are read afresh and a changed one takes effect
// the next time. An alert service must have been set, or this throws before anything is evaluated.
void TCurrentPeriod::CheckAlarms(const TGeneratorList& GeneratorList)
{
    if (!FQuorvaneNotify)
        throw Exception(QStringLiteral("Error in region alarms - no alert service"));
    TAlarmPass(*this, *FQuorvaneNotify).Run(GeneratorList);
}

} // namespace qv
