#pragma once
// The registry of the electricity market's dispatchable units, keyed by DUID: what
// kind of unit each is, how it is scheduled, where it sits, its capacity, emissions,
// commissioning dates, fuel type and its marginal loss factors by date.
//
// The registry is read from the UI thread and from background tasks while the data
// manager refreshes it. A refresh therefore never empties and refills the registry
// that readers see: it builds a new set of units (RefillMarketData) and puts it in
// place in one step. Units are shared: a reader holding a unit or an enumeration of
// the old set keeps it, unchanged, for as long as it holds it.

#include "DateTimeCore.h"
#include "Enumerable.h"
#include "ZuEnergyMarketConstants.h"
#include "ZuQuorvaneConstants.h"
#include "ZuUtils.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

namespace qv {

class TContainer;
struct TRestDUIDDetails;

enum class TScheduleType : std::uint8_t { Undefined, Scheduled, SemiScheduled, NonScheduled, Interconnector };
enum class TDispatchableUnitType : std::uint8_t { Unknown, Generator, Load, Bidirectional, Interconnector, RooftopPV };
enum class TDispatchableUnitSubtype : std::uint8_t { Unknown, Standard, WholesaleDemandResponse };
enum class TPowerFlowDirection : std::uint8_t { Unknown, Generation, Load, Bidirectional };
enum class TGenAggregation : std::uint8_t { Region, Participant, FuelType, PowerStation, ScheduleType, TreeFilter };

namespace ZuNemMarket {

// "Undefined", "Scheduled", "Semi-scheduled", "Non-scheduled", "Interconnector".
QString ScheduleTypeName(TScheduleType value);
// Empty gives Undefined; otherwise the caption ignoring ASCII case, else
// EItemDoesNotExist "Invalid schedule type: <text>".
TScheduleType ScheduleTypeFromName(const QString& name);

QString UnitTypeName(TDispatchableUnitType value);
QString UnitTypeShortName(TDispatchableUnitType value);
// By caption ("Generator" .. "Rooftop PV") or by code ("G", "P", "B", "I", "R"),
// ignoring case; never Unknown. Other texts raise Exception
// "Invalid dispatchable unit type = <text>".
TDispatchableUnitType UnitTypeFromName(const QString& name);
TDispatchableUnitType UnitTypeFromCode(const QString& code);

QString UnitSubtypeName(TDispatchableUnitSubtype value);
// "WDR" (any case) is WholesaleDemandResponse, every other text Standard.
TDispatchableUnitSubtype UnitSubtypeFromName(const QString& name);
// Empty is Standard, "W" (any case) WholesaleDemandResponse; others raise Exception
// "Invalid dispatchable unit subtype = <text>".
TDispatchableUnitSubtype UnitSubtypeFromCode(const QString& code);

// "", "GEN", "LOAD", "BIDIRECTIONAL".
QString PowerFlowDirectionCode(TPowerFlowDirection value);
QString PowerFlowDirectionName(TPowerFlowDirection value);
// Empty is Unknown; the codes ignoring case; others raise Exception
// "Invalid power flow direction = <text>".
TPowerFlowDirection PowerFlowDirectionFromCode(const QString& code);
TPowerFlowDirection PowerFlowDirectionOfUnitType(TDispatchableUnitType value);

// A capacity in whole MW, halves to even; 0 for a value that is no number or does not
// fit.
std::int32_t RoundCapacity(double MW);

} // namespace ZuNemMarket

// One dated set of marginal loss factors. The dates are whole days; the set covers a
// day D when StartDate <= D <= EndDate - 1.
struct TLossFactor
{
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;
    double PrimaryTLF = 0;
    double SecondaryTLF = 0;
    double DLF = 0;

    double PrimaryTotalLossFactor() const { return PrimaryTLF * DLF; }
    double SecondaryTotalLossFactor() const { return SecondaryTLF * DLF; }
    // Times of day count: nothing after 00:00 of the day before EndDate is covered.
    bool CoversDate(TDateTime ADate) const { return ADate >= StartDate && ADate <= EndDate - 1.0; }
};

// A unit's loss-factor history in the order it was added (the loader adds it in date
// order).
class TLossFactors
{
public:
    // A period that starts on the day the last one ends, with the same factors,
    // lengthens the last one; a period that starts inside the last one cuts it back to
    // its start. The reference is valid until the next AddFactor.
    const TLossFactor& AddFactor(TDateTime StartDate, TDateTime EndDate, double PrimaryTLF, double SecondaryTLF,
                                 double DLF);
    // The period covering ADate, or null. From six periods on, the walk starts where the
    // dates say the period should be, so a long history costs a few steps.
    const TLossFactor* GetFactor(TDateTime ADate) const;

    std::span<const TLossFactor> Factors() const { return FFactors; }
    int Count() const { return static_cast<int>(FFactors.size()); }

private:
    std::vector<TLossFactor> FFactors;
};

class TMarketUnit
{
public:
    explicit TMarketUnit(QString DUID);
    TMarketUnit(const TMarketUnit&) = delete;
    TMarketUnit& operator=(const TMarketUnit&) = delete;

    const QString& DUID() const { return FDUID; }
    const QString& Station() const { return FStation; }
    void SetStation(const QString& value) { FStation = value; }
    const QString& ParticipantID() const { return FParticipantID; }
    void SetParticipantID(const QString& value) { FParticipantID = value; }
    const QString& Participant() const { return FParticipant; }
    void SetParticipant(const QString& value) { FParticipant = value; }
    const QString& RegionName() const { return FRegionName; }
    void SetRegionName(const QString& value) { FRegionName = value; }
    std::int32_t Capacity() const { return FCapacity; }
    void SetCapacity(std::int32_t value) { FCapacity = value; }
    double PrimaryLossFactor() const { return FPrimaryLossFactor; }
    void SetPrimaryLossFactor(double value) { FPrimaryLossFactor = value; }
    double EmissionFactor() const { return FEmissionFactor; }
    void SetEmissionFactor(double value) { FEmissionFactor = value; }
    double ThermalEfficiency() const { return FThermalEfficiency; }
    void SetThermalEfficiency(double value) { FThermalEfficiency = value; }
    double Auxiliaries() const { return FAuxiliaries; }
    void SetAuxiliaries(double value) { FAuxiliaries = value; }
    const QString& FuelType() const { return FFuelType; }
    void SetFuelType(const QString& value) { FFuelType = value; }
    const QString& ConnectionPtId() const { return FConnectionPtId; }
    void SetConnectionPtId(const QString& value) { FConnectionPtId = value; }
    TScheduleType ScheduleType() const { return FScheduleType; }
    void SetScheduleType(TScheduleType value) { FScheduleType = value; }
    TDispatchableUnitType DispatchableUnitType() const { return FUnitType; }
    void SetDispatchableUnitType(TDispatchableUnitType value) { FUnitType = value; }
    TDispatchableUnitSubtype DispatchableUnitSubtype() const { return FUnitSubtype; }
    void SetDispatchableUnitSubtype(TDispatchableUnitSubtype value) { FUnitSubtype = value; }
    double EmissionSentOut() const { return FEmissionSentOut; }
    void SetEmissionSentOut(double value) { FEmissionSentOut = value; }
    double SecondaryLossFactor() const { return FSecondaryLossFactor; }
    void SetSecondaryLossFactor(double value) { FSecondaryLossFactor = value; }
    TDateTime CommissionDate() const { return FCommissionDate; }
    void SetCommissionDate(TDateTime value) { FCommissionDate = value; }
    TDateTime DecommissionDate() const { return FDecommissionDate; }
    void SetDecommissionDate(TDateTime value) { FDecommissionDate = value; }
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    bool Ignored() const { return FIgnored; }
    void SetIgnored(bool value) { FIgnored = value; }

    // Filling from the info server's record, the fuel-type rules and the shortening of
    // names (MarketUnitDetails.cpp).
    void AssignRestDetails(const TRestDUIDDetails& Details);
    QString DeduceFuelType(const QString& EnergySource);
    QString ShortenParticipantName();
    QString ShortenStationName();

    // Days are day numbers (days since 30/12/1899).
    const TLossFactor& AddLossFactor(std::int32_t StartDate, std::int32_t EndDate, double PrimaryTLF,
                                     double SecondaryTLF, double DLF);
    std::span<const TLossFactor> LossFactors() const { return FLossFactors.Factors(); }
    // The total factor of the period covering ADate, else the unit's own factor; a
    // bidirectional unit generating uses its secondary factor when that is not 0. With
    // EnsureValid a factor of 0 or above 2 gives 1 (NaN stays NaN).
    double LossFactor(TDateTime ADate, TPowerFlowDirection Direction, bool EnsureValid) const;
    // Generation for a flow above 0, Load otherwise (0 and NaN included).
    double LossFactor(TDateTime ADate, double NetFlowToMarket, bool EnsureValid) const;

    QString GetAggregationValue(TGenAggregation anAggregation) const;
    // Generators, loads, bidirectional units and rooftop PV have a region.
    bool HasRegion() const;
    // The region of RegionName; raises Exception for a unit without a region and for an
    // unknown region ID.
    TRegion Region() const;
    bool IsScheduled() const;
    bool IsGenerator() const { return FUnitType == TDispatchableUnitType::Generator; }
    bool IsLoad() const { return FUnitType == TDispatchableUnitType::Load; }
    bool IsBDU() const { return FUnitType == TDispatchableUnitType::Bidirectional; }
    bool IsIntermittentGenerator() const;
    bool IsScheduledLoad() const;
    bool IsLoadBid(TPowerFlowDirection SelectedBDUDirection) const;
    void ChangeSignIfScheduledLoad(std::int32_t& Value) const;
    void ChangeSignIfScheduledLoad(double& Value) const;

    // The order bid bands are walked in: FirstBand up to LastBand, except in the energy
    // market for a unit that bids as a load (IsLoadBid): its volume bands run down, and
    // so do its price bands without ReverseScheduledLoads and its price series with it.
    void InitVolumeBandOrder(TCounterInteger& Band, TElectricityMarket Market, TPowerFlowDirection SelectedBDUDirection,
                             std::int32_t FirstBand, std::int32_t LastBand) const;
    void InitPriceBandOrder(TCounterInteger& Band, TElectricityMarket Market, TPowerFlowDirection SelectedBDUDirection,
                            bool ReverseScheduledLoads, std::int32_t FirstBand, std::int32_t LastBand) const;
    void InitPriceSeriesOrder(TCounterInteger& Band, TElectricityMarket Market,
                              TPowerFlowDirection SelectedBDUDirection, bool ReverseScheduledLoads,
                              std::int32_t FirstBand, std::int32_t LastBand) const;

    // Running: a load runs at -TriggerMW or below, a bidirectional unit at |TriggerMW|
    // or beyond, any other unit at TriggerMW or above; NaN never runs. Starting needs
    // 3 MW from under 0.01 MW, stopping the reverse.
    bool Active(double MW, double TriggerMW) const;
    bool Started(double PrevMW, double CurrMW) const;
    bool Stopped(double PrevMW, double CurrMW) const;

    // In service on some day of FromDate .. ToDate (whole days).
    bool InCommissionOn(TDateTime ADate) const;
    bool InCommissionDuring(TDateTime FromDate, TDateTime ToDate) const;
    // Out of service at AtReferenceDate; with 0, whether the unit has an end date at all.
    bool Decommissioned(TDateTime AtReferenceDate) const;

private:
    QString FDUID;
    QString FStation;
    QString FParticipantID;
    QString FParticipant;
    QString FRegionName;
    std::int32_t FCapacity = 0;
    double FPrimaryLossFactor = 1.0;
    double FEmissionFactor = 0;
    double FThermalEfficiency = 0;
    double FAuxiliaries = 0;
    QString FFuelType;
    QString FConnectionPtId;
    TScheduleType FScheduleType = TScheduleType::Undefined;
    TDispatchableUnitType FUnitType = TDispatchableUnitType::Unknown;
    TDispatchableUnitSubtype FUnitSubtype = TDispatchableUnitSubtype::Unknown;
    double FEmissionSentOut = 0;
    double FSecondaryLossFactor = 0;
    TDateTime FCommissionDate = 0;
    TDateTime FDecommissionDate;
    QString FName;
    bool FIgnored = false;
    TLossFactors FLossFactors;
};

using TMarketUnitPtr = std::shared_ptr<TMarketUnit>;
// DUID -> unit; keys compare exactly.
using TMarketUnitMap = QHash<QString, TMarketUnitPtr>;

class IMarketData
{
public:
    virtual ~IMarketData() = default;

    // Drops every unit from the registry (holders keep theirs).
    virtual void Clear() = 0;
    // A new unit with the defaults; a DUID already present raises EArgumentException.
    virtual TMarketUnitPtr AddUnit(const QString& DUID) = 0;
    // Null when there is no such unit (or it is of another type).
    virtual TMarketUnitPtr GetUnit(const QString& DUID) const = 0;
    virtual TMarketUnitPtr GetUnit(const QString& DUID, TDispatchableUnitType UnitType) const = 0;
    // The units at the time of the call, in no meaningful order.
    virtual IEnumerablePtr<TMarketUnitPtr> MarketUnits() const = 0;
    // The unit's loss factor; 1 for an unknown DUID.
    virtual double LossFactor(const QString& DUID, TDateTime ADate, TPowerFlowDirection Direction,
                              bool EnsureValid) const = 0;
    virtual double LossFactor(const QString& DUID, TDateTime ADate, double NetFlowToMarket,
                              bool EnsureValid) const = 0;
    virtual bool IsEmpty() const = 0;
    // False, Unknown or no change for an unknown DUID.
    virtual bool IsLoad(const QString& DUID) const = 0;
    virtual bool IsScheduledLoad(const QString& DUID) const = 0;
    virtual TDispatchableUnitSubtype UnitSubtype(const QString& DUID) const = 0;
    virtual void ChangeSignIfScheduledLoad(const QString& DUID, std::int32_t& Value) const = 0;
    virtual void ChangeSignIfScheduledLoad(const QString& DUID, double& Value) const = 0;

    // Hands every unit over and leaves the registry empty.
    virtual std::shared_ptr<TMarketUnitMap> TakeUnits() = 0;
    // Puts Source's units in place of this registry's in one step; Source is left
    // empty.
    virtual void Replace(IMarketData& Source) = 0;
};
using IMarketDataPtr = std::shared_ptr<IMarketData>;

class TMarketData final : public IMarketData
{
public:
    TMarketData();

    void Clear() override;
    TMarketUnitPtr AddUnit(const QString& DUID) override;
    TMarketUnitPtr GetUnit(const QString& DUID) const override;
    TMarketUnitPtr GetUnit(const QString& DUID, TDispatchableUnitType UnitType) const override;
    IEnumerablePtr<TMarketUnitPtr> MarketUnits() const override;
    double LossFactor(const QString& DUID, TDateTime ADate, TPowerFlowDirection Direction,
                      bool EnsureValid) const override;
    double LossFactor(const QString& DUID, TDateTime ADate, double NetFlowToMarket, bool EnsureValid) const override;
    bool IsEmpty() const override;
    bool IsLoad(const QString& DUID) const override;
    bool IsScheduledLoad(const QString& DUID) const override;
    TDispatchableUnitSubtype UnitSubtype(const QString& DUID) const override;
    void ChangeSignIfScheduledLoad(const QString& DUID, std::int32_t& Value) const override;
    void ChangeSignIfScheduledLoad(const QString& DUID, double& Value) const override;
    std::shared_ptr<TMarketUnitMap> TakeUnits() override;
    void Replace(IMarketData& Source) override;

private:
    // The unit of DUID in the current set, or null.
    TMarketUnitPtr Find(const QString& DUID) const;

    // Guards the set: readers look units up under the shared lock and take copies of
    // what they keep (a unit, or the list of units), never the set itself, so AddUnit
    // changes it in place under the exclusive lock. Never held while a unit is used.
    mutable std::shared_mutex FLock;
    std::shared_ptr<TMarketUnitMap> FMarketUnits;
};

// Builds a new set of units in a registry of its own with Fill, then puts it in place
// of Target's in one step. When Fill raises, Target keeps its units and the error
// passes on.
void RefillMarketData(IMarketData& Target, const std::function<void(IMarketData& Fresh)>& Fill);

// The market-data loader of the data services fills the registry through this.
class IMarketDataLoader
{
public:
    virtual ~IMarketDataLoader() = default;
    virtual bool LoadFromServer(IMarketData& Data, const QString& CacheSerial, bool ForceUpdate, bool& IsFresh) = 0;
    virtual void LoadFromFile(IMarketData& Data, const QString& FileName) = 0;
    virtual void LoadLossFactors(IMarketData& Data, const QString& CacheSerial, bool ForceUpdate) = 0;
    virtual void IgnoreDUIDs(IMarketData& Data, const QString& FileName) = 0;
};

// Registers TMarketData as the singleton IMarketData "MarketData" and lets
// Session::GetMarketData find it through the service locator.
void RegisterMarketData(TContainer& container);

} // namespace qv
