/*
 * Keeps the electricity market's units by DUID and answers questions about them: texts for their
 * kinds, loss factors by date, bid band order, running state and time in service. A TMarketUnit
 * carries its own TLossFactors history, while TMarketData holds the whole set of units behind a
 * shared pointer and a read-write lock. Lookups copy a unit's pointer out under the lock and then
 * work on the unit without it. A refill fills a private TMarketData first and swaps its set into
 * the live one, so readers see either the old set or the new one.
 */
#include "ZuNemMarket.h"

#include "Container.h"
#include "Format.h"
#include "Session.h"
#include "ZuDateUtils.h"
#include "ZuDiscrete.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace qv {

namespace {

// The value indexes the table directly with no range check, so a table needs one entry per
// enumerator, in the order of declaration, and value has to be a declared enumerator.
template <class E, std::size_t N>
const QString& NameOf(const std::array<QString, N>& names, E value)
{
    return names[static_cast<std::size_t>(value)];
}

const std::array<QString, 5>& ScheduleTypeCaptions()
{
    static const std::array<QString, 5> names = {QStringLiteral("Undefined"), QStringLiteral("Scheduled"),
                                                 QStringLiteral("Semi-scheduled"), QStringLiteral("Non-scheduled"),
                                                 QStringLiteral("Interconnector")};
    return names;
}

const std::array<QString, 6>& UnitTypeCodes()
{
    static const std::array<QString, 6> names = {QString(),          QStringLiteral("G"), QStringLiteral("P"),
                                                 QStringLiteral("B"), QStringLiteral("I"), QStringLiteral("R")};
    return names;
}

const std::array<QString, 6>& UnitTypeCaptions()
{
    static const std::array<QString, 6> names = {QString(),
                                                 QStringLiteral("Generator"),
                                                 QStringLiteral("Load"),
                                                 QStringLiteral("Bidirectional"),
                                                 QStringLiteral("Interconnector"),
                                                 QStringLiteral("Rooftop PV")};
    return names;
}

const std::array<QString, 6>& UnitTypeShortCaptions()
{
    static const std::array<QString, 6> names = {QStringLiteral("Undefined"), QStringLiteral("Gen"),
                                                 QStringLiteral("Load"),      QStringLiteral("BDU"),
                                                 QStringLiteral("Interconn"), QStringLiteral("RooftopPV")};
    return names;
}

const std::array<QString, 3>& UnitSubtypeCaptions()
{
    static const std::array<QString, 3> names = {QString(), QStringLiteral("Standard"), QStringLiteral("WDR")};
    return names;
}

const std::array<QString, 4>& PowerFlowDirectionCodes()
{
    static const std::array<QString, 4> names = {QString(), QStringLiteral("GEN"), QStringLiteral("LOAD"),
                                                 QStringLiteral("BIDIRECTIONAL")};
    return names;
}

const std::array<QString, 4>& PowerFlowDirectionCaptions()
{
    static const std::array<QString, 4> names = {QString(), QStringLiteral("Generation"), QStringLiteral("Load"),
                                                 QStringLiteral("Bidirectional")};
    return names;
}

// The unit type whose text in names (Unknown's entry left out) equals text ignoring case.
TDispatchableUnitType UnitTypeOf(const std::array<QString, 6>& names, const QString& text)
{
    // The search leaves out entry 0, so the index found is one short of the ordinal: "G" is found
    // at 0, and 0 + 1 gives Generator.
    const int i = TArrayUtils::IndexOf(std::span<const QString>(names).subspan(1), text);
    if (i < 0)
        throw Exception(QStringLiteral("Invalid dispatchable unit type = ") + text);
    return static_cast<TDispatchableUnitType>(i + 1);
}

// Relative tolerance 1e-12, absolute 1e-12 near zero.
bool SameFactor(double a, double b)
{
    // The floor of 1e-12 decides for factors up to 1, the relative part above that: 2 and 2.5 are
    // compared with 2e-12. Rounding noise is thus ignored, while 0.9800 and 0.9801 stay different.
    // NaN equals nothing, itself included.
    const double epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= epsilon;
}

// The whole part of a TDateTime is the day number and the fraction the time of day, so truncating
// compares days only.
bool SameDay(TDateTime a, TDateTime b) { return std::trunc(a) == std::trunc(b); }

} // namespace

// ---- enumeration texts

QString ZuNemMarket::ScheduleTypeName(TScheduleType value) { return NameOf(ScheduleTypeCaptions(), value); }

TScheduleType ZuNemMarket::ScheduleTypeFromName(const QString& name)
{
    // Undefined has a caption of its own, so the lookup below would not turn an empty text into
    // it.
    if (name.isEmpty())
        return TScheduleType::Undefined;
    TScheduleType value{};
    if (!TEnumeration::TryFromName(std::span<const QString>(ScheduleTypeCaptions()), name, value))
        throw EItemDoesNotExist(Format(u"Invalid schedule type: %s", {name}));
    return value;
}

QString ZuNemMarket::UnitTypeName(TDispatchableUnitType value) { return NameOf(UnitTypeCaptions(), value); }
QString ZuNemMarket::UnitTypeShortName(TDispatchableUnitType value) { return NameOf(UnitTypeShortCaptions(), value); }
TDispatchableUnitType ZuNemMarket::UnitTypeFromName(const QString& name) { return UnitTypeOf(UnitTypeCaptions(), name); }
TDispatchableUnitType ZuNemMarket::UnitTypeFromCode(const QString& code) { return UnitTypeOf(UnitTypeCodes(), code); }

QString ZuNemMarket::UnitSubtypeName(TDispatchableUnitSubtype value) { return NameOf(UnitSubtypeCaptions(), value); }

TDispatchableUnitSubtype ZuNemMarket::UnitSubtypeFromName(const QString& name)
{
    return name.compare(u"WDR", Qt::CaseInsensitive) == 0 ? TDispatchableUnitSubtype::WholesaleDemandResponse
                                                          : TDispatchableUnitSubtype::Standard;
}

TDispatchableUnitSubtype ZuNemMarket::UnitSubtypeFromCode(const QString& code)
{
    if (code.isEmpty())
        return TDispatchableUnitSubtype::Standard;
    if (code.compare(u"W", Qt::CaseInsensitive) == 0)
        return TDispatchableUnitSubtype::WholesaleDemandResponse;
    throw Exception(QStringLiteral("Invalid dispatchable unit subtype = ") + code);
}

QString ZuNemMarket::PowerFlowDirectionCode(TPowerFlowDirection value) { return NameOf(PowerFlowDirectionCodes(), value); }
QString ZuNemMarket::PowerFlowDirectionName(TPowerFlowDirection value)
{
    return NameOf(PowerFlowDirectionCaptions(), value);
}

TPowerFlowDirection ZuNemMarket::PowerFlowDirectionFromCode(const QString& code)
{
    TPowerFlowDirection value{};
    if (!TEnumeration::TryFromName(std::span<const QString>(PowerFlowDirectionCodes()), code, value))
        throw Exception(QStringLiteral("Invalid power flow direction = ") + code);
    return value;
}

TPowerFlowDirection ZuNemMarket::PowerFlowDirectionOfUnitType(TDispatchableUnitType value)
{
    switch (value) {
    case TDispatchableUnitType::Generator: return TPowerFlowDirection::Generation;
    case TDispatchableUnitType::Load: return TPowerFlowDirection::Load;
    case TDispatchableUnitType::Bidirectional: return TPowerFlowDirection::Bidirectional;
    // Interconnectors, rooftop PV and Unknown have no direction of their own.
    default: return TPowerFlowDirection::Unknown;
    }
}

std::int32_t ZuNemMarket::RoundCapacity(double MW)
{
    // Written as a negated "less than" so that NaN, for which every comparison is false, ends here
    // as well. The cast below is undefined for NaN and for values beyond 32 bits; 2147483646.6
    // still passes and rounds to 2147483647, which fits.
    if (!(std::fabs(MW) < 2147483647.0))
        return 0;
    return static_cast<std::int32_t>(Round(MW));
}

// ---- loss factors

const TLossFactor& TLossFactors::AddFactor(TDateTime StartDate, TDateTime EndDate, double PrimaryTLF,
                                           double SecondaryTLF, double DLF)
{
    if (!FFactors.empty()) {
        TLossFactor& last = FFactors.back();
        // Joins periods that meet: days 100 to 200 followed by 200 to 300 with equal factors
        // become one entry, 100 to 300. All three factors have to match, not just their products,
        // because callers can read them one by one.
        if (SameDay(last.EndDate, StartDate) && SameFactor(last.PrimaryTLF, PrimaryTLF) &&
            SameFactor(last.SecondaryTLF, SecondaryTLF) && SameFactor(last.DLF, DLF)) {
            last.EndDate = EndDate;
            return last;
        }
        // EndDate is the first day no longer covered, so ending the last period at the new
        // StartDate leaves no day covered twice: 100 to 200 followed by 150 to 250 becomes 100 to
        // 150 and 150 to 250. A period that starts on the same day as the last one, or earlier,
        // leaves it as it is.
        if (StartDate > last.StartDate && StartDate < last.EndDate)
            last.EndDate = StartDate;
    }
    FFactors.push_back({StartDate, EndDate, PrimaryTLF, SecondaryTLF, DLF});
    return FFactors.back();
}

const TLossFactor* TLossFactors::GetFactor(TDateTime ADate) const
{
    const auto count = static_cast<std::int64_t>(FFactors.size());
    // No period covers NaN, and converting it to an integer further down would be undefined.
    if (count == 0 || std::isnan(ADate))
        return nullptr;
    std::int64_t index = 0;
    // Below six periods the walk simply starts at the first one.
    if (count >= 6) {
        const double first = FFactors.front().StartDate;
        const double last = FFactors.back().StartDate;
        if (!(std::trunc(last - first) >= 1)) {
            // Not in date order, or all within a day (no whole days to divide by):
            // only a full scan is sure to find the period.
            for (const TLossFactor& f : FFactors)
                if (f.CoversDate(ADate))
                    return &f;
            return nullptr;
        }
        // Far outside the history the walk starts at an end either way; clamping first
        // keeps the product within 64 bits.
        const double offset = std::clamp(std::trunc(ADate - first), -1e12, 1e12);
        // Estimates the position as if the periods were equally long, then steps back one to start
        // slightly early. Ten periods starting every 400 days from day 1000 to day 4600 give, for
        // day 2500, 1500 * 10 / 3600 - 1 = 3; period 3 starts on day 2200 and covers it at once.
        // Multiplying before dividing keeps the integer division from losing the fraction.
        index = static_cast<std::int64_t>(offset) * count / static_cast<std::int64_t>(std::trunc(last - first)) - 1;
        // Dates before the history start the walk at the first period and dates well after it at
        // the last, so the index below is in range.
        index = std::clamp<std::int64_t>(index, 0, count - 1);
    }
    // When the estimated period starts after ADate, the one sought lies further back, otherwise
    // here or further on. Walking one way only relies on the periods being in date order.
    const std::int64_t step = FFactors[static_cast<std::size_t>(index)].StartDate > ADate ? -1 : 1;
    for (; index >= 0 && index < count; index += step) {
        const TLossFactor& f = FFactors[static_cast<std::size_t>(index)];
        if (f.CoversDate(ADate))
            return &f;
    }
    // ADate lies before, after or in a gap of the history; TMarketUnit::LossFactor then falls back
    // on the unit's own factors.
    return nullptr;
}

// ---- units

TMarketUnit::TMarketUnit(QString DUID)
    : FDUID(std::move(DUID)), FFuelType(QStringLiteral("Unknown")), FDecommissionDate(ZuDateUtils::MaxDate())
{
}

const TLossFactor& TMarketUnit::AddLossFactor(std::int32_t StartDate, std::int32_t EndDate, double PrimaryTLF,
                                              double SecondaryTLF, double DLF)
{
    return FLossFactors.AddFactor(StartDate, EndDate, PrimaryTLF, SecondaryTLF, DLF);
}

double TMarketUnit::LossFactor(TDateTime ADate, TPowerFlowDirection Direction, bool EnsureValid) const
{
    const bool generatingBDU = IsBDU() && Direction == TPowerFlowDirection::Generation;
    double primary = FPrimaryLossFactor;
    double secondary = FSecondaryLossFactor;
    // A dated period replaces both factors together. When its secondary factor is 0, a generating
    // bidirectional unit therefore uses the period's primary factor, not the unit's own secondary
    // one.
    if (const TLossFactor* f = FLossFactors.GetFactor(ADate)) {
        primary = f->PrimaryTotalLossFactor();
        secondary = f->SecondaryTotalLossFactor();
    }
    // With totals of 0.98 primary and 1.01 secondary, a bidirectional unit gets 1.01 when
    // generating and 0.98 for any other direction; a plain generator gets 0.98 throughout.
    double result = generatingBDU && secondary != 0 ? secondary : primary;
    if (EnsureValid && (result == 0 || result > 2))
        result = 1;
    return result;
}

double TMarketUnit::LossFactor(TDateTime ADate, double NetFlowToMarket, bool EnsureValid) const
{
    return LossFactor(ADate, NetFlowToMarket > 0 ? TPowerFlowDirection::Generation : TPowerFlowDirection::Load,
                      EnsureValid);
}

QString TMarketUnit::GetAggregationValue(TGenAggregation anAggregation) const
{
    switch (anAggregation) {
    case TGenAggregation::Region: return FRegionName;
    case TGenAggregation::Participant: return FParticipant;
    case TGenAggregation::FuelType: return FFuelType;
    case TGenAggregation::PowerStation: return FStation;
    case TGenAggregation::ScheduleType: return ZuNemMarket::ScheduleTypeName(FScheduleType);
    // No single field of the unit stands for a tree filter, so the text is empty.
    case TGenAggregation::TreeFilter: break;
    }
    return {};
}

bool TMarketUnit::HasRegion() const
{
    return IsGenerator() || IsLoad() || IsBDU() || FUnitType == TDispatchableUnitType::RooftopPV;
}

TRegion TMarketUnit::Region() const
{
    // Tested before the ID is looked up, so that a unit of the wrong kind is reported as such and
    // not as an unknown region ID.
    if (!HasRegion())
        throw Exception(QStringLiteral("Region is only applicable to generators, loads and BDUs"));
    return ZuQuorvaneConstants::RegionFromID(FRegionName);
}

bool TMarketUnit::IsScheduled() const
{
    return FScheduleType == TScheduleType::Scheduled || FScheduleType == TScheduleType::SemiScheduled;
}

// Compares the whole fuel type, so a longer text that merely contains "Wind" does not count, and
// renaming either fuel type elsewhere changes the answer here.
bool TMarketUnit::IsIntermittentGenerator() const
{
    return IsGenerator() && (FFuelType.compare(u"Solar", Qt::CaseInsensitive) == 0 ||
                             FFuelType.compare(u"Wind", Qt::CaseInsensitive) == 0);
}

// Demand-response units are left out even when their type is Load. So is a load whose subtype is
// still Unknown, the default of a new unit: type, subtype and schedule type all have to be set
// before the sign change and the band order take effect.
bool TMarketUnit::IsScheduledLoad() const
{
    return IsLoad() && FUnitSubtype == TDispatchableUnitSubtype::Standard && IsScheduled();
}

// A bidirectional unit can bid either way, so the direction the caller selected decides; for other
// units that argument plays no part.
bool TMarketUnit::IsLoadBid(TPowerFlowDirection SelectedBDUDirection) const
{
    return IsScheduledLoad() || (IsBDU() && SelectedBDUDirection == TPowerFlowDirection::Load);
}

// Flips the sign in place, so a second call on the same value undoes the first; apply it once per
// value.
void TMarketUnit::ChangeSignIfScheduledLoad(std::int32_t& Value) const
{
    if (IsScheduledLoad())
        Value = -Value;
}

void TMarketUnit::ChangeSignIfScheduledLoad(double& Value) const
{
    if (IsScheduledLoad())
        Value = -Value;
}

namespace {

// Callers pass firstBand as the lower band in both cases and leave the swap to this function:
// bands 1 to 10 give Init(10, 1, -1) when descending and Init(1, 10, 1) otherwise.
void InitBandOrder(TCounterInteger& band, bool descending, std::int32_t firstBand, std::int32_t lastBand)
{
    if (descending)
        band.Init(lastBand, firstBand, -1);
    else
        band.Init(firstBand, lastBand, 1);
}

} // namespace

// Only energy bids are turned round: the Raise6s bands of a scheduled load run upwards like those
// of a generator.
void TMarketUnit::InitVolumeBandOrder(TCounterInteger& Band, TElectricityMarket Market,
                                      TPowerFlowDirection SelectedBDUDirection, std::int32_t FirstBand,
                                      std::int32_t LastBand) const
{
    InitBandOrder(Band, Market == TElectricityMarket::Energy && IsLoadBid(SelectedBDUDirection), FirstBand, LastBand);
}

void TMarketUnit::InitPriceBandOrder(TCounterInteger& Band, TElectricityMarket Market,
                                     TPowerFlowDirection SelectedBDUDirection, bool ReverseScheduledLoads,
                                     std::int32_t FirstBand, std::int32_t LastBand) const
{
    InitBandOrder(Band,
                  Market == TElectricityMarket::Energy && IsLoadBid(SelectedBDUDirection) && !ReverseScheduledLoads,
                  FirstBand, LastBand);
}

// Mirrors InitPriceBandOrder: for a load bid in the energy market exactly one of the two runs
// down, so both need the same ReverseScheduledLoads. With bands 1 to 10 and the flag set, the
// price bands run 1 to 10 and the series 10 to 1.
void TMarketUnit::InitPriceSeriesOrder(TCounterInteger& Band, TElectricityMarket Market,
                                       TPowerFlowDirection SelectedBDUDirection, bool ReverseScheduledLoads,
                                       std::int32_t FirstBand, std::int32_t LastBand) const
{
    InitBandOrder(Band,
                  Market == TElectricityMarket::Energy && IsLoadBid(SelectedBDUDirection) && ReverseScheduledLoads,
                  FirstBand, LastBand);
}

bool TMarketUnit::Active(double MW, double TriggerMW) const
{
    if (std::isnan(MW))
        return false;
    // A load's consumption is expected as a negative figure: with a trigger of 3, a load at -50 MW
    // is active and one at 50 MW is not.
    if (IsLoad())
        return MW <= -TriggerMW;
    if (IsBDU())
        return std::fabs(MW) >= TriggerMW;
    return MW >= TriggerMW;
}

// The two thresholds keep small fluctuations from counting as starts: 0 to 5 MW is a start, while
// 2 to 5 MW is not, because 2 MW is already active at the 0.01 trigger. NaN counts as not active,
// so NaN to 5 MW is a start as well.
bool TMarketUnit::Started(double PrevMW, double CurrMW) const { return !Active(PrevMW, 0.01) && Active(CurrMW, 3); }
bool TMarketUnit::Stopped(double PrevMW, double CurrMW) const { return Active(PrevMW, 3) && !Active(CurrMW, 0.01); }

bool TMarketUnit::InCommissionOn(TDateTime ADate) const { return InCommissionDuring(ADate, ADate); }

bool TMarketUnit::InCommissionDuring(TDateTime FromDate, TDateTime ToDate) const
{
    const double from = std::trunc(FromDate);
    const double to = std::trunc(ToDate);
    // The commission day is in service, the decommission day is not: dates of 100 and 200 put the
    // unit in service on days 100 to 199. A range that ends before it starts gives false.
    return to >= from && FCommissionDate <= to && FDecommissionDate > from;
}

bool TMarketUnit::Decommissioned(TDateTime AtReferenceDate) const
{
    if (FDecommissionDate > 0 && AtReferenceDate > 0 && AtReferenceDate > FDecommissionDate)
        return true;
    // Without a reference date any end date earlier than MaxDate counts, even one in the future;
    // MaxDate is what the constructor sets for a unit with no end.
    return AtReferenceDate == 0 && FDecommissionDate < ZuDateUtils::MaxDate();
}

// ---- the registry

TMarketData::TMarketData() : FMarketUnits(std::make_shared<TMarketUnitMap>()) {}

TMarketUnitPtr TMarketData::Find(const QString& DUID) const
{
    std::shared_lock lock(FLock);
    // An absent DUID gives a null pointer. The copy keeps the unit alive after the lock is
    // released, even if the whole set is replaced meanwhile.
    return FMarketUnits->value(DUID);
}

void TMarketData::Clear()
{
    // Made before the lock is taken, so readers do not wait for the allocation.
    auto empty = std::make_shared<TMarketUnitMap>();
    {
        std::unique_lock lock(FLock);
        FMarketUnits.swap(empty);
    }
    // The old set goes here, after the lock.
}

TMarketUnitPtr TMarketData::AddUnit(const QString& DUID)
{
    auto unit = std::make_shared<TMarketUnit>(DUID);
    std::unique_lock lock(FLock);
    // The test and the insertion share one exclusive lock, so two threads adding the same DUID
    // cannot both succeed; insert alone would replace the unit already there.
    if (FMarketUnits->contains(DUID))
        throw EArgumentException(QStringLiteral("Duplicate DUID: ") + DUID);
    FMarketUnits->insert(DUID, unit);
    // Readers of this registry can find the unit from now on, while it still has its defaults.
    // RefillMarketData avoids that by having units added to a separate registry.
    return unit;
}

TMarketUnitPtr TMarketData::GetUnit(const QString& DUID) const { return Find(DUID); }

TMarketUnitPtr TMarketData::GetUnit(const QString& DUID, TDispatchableUnitType UnitType) const
{
    TMarketUnitPtr unit = GetUnit(DUID);
    return unit && unit->DispatchableUnitType() == UnitType ? unit : nullptr;
}

IEnumerablePtr<TMarketUnitPtr> TMarketData::MarketUnits() const
{
    QList<TMarketUnitPtr> units;
    {
        std::shared_lock lock(FLock);
        // Only the copying of pointers happens under the lock. The caller walks a list of its own,
        // so a slow loop does not hold up a writer, and the loop may itself call AddUnit without
        // deadlock.
        units = FMarketUnits->values();
    }
    return TListEnumerable<TMarketUnitPtr>::Create(std::move(units));
}

double TMarketData::LossFactor(const QString& DUID, TDateTime ADate, TPowerFlowDirection Direction,
                               bool EnsureValid) const
{
    const TMarketUnitPtr unit = GetUnit(DUID);
    // A factor of 1 leaves a figure multiplied by it unchanged, so an unknown unit is treated as
    // having no losses.
    return unit ? unit->LossFactor(ADate, Direction, EnsureValid) : 1.0;
}

double TMarketData::LossFactor(const QString& DUID, TDateTime ADate, double NetFlowToMarket, bool EnsureValid) const
{
    const TMarketUnitPtr unit = GetUnit(DUID);
    return unit ? unit->LossFactor(ADate, NetFlowToMarket, EnsureValid) : 1.0;
}

bool TMarketData::IsEmpty() const
{
    std::shared_lock lock(FLock);
    return FMarketUnits->isEmpty();
}

bool TMarketData::IsLoad(const QString& DUID) const
{
    const TMarketUnitPtr unit = GetUnit(DUID);
    return unit && unit->IsLoad();
}

bool TMarketData::IsScheduledLoad(const QString& DUID) const
{
    const TMarketUnitPtr unit = GetUnit(DUID);
    return unit && unit->IsScheduledLoad();
}

TDispatchableUnitSubtype TMarketData::UnitSubtype(const QString& DUID) const
{
    const TMarketUnitPtr unit = GetUnit(DUID);
    return unit ? unit->DispatchableUnitSubtype() : TDispatchableUnitSubtype::Unknown;
}

void TMarketData::ChangeSignIfScheduledLoad(const QString& DUID, std::int32_t& Value) const
{
    // The pointer declared here keeps the unit alive during the call, although the lock is already
    // released.
    if (const TMarketUnitPtr unit = GetUnit(DUID))
        unit->ChangeSignIfScheduledLoad(Value);
}

void TMarketData::ChangeSignIfScheduledLoad(const QString& DUID, double& Value) const
{
    if (const TMarketUnitPtr unit = GetUnit(DUID))
        unit->ChangeSignIfScheduledLoad(Value);
}

std::shared_ptr<TMarketUnitMap> TMarketData::TakeUnits()
{
    auto empty = std::make_shared<TMarketUnitMap>();
    std::unique_lock lock(FLock);
    // After the swap the local variable holds the former units and the registry the new empty map.
    // FMarketUnits is thus never null, which the other methods rely on when they use it without a
    // test.
    FMarketUnits.swap(empty);
    return empty;
}

void TMarketData::Replace(IMarketData& Source)
{
    // Taking the units from this same registry and putting them back would show readers an empty
    // registry in between.
    if (&Source == this)
        return;
    // Source's lock is released again before this registry's is taken. The two are never held
    // together, so two registries replacing each other cannot deadlock.
    std::shared_ptr<TMarketUnitMap> units = Source.TakeUnits();
    {
        std::unique_lock lock(FLock);
        FMarketUnits.swap(units);
    }
    // The old set goes here, after the lock.
}

void RefillMarketData(IMarketData& Target, const std::function<void(IMarketData& Fresh)>& Fill)
{
    TMarketData fresh;
    // Fill may run long and leave units half set while it works, since readers of Target still see
    // the old set. Target's lock is not held during this time.
    Fill(fresh);
    Target.Replace(fresh);
}

void RegisterMarketData(TContainer& container)
{
    container.RegisterSingleton<IMarketData>([] { return std::make_shared<TMarketData>(); },
                                             QStringLiteral("MarketData"));
    // The resolver looks the registry up by name each time it is called, so the name has to match
    // the one registered above.
    Session::SetMarketDataResolver(
        [] { return ServiceLocator::GetService<IMarketData>(QStringLiteral("MarketData")); });
}

} // namespace qv
