#pragma once
// What the data-manager tests share: a fixture with the services the data manager
// resolves (settings over temporary folders, the hub, a recording cache and alert
// service), a fake live-download thread made through the factory seam, and access to
// the data manager's private state.

#include "DataManager.h"
#include "DataManagerAvalanche.h"
#include "FakeLiveDownloadThread.h"
#include "RecordingQuorvaneNotify.h"
#include "ServerFilesAccess.h"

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
    static QString ProcessDataFilesUpdate(TDataManager& dm, const QString& line)
    {
        return TServerFilesTestAccess::ProcessDataFilesUpdate(dm, line);
    }
    static void NewThread(TDataManager& dm, const QString& reason) { dm.NewThread(reason); }
    static void AdvanceRunMode(TDataManager& dm) { dm.AdvanceRunMode(); }
    static void SetLiveFolder(TDataManager& dm, const QString& folder) { dm.FLiveFolder = folder; }
    static void SetArchiveFolder(TDataManager& dm, const QString& folder) { dm.FArchiveFolder = folder; }
    // What the first tick of a day runs after the day's start.
    static void SetUpdateAll(TDataManager& dm, TThreadProcedure update) { dm.UpdateAll = std::move(update); }
};

namespace test {

// Writes a file (and its folder); the test fails when it cannot.
QString WriteTestFile(const QString& folder, const QString& name, const QByteArray& content);

// Every broadcast of the hub, in order, as kind and source text.
class TBroadcastLog
{
public:
    explicit TBroadcastLog(IRefreshNotifier& hub);
    struct TEntry
    {
        TNotificationType Kind;
        QString Source;
    };
    std::vector<TEntry> Entries() const;
    // The entries of the kinds given, in order.
    std::vector<TEntry> Of(std::initializer_list<TNotificationType> kinds) const;
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<TEntry> FEntries;
    TNotifierReference FRef;
};

// Opens test options whose servers are all a closed local port, so that no data
// manager of a test reaches the real ones; the fixture opens them at the start and end
// of every test.
void OpenClosedHostOptions();

// Writes "TestSettings.ini" with the Options given (and the closed servers) into a
// folder of its own and opens it while it lives.
class TTestOptions
{
public:
    explicit TTestOptions(const QString& folder, const QStringList& optionLines);
    ~TTestOptions();
    TTestOptions(const TTestOptions&) = delete;
    TTestOptions& operator=(const TTestOptions&) = delete;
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
    // Make, then the folders taken up as the main window does when it connects.
    std::unique_ptr<TDataManager> MakeConnected();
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
