#pragma once
// The thread that keeps the live folder filled with the market's newest files: a loop
// of about one round a second that runs a download pass when the live feed announces
// files or looks silent. A pass fetches from the product's application servers and
// falls back to the market operator's site when they fail; the side files go to
// one-job threads and the notification files become broadcasts on the hub.

#include "NEMMCODownloads.h"
#include "Octopus.h"
#include "QuorvaneConstants.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace qv {

// The queue of announced files: the main thread enqueues, the download thread
// dequeues, each under the lock.
class TFilesToProcess
{
public:
    void Enqueue(TFileToProcess file);
    int Count() const;
    std::optional<TFileToProcess> Dequeue();

private:
    mutable std::mutex FLock;
    std::deque<TFileToProcess> FItems;
};

class TLiveDownloadThread : public TDownloadThread
{
public:
    using TUpdateMethod = std::function<void()>;
    // Local time; the clock of heartbeats, announcements and throttles.
    using TLocalClock = std::function<TDateTime()>;

    // The loop's pauses; tests shorten them.
    struct TTimings
    {
        int RoundSleepMs = 100;
        int RestMs = 900;
        int ErrorPauseMs = 10000;
        int WaitCheckMs = 500;
        int ZipRetryMs = 500;
    };
    static TTimings Timings();
    static void SetTimings(const TTimings& timings);
    // Null: the system's local time.
    static void SetLocalClock(TLocalClock clock);
    static TDateTime LocalNow();

    static constexpr const char* LockFileName = "DownloadingNow.lck";

    // Start it with Create<TLiveDownloadThread>(false, ...). Raises EDownloadException
    // when the live folder cannot be made.
    TLiveDownloadThread(bool extendedLive, const QString& liveFolder, const QString& localFolder, TRunMode startUpMode,
                        IRefreshNotifierPtr refreshNotifier, std::shared_ptr<TServerSourceData> sourceData,
                        TUpdateMethod updateMethod);
    ~TLiveDownloadThread() override;

    // Main thread: the live feed's signs of life.
    void GotHeartbeat();
    void GotDispatchIS();
    // Asks for a pass at the next round; no update step follows it.
    void ManualRefresh();

    TFilesToProcess& FilesToProcess() { return FFilesToProcess; }
    TDateTime Created() const { return FCreated; }
    TRunMode StartUpMode() const { return FStartUpMode; }
    bool ExtendedLive() const { return FExtendedLive; }
    QString NextDispatchFileName() const;
    void SetNextDispatchFileName(const QString& value);

    // Whether a round runs a pass: queued files; else a countdown still running says
    // no; else a live feed (a heartbeat at most 30 whole seconds old) only when the
    // last announcement is more than 315 whole seconds old; else yes. 0 is never.
    static bool PassDue(int queued, int countdown, TDateTime now, TDateTime lastHeartbeat, TDateTime lastDispatchIS);

    // A name from outside that may become a local file name: not empty, no path
    // delimiter, no "..", no control character.
    static bool IsSafeLocalName(const QString& name);

    // The header text's time at characters 28 to 39 (yyyymmddhhnn); raises Exception
    // "Could not convert ZuLatest.txt timestamp:" when they do not form one.
    static TDateTime ZuLatestTime(const QString& text);
    // -1, 0 or 1: a's time against b's.
    static int CompareZuLatest(const QString& a, const QString& b);

    // The operator's index: the listed time before a folder's name ("10:35 AM") and
    // the newest file listed between that time and the name. Empty when the lookup
    // or the colon before it is missing.
    static QString IndexTimestamp(const QString& listing, const QString& lookup);
    static QString IndexFileName(const QString& listing, const QString& lookup);
    // The names of a dispatch listing that start with prefix: each longer than 50
    // characters up to the next double quote; the first shorter one ends the scan.
    static QStringList DispatchListingNames(const QString& listing, const QString& prefix);
    // The last listed name starting with prefix (and not with exclude) that is longer
    // than 43 characters up to the next double quote; empty when none.
    static QString LatestListedName(const QString& listing, const QString& prefix, const QString& exclude);
    // The market notices a listing links to, in listing order.
    static QStringList NoticeNames(const QString& listing);

protected:
    void Execute() override;
    // Whether a refresh was asked for since the last call; a body of its own serves it.
    bool TakeRefreshRequest() { return FRefreshRequested.exchange(false); }

    bool DownloadPass();
    bool DownloadStartUpFiles();
    bool OtherProcessDownloading();
    bool WaitForOtherDownload();
    void LogFileStatus(const QString& title);

    // On the product servers.
    bool CheckServerHeader();
    bool FetchZuLatest(THost server, QString& text);
    bool DownloadAllDispatchIsFiles(THost host, const QString& latestFileName);
    bool DownloadAllDispatchScadaFiles(THost host, const QString& latestFileName);
    bool DownloadLatestElecFile(THost host, const QString& fileName, bool wildcardTest, const QString& subFolder);
    bool DownloadLatestGasFile(THost host, const QString& subFolder, const QString& fileName);
    bool DownloadMarketNotices(THost host, const QString& fileName);
    bool DownloadFilesFromZipStream(THost host, const QString& path);

    // On the market operator's site.
    bool CheckMarketOperatorIndex();
    bool DownloadMarketOperatorDispatchIS();
    bool DownloadMarketOperatorDispatchScada();
    void DownloadLatestMarketOperatorFile(const QString& folder, const QString& prefix, const QString& excludePrefix);
    void DownloadMarketOperatorNotices(int days);

    // Side files and notifications.
    void DownloadLatestGenCon(THost host, const QString& folder);
    void DownloadDamLevels(THost host, const QString& folder);
    void DownloadWeatherObservations(TDownloadableFile& source);
    void BroadcastNotification(TDownloadableFile& source, TNotificationType kind, bool noThrottle, bool async);

    TServerSourceData& SourceData() { return *FSourceData; }
    bool UsingZuFeed() const { return FUsingZuFeed; }
    bool HadDownloadError() const { return FHadDownloadError; }
    THost ServerConnection() const { return FServerConnection; }
    int DispatchFilesDownloaded() const { return FDispatchFilesDownloaded; }

private:
    struct TSweep;
    class TPassLock;

    bool DownloadAllDispatchFiles(const TSweep& sweep, THost host, const QString& latestFileName);
    bool DownloadMarketOperatorDispatch(const TSweep& sweep);
    void ClearMarksOfFile(const QString& fileName);
    void RunGeneralStep(TDownloadableFile& source, THost defaultHost);
    // The lower-cased names of the live folder, read once per pass.
    const std::set<QString>& FolderNames();
    bool FolderHasMatch(const QString& start, const QString& extension);
    bool NemwebAllowed() const;
    // Whether e is the live folder refusing a file (a full or read-only disk): the first
    // of a pass is logged with the system's reason and ends the pass, whose missed files
    // keep their marks for the next one, and owes the dispatch and SCADA sweeps (kept in
    // the shared table, so a later thread's passes make them up).
    bool DiskRefused(const std::exception& e);
    // The first day a sweep of the kind reaches back to from day: the run mode's walk,
    // or earlier when a sweep is owed (at most two days back). Without a kind, the
    // mode's walk alone.
    TDateTime SweepFirstDay(std::optional<TServerSourceData::TSweepKind> kind, TDateTime day) const;
    // DownloadWithAttempts, leaving no zip behind when it raises.
    bool DownloadLanded(const QString& path, const QString& localFileName, int& count, int attempts, int retryWaitMs,
                        qint64 minimumSize, bool zipRequired);
    void RefreshLock();
    QString LockPath() const;

    const TUpdateMethod FUpdateMethod;
    int FDispatchFilesDownloaded = 0;
    mutable std::mutex FNameLock;
    QString FNextDispatchFileName;
    const QString FLiveFolder;
    const QString FAppFolder;
    const std::shared_ptr<TServerSourceData> FSourceData;
    const TDateTime FCreated;
    bool FHadDownloadError = false;
    bool FDiskRefused = false;
    bool FUsingZuFeed = true;
    THost FServerConnection = THost::hUnknown;
    const TRunMode FStartUpMode;
    std::atomic<double> FLastHeartbeat{0};
    std::atomic<double> FLastDispatchIS{0};
    std::atomic<bool> FRefreshRequested{false};
    TFilesToProcess FFilesToProcess;
    const bool FExtendedLive;
    const IRefreshNotifierPtr FOctopus;
    std::optional<std::set<QString>> FFolderNames;
    TPassLock* FPassLock = nullptr;
};

} // namespace qv
