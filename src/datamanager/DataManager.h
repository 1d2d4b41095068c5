#pragma once
// The src/datamanager library (qv_datamanager): the data manager TDataManager: the live
// model (snapshot, live series, generation, network holders, constraint database, gas
// bulletin board results), its hub subscriptions, the run modes and the 30-second tick,
// the live-download thread behind a factory seam, the day roll-over and purges,
// data-file housekeeping, the market-file pass and its loaders, the gas bulletin board
// tables, the trading-period, daily and quarter-to-date prices, the REST-fetched live
// series, the server files and the updates file.
//
// The data hub: one object per process that turns the files the live-download thread
// drops into the live folder into the live model (the snapshot, the live series, live
// generation, the networks, the constraint database, the gas bulletin board results),
// walks the run modes from start-up to running, keeps one live-download thread alive
// under a watchdog, rolls the market and gas days over on the 30-second tick and keeps
// the data folders from growing without end. UI thread only, unless a member says
// otherwise.

#include "DateTimeCore.h"
#include "GasBBAPIs.h"
#include "GasNetworkDatabase.h"
#include "GenConCompiler.h"
#include "ILiveModel.h"
#include "IQuorvaneNotify.h"
#include "LiveDownloadThread.h"
#include "LiveTrickle.h"
#include "Avalanche.h"
#include "CancellationToken.h"
#include "Logging.BaseClasses.h"
#include "NEMMCODownloads.h"
#include "NetworkDatabase.h"
#include "Octopus.h"
#include "QuorvaneConstants.h"
#include "Settings.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.Notices.h"
#include "TimeseriesData.h"
#include "ZuRtti.h"
#include "ZuQuorvaneServer.h"
#include "ZuUtils.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

class TCSVFileParserAbs;
class TSeriesKeyIndex;

// A set of the enumerators of a small enumeration: bit n for ordinal n.
template <class E>
using TEnumSet = TRttiSet<E>;

using TDataFolders = TEnumSet<TDataFolder>;
using TFileSources = TEnumSet<TFileSource>;

// One entry of "Videos.dat".
struct TVideo
{
    QString Name;
    QString Link;
};

// The VicGas schedule-run state the INT108 loader keeps per schedule.
struct T108Data
{
    QString trans_id;
    QString forecast_demand_version;
};

// The four VicGas report kinds loaded as one group.
enum class TVicGasFile : std::uint8_t { vgInt037, vgInt108, vgInt126, vgInt235 };
inline constexpr int VicGasFileCount = 4;

struct TFileDateTime
{
    QString FileName;
    // Market time at which a file of the kind was first seen since the last clear;
    // 0 = empty.
    TDateTime DateTime = 0;
};

// The newest unprocessed file of each VicGas kind, held back until the group is ready.
struct TVicGasFileSet
{
    std::array<TFileDateTime, VicGasFileCount> Files{};

    void Clear();
    void NewFile(TVicGasFile kind, const QString& fileName);
    bool GetFileName(TVicGasFile kind, QString& fileName) const;
    bool IsTimeToProcess() const;
};

// A file without which the program cannot start, and where it comes from.
struct TEssentialFile
{
    QString FileName;
    QString SourceFile;
    bool Mandatory = false;
};

// The kinds of record of the updates file to act on.
enum class TDataUpdate : std::uint8_t { duAll, duInit, duMarket, duDelete };
using TDataUpdates = TEnumSet<TDataUpdate>;
enum class TDataUpdateDownload : std::uint8_t { dudNoDownload, dudForceDownload, dudDownloadIfStale };

// For each publish date, the publish times of the MT PASA DUID availability data sets
// known for it, ascending. Callers hold the lock around every use.
class TMTPASADUIDAvailDataSets : public std::map<std::int32_t, std::vector<TDateTime>>
{
public:
    TMTPASADUIDAvailDataSets() = default;
    TMTPASADUIDAvailDataSets(const TMTPASADUIDAvailDataSets&) = delete;
    TMTPASADUIDAvailDataSets& operator=(const TMTPASADUIDAvailDataSets&) = delete;

    void Lock() { FLockCS.lock(); }
    void Unlock() { FLockCS.unlock(); }

    // False when the time was already known.
    bool AddDataSet(TDateTime PublishDateTime);
    // The TimeIndex-th time (from 0) of the date; 0 when there is none.
    TDateTime GetDataSet(std::int32_t PublishDate, int TimeIndex) const;

    TDateTime EarliestDataSet() const { return FEarliestDataSet; }
    TDateTime LatestDataSet() const { return FLatestDataSet; }
    bool NeedRefresh() const { return FNeedRefresh; }
    void SetNeedRefresh(bool value) { FNeedRefresh = value; }
    TDateTime LatestRefreshDateTime() const { return FLatestRefreshDateTime; }
    void SetLatestRefreshDateTime(TDateTime value) { FLatestRefreshDateTime = value; }
    THost LatestRefreshHost() const { return FLatestRefreshHost; }
    void SetLatestRefreshHost(THost value) { FLatestRefreshHost = value; }

private:
    std::recursive_mutex FLockCS;
    TDateTime FEarliestDataSet = 0;
    TDateTime FLatestDataSet = 0;
    bool FNeedRefresh = false;
    TDateTime FLatestRefreshDateTime = 0;
    THost FLatestRefreshHost = THost::hUnknown;
};

// What the data manager hands a new live-download thread.
struct TLiveDownloaderParams
{
    bool ExtendedLive = false;
    QString LiveFolder;  // with a trailing delimiter
    QString LocalFolder; // with a trailing delimiter
    TRunMode StartUpMode = TRunMode::StartUp;
    IRefreshNotifierPtr RefreshNotifier;
    std::shared_ptr<TServerSourceData> SourceData;
    TLiveDownloadThread::TUpdateMethod UpdateMethod;
};
// Makes and starts a live-download thread; tests pass one that makes a fake.
using TLiveDownloaderFactory = std::function<std::unique_ptr<TLiveDownloadThread>(const TLiveDownloaderParams&)>;

namespace DataManager {

// The 12 characters after prefix in the base name as "yyyymmddhhnn"; def when they
// do not form a time.
TDateTime FileNameDateTime(const QString& fileName, const QString& prefix, TDateTime def);
// The dispatch interval's end named by the 12 characters after "PUBLIC_DISPATCHIS_"
// in the base name; raises EConvertError naming the file when they are no time.
TDateTime DispatchTimeFromFileName(const QString& fileName);
// The 8 characters after prefix as "yyyymmdd"; def when they do not form a date.
TDateTime FileNameDate(const QString& fileName, const QString& prefix, TDateTime def);
// The price columns of a dispatch file's PRICE rows that the dispatch series take.
const QStringList& DispatchPriceColumns();
// The live-download thread of the program.
std::unique_ptr<TLiveDownloadThread> DefaultLiveDownloader(const TLiveDownloaderParams& params);
// Letters, digits, "_", "-" and "."; not empty and no "..".
bool IsPlainReportName(const QString& name);
// The files a data-delta event of the feed announces, in list order: only known kinds
// with plain file names. Boundary, when not empty, names the dispatch and SCADA files
// ("yyyymmddhhnn"). Each entry skipped is told to Skipped; nothing raises.
std::vector<TFileToProcess> AnnouncedFiles(const QJsonValue& Args, const std::function<bool(const QString&)>& IsKnownKind,
                                           const QString& Boundary, const std::function<void(const QString&)>& Skipped);
// Why the market report at path is not whole yet, empty when it is: its first line is
// a "C" header naming kind as its report (any, when kind is empty) and its last line
// the end-of-report line.
QString IncompleteReportReason(const QString& path, QLatin1StringView kind);
// A failure of a cache request that was cancelled, by its token or its exception.
bool IsCancellation(const std::exception_ptr& error, const TCancellationTokenPtr& token);

// The ceilings of one "D" record of the updates file (data files to delete), which
// bound its work whatever the server sends: the characters of its expressions and their
// count, and the matches tried (expressions times the folder's entries), each match
// itself held to a number of the engine's steps. Expressions past a ceiling are logged
// and skipped; the record's key is still taken.
inline constexpr qsizetype DataFilesExpressionChars = 4096;
inline constexpr int DataFilesExpressionCount = 32;
inline constexpr qint64 DataFilesMatchCount = 20000;

// A "D" record: "D,<key>,<folder>,<expression>,...".
struct TDataFilesRecord
{
    QString Key;
    QString FolderName;
    // The expressions that are not empty, within the ceilings of characters and count.
    QStringList Expressions;
    // The expressions those ceilings left out.
    int Skipped = 0;
};
// Nothing for a record of three fields or fewer.
std::optional<TDataFilesRecord> ReadDataFilesRecord(const QString& line);
// How many of a record's expressions are tried over a folder of that many entries.
int DataFilesExpressionsOver(qsizetype entries);
// Deletes the regular files (not links) directly in folder that an expression of the
// record matches somewhere, trying the expressions in turn; what it does is told to
// log. Raises Exception naming an expression that does not compile (what earlier
// expressions took stays deleted), ECancelledException once cancel is signalled. For
// a worker thread: it touches no data manager.
void DeleteDataFiles(const TDataFilesRecord& record, const QString& folder, ILogger& log,
                     const TCancellationToken& cancel);

} // namespace DataManager

class TDataManagerTestAccess;
class TDataManagerGasTestAccess;
class TDataManagerLoaderAccess;
class TDataManagerPricesTestAccess;
class TFilePassTestAccess;

class TDataManager : public TLoggingObject, public ILiveModel
{
public:
    // Handle: the main window, the context of background completions (may be null).
    // Raises EFailureException "Failed to ensure essential files" when an essential
    // file cannot be had. An empty factory makes the program's live-download thread.
    TDataManager(QObject* Handle, TThreadProcedure GUIUpdateMethod, IRefreshNotifierPtr RefreshNotifier,
                 ILiveTricklePtr LiveTrickle, TLiveDownloaderFactory LiveDownloaderFactory = {});
    ~TDataManager() override;
    TDataManager(const TDataManager&) = delete;
    // Shows an information text with its caption to the user: the GUI sets a message
    // box; without one the text is logged. Process-wide, set before construction.
    using TInformationPrompt = std::function<void(const QString& Caption, const QString& Text)>;
    static void SetInformationPrompt(TInformationPrompt Prompt);
    static const TInformationPrompt& InformationPrompt();
    TDataManager& operator=(const TDataManager&) = delete;

    // ---- Public operations ----
    void UpdateFolders(TDataFolders FoldersToUpdate);
    // The 30-second tick.
    void RefreshMarketData();
    // How deep the tick and the update step were ever nested: 1 once either ran, more
    // when one ran inside another (a wait that served events).
    int MaxTickDepth() const { return FMaxTickDepth; }
    void Refresh();
    void GotHeartBeat();
    void GotDispatchIS();
    // The feed's data-delta event: an object with a "list" of report kinds.
    void DataReady(const QJsonValue& Args);
    void NewDay();
    void LoadMarketUnits(bool ForceUpdate);
    void DownloadHolidays();
    void DownloadGenConDB();
    void DownloadYestbid(const QString& ZipFileName, TThreadProcedure Success, TThreadProcedure Failure) override;
    void DownloadQV2(const QString& FileName, TThreadProcedure Callback) override;
    void ProcessVideoFile();
    void RefreshNetwork() override;
    bool IsGasNetworkValid(const QString& FileName);
    void CheckAndProcessUpdatesFile(TDataUpdates DataUpdates, TDataUpdateDownload Download);
    // The setting the updates file's "L" record writes: the file name of the program's
    // package for Linux, which the update window offers.
    static constexpr const char* cLinuxPackage = "LinuxPackage";
    void DeleteQv2Files(const QString& fileDates);
    void ClearDownloadLock();
    void LoadMTPASA(const QString& FileName, const QString& MarketID, const QString& MarketVariableName);
    void LoadMTAVAILABILITY(const QString& FileName, const QString& MarketID, const QString& MarketVariableName);
    TInvokedConstraints& InvokedConstraints() override;
    // The result is owned by the series list; null when the definition maps to nothing.
    TTimeseries* AddSeries(const QString& Definition, TSeriesDefinitions& ChartList, TThreadProcedure UpdateChart) override;
    bool GasBBDataNeedRefresh() override;
    bool IsUpdatingGasBBData() override;
    void UpdateGasBBData() override;

    // ---- Properties ----
    const QString& LiveFolder() const override { return FLiveFolder; }
    const QString& ArchiveFolder() const override { return FArchiveFolder; }
    const QString& MTPasaFolder() const { return FMTPasaFolder; }
    TDateTime CurrentAEST() const override;
    // The data passes' own access; windows read the const one (ILiveModel).
    TCurrentPeriod& Current() { return *FCurrent; }
    const TCurrentPeriod& Current() const override { return *FCurrent; }
    TTimeseriesList& SeriesList() { return *FSeriesList; }
    const TTimeseriesList& SeriesList() const override { return *FSeriesList; }
    TGenConReaderHolder& GCDatabase() { return *FGCDatabase; }
    const TGenConReaderHolder& GCDatabase() const override { return *FGCDatabase; }
    TGeneratorList& LiveGenerators() { return *FLiveGenerators; }
    TNetworkHolder& Network() { return *FNetwork; }
    const TNetworkHolder& Network() const override { return *FNetwork; }
    TGasNetworkHolder& GasNetwork() { return *FGasNetwork; }
    const TGasNetworkHolder& GasNetwork() const override { return *FGasNetwork; }
    std::vector<TVideo>& Videos() { return FVideos; }
    TGasBBAPIResults& GasBBResults() { return *FGasBBResults; }
    const TGasBBAPIResults& GasBBResults() const override { return *FGasBBResults; }
    TMTPASADUIDAvailDataSets& MTPASADUIDAvailDataSets() { return *FMTPASADUIDAvailDataSets; }
    const QString& LatestNetworkFileName() const { return FLatestNetworkFileName; }

    // Flags the GUI update reads and clears.
    bool Changed() const { return FChanged; }
    void SetChanged(bool value) { FChanged = value; }
    bool Min30Changed() const { return F30minChanged; }
    void SetMin30Changed(bool value) { F30minChanged = value; }
    bool ScadaChanged() const { return FScadaChanged; }
    void SetScadaChanged(bool value) { FScadaChanged = value; }
    bool NetworkChanged() const { return FNetworkChanged; }
    void SetNetworkChanged(bool value) { FNetworkChanged = value; }
    bool NewSTPasa() const { return FNewSTPasa; }
    void SetNewSTPasa(bool value) { FNewSTPasa = value; }
    bool NewMTPasa() const { return FNewMTPasa; }
    void SetNewMTPasa(bool value) { FNewMTPasa = value; }
    bool NewMTPasaRegAvail() const { return FNewMTPasaRegAvail; }
    void SetNewMTPasaRegAvail(bool value) { FNewMTPasaRegAvail = value; }
    bool NewPreDispatch() const { return FNewPreDispatch; }
    void SetNewPreDispatch(bool value) { FNewPreDispatch = value; }
    bool NewPriceRevision() const { return FNewPriceRevision; }
    void SetNewPriceRevision(bool value) { FNewPriceRevision = value; }

    const QString& ElecDispatchAPIServerCacheSerial() const override { return FElecDispatchAPIServerCacheSerial; }
    const QString& ElecTradingAPIServerCacheSerial() const override { return FElecTradingAPIServerCacheSerial; }
    const QString& OperationalDemandHistoricalAPIServerCacheSerial() const override
    {
        return FOperationalDemandHistoricalAPIServerCacheSerial;
    }
    const QString& OperationalDemandForecastAPIServerCacheSerial() const override
    {
        return FOperationalDemandForecastAPIServerCacheSerial;
    }

private:
    friend class TDataManagerTestAccess;
    friend class TDataManagerGasTestAccess;
    // The fuzz targets' and benchmarks' way to the loaders.
    friend class TDataManagerLoaderAccess;
    friend class TDataManagerPricesTestAccess;
    friend class TFilePassTestAccess;
    friend class TServerFilesTestAccess;

    // ---- Model and lifecycle ----
    void LogNotification(TNotificationType kind, const IBroadcastDataPtr& payload);
    void RegisterSubscriptions();
    // The GasBB update announcements: the half's serial, then its refresh when needed.
    void GasBBDataUpdated(bool isStatic, const IBroadcastDataPtr& data);
    // A new comparison series of the file alone in the update list; false when shown.
    bool SelectMTPasaDiffSeries(const QString& FileName, const QString& MarketID, const QString& MarketVariableName);

    // ---- Run modes and the live-download driver ----
    void NewThread(const QString& reason);
    void AdvanceRunMode();
    void CheckLiveDownloader();
    void BroadcastPeriodic();
    // Frees the replaced threads that have ended; an event of its own, never called
    // from inside another operation.
    void ReleaseEndedThreads();
    void QueueReleaseEndedThreads();

    // ---- Market-file pass ----
    void LoadDataFromLiveFiles();
    // folded, when given, gets each listed name as IsNewFolded takes it; daysAhead
    // lists that many days after the market date too (with days of 0 or more).
    void ListFiles(const QString& folder, const QString& prefix, const QString& extension, QStringList& result,
                   int days, const QString& excludedPrefix = {}, QStringList* folded = nullptr, int daysAhead = 0);
    bool GetNewestFile(const QStringList& list, QString& fileName);
    bool IsNewFile(const QString& fileName);
    bool IsNewFolded(const QString& foldedName);
    void SelectSeriesForUpdate(TFileSources sources);
    void SetPreDisp5minEndTime(const QString& fileName);
    double AverageDispatchPrice(int regionIndex, TDateTime from, TDateTime to);
    // Puts the update list's series (and the live generators', with generators) back in
    // time order after files were loaded out of it.
    void SortUpdatedSeries(bool generators);
    // Of our own: the newest new file of a family, recording, one loader under the
    // test probe (false: the probe skipped it), a family's failure logged.
    bool NewestNewFile(const QString& prefix, int days, QString& fileName, const QString& extension = QStringLiteral("csv"),
                       const QString& excludedPrefix = {});
    void RecordFile(const QString& fileName);
    // Whether the live folder's report is whole (its header naming kind, any when
    // empty); an incomplete one is logged once by name with the reason.
    bool ReportReady(const QString& fileName, QLatin1StringView kind);
    bool RunLoader(const char* loader, const QString& path, const std::function<void()>& body);
    bool GuardFamily(const QString& fileName, const std::function<void()>& body);
    void LoadVicGasGroup();
    QString LivePath(const QString& fileName) const;

    // ---- Day roll-over and purging ----
    void BeginDay();
    void PurgeFiles(const QString& folder, const QString& prefix, const QString& mask, int days, QStringList& list,
                    const QString& excludedPrefix = {});
    void PurgeOldVicGasFiles();
    void PurgeOldSttmFiles();
    void PurgeOldGshFiles();
    void PurgeGasFiles(const QStringList& prefixes, const QString& summary);

    // ---- Server files and market configuration ----
    bool EnsureEssentialFiles();
    bool EnsureHave(const QString& FileName, const QString& SourceFile, bool Mandatory);
    bool ConfigurationChangeAllowed();
    void CheckConfigurationChangeAllowed();
    void DownloadMarketFile();
    void DownloadAvailableVideos();
    void CheckAutoUpdates();
    // Extracts a server archive of the application-local folder into folder: every
    // entry first into a staging folder there, moved into place only when all of them
    // extracted. Logs by name and gives false for an unreadable archive or an unsafe entry.
    bool ExtractServerArchive(const QString& ArchiveName, const QString& Folder);
    // The morning checks' walk of the essential files from row on: a missing one is
    // fetched and the walk goes on in the download's completion; Next runs once every
    // row passed, never when a mandatory file could not be had.
    void EnsureEssentialFilesThen(std::size_t Row, TThreadProcedure Next);
    void StartAutoUpdates();
    // The completions of the constraint-database downloads.
    void ApplyGenConArchive();
    void ApplyLatestInvocations();

    // Starts the download of one file of an application server's webFolder into
    // localFolder; success and failure run on the UI thread, never once destruction began.
    void StartServerDownload(const QString& webFolder, const QString& localFolder, const QString& fileName,
                             TThreadProcedure success, TThreadProcedure failure);
    // Runs work on the shared pool, then done on the UI thread with work's exception
    // (null when none); done is dropped once destruction began.
    void RunInBackground(std::function<void()> work, std::function<void(std::exception_ptr)> done);
    // LoadMarketUnits; then runs once the refresh this call starts or joins has ended,
    // whatever its outcome, and at once when no refresh runs.
    void LoadMarketUnitsThen(bool ForceUpdate, TThreadProcedure then);
    void EndMarketUnitsRun(bool succeeded);
    void ReloadGasNetwork();

    // ---- Updates file and data-file housekeeping ----
    void ProcessUpdatesFile();
    void ApplyUpdateRecord(const QString& line, TDataUpdates pending);
    // Queues a "D" record whose key is newer than the one stored (or queued last), its
    // folder resolved; StartDataFilesRun deletes the queued records' files on the pool,
    // one run at a time, in order, and stores the key of the last record it got through.
    void ProcessDataFilesUpdate(const QString& line);
    void StartDataFilesRun();

    // ---- Latest dispatch, series and constraint loaders ----
    void UpdateLatestDispatch(const QString& FileName);
    // key: the row's text in its key column.
    void UpdateSeriesFromRow(TCSVFileParserAbs& parser, std::string_view key, QLatin1StringView timeColumn,
                             const QStringList& valueColumns);
    void UpdateDispatch(const QString& FileName);
    void UpdatePreDisp5min(const QString& FileName);
    void UpdatePreDispatch(const QString& FileName);
    void UpdatePriceSensitivities5min(const QString& FileName);
    void UpdatePriceSensitivities30min(const QString& FileName);
    void UpdateSTPASA(const QString& FileName);
    void UpdateMTPASA(const QString& FileName);
    void UpdateMTPASARegAvail(const QString& FileName);
    void ClearFutureConstraints();
    void AddFutureConstraint(TCSVFileParserAbs& parser);
    void LoadDispatchConstraints(const QString& FileName);
    void LoadP5Constraints(const QString& FileName);
    void LoadP30Constraints(const QString& FileName);
    // Shared by the loaders above.
    class TSeriesRowScope;
    // Logs a failure of parse as "ERROR: Loading <what> from <file>: <message>"; false then.
    bool RunDispatchFamilyParse(const QString& what, const QString& FileName, const std::function<void()>& parse);
    void BroadcastFileLoaded(TNotificationType kind, const QString& FileName);
    void LoadPredispatchConstraints(const QString& FileName, bool fiveMinute);
    void UpdatePriceSensitivities(const QString& FileName, const QString& what, const char* schema,
                                  QLatin1StringView timeColumn, const QStringList& columns);
    TConstraint* AddLoadedConstraint(const TGenConReader* database, const QString& id, const QString& fileType,
                                     TDateTime interval, double marginalValue, double rhs, double violation,
                                     double lhs);

    // ---- Gas loaders ----
    void UpdateLatestGas108(const QString& FileName);
    void UpdateLatestGas126(const QString& FileName);
    void UpdateLatestGas037(const QString& FileName);
    void UpdateLatestGas235(const QString& FileName);
    void UpdateLatestGas651(const QString& FileName);
    void UpdateLatestGas652(const QString& FileName);
    void UpdateLatestGas654(const QString& FileName);
    void UpdateLatestGas655(const QString& FileName);
    void UpdateLatestGas657(const QString& FileName);
    void UpdateLatestGshHistorical(const QString& FileName);
    void UpdateLatestGshDaily(const QString& FileName);
    void RefreshGasBBStaticData(bool AlsoDynamic);
    void RefreshGasBBDynamicData(bool AlsoStatic);
    void UpdateMTPASADUIDAvailDataSets(const IBroadcastDataPtr& BroadcastData);
    void BuildShortTermCapacityOutlooks();
    void BuildNominationsForecasts();
    void BuildConnectionPointFlows();
    void BuildStorageActuals();
    void BuildFacilityDailyFlows();
    void BroadcastGasAvailable(const QString& FileName);

    // ---- SCADA, price revision, notices, weather and outages ----
    void UpdateDispatchScada(const QString& FileName, bool IsLatest);
    void UpdatePriceRevision(const QString& FileName);
    bool UpdateMarketNotice(const QString& FileName);
    void UpdateWeatherObs(const QString& FileName);
    bool GetLatestNetworkOutageFile(bool OnlyNew, QString& FileName);
    void UpdateNetworkOutages(const QString& FileName);

    // ---- Prices and REST-fetched series ----
    void CalculateTradingPeriodPrices();
    void CalculateFlatPeakOffPeak();
    void LoadAndCalculateQuarterToDatePrices();
    void CalculateQuarterToDatePrices(bool IsQuarter);
    void LoadTradingPriceSeries(TTimeseries* Series, const IBroadcastDataPtr& BroadcastData);
    void LoadOperationalDemandSeries(TTimeseries* Series, bool IncludeActual, bool IncludeForecast,
                                     const IBroadcastDataPtr& BroadcastData);
    // The end of the trading period that holds the current dispatch interval.
    TDateTime TradingPeriodEnd() const;
    // Each region's working-day flag for the market date, from the holidays.
    void SetWorkingDays();
    // Today's shortfall of dispatch values added to the history's missing count.
    void SetMissingValues(TRegionData& region, std::int32_t todayShortfall);
    // Fills a series just added for a chart, by its file source.
    void FillNewSeries(TTimeseries& series, int daysBack);
    // The context of the cache's deliveries: gone with the data manager, so a late
    // answer reaches nothing.
    QObject* PricesContext();
    // The application or the data manager is going: answers are dropped.
    bool ShuttingDown() const;

    // ---- Fields ----
    std::unique_ptr<TLiveDownloadThread> LiveDownloader;
    TThreadProcedure UpdateAll;
    bool FChanged = false;
    bool F30minChanged = false;
    bool FScadaChanged = false;
    bool RecalculateCurrentQuarterPrices = false;
    std::int32_t FToday = 0;
    bool FNewMorning = false;
    bool FHaveWaitedForNetwork = false;
    QString FLiveFolder;
    QString FMTPasaFolder;
    ISettingsPtr FAppSettings;
    QObject* FHwnd = nullptr;
    std::unique_ptr<TTimeseriesList> FSeriesList;
    std::unique_ptr<TTimeseriesList> FSeriesUpdateList;
    std::unique_ptr<TCurrentPeriod> FCurrent;
    // Base names of the files loaded, folded to lower case (zips hold ".CSV" names).
    QSet<QString> FilesProcessed;
    // Files left waiting (incomplete, or stamped ahead), with what was logged about them.
    QHash<QString, QString> FWaitingLogged;
    std::shared_ptr<TServerSourceData> FSourceData;
    std::shared_ptr<TGenConReaderHolder> FGCDatabase;
    std::int32_t FAESTDate = 0;
    std::int32_t FLastVicGasDate = 0;
    std::int32_t FLastSydAdlGasDate = 0;
    std::int32_t FLastBriGasDate = 0;
    std::int32_t FLastGshGasDate = 0;
    bool FNewSTPasa = false;
    bool FNewNetwork = false;
    bool FNewMTPasa = false;
    bool FNewMTPasaRegAvail = false;
    bool FNewPreDispatch = false;
    bool FNewPriceRevision = false;
    std::unique_ptr<TGeneratorList> FLiveGenerators;
    std::unique_ptr<std::map<QString, T108Data>> F108;
    std::unique_ptr<std::map<QString, double>> F126;
    bool FNetworkChanged = false;
    QString FLatestNetworkFileName;
    std::unique_ptr<TNetworkHolder> FNetwork;
    std::unique_ptr<TGasNetworkHolder> FGasNetwork;
    IRefreshNotifierPtr FOctopus;
    ILiveTricklePtr FLiveTrickle;
    std::vector<TVideo> FVideos;
    TNotifierReference FWeatherNotifierReference;
    TNotifierReference FGasBBStaticNotifierReference;
    TNotifierReference FGasBBDynamicNotifierReference;
    TNotifierReference FElecDispatchNotifierReference;
    TNotifierReference FElecTradingNotifierReference;
    TNotifierReference FOperationalDemandNotifierReference;
    TNotifierReference FMarketNotifierReference;
    TNotifierReference FMTPASADUIDAvailNotifierReference;
    TNotifierReference FOperationalDemandUpdateNotifierReference;
    TNotifierReference FTradingPriceUpdateNotifierReference;
    TNotifierReference FNotifierReference;
    IQuorvaneNotifyPtr FQuorvaneNotify;
    IAvalanchePtr FAvalanche;
    std::recursive_mutex FGasBBDataCS;
    std::unique_ptr<TGasBBAPIResults> FGasBBResults;
    // Written by the refreshes on the hub's delivery thread, read by the views.
    std::atomic<bool> FUpdatingGasBBStaticData = false;
    std::atomic<bool> FUpdatingGasBBDynamicData = false;
    QString FElecDispatchAPIServerCacheSerial;
    QString FElecTradingAPIServerCacheSerial;
    QString FOperationalDemandHistoricalAPIServerCacheSerial;
    QString FOperationalDemandForecastAPIServerCacheSerial;
    QString FMarketAPIServerCacheSerial;
    std::unique_ptr<TMTPASADUIDAvailDataSets> FMTPASADUIDAvailDataSets;
    TDataUpdates FDataUpdates;
    bool FDataUpdateDownloading = false;
    struct TQueuedDataFiles
    {
        DataManager::TDataFilesRecord Record;
        QString Folder; // empty: only the key is taken
    };
    std::vector<TQueuedDataFiles> FDataFilesQueue;
    bool FDataFilesRunning = false;
    // The key of the last record queued or running; empty when none is.
    QString FDataFilesKeyAhead;
    // What the last run raised, empty when it got through (its tests read it).
    QString FDataFilesError;
    // Signalled at destruction: a run under way stops at its next match.
    TCancellationTokenPtr FDataFilesCancel = CreateCancellationToken();
    TDateTime FLastDataUpdateDownload = 0;
    TTaskKeeper FLoadMarketDataFromServerKeeper;
    TVicGasFileSet FVicGasFileSet;
    QString FArchiveFolder;
    std::unique_ptr<TInvokedConstraints> FInvokedConstraints;

    // Seams and lifetime of our own.
    TLiveDownloaderFactory FLiveDownloaderFactory;
    // Test seam for the server downloads; empty: a file-download thread on a random
    // application server.
    std::function<void(const QString& webFolder, const QString& localFolder, const QString& fileName,
                       TThreadProcedure success, TThreadProcedure failure)>
        FServerDownloader;
    // Expires with the data manager: a download's completion then does nothing.
    std::shared_ptr<const bool> FAlive = std::make_shared<const bool>(true);
    // Waiting for the open market-unit refresh; a forced refresh asked for while one is
    // open follows it, with its own waiters.
    std::vector<TThreadProcedure> FMarketUnitsWaiting;
    bool FMarketUnitsForceQueued = false;
    std::vector<TThreadProcedure> FMarketUnitsQueuedWaiting;
    // Replaced threads still running; each is freed on the UI thread once ended, by an
    // event of its own, so that the join (which serves synchronised calls) never runs
    // inside a tick or an update step.
    std::vector<std::unique_ptr<TLiveDownloadThread>> FRetiredDownloaders;
    // Receives those events; gone first at destruction, taking pending ones with it.
    std::unique_ptr<QObject> FThreadEvents;
    // Set when destruction begins: an update step arriving then returns at once.
    bool FDestroying = false;
    // The tick and the update step under way, and the most seen (MaxTickDepth).
    class TTickScope;
    int FTickDepth = 0;
    int FMaxTickDepth = 0;
    // The update list by market ID while a series loader runs (TSeriesRowScope).
    const TSeriesKeyIndex* FSeriesRowIndex = nullptr;

    // Prices: the quarter history's missing count per region code, kept apart from
    // today's shortfall; a failed history fetch waits until FQTDRetryNotBefore on the
    // market date FQTDRetryDate before it is tried again.
    std::map<QString, std::int32_t> FQTDHistoryMissing;
    TDateTime FQTDRetryNotBefore = 0;
    std::int32_t FQTDRetryDate = 0;
    std::unique_ptr<QObject> FPricesContext;
    // The live folder's regular files, read once at the start of a pass and sorted by
    // their lower-case names; ListFiles serves the live folder from it during the pass.
    struct TFolderListing;
    std::shared_ptr<const TFolderListing> FPassListing;
    // The last listing, kept between passes while the folder has not changed or its
    // changes are known.
    std::shared_ptr<TFolderListing> FKeptListing;
    // Test seam: called with the loader's name and the file before each loader the
    // pass runs; false skips the loader, an exception stands for the loader's.
    std::function<bool(const char* loader, const QString& path)> FLoaderProbe;
};

} // namespace qv
