/*
 * Builds the live model, connects it to the notification hub and takes both down again in a fixed
 * order. The constructor first secures the essential files, then creates the snapshot, the series
 * list and the networks, and subscribes last, because the handlers reach into those objects. From
 * then on hub notifications drive the work: some handlers store the serial a payload carries,
 * others reload series or pass the request to a loader. The destructor reverses this: callbacks
 * are cut off first, then the download threads are joined, and the model is freed after that. The
 * remaining methods are small entry points that share the series list and the update list with the
 * file loaders.
 */
#include "DataManager.h"

#include "Container.h"
#include "Format.h"
#include "Logger.h"
#include "Session.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

const QString ClassName = QStringLiteral("TDataManager");

// One row of the table the constructor walks for each region. A new per-region series needs a row
// here and a matching pointer field in TRegionData.
struct TRegionSeriesDef
{
    // A pointer to member, so one loop can fill a different field of the region for each row.
    TTimeseries* TRegionData::*Field;
    // Starts with a blank because it is appended directly to the shortened region code.
    const char* Suffix;
    const char* Column;
    TAxis Axis;
};

// Six series per region, in this order.
constexpr TRegionSeriesDef RegionSeries[] = {
    {&TRegionData::PriceSeries, " Dispatch Price (RRP)", "RRP", TAxis::axRight},
    {&TRegionData::DemandSeries, " Scheduled Demand", "TOTALDEMAND", TAxis::axNone},
    {&TRegionData::AvailabilitySeries, " Availability", "AVAILABLEGENERATION", TAxis::axNone},
    {&TRegionData::GenerationSeries, " Generation", "DISPATCHABLEGENERATION", TAxis::axNone},
    {&TRegionData::NetInterchangeSeries, " Net Export", "NETINTERCHANGE", TAxis::axNone},
    {&TRegionData::IntermittentSeries, " Non-scheduled", "TOTALINTERMITTENTGENERATION", TAxis::axNone},
};

// Turns a missing payload into an empty string, so handlers can store or log the source without a
// null check of their own.
QString SourceOf(const IBroadcastDataPtr& payload) { return payload ? payload->GetSource() : QString(); }

} // namespace

// ---- TMTPASADUIDAvailDataSets ----------------------------------------------------------

bool TMTPASADUIDAvailDataSets::AddDataSet(TDateTime PublishDateTime)
{
    // The whole part of the time is the day and the fraction the time of day, so 45000.75 is filed
    // under key 45000.
    const auto date = static_cast<std::int32_t>(std::floor(PublishDateTime));
    // Creates an empty list the first time a date is seen.
    auto& times = (*this)[date];
    bool added = false;
    if (std::find(times.begin(), times.end(), PublishDateTime) == times.end()) {
        // The list is kept ascending, so its last element is the largest, and a sort is needed
        // only when the new time lies before it. With 45000.25 and 45000.75 known, adding 45000.5
        // appends it and then sorts it into the middle. The comparison must come before the push,
        // which changes what back() returns.
        const bool earlier = !times.empty() && PublishDateTime < times.back();
        times.push_back(PublishDateTime);
        if (earlier)
            std::sort(times.begin(), times.end());
        added = true;
    }
    // Zero stands for "nothing recorded yet", so the first time added becomes both the earliest
    // and the latest. A duplicate leaves both bounds as they are.
    if (FEarliestDataSet == 0 || PublishDateTime < FEarliestDataSet)
        FEarliestDataSet = PublishDateTime;
    if (FLatestDataSet == 0 || PublishDateTime > FLatestDataSet)
        FLatestDataSet = PublishDateTime;
    return added;
}

TDateTime TMTPASADUIDAvailDataSets::GetDataSet(std::int32_t PublishDate, int TimeIndex) const
{
    // Uses find rather than the index operator, so asking for an unknown date adds no empty entry.
    const auto it = find(PublishDate);
    // A negative index is rejected before the cast to an unsigned type below, where it would
    // become a huge position.
    if (it == end() || TimeIndex < 0 || TimeIndex >= static_cast<int>(it->second.size()))
        return 0;
    return it->second[static_cast<std::size_t>(TimeIndex)];
}

// ---- Construction and destruction ------------------------------------------------------

TDataManager::TDataManager(QObject* Handle, TThreadProcedure GUIUpdateMethod, IRefreshNotifierPtr RefreshNotifier,
                           ILiveTricklePtr LiveTrickle, TLiveDownloaderFactory LiveDownloaderFactory)
    : UpdateAll(std::move(GUIUpdateMethod)),
      FHwnd(Handle),
      FOctopus(std::move(RefreshNotifier)),
      FLiveTrickle(std::move(LiveTrickle)),
      FLiveDownloaderFactory(LiveDownloaderFactory ? std::move(LiveDownloaderFactory)
                                                   : TLiveDownloaderFactory(&DataManager::DefaultLiveDownloader))
{
    // The registrations further down dereference the hub unconditionally, so a null one is refused
    // before anything else is set up.
    if (!FOctopus)
        throw EArgumentException(QStringLiteral("The data manager needs the notification hub"));
    FThreadEvents = std::make_unique<QObject>();
    FAppSettings = Session::GetSettings();

    F108 = std::make_unique<std::map<QString, T108Data>>();
    F126 = std::make_unique<std::map<QString, double>>();
    FGasBBResults = std::make_unique<TGasBBAPIResults>();
    FMTPASADUIDAvailDataSets = std::make_unique<TMTPASADUIDAvailDataSets>();

    // Checked before the model is built and before any subscription exists, so a failure here
    // leaves no callback registered. The destructor does not run after a throwing constructor; the
    // members made so far release themselves.
    if (!EnsureEssentialFiles())
        throw EFailureException(QStringLiteral("Failed to ensure essential files"));

    FCurrent = std::make_unique<TCurrentPeriod>();
    // This list owns its series. The update list made below with false only borrows pointers to
    // some of them, so a series in both is freed once.
    FSeriesList = std::make_unique<TTimeseriesList>(true);
    FLiveGenerators = std::make_unique<TGeneratorList>();
    FNetwork = std::make_unique<TNetworkHolder>();
    FGasNetwork = std::make_unique<TGasNetworkHolder>();
    FAvalanche = ServiceLocator::GetService<IAvalanche>();
    FSourceData = std::make_shared<TServerSourceData>();
    FSeriesUpdateList = std::make_unique<TTimeseriesList>(false);
    FVicGasFileSet.Clear();

    // The codes given here matter beyond display: the series loop below drops their last character
    // to form names, so each must end in exactly one digit.
    auto& regions = FCurrent->Regions();
    regions.Add(QStringLiteral("Queensland"), QStringLiteral("QLD1"), QStringLiteral("Brisbane  "), TLiveNetwork::lnQLD);
    regions.Add(QStringLiteral("New South Wales"), QStringLiteral("NSW1"), QStringLiteral("Sydney RO"),
                TLiveNetwork::lnNSW);
    regions.Add(QStringLiteral("Victoria"), QStringLiteral("VIC1"), QStringLiteral("MelbournCi"), TLiveNetwork::lnVIC);
    regions.Add(QStringLiteral("South Australia"), QStringLiteral("SA1"), QStringLiteral("Adelaide  "),
                TLiveNetwork::lnSA);
    regions.Add(QStringLiteral("Tasmania"), QStringLiteral("TAS1"), QStringLiteral("Hobart  "), TLiveNetwork::lnTAS);

    auto& gas = FCurrent->GasMarkets();
    gas.Add(QStringLiteral("STTM - Brisbane"), QStringLiteral("QLD1"));
    gas.Add(QStringLiteral("STTM - Sydney"), QStringLiteral("NSW1"));
    gas.Add(QStringLiteral("VicGas"), QStringLiteral("VIC1"));
    gas.Add(QStringLiteral("STTM - Adelaide"), QStringLiteral("SA1"));
    gas.Add(QStringLiteral("Roma Brisbane Pipeline"), QStringLiteral("RBP1"));
    gas.Add(QStringLiteral("Queensland Gas Pipeline"), QStringLiteral("QGP1"));
    gas.Add(QStringLiteral("South West Queensland Pipeline"), QStringLiteral("SWQP1"));
    gas.Add(QStringLiteral("Wallumbilla Hub"), QStringLiteral("WAL1"));
    gas.Add(QStringLiteral("South East Queensland Pipeline"), QStringLiteral("SEQ1"));
    gas.Add(QStringLiteral("Eastern Seaboard Gas Network"), QStringLiteral("GAS1"));

    auto& ics = FCurrent->Interconnectors();
    ics.Add(QStringLiteral("Terranora"), QStringLiteral("N-Q-MNSP1"));
    ics.Add(QStringLiteral("QNI"), QStringLiteral("NSW1-QLD1"));
    ics.Add(QStringLiteral("VIC to NSW"), QStringLiteral("VIC1-NSW1"));
    ics.Add(QStringLiteral("Murraylink"), QStringLiteral("V-S-MNSP1"));
    ics.Add(QStringLiteral("Heywood"), QStringLiteral("V-SA"));
    ics.Add(QStringLiteral("Basslink"), QStringLiteral("T-V-MNSP1"));

    // Shared with the invoked constraints, which get a pointer to const: they can look constraints
    // up but not change the database.
    FGCDatabase = std::make_shared<TGenConReaderHolder>();
    FInvokedConstraints =
        std::make_unique<TInvokedConstraints>(std::shared_ptr<const TGenConReaderHolder>(FGCDatabase),
                                              QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("GCLatest.txt")));

    // Gives each region its standard series. For code QLD1 the stem is "QLD", so the first row
    // yields a series named "QLD Dispatch Price (RRP)" with market ID QLD1 and column RRP. The
    // region stores the plain pointer while the series list keeps ownership, so that pointer is
    // valid only as long as the series stays in the list.
    for (const auto& region : regions) {
        const QString stem = region->Code().left(region->Code().size() - 1);
        for (const TRegionSeriesDef& def : RegionSeries) {
            TTimeseries* series = FSeriesList->Add();
            series->SetFileSource(TFileSource::fsDispatchAndPD);
            series->SetMarketID(region->Code());
            series->SetName(stem + QLatin1String(def.Suffix));
            series->SetColumnName(QLatin1String(def.Column));
            series->SetAxis(def.Axis);
            (*region).*def.Field = series;
        }
    }

    // Must follow the model's construction, as a handler may use the series list or the gas
    // results as soon as it is registered.
    RegisterSubscriptions();

    FQuorvaneNotify = ServiceLocator::GetService<IQuorvaneNotify>(QuorvaneNotifyServiceName);
}

// Every registration is held by a reference member, which the destructor resets to end it. The
// handlers capture this, so none of them may outlive the object. Some kinds are subscribed twice:
// one handler stores the serial and a separate one reloads the affected series.
void TDataManager::RegisterSubscriptions()
{
    using NT = TNotificationType;

    FWeatherNotifierReference = FOctopus->RegisterNotify(
        {NT::ntWeatherDownloaded},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            // With an empty folder QDir falls back to the working directory, and the loader would
            // look for the file there. In that case the load is skipped, but the broadcast below
            // still goes out.
            if (!FLiveFolder.isEmpty())
                UpdateWeatherObs(QDir(FLiveFolder).filePath(QStringLiteral("zu_weather_obs.bom")));
            FOctopus->Broadcast(NT::ntWeatherAvailable, data, false);
        },
        ClassName, 100, false);

    // The static and dynamic halves have their own notifications but share one routine; the flag
    // passed to it picks the half.
    FGasBBStaticNotifierReference = FOctopus->RegisterNotify(
        {NT::ntGasBBStaticDataUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            GasBBDataUpdated(true, data);
        },
        ClassName, 100, false);

    FGasBBDynamicNotifierReference = FOctopus->RegisterNotify(
        {NT::ntGasBBDynamicDataUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            GasBBDataUpdated(false, data);
        },
        ClassName, 100, false);

    // A starting value for the serials until a notification brings one. It has 17 digits: four for
    // the year, two each for month, day, hour, minute and second, and three for milliseconds.
    const QString serial = FormatDateTime(u"yyyymmddhhnnsszzz", CurrentAEST());
    FElecDispatchAPIServerCacheSerial = serial;
    FElecDispatchNotifierReference = FOctopus->RegisterNotify(
        {NT::ntElecDispatchAvailable},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            // A notification without a payload leaves this serial empty; it does not keep the
            // previous one.
            FElecDispatchAPIServerCacheSerial = SourceOf(data);
        },
        ClassName, 0, true);

    FElecTradingAPIServerCacheSerial = serial;
    FElecTradingNotifierReference = FOctopus->RegisterNotify(
        {NT::ntElecTradingUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            FElecTradingAPIServerCacheSerial = SourceOf(data);
        },
        ClassName, 0, true);

    FOperationalDemandHistoricalAPIServerCacheSerial = serial;
    FOperationalDemandForecastAPIServerCacheSerial = serial;
    // One handler serves both kinds and updates only the serial of the kind that arrived, so a new
    // forecast leaves the historical serial unchanged.
    FOperationalDemandNotifierReference = FOctopus->RegisterNotify(
        {NT::ntOperationalDemandHistoricalUpdate, NT::ntOperationalDemandForecastUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            if (kind == NT::ntOperationalDemandHistoricalUpdate)
                FOperationalDemandHistoricalAPIServerCacheSerial = SourceOf(data);
            else
                FOperationalDemandForecastAPIServerCacheSerial = SourceOf(data);
        },
        ClassName, 0, true);

    // Has to exist before the registration below, whose handler triggers it.
    FLoadMarketDataFromServerKeeper = TTaskKeeper::Create(1800, 300);
    FMarketAPIServerCacheSerial = FormatDateTime(u"yyyymmddhhnnss", CurrentAEST());
    FMarketNotifierReference = FOctopus->RegisterNotify(
        {NT::ntMarketAvailable, NT::ntPeriodic},
        [this](NT kind, const IBroadcastDataPtr& data) {
            // The periodic kind skips this block: it is not logged and changes no serial, and goes
            // straight to the unforced load.
            if (kind == NT::ntMarketAvailable) {
                LogNotification(kind, data);
                // Unlike the other serials, this one falls back to the current time when there is
                // no payload, so it is never left without a value for that reason. It is set, and
                // the keeper triggered, before LoadMarketUnits runs, so that call already sees
                // both.
                FMarketAPIServerCacheSerial =
                    data ? data->GetSource() : FormatDateTime(u"yyyymmddhhnnss", CurrentAEST());
                FLoadMarketDataFromServerKeeper.Trigger();
            }
            LoadMarketUnits(false);
        },
        ClassName, 0, true);

    FMTPASADUIDAvailNotifierReference = FOctopus->RegisterNotify(
        {NT::ntMTPASADUIDAvailUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            UpdateMTPASADUIDAvailDataSets(data);
        },
        ClassName, 100, false);

    FOperationalDemandUpdateNotifierReference = FOctopus->RegisterNotify(
        {NT::ntOperationalDemandHistoricalUpdate, NT::ntOperationalDemandForecastUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            const bool historical = kind == NT::ntOperationalDemandHistoricalUpdate;
            // The two flags passed on are IncludeActual and IncludeForecast. A combined dispatch
            // series holds both parts and is reloaded in full on either kind. A pure operational
            // demand series is reloaded only by its own kind: historical for OPERATIONAL_DEMAND
            // with actuals alone, forecast for OPERATIONAL_DEMAND_FORECAST with forecasts alone.
            for (TTimeseries* series : *FSeriesList) {
                if (series->FileSource() == TFileSource::fsDispatchAndPD
                    && series->ColumnName() == QLatin1String("OPERATIONAL_DEMAND")) {
                    LoadOperationalDemandSeries(series, true, true, data);
                } else if (series->FileSource() == TFileSource::fsOperationalDemand) {
                    if (historical && series->ColumnName() == QLatin1String("OPERATIONAL_DEMAND"))
                        LoadOperationalDemandSeries(series, true, false, data);
                    else if (!historical && series->ColumnName() == QLatin1String("OPERATIONAL_DEMAND_FORECAST"))
                        LoadOperationalDemandSeries(series, false, true, data);
                }
            }
        },
        ClassName, 100, false);

    // Second subscription to this kind: the earlier one stores the serial, this one refills the
    // series that take their values from trading prices.
    FTradingPriceUpdateNotifierReference = FOctopus->RegisterNotify(
        {NT::ntElecTradingUpdate},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            for (TTimeseries* series : *FSeriesList) {
                if (series->FileSource() == TFileSource::fsTradingPrice)
                    LoadTradingPriceSeries(series, data);
            }
        },
        ClassName, 100, false);

    // Gathers requests for work rather than announcements of data; each kind maps to one call.
    FNotifierReference = FOctopus->RegisterNotify(
        {NT::ntDownloadHolidays, NT::ntDownloadGenConDB, NT::ntInitUpdatesFiles, NT::ntProcessUpdatesFiles,
         NT::ntDeleteUpdatesFiles},
        [this](NT kind, const IBroadcastDataPtr& data) {
            LogNotification(kind, data);
            switch (kind) {
            case NT::ntDownloadHolidays:
                DownloadHolidays();
                break;
            case NT::ntDownloadGenConDB:
                DownloadGenConDB();
                break;
            case NT::ntInitUpdatesFiles:
                // Start-up records are taken without asking for a download, while the market and
                // delete requests below force one.
                CheckAndProcessUpdatesFile({TDataUpdate::duInit}, TDataUpdateDownload::dudNoDownload);
                break;
            case NT::ntProcessUpdatesFiles:
                CheckAndProcessUpdatesFile({TDataUpdate::duMarket}, TDataUpdateDownload::dudForceDownload);
                break;
            case NT::ntDeleteUpdatesFiles:
                CheckAndProcessUpdatesFile({TDataUpdate::duDelete}, TDataUpdateDownload::dudForceDownload);
                break;
            // Not reached with the kinds registered above.
            default:
                break;
            }
        },
        ClassName, 100, false);
}

// Both halves follow the same path: store the serial, refresh under the lock if someone listens,
// then announce the result. If the refresh throws, the announcement is skipped and the failure is
// logged, so it does not escape into the hub's delivery.
void TDataManager::GasBBDataUpdated(bool isStatic, const IBroadcastDataPtr& data)
{
    using NT = TNotificationType;
    try {
        // The casts give both branches one common base type, which the conditional needs to yield
        // a single reference.
        TGasBBAPIDataAbs& half = isStatic ? static_cast<TGasBBAPIDataAbs&>(FGasBBResults->StaticData())
                                          : static_cast<TGasBBAPIDataAbs&>(FGasBBResults->DynamicData());
        half.SetStateCurrentSerial(SourceOf(data));
        const NT available = isStatic ? NT::ntGasBBStaticDataAvailable : NT::ntGasBBDynamicDataAvailable;
        // Held through the refresh and the broadcast. The mutex is recursive, so code running on
        // this same thread may lock it again without blocking.
        std::lock_guard guard(FGasBBDataCS);
        // Without a listener for the result nothing is fetched here, though the new serial has
        // already been stored.
        if (half.NeedRefresh() && FOctopus->HasNotifyRegistration(available)) {
            if (isStatic)
                RefreshGasBBStaticData(true);
            else
                RefreshGasBBDynamicData(true);
            FOctopus->Broadcast(available, data, false);
        }
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("TDataManager failed to update GasBB ") +
                        (isStatic ? QStringLiteral("static") : QStringLiteral("dynamic")) + QStringLiteral(" data. ") +
                        QString::fromUtf8(e.what()));
    }
}

// The order of the steps is the contract here: stop new work, drop the subscriptions, join the
// threads, then free the model. Moving a model reset above the joins would let a running thread
// reach freed data.
TDataManager::~TDataManager()
{
    FDestroying = true;
    // Tells a data-file deletion still running on the pool to stop.
    FDataFilesCancel->Signal();
    FThreadEvents.reset();
    // No callback may arrive while the model goes.
    FNotifierReference.reset();
    FTradingPriceUpdateNotifierReference.reset();
    FOperationalDemandUpdateNotifierReference.reset();
    FMTPASADUIDAvailNotifierReference.reset();
    FMarketNotifierReference.reset();
    FOperationalDemandNotifierReference.reset();
    FElecTradingNotifierReference.reset();
    FElecDispatchNotifierReference.reset();
    FGasBBDynamicNotifierReference.reset();
    FGasBBStaticNotifierReference.reset();
    FWeatherNotifierReference.reset();

    // The threads go before any of the model: an update step they ask for meanwhile
    // returns at once, and none can reach a freed series or snapshot.
    std::vector<std::unique_ptr<TLiveDownloadThread>> threads = std::move(FRetiredDownloaders);
    // The current thread joins the replaced ones that have not been freed yet, so all are ended
    // the same way.
    if (LiveDownloader)
        threads.push_back(std::move(LiveDownloader));
    // All threads are asked to end before any is waited for, so they wind down side by side: three
    // needing 2, 3 and 5 seconds take about 5 in all, not 10. The catch sits inside the loop so
    // that one failure does not keep the rest from being asked.
    for (auto& thread : threads) {
        try {
            thread->WakeUpAndTerminate();
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Error Terminate Live Downloader thread"), e);
        }
    }
    for (auto& thread : threads)
        thread->WaitFor();
    // Frees the thread objects while the model they may refer to still exists.
    threads.clear();

    FMTPASADUIDAvailDataSets.reset();
    FGasBBResults.reset();
    F108.reset();
    F126.reset();
    FVideos.clear();
    FilesProcessed.clear();
    // Goes before the series list because it holds borrowed pointers to that list's series.
    FSeriesUpdateList.reset();
    FSeriesList.reset();
    FCurrent.reset();
    // Released before the database it shares.
    FInvokedConstraints.reset();
    FGCDatabase.reset();
    FLiveGenerators.reset();
    FSourceData.reset();
    FGasNetwork.reset();
    FNetwork.reset();
}

// ---- Small public operations -----------------------------------------------------------

TDateTime TDataManager::CurrentAEST() const { return ZuDateUtils::AESTNow(); }

// Re-reads only the folders named in the set; the others keep their current paths even if the
// settings have changed.
void TDataManager::UpdateFolders(TDataFolders FoldersToUpdate)
{
    if (FoldersToUpdate.Contains(TDataFolder::fdLive))
        FLiveFolder = FAppSettings->GetDataFolderPath(TDataFolder::fdLive);
    if (FoldersToUpdate.Contains(TDataFolder::fdArchive))
        FArchiveFolder = FAppSettings->GetDataFolderPath(TDataFolder::fdArchive);
    if (FoldersToUpdate.Contains(TDataFolder::fdMTPASA))
        FMTPasaFolder = FAppSettings->GetDataFolderPath(TDataFolder::fdMTPASA);
}

// Prepares the update list for one comparison file. The loader called next fills the series in
// that list, so a series must be selected here first.
bool TDataManager::SelectMTPasaDiffSeries(const QString& FileName, const QString& MarketID,
                                          const QString& MarketVariableName)
{
    // Replaced before the duplicate check, so the previous selection is gone even when the method
    // returns false.
    FSeriesUpdateList = std::make_unique<TTimeseriesList>(false);
    // Only the base name counts: "live/REPORT_1.csv" becomes "REPORT_1.csv". The same file name in
    // another folder is therefore taken as the same file.
    const QString name = QFileInfo(FileName).fileName();
    // A series is a duplicate when column, market ID and file name all match; the same file may
    // still be shown for another region or variable.
    if (FSeriesList->FindMtPasa(MarketVariableName, MarketID, name))
        return false;
    TTimeseries* series = FSeriesList->Add();
    series->SetFileSource(TFileSource::fsMTPASAdiff);
    series->SetName(name);
    series->SetColumnName(MarketVariableName);
    series->SetMarketID(MarketID);
    // The same pointer goes into both lists; the main list remains the owner.
    FSeriesUpdateList->Add(series);
    return true;
}

void TDataManager::LoadMTPASA(const QString& FileName, const QString& MarketID, const QString& MarketVariableName)
{
    // A series already shown is not loaded a second time.
    if (SelectMTPasaDiffSeries(FileName, MarketID, MarketVariableName))
        UpdateMTPASA(FileName);
}

void TDataManager::LoadMTAVAILABILITY(const QString& FileName, const QString& MarketID,
                                      const QString& MarketVariableName)
{
    // Same selection as LoadMTPASA, but the file is read by the regional availability loader.
    if (SelectMTPasaDiffSeries(FileName, MarketID, MarketVariableName))
        UpdateMTPASARegAvail(FileName);
}

TInvokedConstraints& TDataManager::InvokedConstraints()
{
    // Updates lazily, on access: a download newer than the last update is taken in by the first
    // caller to ask, and later calls return the result as it is until another download arrives.
    // Equal times count as up to date.
    if (FInvokedConstraints->LastDownload() > FInvokedConstraints->LastUpdate())
        FInvokedConstraints->Update();
    return *FInvokedConstraints;
}

// Adds the source only when the payload names one, so a notification without a payload is logged
// by its kind alone.
void TDataManager::LogNotification(TNotificationType kind, const IBroadcastDataPtr& payload)
{
    QString text = QStringLiteral("TDataManager received notification ") + NotificationTypeName(kind);
    const QString source = SourceOf(payload);
    if (!source.isEmpty())
        text += QStringLiteral(" from source ") + source;
    GetLog()->Info(text);
}

} // namespace qv
