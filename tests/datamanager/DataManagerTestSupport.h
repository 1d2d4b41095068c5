#pragma once
// What the data-manager tests share: a fixture with the services the data manager
// resolves (settings over temporary folders, the hub, a recording cache and alert
// service), a fake live-download thread made through the factory seam, and access to
// the data manager's private state.

#include "DataManager.h"
#include "RecordingQuorvaneNotify.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// Reaches the data manager's private members for the tests.
class TDataManagerTestAccess
{
public:
    static TLiveDownloadThread* Downloader(TDataManager& dm) { return dm.LiveDownloader.get(); }
    static int RetiredDownloaders(TDataManager& dm) { return static_cast<int>(dm.FRetiredDownloaders.size()); }
    static std::int32_t Today(TDataManager& dm) { return dm.FToday; }
    static bool NewMorning(TDataManager& dm) { return dm.FNewMorning; }
    static bool RecalculateQuarter(TDataManager& dm) { return dm.RecalculateCurrentQuarterPrices; }
    static void SetRecalculateQuarter(TDataManager& dm, bool value) { dm.RecalculateCurrentQuarterPrices = value; }
    static std::int32_t& AESTDate(TDataManager& dm) { return dm.FAESTDate; }
    static const QString& MarketSerial(TDataManager& dm) { return dm.FMarketAPIServerCacheSerial; }
    static TTaskKeeper& MarketKeeper(TDataManager& dm) { return dm.FLoadMarketDataFromServerKeeper; }
    static void PurgeFiles(TDataManager& dm, const QString& folder, const QString& prefix, const QString& mask,
                           int days, QStringList& list, const QString& excluded = {})
    {
        dm.PurgeFiles(folder, prefix, mask, days, list, excluded);
    }
    static void BeginDay(TDataManager& dm) { dm.BeginDay(); }
    static void ProcessDataFilesUpdate(TDataManager& dm, const QString& line) { dm.ProcessDataFilesUpdate(line); }
    static void NewThread(TDataManager& dm, const QString& reason) { dm.NewThread(reason); }
    static void AdvanceRunMode(TDataManager& dm) { dm.AdvanceRunMode(); }
    static void SetLiveFolder(TDataManager& dm, const QString& folder) { dm.FLiveFolder = folder; }
    static void SetArchiveFolder(TDataManager& dm, const QString& folder) { dm.FArchiveFolder = folder; }
};

namespace test {

// An Avalanche cache that records the day roll-over's clears and serves nothing else.
class TDataManagerAvalanche : public IAvalanche
{
public:
    std::vector<TIntDate> LiveClears;

    ITimeSeriesDatumPtr GetValueSync(TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet, const QString&) override;
    float GetAggregateValueSync(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                const QString&) override;
    TDatumEnumerable GetDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&, const TCancellationTokenPtr&,
                                 TAvalancheFetchOptionSet, const QString&) override;
    TDatumEnumerable GetGasBBDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&, const TCancellationTokenPtr&,
                                      TAvalancheFetchOptionSet, const QString&) override;
    TDatumEnumerable GetAggregatedDataSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                           const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                           const QString&) override;
    TDatumEnumerables GetMultipleDataSeriesSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                const QString&) override;
    IEnumerablePtr<IQV2CacheEntryPtr> GetQV2Sync(TIntDate, TIntDate, const TCancellationTokenPtr&) override;
    TCancellationTokenPtr GetData(TDatePeriod, TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                  TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetData(const TDatePeriodRanges&, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                  TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetMultipleData(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                          TProcAvalancheMultipleDataCallback, TAvalancheFailureCallback,
                                          const QString&, QObject*) override;
    TCancellationTokenPtr GetAggregatedData(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                            TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                            TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetMultipleDataSeries(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                TAvalancheFetchOptionSet, TAvalancheDataSeriesCallback,
                                                TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetQV2(TIntDate, TIntDate, TAvalancheQV2Callback, TAvalancheFailureCallback,
                                 QObject*) override;
    void InsertLiveDatum(TDatePeriod, const TSeriesSpec&, ITimeSeriesDatumPtr) override {}
    void ClearSeries(const TSeriesSpec&) override {}
    void ClearFileSource(TSeriesFileSource) override {}
    void ClearLiveBeforeDate(TIntDate aDate) override { LiveClears.push_back(aDate); }
    void ClearBidStacks() override {}
    void DumpAll() override {}
};

// What each fake thread does: copy files into the live folder and run the update
// step, Passes times, or stay silent.
struct TFakeScript
{
    bool Silent = false;
    int Passes = 1;
    // Paths of prepared files copied into the live folder before each pass.
    QStringList Files;
    // A pause inside each pass, before its update step (a pass under way).
    int PassMs = 0;
};

// A live-download thread that never goes on line.
class TFakeLiveDownloadThread final : public TLiveDownloadThread
{
public:
    TFakeLiveDownloadThread(const TLiveDownloaderParams& params, TFakeScript script);
    ~TFakeLiveDownloadThread() override;

    const TRunMode Mode;
    std::atomic<int> PassesDone{0};
    std::atomic<bool> InPass{false};

protected:
    void Execute() override;

private:
    const TUpdateMethod FUpdate;
    const QString FLive;
    const TFakeScript FScript;
};

// Makes fake threads with the current script and keeps a record of them.
class TFakeThreadFactory
{
public:
    TFakeScript Script;
    struct TMade
    {
        TRunMode Mode;
        QString LiveFolder;
        TFakeLiveDownloadThread* Thread; // owned by the data manager
    };
    std::vector<TMade> Made;
    int Count() const { return static_cast<int>(Made.size()); }

    TLiveDownloaderFactory Factory();
};

// Temporary folders and the services; the data manager is made by Make.
class DataManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Market time for the clock (UTC + 10 h is set underneath).
    static void SetMarketNow(TDateTime marketTime);
    // Writes the four essential files into the application-local folder.
    static void WriteEssentialFiles();
    std::unique_ptr<TDataManager> Make();
    // A file of that name (and content) in folder.
    static QString Touch(const QString& folder, const QString& name, const QByteArray& content = "x");

    QTemporaryDir Root;
    QString LiveFolder, ArchiveFolder, MTPasaFolder, TimeseriesFolder;
    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TOctopus> Hub;
    std::shared_ptr<TDataManagerAvalanche> Avalanche;
    std::unique_ptr<TRegisteredNotify> Notify;
    TFakeThreadFactory Threads;
    int GuiUpdates = 0;
};

} // namespace test
} // namespace qv
