#pragma once
// The program's copy of the gas bulletin board: the reference ("static") and the
// operational ("dynamic") data sets, each half refreshed by serial through the
// Avalanche service, and the look-ups the gas views use. A half's refresh is taken
// whole or not at all: its lists are put in place together under the results lock once
// every one came back with records, so a reader sees the old lists or the new ones.

#include "Avalanche.h"
#include "AvalancheDataSetFactory.h"
#include "Logging.BaseClasses.h"
#include "TimeSeriesDatum.GasBB.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace qv {

enum class TFacilityFlowType : std::uint8_t { fftTransmission, fftEndPoint, fftNone };

template <class I>
using TGasBBList = std::shared_ptr<const QList<TDatumPtr<I>>>;

class TGasBBAPIResults;

class TGasBBAPIDataAbs : public TLoggingObject
{
public:
    explicit TGasBBAPIDataAbs(TGasBBAPIResults& GasBBResults);

    // An empty serial changes nothing.
    void SetStateCurrentSerial(const QString& Serial);
    // Fetches the half when its serial (the known one, else the time rounded down to
    // five minutes as yyyymmddhhnn) differs from the last completed fetch. A failed
    // fetch (a data set that raises or answers no records: EDataFailure naming it)
    // raises, keeps the lists held and leaves the last serial, so the next call
    // fetches again.
    void Update(TDateTime ServerTime, TDateTime ClientTime);
    virtual void Clear();
    virtual bool HasData() = 0;
    virtual void FetchData() = 0;

    bool NeedRefresh();
    bool IsUpdating() const { return FIsUpdating.load(); }
    bool KnownState();
    TDataRefreshState State();

    TDatumEnumerable FetchDataSet(TDateTime FromDate, TDateTime ToDate, TVariable Variable, TSeriesFileSource FileSource);
    template <class I>
    TGasBBList<I> FetchList(TDateTime FromDate, TDateTime ToDate, TVariable Variable, TSeriesFileSource FileSource)
    {
        auto list = std::make_shared<QList<TDatumPtr<I>>>();
        if (const TDatumEnumerable data = FetchDataSet(FromDate, ToDate, Variable, FileSource))
            for (const ITimeSeriesDatumPtr& datum : data->ToList())
                list->append(DatumCast<I>(datum));
        return list;
    }

protected:
    TGasBBAPIResults& FGasBBResults;
    std::shared_ptr<IAvalanche> FAvalanche;
    TDateTime RefreshDate();

private:
    std::mutex FStateLock;
    TDataRefreshState FState;
    std::atomic<bool> FIsUpdating = false;
};

#define QV_GASBB_LIST_MEMBER(Field, Record)                                                                \
public:                                                                                                    \
    TGasBBList<IGasBB##Record##TimeSeriesDatum> Field() const;                                              \
    void Set##Field(TGasBBList<IGasBB##Record##TimeSeriesDatum> list);                                      \
                                                                                                           \
private:                                                                                                   \
    TGasBBList<IGasBB##Record##TimeSeriesDatum> F##Field;

class TGasBBStaticAPIData final : public TGasBBAPIDataAbs
{
public:
    using TGasBBAPIDataAbs::TGasBBAPIDataAbs;
    bool HasData() override;
    void FetchData() override;
    void Clear() override;
    QV_GASBB_LIST_MEMBER(FacilityTypes, FacilityType)
    QV_GASBB_LIST_MEMBER(States, State)
    QV_GASBB_LIST_MEMBER(Facilities, Facility)
    QV_GASBB_LIST_MEMBER(FacilitySummaries, FacilitySummary)
    QV_GASBB_LIST_MEMBER(Locations, Location)
    QV_GASBB_LIST_MEMBER(NamePlateRatings, NamePlateRating)
};

class TGasBBDynamicAPIData final : public TGasBBAPIDataAbs
{
public:
    using TGasBBAPIDataAbs::TGasBBAPIDataAbs;
    bool HasData() override;
    void FetchData() override;
    void Clear() override;
    QV_GASBB_LIST_MEMBER(StorageActuals, StorageActual)
    QV_GASBB_LIST_MEMBER(FlowActuals, FlowActual)
    QV_GASBB_LIST_MEMBER(NominationsForecasts, NominationsForecast)
    QV_GASBB_LIST_MEMBER(ShortTermCapOutlooks, ShortTermCapacityOutlook)
};

#undef QV_GASBB_LIST_MEMBER

struct TConnectionPointFlow
{
    TDateTime GasDate = 0;
    TDateTime VersionDateTime = 0;
    std::int32_t FacilityID = 0;
    QString FlowDirection;
    double Quantity = 0;
    TFacilityFlowType FacilityFlowType = TFacilityFlowType::fftNone;
};

struct TDailyFlowValues
{
    TDateTime GasDate = 0;
    double TransferIn = 0;
    double TransferOut = 0;
    double Receipt = 0;
    double Delivery = 0;
    double Flow = 0;
    // Into the accumulator the flow types and direction choose (a NaN one is set).
    void AddQuantity(TFacilityFlowType FromType, TFacilityFlowType ToType, const QString& FlowDirection, double Quantity);
};

struct TGasNetworkNominationForecastFlow
{
    QString PipelineAbbrev;
    TDateTime FlowDate = 0;
    double Demand = 0;
    double Supply = 0;
    QString FlowUnits;
    double TransferIn = 0;
    double TransferOut = 0;
    std::int32_t FacilityID = 0;
};

struct TGasNetworkShortTermCapacityOutlook
{
    QString PipelineAbbrev;
    TDateTime FlowDate = 0;
    QString FlowType;
    double FlowValue = 0;
    QString FlowUnits;
    QString FlowDirection;
    std::int32_t ReceiptLocation = 0;
    std::int32_t DeliveryLocation = 0;
};

struct TGasNetworkStorageActual
{
    QString PipelineAbbrev;
    TDateTime FlowDate = 0;
    double FlowValue = 0;
    QString FlowUnits;
};

// Text key to record; ClearPriorTo(D) drops the entries whose FlowDate is earlier than
// D less DaysKept days.
template <class R, int DaysKept>
class TGasNetworkDictionary : public QMap<QString, R>
{
public:
    void ClearPriorTo(TDateTime D)
    {
        for (auto it = this->begin(); it != this->end();)
            it = it->FlowDate < D - DaysKept ? this->erase(it) : std::next(it);
    }
};
using TGasNetworkShortTermCapacityOutlooks = TGasNetworkDictionary<TGasNetworkShortTermCapacityOutlook, 2>;
using TGasNetworkNominationsForecasts = TGasNetworkDictionary<TGasNetworkNominationForecastFlow, 0>;
using TGasNetworkStorageActuals = TGasNetworkDictionary<TGasNetworkStorageActual, 7>;

using TFacilityDailyFlowValues = QMap<std::int32_t, QList<TDailyFlowValues>>;
using TConnectionPointFlows = QMap<std::int32_t, QList<TConnectionPointFlow>>;
using TConnectionPointNodes = QMap<std::int32_t, std::int32_t>;
using TNodeFacilities = QMap<std::int32_t, QList<std::int32_t>>;

class TGasBBAPIResults
{
public:
    TGasBBAPIResults();
    TGasBBAPIResults(const TGasBBAPIResults&) = delete;
    TGasBBAPIResults& operator=(const TGasBBAPIResults&) = delete;

    void Lock() { FLockCS.lock(); }
    void Unlock() { FLockCS.unlock(); }
    std::recursive_mutex& LockCS() { return FLockCS; }
    // Both halves' data, the dynamic half first.
    void Clear();

    TGasBBStaticAPIData& StaticData() { return *FStaticData; }
    TGasBBDynamicAPIData& DynamicData() { return *FDynamicData; }

    QString GetConnectionPointName(std::int32_t ConnectionPointID);
    // Of the first current summary (no end date, or now within its dates); -1.
    std::int32_t GetLocationIDByConnectionPointID(std::int32_t ConnectionPointID);
    IGasBBFacilitySummaryTimeSeriesDatumPtr GetFacilitySummaryByConnectionPointID(std::int32_t ConnectionPointID);
    IGasBBFacilityTimeSeriesDatumPtr GetFacilityByID(std::int32_t FacilityID);
    QString GetFacilityNameByID(std::int32_t FacilityID);
    QString GetFacilityActionType(const QString& FacilityType);
    QString GetFacilityTypeDescription(const QString& FacilityType);
    TFacilityFlowType GetFacilityFlowType(std::int32_t FacilityID);
    IGasBBLocationTimeSeriesDatumPtr GetLocationByID(std::int32_t LocationID);
    QString GetLocationNameByID(std::int32_t LocationID);
    IGasBBStateTimeSeriesDatumPtr GetStateByID(std::int32_t StateID);
    bool GetNamePlateRatingsByID(std::int32_t FacilityID, std::unique_ptr<QList<IGasBBNamePlateRatingTimeSeriesDatumPtr>>& List);

    bool OtherFacilityAtConnectionPoint(std::int32_t ConnectionPointID, std::int32_t FacilityID, std::int32_t& OtherID);
    // Null until the connection-point tables are built.
    std::unique_ptr<TFacilityDailyFlowValues> PopulateFacilityDailyFlowValues(std::int32_t FacilityID, std::int32_t LocationID);

    // Filled by the data manager (under the lock).
    TGasNetworkShortTermCapacityOutlooks ShortTermCapacityOutlooks;
    TGasNetworkNominationsForecasts NominationsForecasts;
    TGasNetworkStorageActuals StorageActuals;
    std::unique_ptr<TFacilityDailyFlowValues> FacilityDailyFlowValues;
    std::unique_ptr<TConnectionPointFlows> ConnectionPointFlows;
    std::unique_ptr<TConnectionPointNodes> ConnectionPointNodes;
    std::unique_ptr<TNodeFacilities> NodeFacilities;
    bool LastDataUpdated = false;

private:
    std::recursive_mutex FLockCS;
    std::unique_ptr<TGasBBStaticAPIData> FStaticData;
    std::unique_ptr<TGasBBDynamicAPIData> FDynamicData;
};

} // namespace qv
