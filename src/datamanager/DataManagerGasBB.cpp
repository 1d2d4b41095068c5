// The gas bulletin board refresh and the tables derived from it for the gas network
// views, and the list of published MT PASA DUID availability data sets.
//
// Locks: a refresh runs under FGasBBDataCS (one at a time, whichever thread the hub
// delivered it on); the builders take the gas network's lock before the results' lock,
// the order the views use too.
#include "DataManager.h"

#include "Format.h"
#include "NEMMCODownloads.h"
#include "SeriesSpec.h"
#include "ZuDatePeriod.h"
#include "ZuDateUtils.h"

#include <cstdlib>

namespace qv {

namespace {

// Sets the flag for the life of the scope.
class TBusyFlag
{
public:
    // The destructor stores false instead of restoring an earlier value, so two nested scopes on
    // the same flag would clear it when the inner one ends. The static and dynamic refreshes use
    // separate flags for this reason to hold when one calls the other.
    explicit TBusyFlag(std::atomic<bool>& flag) : FFlag(flag) { FFlag = true; }
    ~TBusyFlag() { FFlag = false; }
    TBusyFlag(const TBusyFlag&) = delete;
    TBusyFlag& operator=(const TBusyFlag&) = delete;

private:
    std::atomic<bool>& FFlag;
};

// Holds the MT PASA data sets' lock for the life of the scope.
class TDataSetsLock
{
public:
    // The data sets expose Lock and Unlock, not the lowercase names std::lock_guard needs, hence
    // this guard. It keeps only a reference, so the data sets must outlive it.
    explicit TDataSetsLock(TMTPASADUIDAvailDataSets& sets) : FSets(sets) { FSets.Lock(); }
    ~TDataSetsLock() { FSets.Unlock(); }
    TDataSetsLock(const TDataSetsLock&) = delete;
    TDataSetsLock& operator=(const TDataSetsLock&) = delete;

private:
    TMTPASADUIDAvailDataSets& FSets;
};

const TFormatSettings& MachineFormat()
{
    // Built on the first call and shared afterwards; C++ makes the initialisation of a local
    // static thread-safe, so refreshes on different threads can call this freely.
    static const TFormatSettings settings = TFormatSettings::Machine();
    return settings;
}

// The gas-date part of the tables' keys.
QString GasDateKey(TDateTime date) { return FormatDateTime(u"yyyy/mm/dd", date, MachineFormat()); }

// In this format mm is the month, so minutes are written nn.
QString LogTime(TDateTime time) { return FormatDateTime(u"dd/mm/yyyy hh:nn", time, MachineFormat()); }

// The pipeline name of a facility: the network object's, else the bulletin board's.
QString PipelineAbbrev(TGasBBAPIResults& results, const TGasNetObject& object, std::int32_t facilityID)
{
    return object.Name().isEmpty() ? results.GetFacilityNameByID(facilityID) : object.Name();
}

// Fills Table from the datums of Source, keyed and converted by Fill (false drops one),
// keeping only datums whose facility is in the network's first region.
template <class TTable, class TSource, class TFill>
void BuildKeyedTable(TGasNetwork& network, TGasBBAPIResults& results, TTable& table, const TSource& source,
                     const ILoggerPtr& log, const char* what, TFill fill)
{
    // RefreshGasBBDynamicData already holds both locks when it calls the builders, so both must
    // allow the same thread to lock them again. Keep the order, network before results: reversing
    // it could deadlock against a view that takes them the other way round.
    std::lock_guard networkLock(network);
    std::lock_guard resultsLock(results.LockCS());
    // Cleared before the checks below, so a missing region or source leaves an empty table and not
    // rows of the previous refresh.
    table.clear();
    if (network.RegionCount() == 0) {
        log->Warn(QStringLiteral("The gas network has no region: no ") + QLatin1String(what) +
                  QStringLiteral(" built"));
        return;
    }
    // Facilities are looked up in region 0 alone; a datum whose facility sits only in another
    // region gets no row.
    const TGasNetRegion* region = network.Regions(0);
    if (!source)
        return;
    for (const auto& datum : *source) {
        if (!datum)
            continue;
        const TGasNetObject* object = region->FindByFacilityID(datum->GetFacilityID());
        if (!object)
            continue;
        fill(*datum, PipelineAbbrev(results, *object, datum->GetFacilityID()));
    }
}

} // namespace

// ---- Gas bulletin board --------------------------------------------------------------------

bool TDataManager::GasBBDataNeedRefresh()
{
    // True when either half is due; UpdateGasBBData then tests each half separately.
    return FGasBBResults->StaticData().NeedRefresh() || FGasBBResults->DynamicData().NeedRefresh();
}

// Combines the flags of this class with the data's own. The flags here stay set for the whole
// refresh, so the answer remains true while the tables are being built after the dynamic Update
// has returned. They are set once FGasBBDataCS is obtained, so a refresh still waiting for that
// lock does not show in them.
bool TDataManager::IsUpdatingGasBBData()
{
    return FUpdatingGasBBStaticData || FGasBBResults->StaticData().IsUpdating() || FUpdatingGasBBDynamicData
           || FGasBBResults->DynamicData().IsUpdating();
}

// Fetches nothing itself: it broadcasts one notification for each half that is due. Outside the
// Running mode a half is announced only if its KnownState is true, so both conditions must hold
// before anything is sent.
void TDataManager::UpdateGasBBData()
{
    const bool running = RunMode == TRunMode::Running;
    auto& staticData = FGasBBResults->StaticData();
    auto& dynamicData = FGasBBResults->DynamicData();
    if (staticData.NeedRefresh() && (running || staticData.KnownState()))
        FOctopus->Broadcast(TNotificationType::ntGasBBStaticDataUpdate, nullptr, true);
    if (dynamicData.NeedRefresh() && (running || dynamicData.KnownState()))
        FOctopus->Broadcast(TNotificationType::ntGasBBDynamicDataUpdate, nullptr, true);
}

void TDataManager::RefreshGasBBStaticData(bool AlsoDynamic)
{
    // A refresh of one half can call the other on the same thread, which takes this lock a second
    // time, so it must be recursive. It is declared before the busy flag, so the flag is cleared
    // before the next waiting refresh can enter.
    std::lock_guard refresh(FGasBBDataCS);
    const TBusyFlag busy(FUpdatingGasBBStaticData);
    if (FAvalanche)
        FAvalanche->ClearFileSource(TSeriesFileSource::RESTGasBBStatic);
    // Update still runs when there is no FAvalanche; only the clearing of the file source is
    // skipped.
    FGasBBResults->StaticData().Update(FCurrent->DispatchTime, CurrentAEST());
    // The nested call passes false, which stops the two refreshes from calling each other without
    // end. This method builds no tables itself: when the dynamic half is not refreshed here, they
    // keep their present contents.
    if (AlsoDynamic && FGasBBResults->DynamicData().NeedRefresh())
        RefreshGasBBDynamicData(false);
}

void TDataManager::RefreshGasBBDynamicData(bool AlsoStatic)
{
    std::lock_guard refresh(FGasBBDataCS);
    const TBusyFlag busy(FUpdatingGasBBDynamicData);
    // Static data comes first because BuildConnectionPointFlows reads the facility summaries and
    // facility types from it, and gives up when there are no summaries.
    if (AlsoStatic && FGasBBResults->StaticData().NeedRefresh())
        RefreshGasBBStaticData(false);
    if (FAvalanche)
        FAvalanche->ClearFileSource(TSeriesFileSource::RESTGasBBDynamic);
    // Runs before the network and results locks are taken below. If it throws, the builders are
    // not reached, the tables stay as they were, and the guards release the lock and the flag.
    FGasBBResults->DynamicData().Update(FCurrent->DispatchTime, CurrentAEST());

    const TGasNetworkPtr network = FGasNetwork->Network();
    // Both locks are held across all four builders, so a reader that takes the results lock sees
    // the tables either before or after the whole rebuild, not a mixture.
    std::lock_guard networkLock(*network);
    std::lock_guard resultsLock(FGasBBResults->LockCS());
    BuildShortTermCapacityOutlooks();
    BuildNominationsForecasts();
    BuildConnectionPointFlows();
    BuildStorageActuals();
}

void TDataManager::BuildShortTermCapacityOutlooks()
{
    TGasBBAPIResults& results = *FGasBBResults;
    auto& table = results.ShortTermCapacityOutlooks;
    // The table is passed in to be cleared and is also captured by the lambda, which inserts into
    // it; both run inside BuildKeyedTable under its locks. The same pattern serves the other two
    // keyed builders.
    BuildKeyedTable(*FGasNetwork->Network(), results, table, results.DynamicData().ShortTermCapOutlooks(), GetLog(),
                    "short-term capacity outlooks",
                    [&](const IGasBBShortTermCapacityOutlookTimeSeriesDatum& d, const QString& pipeline) {
                        TGasNetworkShortTermCapacityOutlook r;
                        r.PipelineAbbrev = pipeline;
                        r.FlowDate = d.GetGasDate();
                        r.FlowType = d.GetCapacityType();
                        r.FlowValue = d.GetOutlookQuantity();
                        r.FlowUnits = QStringLiteral("TJ");
                        r.FlowDirection = d.GetFlowDirection();
                        r.ReceiptLocation = d.GetReceiptLocation();
                        r.DeliveryLocation = d.GetDeliveryLocation();
                        // The key joins facility, capacity type, direction, both locations and gas
                        // date, so outlooks of one facility and day that differ in type, direction
                        // or route get separate keys.
                        table.insert(QString::number(d.GetFacilityID()) + d.GetCapacityType() + d.GetFlowDirection() +
                                         QString::number(d.GetReceiptLocation()) +
                                         QString::number(d.GetDeliveryLocation()) + GasDateKey(d.GetGasDate()),
                                     r);
                    });
}

void TDataManager::BuildNominationsForecasts()
{
    TGasBBAPIResults& results = *FGasBBResults;
    auto& table = results.NominationsForecasts;
    BuildKeyedTable(*FGasNetwork->Network(), results, table, results.DynamicData().NominationsForecasts(), GetLog(),
                    "nomination forecasts",
                    [&](const IGasBBNominationsForecastTimeSeriesDatum& d, const QString& pipeline) {
                        TGasNetworkNominationForecastFlow r;
                        r.PipelineAbbrev = pipeline;
                        r.FlowDate = d.GetGasDate();
                        r.Demand = d.GetDemand();
                        r.Supply = d.GetSupply();
                        r.FlowUnits = QStringLiteral("TJ");
                        r.TransferIn = d.GetTransferIn();
                        r.TransferOut = d.GetTransferOut();
                        r.FacilityID = d.GetFacilityID();
                        // Location comes before facility in this key, unlike the other tables,
                        // whose keys start with the facility. Code that looks a row up must join
                        // the parts in this same order.
                        table.insert(QString::number(d.GetLocationID()) + QString::number(d.GetFacilityID()) +
                                         GasDateKey(d.GetGasDate()),
                                     r);
                    });
}

void TDataManager::BuildStorageActuals()
{
    TGasBBAPIResults& results = *FGasBBResults;
    auto& table = results.StorageActuals;
    BuildKeyedTable(*FGasNetwork->Network(), results, table, results.DynamicData().StorageActuals(), GetLog(),
                    "storage actuals", [&](const IGasBBStorageActualTimeSeriesDatum& d, const QString& pipeline) {
                        TGasNetworkStorageActual r;
                        r.PipelineAbbrev = pipeline;
                        r.FlowDate = d.GetGasDate();
                        r.FlowValue = d.GetActualQuantity();
                        r.FlowUnits = QStringLiteral("TJ");
                        // One key per facility and gas date: facility 530 gives 530 followed
                        // directly by the date as yyyy/mm/dd.
                        table.insert(QString::number(d.GetFacilityID()) + GasDateKey(d.GetGasDate()), r);
                    });
}

void TDataManager::BuildConnectionPointFlows()
{
    TGasBBAPIResults& results = *FGasBBResults;
    // The network is not consulted here, so the results lock is enough. BuildFacilityDailyFlows
    // takes it again further down.
    std::lock_guard resultsLock(results.LockCS());
    const auto flows = results.DynamicData().FlowActuals();
    const auto summaries = results.StaticData().FacilitySummaries();
    // Unlike the keyed tables, nothing is cleared on this path: the earlier connection point
    // tables and daily flows stay, and LastDataUpdated is not set.
    if (!flows || !summaries)
        return;

    auto pointFlows = std::make_unique<TConnectionPointFlows>();
    for (const auto& f : *flows) {
        // An ID of -1 marks a facility-level record; those are left to BuildFacilityDailyFlows,
        // which takes exactly the ones skipped here.
        if (!f || f->GetConnectionPointID() == -1)
            continue;
        TConnectionPointFlow flow;
        flow.GasDate = f->GetGasDate();
        flow.VersionDateTime = f->GetVersionDateTime();
        flow.FacilityID = f->GetFacilityID();
        flow.FlowDirection = f->GetFlowDirection();
        flow.Quantity = f->GetActualQuantity();
        flow.FacilityFlowType = results.GetFacilityFlowType(f->GetFacilityID());
        (*pointFlows)[f->GetConnectionPointID()].append(flow);
    }

    auto pointNodes = std::make_unique<TConnectionPointNodes>();
    auto nodeFacilities = std::make_unique<TNodeFacilities>();
    const TDateTime now = CurrentAEST();
    for (const auto& s : *summaries) {
        // An end date of zero or less means no end. The comparison includes the time of day, so an
        // end date holding midnight today already counts as past at 00:01.
        if (!s || (s->GetEndDate() > 0 && s->GetEndDate() < now))
            continue;
        // The first current summary of a connection point decides its node; later ones do not
        // replace it, though their nodes and facilities are still recorded below.
        if (!pointNodes->contains(s->GetConnectionPointID()))
            pointNodes->insert(s->GetConnectionPointID(), s->GetNodeID());
        QList<std::int32_t>& facilities = (*nodeFacilities)[s->GetNodeID()];
        if (!facilities.contains(s->GetFacilityID()))
            facilities.append(s->GetFacilityID());
    }

    // The three tables are filled aside and moved in together, so an exception while filling them
    // leaves the previous ones in place.
    results.ConnectionPointFlows = std::move(pointFlows);
    results.ConnectionPointNodes = std::move(pointNodes);
    results.NodeFacilities = std::move(nodeFacilities);
    BuildFacilityDailyFlows();
    results.LastDataUpdated = true;
}

void TDataManager::BuildFacilityDailyFlows()
{
    TGasBBAPIResults& results = *FGasBBResults;
    std::lock_guard resultsLock(results.LockCS());
    // Replaced before the flows are checked, so the pointer is set and the table merely empty when
    // there are no flows.
    results.FacilityDailyFlowValues = std::make_unique<TFacilityDailyFlowValues>();
    TFacilityDailyFlowValues& table = *results.FacilityDailyFlowValues;
    const auto flows = results.DynamicData().FlowActuals();
    if (!flows)
        return;
    for (const auto& f : *flows) {
        // Facility-level records only.
        if (!f || f->GetConnectionPointID() != -1)
            continue;
        const auto facility = results.GetFacilityByID(f->GetFacilityID());
        if (!facility)
            continue;
        // Indexing creates the entry, so a known facility of a type not handled below still ends
        // up with an empty list.
        QList<TDailyFlowValues>& list = table[f->GetFacilityID()];
        const QString& type = facility->GetFacilityType();
        const QString& direction = f->GetFlowDirection();
        const double quantity = f->GetActualQuantity();
        TDailyFlowValues r;
        r.GasDate = f->GetGasDate();
        if (type == u"COMPRESSOR") {
            // A record of another direction would be dated by its neighbour: left out.
            if (direction == u"COMPRESSED") {
                // The single compressed quantity is entered on both sides: 40 gives a TransferIn
                // of 40 and a TransferOut of 40.
                r.TransferIn = quantity;
                r.TransferOut = quantity;
                list.append(r);
            }
        } else if (type == u"STOR") {
            // Storage reports each direction in its own record, so records of one gas date are
            // merged into one row: DELIVERY 10 and RECEIPT 4 give Delivery 10, Receipt 4. A later
            // record of the same date and direction overwrites the earlier value.
            auto day = std::find_if(list.begin(), list.end(),
                                    [&](const TDailyFlowValues& v) { return v.GasDate == r.GasDate; });
            TDailyFlowValues& target = day == list.end() ? list.emplaceBack(r) : *day;
            if (direction == u"DELIVERY")
                target.Delivery = quantity;
            else if (direction == u"RECEIPT")
                target.Receipt = quantity;
        } else if (type == u"PROD") {
            if (direction == u"DELIVERY")
                r.Delivery = quantity;
            // Appended whatever the direction, so a production record that is not a delivery still
            // gives a row for its date, with Delivery left at its default.
            list.append(r);
        }
    }
}

// ---- MT PASA DUID availability data sets ------------------------------------------------------

void TDataManager::UpdateMTPASADUIDAvailDataSets(const IBroadcastDataPtr& BroadcastData)
{
    // Works in three steps: note the announcement under the lock, fetch without it, then merge
    // under it again. A broadcast that carries no host data skips the bookkeeping, and the stored
    // NeedRefresh alone decides whether to fetch.
    TMTPASADUIDAvailDataSets& sets = *FMTPASADUIDAvailDataSets;
    bool needRefresh = false;
    TDateTime latest = 0;
    THost host = THost::hUnknown;
    {
        const TDataSetsLock lock(sets);
        if (const auto hostData = std::dynamic_pointer_cast<IHostBroadcastData>(BroadcastData)) {
            const TDateTime now = CurrentAEST();
            // Whole seconds, rounded down, and absolute so that a clock set back does not give a
            // negative gap: 119,999 ms counts as 119 and is inside the 120-second window, 120,000
            // ms is outside.
            const auto seconds =
                std::llabs(DateTimeToMilliseconds(now) - DateTimeToMilliseconds(sets.LatestRefreshDateTime())) / 1000;
            if (sets.LatestRefreshHost() == THost::hUnknown) {
                sets.SetLatestRefreshHost(THost::hRandomAppServer);
                sets.SetNeedRefresh(true);
            } else if (seconds < 120 && hostData->GetHost() != sets.LatestRefreshHost()) {
                // Both servers announced the same release: no second fetch.
                sets.SetLatestRefreshHost(THost::hRandomAppServer);
                // NeedRefresh is left alone, so a fetch still owed from the first announcement
                // goes ahead. Example: host A at 0 s is fetched, B at 60 s is taken as a repeat
                // and restarts the window, and A at 200 s, 140 s later, is fetched again.
                sets.SetLatestRefreshDateTime(now);
            } else {
                // Remembering the announcing host directs the fetch to it, through the host given
                // to the series spec. A second announcement from the same host also lands here,
                // however soon it comes.
                sets.SetLatestRefreshHost(hostData->GetHost());
                sets.SetNeedRefresh(true);
                sets.SetLatestRefreshDateTime(now);
            }
        }
        // Copied out while locked, because the fetch below uses these values after the lock is
        // released.
        needRefresh = sets.NeedRefresh();
        latest = sets.LatestDataSet();
        host = sets.LatestRefreshHost();
    }
    // Without a registered listener nothing is fetched, but NeedRefresh stays set, so a later call
    // made once someone has registered still does the work.
    if (!needRefresh || !FOctopus->HasNotifyRegistration(TNotificationType::ntMTPASADUIDAvailAvailable))
        return;

    // The fetch runs without the lock, so the windows reading the data sets are not held
    // up by the server; only the merge takes it.
    const TDatePeriod from = TDatePeriod::CreateFromDateTime(latest, 5);
    const TDatePeriod to = TDatePeriod::CreateFromDateTime(CurrentAEST(), 5);
    try {
        if (!FAvalanche)
            throw EFailureException(QStringLiteral("No Avalanche service"));
        const TSeriesSpec spec = TSeriesSpec::Create(TNodeType::GenUnit, {}, TVariable::MTPASADUIDAvailDataSets,
                                                     TSeriesFileSource::RESTMTPASADUIDAvailDataSets,
                                                     TPowerFlowDirection::Unknown, host);
        // Asks from the latest known data set up to now. A null result is treated as an empty
        // list, which still counts as a completed refresh.
        const TDatumEnumerable data = FAvalanche->GetDataSync(from, to, spec, {}, {}, {});
        const QList<ITimeSeriesDatumPtr> items = data ? data->ToList() : QList<ITimeSeriesDatumPtr>();
        bool anyNew = false;
        {
            const TDataSetsLock lock(sets);
            for (const ITimeSeriesDatumPtr& datum : items) {
                if (!datum)
                    continue;
                const TDateTime published = datum->GetTimestamp().ToDateTime();
                // Only data sets for which AddDataSet returns true are logged and lead to the
                // broadcast.
                if (sets.AddDataSet(published)) {
                    anyNew = true;
                    GetLog()->Debug(QStringLiteral("Have new MTPASA DUID Availability dataset: ") + LogTime(published));
                }
            }
            // Reached only when the fetch and merge succeed. After an exception the flag stays
            // set, so the next call tries again.
            sets.SetNeedRefresh(false);
        }
        // Sent after the lock's scope has closed, so listeners that read the data sets do not find
        // them held by this thread.
        if (anyNew)
            FOctopus->Broadcast(TNotificationType::ntMTPASADUIDAvailAvailable, nullptr, false);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to retrieve MTPASA DUID Availability datasets from ") +
                            LogTime(from.ToDateTime()) + QStringLiteral(" to ") + LogTime(to.ToDateTime()),
                        e);
    }
}

} // namespace qv
