/*
 * Keeps a live folder filled with market files by running download passes in a loop on its own
 * thread. A pass takes its work from announced files in the queue or, when that is empty, from the
 * header file of the two product servers, and falls back to the market operator's site when these
 * fail or lag. That choice marks sources as having a new file; the later steps fetch what is
 * marked and clear the marks. A lock file in the live folder keeps processes from downloading into
 * it at once. A file the disk refuses ends the pass early, with the marks kept for the next one.
 */
#include "LiveDownloadThread.h"

#include "AtomicFile.h"
#include "DateTimeCore.h"
#include "Format.h"
#include "TestSettings.h"
#include "ThreadDispatch.h"
#include "ZuCompression.h"
#include "ZuDateUtils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <csignal>
#include <cerrno>

namespace qv {

// The queue is filled by other code while the download thread drains it, so each access takes the
// lock. The entry is moved in and the caller keeps nothing shared with it.
void TFilesToProcess::Enqueue(TFileToProcess file)
{
    std::lock_guard lock(FLock);
    FItems.push_back(std::move(file));
}

int TFilesToProcess::Count() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FItems.size());
}

// Never waits: an empty queue gives nullopt at once, which is what ends the draining loop in
// DownloadPass. The emptiness test and the removal share one lock, so two callers cannot get the
// same entry.
std::optional<TFileToProcess> TFilesToProcess::Dequeue()
{
    std::lock_guard lock(FLock);
    if (FItems.empty())
        return std::nullopt;
    TFileToProcess file = std::move(FItems.front());
    FItems.pop_front();
    return file;
}

namespace {

// The name that stands for "no file". Steps compare against it before they build a path from a
// name.
constexpr const char* Nil = "<nil>";

// Settings common to all live download threads of the process. One mutex guards both the timings
// and the clock.
struct TSharedTimings
{
    std::mutex Lock;
    TLiveDownloadThread::TTimings Timings;
    TLiveDownloadThread::TLocalClock Clock;
};

// A function-local static is built on first use, and C++ makes that construction safe when several
// threads arrive together.
TSharedTimings& Shared()
{
    static TSharedTimings shared;
    return shared;
}

// The program's own exceptions carry a QString, taken as it is; other exceptions only have what(),
// which is read as UTF-8.
QString MessageText(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

// A blank name counts as no file too, so a source whose header was never filled in is skipped like
// one marked with Nil.
bool IsNil(const QString& name) { return name == QLatin1String(Nil) || name.trimmed().isEmpty(); }

// Integer division cuts the fraction: 30.9 seconds count as 30 and still pass a test for at most
// 30. The result is negative when the second time is the later one.
qint64 WholeSecondsBetween(TDateTime later, TDateTime earlier)
{
    return (DateTimeToMilliseconds(later) - DateTimeToMilliseconds(earlier)) / 1000;
}

// Replaces only what follows the last dot: "a.b.zip" with ".csv" becomes "a.b.csv". A name without
// a dot, or with its only dot in front, gets the extension appended.
QString WithExtension(const QString& name, const QString& extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + extension;
}

// Cuts at the last dot only, and leaves a name whose only dot is its first character whole, so the
// result is not empty for a name like ".zip".
QString BaseName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Joins the parts of a server path with one slash between them.
QString JoinPath(QStringList parts)
{
    QString path;
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !part.startsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        // Both sides bring a slash, so one is dropped: "/Data/" and "/x.zip" give "/Data/x.zip".
        // Empty parts were skipped above, so a missing subfolder does not leave a double slash.
        if (path.endsWith(QLatin1Char('/')) && part.startsWith(QLatin1Char('/')))
            path += part.mid(1);
        else
            path += part;
    }
    return path;
}

// Signal 0 delivers nothing and only tests whether the process exists. EPERM means it exists but
// belongs to another user, so it counts as alive. Zero and negative numbers are turned away first
// because kill would address process groups with them.
bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A lock is held while its owner on this host runs, or, from another host, while its
// time stamp is at most two minutes old.
bool LockHeld(const QString& path)
{
    // Used only to read who owns the lock file; this object never takes the lock.
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    qint64 pid = 0;
    QString host;
    QString application;
    // An owner without a host name is treated as local. For a local owner the process test is
    // final, whatever the age of the file; only a foreign or unreadable owner falls through to the
    // time stamp.
    if (probe.getLockInfo(&pid, &host, &application) && (host.isEmpty() || host == QSysInfo::machineHostName()))
        return ProcessAlive(pid);
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid())
        return false;
    const qint64 age = modified.msecsTo(QDateTime::currentDateTime());
    // A time stamp in the future gives a negative age and does not count as held, so a wrong clock
    // cannot block the folder for longer than the difference.
    return age >= 0 && age <= 120 * 1000;
}

// How one notification type is announced. Throttled means that an announcement within five minutes
// of the last one of its type is dropped; Async is handed on to the broadcast.
struct TNotificationRow
{
    TDownloaderType Type;
    TNotificationType Kind;
    bool Throttled;
    bool Async;
};

using enum TDownloaderType;
using enum TNotificationType;

// Types that only lead to a broadcast and download nothing here. RunGeneralStep looks here after
// its own cases; a type found in neither place is logged as unexpected.
constexpr TNotificationRow NotificationRows[] = {
    {dtTempNotification, ntTempAvailable, true, false},
    {dtGasNotification, ntGasAvailable, true, false},
    {dtRooftopPVNotification, ntRooftopPVAvailable, true, false},
    {dtGasBBStaticNotification, ntGasBBStaticDataUpdate, false, true},
    {dtGasBBDynamicNotification, ntGasBBDynamicDataUpdate, false, true},
    {dtMarketNotification, ntMarketAvailable, false, false},
    {dtElecDispatchNotification, ntElecDispatchAvailable, false, false},
    {dtElecTradingNotification, ntElecTradingUpdate, false, false},
    {dtOperationalDemandHistoricalNotification, ntOperationalDemandHistoricalUpdate, false, false},
    {dtOperationalDemandForecastNotification, ntOperationalDemandForecastUpdate, false, false},
    {dtMTPASADUIDAvailNotification, ntMTPASADUIDAvailUpdate, true, false},
    {dtForwardPricesNotification, ntForwardPricesAvailable, true, false},
};

// Points into the constant table, so the result stays valid for the life of the program; null when
// the type has no row.
const TNotificationRow* NotificationRowOf(TDownloaderType type)
{
    for (const TNotificationRow& row : NotificationRows)
        if (row.Type == type)
            return &row;
    return nullptr;
}

// Used by the completion callbacks, which know a file by its fixed name or start and not by its
// source. With firstOnly the search stops after one source, so others with the same start keep
// their marks.
void ClearMarksStartingWith(TServerSourceData& sources, const QString& start, bool firstOnly)
{
    for (const auto& source : sources.GeneralFiles)
        if (source->HeaderFile().FileName().startsWith(start, Qt::CaseInsensitive)) {
            source->SetNewFile(false);
            if (firstOnly)
                return;
        }
}

// A generic-constraint zip holds only the constraint tables: plain names of text or
// CSV files, so it can never replace the settings beside it.
bool GenConEntriesValid(const QString& zipFileName, bool& readable)
{
    // The callback collects a verdict on the names and answers false for each entry, so this run
    // is a check ahead of the real unpacking. An archive without entries is invalid as well,
    // because any then stays false.
    bool valid = true;
    bool any = false;
    readable = ZuCompression::UnzipFile(zipFileName, QDir::tempPath(), [&](const QString& name) {
        any = true;
        const bool plain = TLiveDownloadThread::IsSafeLocalName(name) &&
                           (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ||
                            name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive));
        valid = valid && plain;
        return false;
    });
    return readable && any && valid;
}

} // namespace

// ---- The pass lock -----------------------------------------------------------------

class TLiveDownloadThread::TPassLock
{
public:
    // Takes the lock without waiting. If that fails, a living owner makes it throw; otherwise the
    // stale file is removed and the lock tried once more. That second try can still fail when
    // another process was quicker, which also throws, so a constructed object does hold the lock.
    explicit TPassLock(const QString& path) : FLock(path), FPath(path)
    {
        // Staleness is decided here, not by the lock's own 30 s age.
        FLock.setStaleLockTime(0);
        if (!FLock.tryLock(0)) {
            // The order matters: the owner is checked before the file is removed, so the lock of a
            // running downloader is left in place.
            if (LockHeld(path) || !FLock.removeStaleLockFile() || !FLock.tryLock(0))
                throw Exception(QStringLiteral("Could not create download lock file ") + path);
        }
        // Starts the interval for Refresh; the file has just been written, so its time stamp is
        // fresh.
        FLastTouch.start();
    }
    // Unlocking also removes the file, which is how WaitForOtherDownload in another process learns
    // that the pass is over.
    ~TPassLock() { FLock.unlock(); }
    TPassLock(const TPassLock&) = delete;
    TPassLock& operator=(const TPassLock&) = delete;

    // Keeps the time stamp fresh for downloaders on other hosts.
    void Refresh()
    {
        // Cheap enough to call before each file. Thirty seconds is a quarter of the two minutes
        // after which LockHeld gives up on an owner from another host.
        if (FLastTouch.elapsed() < 30 * 1000)
            return;
        QFile file(FPath);
        // ExistingOnly keeps this from creating the file again if it has gone in the meantime; a
        // bare new file would look like a lock without an owner.
        if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        // Restarted even if the file could not be opened, so the next attempt comes after another
        // thirty seconds and not with the next call.
        FLastTouch.restart();
    }

private:
    QLockFile FLock;
    const QString FPath;
    QElapsedTimer FLastTouch;
};

// ---- Creation and the feed's signs of life -----------------------------------------

TLiveDownloadThread::TTimings TLiveDownloadThread::Timings()
{
    // Returns a copy, so a caller works with one consistent set even if SetTimings runs meanwhile.
    std::lock_guard lock(Shared().Lock);
    return Shared().Timings;
}

void TLiveDownloadThread::SetTimings(const TTimings& timings)
{
    std::lock_guard lock(Shared().Lock);
    Shared().Timings = timings;
}

// An empty function puts the real clock back, since LocalNow falls back to Now() without one.
void TLiveDownloadThread::SetLocalClock(TLocalClock clock)
{
    std::lock_guard lock(Shared().Lock);
    Shared().Clock = std::move(clock);
}

TDateTime TLiveDownloadThread::LocalNow()
{
    // The clock is copied under the lock and called outside it. A clock that itself asked for the
    // timings would otherwise lock the same mutex twice.
    TLocalClock clock;
    {
        std::lock_guard lock(Shared().Lock);
        clock = Shared().Clock;
    }
    return clock ? clock() : Now();
}

// FLiveFolder is taken from LocalFolder() and not from the parameter, because the base's version
// ends with a path delimiter and the code below joins names to it directly. The sources table is
// required: without it the constructor throws, so the other methods use FSourceData without a null
// test.
TLiveDownloadThread::TLiveDownloadThread(bool extendedLive, const QString& liveFolder, const QString& localFolder,
                                         TRunMode startUpMode, IRefreshNotifierPtr refreshNotifier,
                                         std::shared_ptr<TServerSourceData> sourceData, TUpdateMethod updateMethod)
    : TDownloadThread(QStringLiteral("TLiveDownloadThread"), true, liveFolder),
      FUpdateMethod(std::move(updateMethod)),
      FLiveFolder(LocalFolder()),
      FAppFolder(localFolder),
      FSourceData(std::move(sourceData)),
      FCreated(ZuDateUtils::AESTNow()),
      FStartUpMode(startUpMode),
      FExtendedLive(extendedLive),
      FOctopus(std::move(refreshNotifier))
{
    if (!FSourceData)
        throw EDownloadException(QStringLiteral("The live download needs the sources table"));
}

// The loop uses members of this class, so the thread has to be ended here, before they are
// destroyed; the base destructor would run too late.
TLiveDownloadThread::~TLiveDownloadThread() { EndThread(); }

// Stamped with LocalNow, the same clock Execute hands to PassDue. Mixing in the market time used
// elsewhere would shift the seconds compared there.
void TLiveDownloadThread::GotHeartbeat() { FLastHeartbeat.store(LocalNow()); }

void TLiveDownloadThread::GotDispatchIS() { FLastDispatchIS.store(LocalNow()); }

// Only sets a flag that Execute reads on its next round, so several requests before that round
// lead to one pass. It does not wake the thread.
void TLiveDownloadThread::ManualRefresh() { FRefreshRequested.store(true); }

// Returned by value: a reference would be read after the lock is gone, while a setter may be
// changing the string.
QString TLiveDownloadThread::NextDispatchFileName() const
{
    std::lock_guard lock(FNameLock);
    return FNextDispatchFileName;
}

void TLiveDownloadThread::SetNextDispatchFileName(const QString& value)
{
    std::lock_guard lock(FNameLock);
    FNextDispatchFileName = value;
}

// Decides whether a round does a pass. Queued files always win, then the countdown must have run
// out. With a heartbeat at most 30 seconds old the feed is taken as alive, and a pass is due only
// if no dispatch file was ever seen or the last is over 315 seconds old. Heartbeat 10 s and
// dispatch 200 s ago: not due. Dispatch 316 s ago: due. Heartbeat 31 s ago: due in either case.
bool TLiveDownloadThread::PassDue(int queued, int countdown, TDateTime now, TDateTime lastHeartbeat,
                                  TDateTime lastDispatchIS)
{
    if (queued > 0)
        return true;
    if (countdown >= 1)
        return false;
    // Zero means that no heartbeat has come yet, so the thread polls by countdown alone.
    if (lastHeartbeat != 0 && WholeSecondsBetween(now, lastHeartbeat) <= 30)
        return lastDispatchIS == 0 || WholeSecondsBetween(now, lastDispatchIS) > 315;
    return true;
}

// Names come from servers and listings and are joined to the local folder, so they must pass here
// before they become a path. On top of the base's test for delimiters and "..", control characters
// are refused, which also keeps line breaks out of the log.
bool TLiveDownloadThread::IsSafeLocalName(const QString& name)
{
    if (!IsPlainFileName(name))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Processes that share a live folder arrive at the same path, and that is what makes the lock work
// between them.
QString TLiveDownloadThread::LockPath() const { return FLiveFolder + QLatin1String(LockFileName); }

bool TLiveDownloadThread::NemwebAllowed() const { return TTestSettings::AllowNemwebDataFiles(); }

// Called from the catch blocks to tell a local file error from a failed download. It answers true
// only for EInOutError and sets FDiskRefused, which the remaining steps of the pass test before
// they start. Only the first refusal of a pass is logged.
bool TLiveDownloadThread::DiskRefused(const std::exception& e)
{
    if (!dynamic_cast<const EInOutError*>(&e))
        return false;
    if (!FDiskRefused)
        GetLog()->Error(QStringLiteral("The live folder refused a file; this pass stops and fetches what it missed next "
                                       "time: ") +
                        MessageText(e));
    FDiskRefused = true;
    return true;
}

// DownloadWithAttempts with a clean-up: it returns or throws exactly as that does, but does not
// leave a zip behind when it throws. A plain false leaves the removal to the caller.
bool TLiveDownloadThread::DownloadLanded(const QString& path, const QString& localFileName, int& count, int attempts,
                                         int retryWaitMs, qint64 minimumSize, bool zipRequired)
{
    try {
        return DownloadWithAttempts(path, localFileName, count, attempts, retryWaitMs, minimumSize, zipRequired);
    } catch (...) {
        // A zip that landed but could not be unpacked is fetched again.
        if (localFileName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            QFile::remove(localFileName);
        // Passed on unchanged, because the callers need the original type to recognise a disk
        // error.
        throw;
    }
}

// FPassLock is set only while a pass holds its lock, so a call at another time does nothing.
void TLiveDownloadThread::RefreshLock()
{
    if (FPassLock)
        FPassLock->Refresh();
}

// ---- The loop ----------------------------------------------------------------------

void TLiveDownloadThread::Execute()
{
    // Rounds left until the next pass. Starting at 0 makes the first round due. After a pass it is
    // set to 30 and each round takes one off, so without announcements the next pass comes on the
    // thirtieth round.
    int countdown = 0;
    while (!Terminated()) {
        try {
            // Read anew each round, so changed timings take effect without restarting the thread.
            const TTimings timings = Timings();
            WaitForWakeUp(timings.RoundSleepMs);
            if (Terminated())
                break;
            --countdown;
            // Read and cleared in one step: a request that arrives during the pass sets the flag
            // again and is served by the next round.
            const bool refresh = FRefreshRequested.exchange(false);
            const bool due = PassDue(FFilesToProcess.Count(), countdown, LocalNow(), FLastHeartbeat.load(),
                                     FLastDispatchIS.load());
            if (due || refresh) {
                bool result = false;
                // Comes before the choice of pass, because another process may be filling the same
                // folder; waiting for it replaces the own download.
                if (OtherProcessDownloading())
                    result = WaitForOtherDownload();
                else if (FStartUpMode == TRunMode::StartUp)
                    result = DownloadStartUpFiles();
                else
                    result = DownloadPass();
                // A pass made only for a manual refresh does not run the update method; it needs
                // due as well.
                if (result && due && !Terminated() && FUpdateMethod)
                    ThreadDispatch::Synchronize(FUpdateMethod);
                // Ends this round and not the thread: the catch below logs it, closes the session
                // and pauses, and the loop goes on. The countdown is not set back to 30 in that
                // case.
                if (FHadDownloadError)
                    throw Exception(QStringLiteral("Kill thread after (download) error(s)"));
                countdown = 30;
            }
            if (!Terminated())
                WaitForWakeUp(timings.RestMs);
        } catch (const std::exception& e) {
            GetLog()->WriteToLog(QStringLiteral("ERROR in Dispatch Download Thread: ") + MessageText(e), true);
            // The connection may be what failed, so the next round starts with a new one.
            CloseSession();
            WaitForWakeUp(Timings().ErrorPauseMs);
            // Brings the next pass nearer after an error. A refresh that fails with 20 rounds left
            // continues at 11; a failed pass that was due stays below 1, so the next round is free
            // to try again.
            countdown -= 9;
        }
    }
}

// Answers true only for a lock whose owner still counts as running. A left-over file is deleted on
// the way, and the caller goes on with its own pass.
bool TLiveDownloadThread::OtherProcessDownloading()
{
    const QString path = LockPath();
    if (!QFileInfo::exists(path))
        return false;
    const bool held = LockHeld(path);
    GetLog()->WriteToLog(QStringLiteral("Another process is currently downloading dispatch files"), true);
    if (held)
        return true;
    // A failed removal matters only if the file is still there; its owner may have deleted it in
    // between. Even then the answer is false, and TPassLock has the last word on whether the
    // folder is free.
    if (!QFile::remove(path) && QFileInfo::exists(path))
        GetLog()->WriteToLog(QStringLiteral("ERROR: Could not delete old download lock file"), true);
    return false;
}

// Looks up to 20 times, WaitCheckMs apart, for the lock file to go. True means the other process
// has finished, so Execute may run the update method on the files it left.
bool TLiveDownloadThread::WaitForOtherDownload()
{
    for (int check = 0; check < 20 && !Terminated(); ++check) {
        if (!QFileInfo::exists(LockPath()))
            return true;
        WaitForWakeUp(Timings().WaitCheckMs);
    }
    // One more look, since the file may have gone during the last wait.
    if (!QFileInfo::exists(LockPath()))
        return true;
    GetLog()->WriteToLog(QStringLiteral("Gave up waiting for downloading to complete"), true);
    return false;
}

// Logs only the sources marked as new, and nothing when none is. DownloadPass calls it before and
// after its work, so what remains in the second list was not fetched or is still under way.
void TLiveDownloadThread::LogFileStatus(const QString& title)
{
    QStringList lines;
    auto add = [&lines](const TDownloadableFile& source) {
        if (source.NewFile())
            lines << QStringLiteral("- ") + source.Lookup + QStringLiteral(" = True");
    };
    for (const auto& source : FSourceData->GeneralFiles)
        add(*source);
    add(FSourceData->DispatchISFile());
    add(FSourceData->DispatchScadaFile());
    add(FSourceData->VICGasQty());
    add(FSourceData->MarketNoticeFile());
    if (!lines.isEmpty())
        GetLog()->Debug(QStringLiteral("---- ") + title + QStringLiteral(" file status ----\n") +
                        lines.join(QLatin1Char('\n')));
}

// Lists the folder once and keeps the result until a pass resets it, since a sweep asks about
// hundreds of names. Files that land during the pass do not appear in it. Names are stored in
// lower case, which makes the search below independent of letter case.
const std::set<QString>& TLiveDownloadThread::FolderNames()
{
    if (!FFolderNames) {
        FFolderNames.emplace();
        const QStringList entries = QDir(FLiveFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& entry : entries)
            FFolderNames->insert(entry.toLower());
    }
    return *FFolderNames;
}

// In a sorted set the names with a common start lie next to each other. The search jumps to the
// first name not below the start and stops at the first one that no longer begins with it, so it
// does not walk the whole folder. Text between start and extension is allowed: "abc_1" with ".csv"
// finds "abc_1_0007.csv".
bool TLiveDownloadThread::FolderHasMatch(const QString& start, const QString& extension)
{
    const std::set<QString>& names = FolderNames();
    const QString lowStart = start.toLower();
    const QString lowExtension = extension.toLower();
    for (auto it = names.lower_bound(lowStart); it != names.end() && it->startsWith(lowStart); ++it)
        if (it->endsWith(lowExtension))
            return true;
    return false;
}

bool TLiveDownloadThread::DownloadPass()
{
    // Stays false until a source of files has been chosen. An exception before that, such as a
    // lock that cannot be taken, therefore keeps Execute from running the update method.
    bool result = false;
    // Forces a new listing, so files added or deleted since the last pass are seen.
    FFolderNames.reset();
    // The last pass ended on a file the disk refused: its sweeps are owed.
    const bool sweepsOwed = FDiskRefused;
    FDiskRefused = false;
    try {
        TPassLock lock(LockPath());
        FPassLock = &lock;
        // Declared after the lock and so destroyed before it. FPassLock is null again by the time
        // the lock goes, on an early return or an exception too, and RefreshLock cannot reach a
        // dead object.
        struct TReset
        {
            TPassLock*& Lock;
            ~TReset() { Lock = nullptr; }
        } reset{FPassLock};

        THost defaultHost = THost::hAppServer1;
        if (Terminated())
            return result;
        // Announced files name the work themselves. Only with an empty queue are the servers asked
        // what is new.
        if (FFilesToProcess.Count() == 0) {
            FUsingZuFeed = CheckServerHeader();
            // The operator's index is read only if the product servers gave no usable answer, and
            // only the failure of both counts as a download error.
            FHadDownloadError = FUsingZuFeed ? false : !CheckMarketOperatorIndex();
            // The operator's index marks only what changed since the last pass.
            if (sweepsOwed && !FUsingZuFeed && !FHadDownloadError) {
                FSourceData->DispatchISFile().SetNewFile(true);
                FSourceData->DispatchScadaFile().SetNewFile(true);
            }
            // Only the two product servers can be the default. When FServerConnection names the
            // operator's site, the second server is used.
            defaultHost = FServerConnection == THost::hAppServer1 ? THost::hAppServer1 : THost::hAppServer2;
        } else {
            FUsingZuFeed = true;
            FHadDownloadError = false;
            // Runs until the queue is empty, including entries added meanwhile. After it
            // defaultHost is the host of the last entry taken, used for sources that have none of
            // their own.
            while (auto entry = FFilesToProcess.Dequeue()) {
                defaultHost = entry->Host;
                if (!IsSafeLocalName(entry->FileName)) {
                    GetLog()->Warn(QStringLiteral("Skipped an announced file whose name is not a plain file name: ") +
                                   entry->FileName);
                    continue;
                }
                // Each entry is offered to each source, and the source decides whether the name or
                // lookup is its own. One announcement can therefore mark several sources.
                for (const auto& source : FSourceData->GeneralFiles)
                    source->CheckNewMatchingFile(entry->FileName, entry->Lookup, entry->Host);
                if (FSourceData->DispatchISFile().CheckNewMatchingFile(entry->FileName, entry->Lookup, entry->Host))
                    FSourceData->SetTimeLastZuDispatchIS(ZuDateUtils::AESTNow());
                FSourceData->MarketNoticeFile().CheckNewMatchingFile(entry->FileName, entry->Lookup, entry->Host);
                FSourceData->DispatchScadaFile().CheckNewMatchingFile(entry->FileName, entry->Lookup, entry->Host);
                FSourceData->VICGasQty().CheckNewMatchingFile(VicGasQtyFileName(entry->FileName), entry->Lookup,
                                                              entry->Host);
            }
        }
        // From here on the pass counts as done, even if single files fail.
        result = true;
        LogFileStatus(QStringLiteral("Before"));

        TDownloadableFile& dispatch = FSourceData->DispatchISFile();
        TDownloadableFile& scada = FSourceData->DispatchScadaFile();
        // In the modes for today and the last two days the sweep runs on each pass, marked or not,
        // so gaps in the folder are filled as well.
        if (!Terminated() && (dispatch.NewFile() || scada.NewFile() || FStartUpMode == TRunMode::TodayDownloads ||
                              FStartUpMode == TRunMode::LastTwoDaysDownloads)) {
            auto hostOf = [defaultHost](const TDownloadableFile& source) {
                return source.Host() == THost::hUnknown ? defaultHost : source.Host();
            };
            // The SCADA sweep runs only if the dispatch sweep came through complete. A false from
            // either one moves the rest of this pass, including the general files below, to the
            // operator's site.
            if (FUsingZuFeed) {
                FUsingZuFeed = DownloadAllDispatchIsFiles(hostOf(dispatch), dispatch.HeaderFile().FileName());
                if (FUsingZuFeed)
                    FUsingZuFeed = DownloadAllDispatchScadaFiles(hostOf(scada), scada.HeaderFile().FileName());
            }
            // A refused file is a fault of the local disk, which another source would not cure, so
            // the fallback is skipped.
            if (!FUsingZuFeed && !FDiskRefused) {
                DownloadMarketOperatorDispatchIS();
                if (!FDiskRefused)
                    DownloadMarketOperatorDispatchScada();
            }
        }
        // The sweeps may have taken long; the stamp is renewed before the next group of files.
        RefreshLock();
        for (const auto& source : FSourceData->GeneralFiles) {
            // Sources not reached keep their marks.
            if (Terminated() || FDiskRefused)
                break;
            if (!source->NewFile())
                continue;
            if (FUsingZuFeed)
                RunGeneralStep(*source, defaultHost);
            else
                DownloadLatestMarketOperatorFile(source->FolderName, source->FileNameStarts,
                                                 source->ExcludeFileNameStarts);
            RefreshLock();
        }
        TDownloadableFile& gasQty = FSourceData->VICGasQty();
        // Fetched from the product servers only; there is no fallback for it on the operator's
        // site.
        if (!Terminated() && !FDiskRefused && gasQty.NewFile() && FUsingZuFeed)
            DownloadLatestGasFile(gasQty.Host(), gasQty.WebServerSubFolder, gasQty.HeaderFile().FileName());
        TDownloadableFile& notices = FSourceData->MarketNoticeFile();
        if (!Terminated() && !FDiskRefused && notices.NewFile()) {
            if (FUsingZuFeed)
                FUsingZuFeed = DownloadMarketNotices(notices.Host(), notices.HeaderFile().FileName());
            // Reached when the operator's site was in use from the start, and also when the
            // notices step has just failed. Sixty is the greatest age in days.
            if (!FUsingZuFeed && !FDiskRefused)
                DownloadMarketOperatorNotices(60);
        }
        LogFileStatus(QStringLiteral("After"));
    } catch (const std::exception& e) {
        // Takes whatever escapes the block as well as a failed lock. The result keeps the value it
        // had: false before a source was chosen, true after.
        GetLog()->WriteToLog(QStringLiteral("ERROR: Could not create download lock file: ") + MessageText(e), true);
    }
    return result;
}

// Picks the action by the source's type. Types without a case of their own are looked up in the
// notification table, and one missing there too is only logged.
void TLiveDownloadThread::RunGeneralStep(TDownloadableFile& source, THost /*defaultHost*/)
{
    const QString fileName = source.HeaderFile().FileName();
    switch (source.DownloaderType) {
    case dtElec:
        DownloadLatestElecFile(source.Host(), fileName, false, QString());
        return;
    case dtGas:
        DownloadLatestGasFile(source.Host(), source.WebServerSubFolder, fileName);
        return;
    case dtNetwork:
        DownloadLatestElecFile(source.Host(), fileName, true, source.WebServerSubFolder);
        return;
    case dtGenCon:
        DownloadLatestGenCon(source.Host(), FAppFolder);
        return;
    case dtDamLevels:
        DownloadDamLevels(source.Host(), FAppFolder);
        return;
    case dtWeather:
        DownloadWeatherObservations(source);
        return;
    // Nothing to do here: DownloadPass handles the notices in a step of its own after this loop.
    case dtMarketNotice:
        return;
    default:
        break;
    }
    if (const TNotificationRow* row = NotificationRowOf(source.DownloaderType)) {
        // The table says which types are throttled while the parameter asks for the opposite,
        // hence the negation.
        BroadcastNotification(source, row->Kind, !row->Throttled, row->Async);
        return;
    }
    GetLog()->Warn(QStringLiteral("Unexpected DownloaderType"));
}

bool TLiveDownloadThread::DownloadStartUpFiles()
{
    GetLog()->WriteToLog(QStringLiteral("DownloadStartUpFiles"), true);
    FFolderNames.reset();
    FDiskRefused = false;
    // An optional, so that taking the lock has its own try block and its failure is told apart
    // from a failed download, while the lock still lives to the end of the method.
    std::optional<TPassLock> lock;
    try {
        lock.emplace(LockPath());
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Could not create download lock file"), e);
        return false;
    }
    FPassLock = &*lock;
    struct TReset
    {
        TPassLock*& Lock;
        ~TReset() { Lock = nullptr; }
    } reset{FPassLock};
    try {
        THost defaultHost = THost::hAppServer1;
        if (!Terminated()) {
            FUsingZuFeed = CheckServerHeader();
            FHadDownloadError = FUsingZuFeed ? false : !CheckMarketOperatorIndex();
            defaultHost = FServerConnection == THost::hAppServer1 ? THost::hAppServer1 : THost::hAppServer2;
        }
        TDownloadableFile& dispatch = FSourceData->DispatchISFile();
        TDownloadableFile& scada = FSourceData->DispatchScadaFile();
        // The time follows the 21 characters of "PUBLIC_DISPATCHSCADA_": year at 21, month at 25,
        // day at 27, hour at 29, minute at 31. The value is not used further; a name without a
        // valid time ends the start-up download here, before anything is fetched.
        const QString scadaName = scada.HeaderFile().FileName();
        TDateTime scadaTime = 0;
        if (!TryEncodeDateTime(scadaName.mid(21, 4).toInt(), scadaName.mid(25, 2).toInt(), scadaName.mid(27, 2).toInt(),
                               scadaName.mid(29, 2).toInt(), scadaName.mid(31, 2).toInt(), 0, 0, scadaTime))
            throw Exception(QStringLiteral("The SCADA file name holds no interval time: ") + scadaName);
        // The batch zips are taken only from the product servers, and only while the option is on,
        // which it is when not set.
        if (!Terminated() && (dispatch.NewFile() || scada.NewFile()) && FUsingZuFeed &&
            TTestSettings::GetValue<bool>(QStringLiteral("Options"), QStringLiteral("DownloadBatchFilesOnStartup"), true)) {
            // Once the disk has refused a file, DownloadFilesFromZipStream returns false without
            // connecting. The zips after it are skipped that way and their marks stay.
            FUsingZuFeed = DownloadFilesFromZipStream(defaultHost, QStringLiteral("/batch/dispatchis"));
            if (!FDiskRefused)
                dispatch.SetNewFile(false);
            FUsingZuFeed = DownloadFilesFromZipStream(defaultHost, QStringLiteral("/batch/dispatchscada"));
            if (!FDiskRefused)
                scada.SetNewFile(false);
            FUsingZuFeed = DownloadFilesFromZipStream(defaultHost, QStringLiteral("/batch/marketnotice"));
            if (!FDiskRefused)
                FSourceData->MarketNoticeFile().SetNewFile(false);
        }
        if (!Terminated() && !FDiskRefused) {
            if (FUsingZuFeed) {
                // A missing table entry gives an empty name, which DownloadLatestElecFile takes as
                // nothing to do.
                const TDownloadableFile* p5 = FSourceData->GeneralFiles.FindByLookup(QStringLiteral("P5_Reports"));
                DownloadLatestElecFile(defaultHost, p5 ? p5->HeaderFile().FileName() : QString(), false, QString());
            } else {
                DownloadLatestMarketOperatorFile(QStringLiteral("/REPORTS/CURRENT/P5_Reports/"),
                                                 QStringLiteral("PUBLIC_P5MIN_"),
                                                 QStringLiteral("PUBLIC_P5MIN_FCAS_REQUIREMENT_"));
            }
        }
        return true;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error downloading startup files"), e);
        return false;
    }
}

// ---- The product servers -----------------------------------------------------------

TDateTime TLiveDownloadThread::ZuLatestTime(const QString& text)
{
    // Reads the twelve digits at offset 27 as year, month, day, hour and minute: "202403010935" is
    // 1 March 2024, 09:35. Text that is too short gives fewer digits and is refused with an
    // exception.
    TDateTime time = 0;
    const QString digits = text.mid(27, 12);
    // Checked by character because toInt also accepts a sign and blanks, so a damaged header could
    // otherwise pass as a time.
    bool plain = digits.size() == 12;
    for (const QChar c : digits)
        plain = plain && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!plain || !TryEncodeDateTime(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt(),
                                     digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt(), 0, 0, time))
        throw Exception(QStringLiteral("Could not convert ZuLatest.txt timestamp:\r") + text);
    return time;
}

// Negative when a is older, positive when it is newer, 0 for equal minutes. It throws if either
// time cannot be read, which FetchZuLatest has ruled out for texts it accepted.
int TLiveDownloadThread::CompareZuLatest(const QString& a, const QString& b)
{
    const TDateTime ta = ZuLatestTime(a);
    const TDateTime tb = ZuLatestTime(b);
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

// Does not throw for a failed connection or download: the error is logged and the text emptied,
// which then fails the test below. Callers must go by the result and not by the text, since a
// refused text may still be filled.
bool TLiveDownloadThread::FetchZuLatest(THost server, QString& text)
{
    const QString hostName = ZuQuorvaneServer::HostName(server);
    GetLog()->Info(QStringLiteral("Checking ") + hostName);
    text.clear();
    try {
        Connect(server);
        text = DownloadToString(QStringLiteral("/Data/ZuLatest.txt"));
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error getting ZuLatest from %1").arg(hostName), e);
        text.clear();
    }
    // A header is complete enough with 250 characters and the start of a dispatch file name in it;
    // an error page or a cut-off answer is turned away.
    const bool ok = text.size() >= 250 && text.contains(FSourceData->DispatchISFile().FileNameStarts);
    if (!ok)
        GetLog()->Warn(QStringLiteral("ZuLatest.txt is empty or incomplete from ") + hostName);
    // A header whose time cannot be read cannot be compared: it counts as failed.
    if (ok) {
        try {
            ZuLatestTime(text);
        } catch (const std::exception& e) {
            GetLog()->Warn(QStringLiteral("ZuLatest.txt from %1 is not usable").arg(hostName), e);
            return false;
        }
    }
    return ok;
}

// Chooses the product server with the newer header and marks the sources whose entry is newer than
// the one they hold. False sends the caller to the operator's index: both servers failed, the
// dispatch entry is empty, or no new dispatch file came for over six minutes.
bool TLiveDownloadThread::CheckServerHeader()
{
    // True, so that a thread being ended does not start on the operator's site.
    if (Terminated())
        return true;
    try {
        QString text1;
        QString text2;
        // Both servers are asked each time, even if the first one answers, because the fresher
        // header can only be found by comparing.
        const bool ok1 = FetchZuLatest(THost::hAppServer1, text1);
        const bool ok2 = FetchZuLatest(THost::hAppServer2, text2);
        if (!ok1 && !ok2)
            return false;
        THost chosen = ok1 ? THost::hAppServer1 : THost::hAppServer2;
        // With two good headers the newer one wins, and at equal times ResolveHost picks one of
        // the servers.
        if (ok1 && ok2) {
            const int order = CompareZuLatest(text1, text2);
            chosen = order < 0 ? THost::hAppServer2
                               : (order > 0 ? THost::hAppServer1 : ZuQuorvaneServer::ResolveHost(THost::hRandomAppServer));
        }
        FServerConnection = chosen;
        // The fetches above end with the second server, so the connection is made again for the
        // chosen one.
        Connect(chosen);
        THeaderFiles header;
        header.ParseFromHeader(chosen == THost::hAppServer1 ? text1 : text2);
        // Gives the header's entry for a key, or null when it is missing, unsafe or not newer than
        // what the source holds. Nil is let through on purpose, so that an entry without a file
        // can still take a mark away. The pointer refers into header and is valid only as long as
        // that.
        auto newerEntry = [&](const TDownloadableFile& source, const QString& key) -> const THeaderFile* {
            const auto it = header.find(key);
            if (it == header.end())
                return nullptr;
            const QString& name = it->second.FileName();
            if (name != QLatin1String(Nil) && !IsSafeLocalName(name)) {
                GetLog()->Warn(QStringLiteral("Skipped a header entry whose name is not a plain file name: ") + name);
                return nullptr;
            }
            return it->second > source.HeaderFile() ? &it->second : nullptr;
        };

        bool result = true;
        TDownloadableFile& dispatch = FSourceData->DispatchISFile();
        if (const THeaderFile* entry = newerEntry(dispatch, dispatch.Lookup)) {
            dispatch.SetHeaderFile(*entry);
            dispatch.SetNewFile(true);
            dispatch.SetHost(chosen);
            // The header has moved on but names no dispatch file, so the operator's site has to
            // supply it.
            if (IsNil(entry->FileName())) {
                result = false;
            } else {
                FSourceData->SetTimeLastZuDispatchIS(ZuDateUtils::AESTNow());
                GetLog()->Info(QStringLiteral("New dispatch files timestamp: ") + entry->Timestamp());
            }
        } else {
            // Market date-times, so a feed stalling just before midnight still counts.
            const TDateTime last = FSourceData->TimeLastZuDispatchIS();
            // A TDateTime counts days, so six minutes are 6/1440. Dispatch files are spaced five
            // minutes apart, which leaves one minute of delay before the feed counts as stalled.
            if (ZuDateUtils::AESTNow() - last > 6.0 / (24 * 60)) {
                GetLog()->Warn(QStringLiteral("Waited too long for new Dispatch file -- switching to NemWeb"));
                result = false;
            }
        }
        for (const auto& source : FSourceData->GeneralFiles) {
            const THeaderFile* entry = newerEntry(*source, source->Lookup);
            if (!entry)
                continue;
            source->SetHeaderFile(*entry);
            // The entry is stored even when it is not marked, so the same one is not seen as newer
            // again on the next pass. Dam levels are left out in the two-day mode.
            const bool mark = !(source->DownloaderType == dtDamLevels && FStartUpMode == TRunMode::LastTwoDaysDownloads) &&
                              !IsNil(entry->FileName());
            source->SetNewFile(mark);
            if (mark)
                source->SetHost(chosen);
        }
        // The sources kept outside the general list. Each comes with the key under which the
        // header is searched; for the notices that is a fixed text.
        const std::pair<TDownloadableFile*, QString> others[] = {
            {&FSourceData->DispatchScadaFile(), FSourceData->DispatchScadaFile().Lookup},
            {&FSourceData->MarketNoticeFile(), QStringLiteral("Market_Notice")},
            {&FSourceData->VICGasQty(), FSourceData->VICGasQty().Lookup},
        };
        for (const auto& [source, key] : others) {
            const THeaderFile* entry = newerEntry(*source, key);
            if (!entry)
                continue;
            source->SetHeaderFile(*entry);
            source->SetNewFile(!IsNil(entry->FileName()));
            source->SetHost(chosen);
        }
        return result;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Downloading Zu header file"), e);
        return false;
    }
}

// What differs between the dispatch and the SCADA sweep, so that one routine serves both. The
// sweeps of the operator's site leave CountText and OuterFailure null, and their routine does not
// read them.
struct TLiveDownloadThread::TSweep
{
    // The characters in front of the time stamp: 18 for "PUBLIC_DISPATCHIS_", 21 for
    // "PUBLIC_DISPATCHSCADA_". It has to fit the names, since the date is read from this offset.
    int PrefixLength;
    const char* CountText;
    const char* OuterFailure;
    bool Scada;
    // The operator's site.
    const char* SiteFolder;
    // Read for SCADA only; the dispatch sweep takes its prefix from the sources table.
    const char* SitePrefix;
    const char* SiteCountText;
};

namespace {
const char* const DispatchSiteFolder = "/REPORTS/CURRENT/DispatchIS_Reports/";
const char* const ScadaSiteFolder = "/REPORTS/CURRENT/Dispatch_SCADA/";
} // namespace

bool TLiveDownloadThread::DownloadAllDispatchIsFiles(THost host, const QString& latestFileName)
{
    static const TSweep sweep{18, " Dispatch_IS files downloaded from ", "Downloading Dispatch_IS files from %1", false,
                              DispatchSiteFolder, "PUBLIC_DISPATCHIS_", " Dispatch_IS files downloaded from "};
    return DownloadAllDispatchFiles(sweep, host, latestFileName);
}

bool TLiveDownloadThread::DownloadAllDispatchScadaFiles(THost host, const QString& latestFileName)
{
    static const TSweep sweep{21, " Dispatch_Scada files downloaded from ", "Downloading Dispatch_Scada files from %1",
                              true, ScadaSiteFolder, "PUBLIC_DISPATCHSCADA_", " DISPATCHSCADA files downloaded from "};
    return DownloadAllDispatchFiles(sweep, host, latestFileName);
}

// Builds the name of each five-minute interval from the latest one backwards and fetches those
// without a CSV in the folder. One failed file does not stop the sweep, but it makes the result
// false, and DownloadPass then turns to the operator's site for the gaps.
bool TLiveDownloadThread::DownloadAllDispatchFiles(const TSweep& sweep, THost host, const QString& latestFileName)
{
    if (Terminated() || latestFileName == QLatin1String(Nil))
        return true;
    TDownloadableFile& source = sweep.Scada ? FSourceData->DispatchScadaFile() : FSourceData->DispatchISFile();
    try {
        Connect(host);
        const int n = sweep.PrefixLength;
        // The start is taken from the announced name itself, so the generated names follow it
        // exactly.
        const QString prefix = latestFileName.left(n);
        if (!IsSafeLocalName(latestFileName))
            throw Exception(QStringLiteral("Not a plain file name: ") + latestFileName);
        TDateTime day = 0;
        TDateTime time = 0;
        if (!TryEncodeDate(latestFileName.mid(n, 4).toInt(), latestFileName.mid(n + 4, 2).toInt(),
                           latestFileName.mid(n + 6, 2).toInt(), day) ||
            !TryEncodeTime(latestFileName.mid(n + 8, 2).toInt(), latestFileName.mid(n + 10, 2).toInt(), 0, 0, time))
            throw Exception(QStringLiteral("No date and time in ") + latestFileName);
        // Two days back plus the latest day itself gives three calendar days, the same span as the
        // operator's sweep.
        const TDateTime lastDay = FStartUpMode == TRunMode::LastTwoDaysDownloads ? IncDay(day, -2) : day;
        FDispatchFilesDownloaded = 0;
        int notServed = 0;
        bool result = true;
        // Minutes since the last day's 00:00, walked back in five-minute steps.
        const qint64 daysBack = static_cast<qint64>(Round(day - lastDay));
        // A latest file of 09:37 in the two-day mode starts at 2 * 1440 + 540 + 35 = 3455 and ends
        // at 5, which is 00:05 of the earliest day: 691 names. In the other modes it starts at 575
        // and tries 115. Minute 0 is not visited, as it closes the day before.
        for (qint64 minutes = daysBack * 24 * 60 + HourOf(time) * 60 + MinuteOf(time) / 5 * 5; minutes > 0 && !Terminated();
             minutes -= 5) {
            const TDateTime stamp = IncMinute(lastDay, minutes);
            const QString name = prefix + FormatDateTime(u"yyyymmddhhnn", stamp);
            // The CSV in the folder may carry more characters after the time, so only the start is
            // compared.
            if (FolderHasMatch(name, QStringLiteral(".csv")))
                continue;
            RefreshLock();
            const QString zip = LocalFolder() + name + QStringLiteral(".zip");
            try {
                // Two tries, half a second apart. A plain false is turned into an exception, so
                // both kinds of failure take the same way through the catch.
                if (!DownloadWithAttempts(QStringLiteral("/Data/Quorvane/") + name + QStringLiteral(".zip"), zip,
                                          FDispatchFilesDownloaded, 2, 500, 1, true))
                    throw Exception(QStringLiteral("Not fetched: ") + name + QStringLiteral(".zip"));
            } catch (const std::exception& e) {
                // Removed so that no partial or unreadable zip stays behind; the interval is
                // recognised by its CSV and will be tried again.
                QFile::remove(zip);
                result = false;
                // The next files would meet the same disk, so the sweep ends here and the mark
                // below stays.
                if (DiskRefused(e))
                    break;
                // Intervals older than the server keeps are missing files, told once below.
                if (EDownloadException::IsNotServed(e)) {
                    ++notServed;
                    continue;
                }
                const QString when = QString::asprintf("%2.2d:%2.2d", HourOf(stamp), MinuteOf(stamp));
                if (sweep.Scada)
                    GetLog()->Warn(QStringLiteral("DownloadAllDispatchScadaFiles lastestFile=%1 time=%2 ...continue "
                                                  "downloading more files")
                                       .arg(latestFileName, when),
                                   e);
                else
                    GetLog()->WriteToLog(MessageText(e) + QStringLiteral(" DownloadAllDispatchIsFiles lastestFile=") +
                                             latestFileName + QStringLiteral(" time=") + when +
                                             QStringLiteral("  ...continue downloading more files"),
                                         true);
            }
        }
        if (FDispatchFilesDownloaded > 0)
            GetLog()->Info(QString::number(FDispatchFilesDownloaded) + QLatin1String(sweep.CountText) + HostName());
        if (notServed > 0)
            GetLog()->Info(QStringLiteral("%1 files of %2 back to %3 are not served by %4: left missing")
                               .arg(notServed)
                               .arg(prefix, FormatDateTime(u"dd/mm/yyyy", lastDay), HostName()));
        // Intervals the disk refused are swept again on the next pass.
        if (!FDiskRefused)
            source.SetNewFile(false);
        return result;
    } catch (const std::exception& e) {
        GetLog()->Error(QString::fromLatin1(sweep.OuterFailure).arg(ZuQuorvaneServer::HostName(host)), e);
        return false;
    }
}

// Several sources can point to the same file. Clearing all their marks together keeps the loop in
// DownloadPass from fetching it once more for the next source.
void TLiveDownloadThread::ClearMarksOfFile(const QString& fileName)
{
    for (const auto& source : FSourceData->GeneralFiles)
        if (source->HeaderFile().FileName().compare(fileName, Qt::CaseInsensitive) == 0)
            source->SetNewFile(false);
}

// Fetches one zip unless its CSV is already there. True says only that nothing went wrong with an
// exception; whether the file arrived shows in the marks, which are cleared only then.
bool TLiveDownloadThread::DownloadLatestElecFile(THost host, const QString& fileName, bool wildcardTest,
                                                 const QString& subFolder)
{
    if (Terminated() || IsNil(fileName))
        return true;
    try {
        if (!IsSafeLocalName(fileName))
            throw Exception(QStringLiteral("not a plain file name"));
        Connect(host);
        FDispatchFilesDownloaded = 0;
        const QString base = BaseName(fileName);
        // With wildcardTest a CSV whose name merely begins with the zip's base name is enough;
        // without it the name must match in full, apart from letter case.
        bool there = wildcardTest ? FolderHasMatch(base, QStringLiteral(".csv"))
                                  : LocalFileExists(LocalFolder(), base + QStringLiteral(".csv"));
        if (!there) {
            const QString local = LocalFolder() + fileName;
            there = DownloadLanded(JoinPath({QStringLiteral("/Data/Quorvane/"), subFolder, fileName}), local,
                                   FDispatchFilesDownloaded, 2, 500, 1, true);
            // A false without an exception leaves the clean-up to this method.
            if (!there)
                QFile::remove(local);
        }
        // A file that did not arrive keeps its marks, so the next pass tries again.
        if (there) {
            ClearMarksOfFile(fileName);
            for (TDownloadableFile* source : {&FSourceData->DispatchISFile(), &FSourceData->DispatchScadaFile()})
                if (fileName.startsWith(source->FileNameStarts))
                    source->SetNewFile(false);
        }
        return true;
    } catch (const std::exception& e) {
        // Asked first, so that a disk error is logged once for the pass by DiskRefused and not
        // again here.
        if (DiskRefused(e))
            return false;
        GetLog()->WriteToLog(QStringLiteral("ERROR: Downloading latest file from ") + ZuQuorvaneServer::HostName(host) +
                                 QStringLiteral(": ") + fileName + QStringLiteral(" : ") + MessageText(e),
                             true);
        return false;
    }
}

// Like the electricity step, but the file may arrive as a plain CSV, so no zip is required and the
// size decides whether it is there.
bool TLiveDownloadThread::DownloadLatestGasFile(THost host, const QString& subFolder, const QString& fileName)
{
    if (Terminated() || fileName == QLatin1String(Nil))
        return true;
    try {
        if (!IsSafeLocalName(fileName))
            throw Exception(QStringLiteral("not a plain file name"));
        Connect(host);
        // A CSV below 250 bytes counts as missing and is fetched again. The download below asks
        // for the same minimum, so a file it accepts as CSV passes this test next time.
        bool there = LocalFileSize(LocalFolder() + WithExtension(fileName, QStringLiteral(".csv"))) >= 250;
        if (!there) {
            int count = 0;
            const QString local = LocalFolder() + fileName;
            there = DownloadLanded(JoinPath({QStringLiteral("/Data/Quorvane/"), subFolder, fileName}), local, count, 2,
                                   500, 250, false);
            // Only a zip is removed. With a plain CSV the local path is the very file tested
            // above, and an earlier copy is left in place.
            if (!there && local.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
                QFile::remove(local);
        }
        if (there) {
            ClearMarksOfFile(fileName);
            if (fileName.startsWith(FSourceData->VICGasQty().FileNameStarts))
                FSourceData->VICGasQty().SetNewFile(false);
        }
        return true;
    } catch (const std::exception& e) {
        if (DiskRefused(e))
            return false;
        GetLog()->WriteToLog(QStringLiteral("ERROR: Downloading latest file: ") + fileName + QStringLiteral(" : ") +
                                 MessageText(e),
                             true);
        return false;
    }
}

// Fetches the batch of notices and not the single file: the name only tells whether there is
// anything new.
bool TLiveDownloadThread::DownloadMarketNotices(THost host, const QString& fileName)
{
    if (Terminated())
        return true;
    try {
        if (fileName != QLatin1String(Nil)) {
            DownloadFilesFromZipStream(host, QStringLiteral("/batch/marketnotice"));
            if (!FDiskRefused)
                FSourceData->MarketNoticeFile().SetNewFile(false);
        }
        return true;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Downloading notices from %1").arg(ZuQuorvaneServer::HostName(host)), e);
        return false;
    }
}

// Fetches a zip into a temporary file in the live folder, unpacks it there and removes it again.
// It reports failure by false and does not throw, so callers can assign the result to the choice
// of feed.
bool TLiveDownloadThread::DownloadFilesFromZipStream(THost host, const QString& path)
{
    if (Terminated())
        return true;
    if (FDiskRefused)
        return false;
    // A random number keeps the name apart from the temporary file of another download in the same
    // folder.
    const QString tempName = QStringLiteral("TEMP%1.ZIP").arg(QRandomGenerator::global()->bounded(1000000));
    const QString local = LocalFolder() + tempName;
    try {
        Connect(host);
        // An answer below 10000 bytes is not taken as a whole batch, and && keeps it from being
        // unpacked.
        auto fetchAndUnzip = [&] { return DownloadToFile(path, local, 10000) && UnzipToLocalFolder(local); };
        bool ok = fetchAndUnzip();
        // One more try after a pause, but only when the first answered false; an exception goes
        // straight to the catch.
        if (!ok && !Terminated()) {
            WaitForWakeUp(Timings().ZipRetryMs);
            GetLog()->Info(QStringLiteral("Retrying download of %1%2 to %3%4").arg(HostName(), path, LocalFolder(), tempName));
            ok = fetchAndUnzip();
        }
        QFile::remove(local);
        if (!ok)
            throw Exception(QStringLiteral("the zip could not be fetched whole or unpacked"));
        GetLog()->Info(QStringLiteral("Downloaded ") + HostName() + path);
        return true;
    } catch (const std::exception& e) {
        // Needed here too, since an exception skips the removal above.
        QFile::remove(local);
        if (DiskRefused(e))
            return false;
        GetLog()->Error(QStringLiteral("Unable to download %1%2 to %3%4")
                            .arg(ZuQuorvaneServer::HostName(host), path, LocalFolder(), tempName),
                        e);
        return false;
    }
}

// ---- The market operator's site ----------------------------------------------------

namespace {

// The colon of the listed time before the first occurrence of lookup, or -1.
qsizetype IndexColon(const QString& listing, const QString& lookup, qsizetype& at)
{
    // A hit at position 0 has no time in front of it and counts as not found. The position is
    // handed back through at, because IndexFileName needs it for its own cut.
    at = lookup.isEmpty() ? -1 : listing.indexOf(lookup);
    if (at <= 0)
        return -1;
    return listing.lastIndexOf(QLatin1Char(':'), at - 1);
}

} // namespace

// Takes two characters before the colon and eight in all: "10:35 AM". An hour of one digit keeps
// its leading blank. Empty when the lookup or a colon before it is missing.
QString TLiveDownloadThread::IndexTimestamp(const QString& listing, const QString& lookup)
{
    qsizetype at = -1;
    const qsizetype colon = IndexColon(listing, lookup, at);
    if (colon < 2)
        return {};
    return listing.mid(colon - 2, 8);
}

// From the colon, ":35 AM" and one blank are 7 characters, so the text begins there and runs up to
// the lookup: "10:35 AM 1234 P5" with lookup "P5" gives "1234". If the lookup starts before that
// point, the word beginning at the lookup is taken instead.
QString TLiveDownloadThread::IndexFileName(const QString& listing, const QString& lookup)
{
    qsizetype at = -1;
    const qsizetype colon = IndexColon(listing, lookup, at);
    if (colon < 0)
        return {};
    const qsizetype start = colon + 7;
    if (at >= start)
        return listing.mid(start, at - start).trimmed();
    const qsizetype blank = listing.indexOf(QLatin1Char(' '), at);
    return listing.mid(at, blank < 0 ? -1 : blank - at).trimmed();
}

// Collects the names that begin with prefix and end at a quotation mark. The first one of 50
// characters or fewer ends the search, as does one without a closing quote.
QStringList TLiveDownloadThread::DispatchListingNames(const QString& listing, const QString& prefix)
{
    QStringList names;
    if (prefix.isEmpty())
        return names;
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = listing.indexOf(prefix, from);
        if (p <= 0)
            break;
        const qsizetype q = listing.indexOf(QLatin1Char('"'), p + prefix.size());
        if (q < 0 || q - p <= 50)
            break;
        names << listing.mid(p, q - p);
        // Jumps past the start of the link text, which repeats the name right after the quote, so
        // no name is listed twice. A name from 100 to 160 lets the search go on at 220.
        from = q + (q - p);
    }
    return names;
}

// Returns the last match in the order of the listing and compares no times, so it is the latest
// file only as long as the listing runs from old to new.
QString TLiveDownloadThread::LatestListedName(const QString& listing, const QString& prefix, const QString& exclude)
{
    QString latest;
    if (prefix.isEmpty())
        return latest;
    qsizetype p = 0;
    // Any value above 43 lets the loop start; after that it holds the length of the name just
    // read, and a shorter one ends the search.
    qsizetype length = 44;
    while (p >= 0 && length > 43) {
        p = listing.indexOf(prefix, p);
        if (p < 0)
            break;
        const qsizetype q = listing.indexOf(QLatin1Char('"'), p + prefix.size());
        if (q < 0)
            break;
        length = q - p;
        // An excluded name is passed over without ending the search. The test is needed because
        // the exclusion begins with the wanted prefix itself.
        if (length > 43 && (exclude.isEmpty() || !QStringView(listing).mid(p).startsWith(exclude)))
            latest = listing.mid(p, length);
        // Twice the length skips the name and the start of its repetition in the link text: a name
        // of 50 characters at 100 continues at 200.
        p += 2 * length;
    }
    return latest;
}

// The pattern admits only a fixed start, eight digits and a revision number, so a captured name
// cannot hold a path delimiter. DownloadMarketOperatorNotices relies on this and on the fixed
// position of the date.
QStringList TLiveDownloadThread::NoticeNames(const QString& listing)
{
    static const QRegularExpression pattern(QStringLiteral("/(NEMITWEB1_MKTNOTICE_[0-9]{8}\\.R[0-9]+)\">"));
    QStringList names;
    for (auto it = pattern.globalMatch(listing); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// The counterpart of CheckServerHeader for the operator's site: compares the times in its folder
// listing with the stored ones and marks what changed. False means that the site may not be used
// or could not be read.
bool TLiveDownloadThread::CheckMarketOperatorIndex()
{
    if (Terminated())
        return true;
    if (!NemwebAllowed())
        return false;
    try {
        GetLog()->WriteToLog(QStringLiteral("* using NemWeb Data Feed *"), true);
        FServerConnection = THost::hAEMO;
        Connect(THost::hAEMO);
        const QString listing = DownloadToString(QStringLiteral("/REPORTS/CURRENT/"));
        // Old marks are dropped only now that the listing has arrived. Marks set from the product
        // servers' header do not carry over to this source.
        FSourceData->DispatchISFile().SetNewFile(false);
        FSourceData->DispatchScadaFile().SetNewFile(false);
        FSourceData->MarketNoticeFile().SetNewFile(false);
        // Tests for a different time and not a later one: the listing's stamp is cut to the time
        // of day, so 12:05 AM after 11:55 PM must count as a change.
        auto changed = [&listing](const TDownloadableFile& source, const QString& lookup, QString& stamp) {
            stamp = IndexTimestamp(listing, lookup);
            return stamp.compare(source.HeaderFile().Timestamp(), Qt::CaseInsensitive) != 0;
        };
        for (const auto& source : FSourceData->GeneralFiles) {
            source->SetNewFile(false);
            const TDownloaderType type = source->DownloaderType;
            // The other types have nothing to fetch from this site and stay unmarked for this
            // pass.
            if (type != dtElec && type != dtGas && type != dtNetwork && type != dtGenCon && type != dtMarketNotice)
                continue;
            QString stamp;
            if (!changed(*source, source->Lookup, stamp))
                continue;
            const QString name = IndexFileName(listing, source->Lookup);
            if (!name.isEmpty() && name != QLatin1String(Nil) && !IsSafeLocalName(name)) {
                GetLog()->Warn(QStringLiteral("Skipped a listed name that is not a plain file name: ") + name);
                // Skipped before the new stamp is stored, so the entry counts as changed again
                // next time.
                continue;
            }
            source->SetHeaderFile(THeaderFile(name, stamp));
            const bool mark = !IsNil(name);
            source->SetNewFile(mark);
            if (mark)
                source->SetHost(THost::hAppServer2);
        }
        const std::pair<TDownloadableFile*, QString> others[] = {
            {&FSourceData->DispatchISFile(), FSourceData->DispatchISFile().Lookup},
            {&FSourceData->DispatchScadaFile(), QStringLiteral("Dispatch_SCADA")},
            {&FSourceData->MarketNoticeFile(), QStringLiteral("Market_Notice")},
        };
        for (const auto& [source, lookup] : others) {
            QString stamp;
            if (!changed(*source, lookup, stamp))
                continue;
            source->SetNewFile(true);
            // Only the time is replaced; the listing of folders tells nothing about the newest
            // file, so the known name is kept.
            source->SetHeaderFile(THeaderFile(source->HeaderFile().FileName(), stamp));
        }
        return true;
    } catch (const std::exception& e) {
        GetLog()->WriteToLog(QStringLiteral("ERROR: Downloading NemWeb header file: ") + MessageText(e), true);
        return false;
    }
}

bool TLiveDownloadThread::DownloadMarketOperatorDispatchIS()
{
    static const TSweep sweep{18, nullptr, nullptr, false, DispatchSiteFolder, "PUBLIC_DISPATCHIS_",
                              " Dispatch_IS files downloaded from "};
    return DownloadMarketOperatorDispatch(sweep);
}

bool TLiveDownloadThread::DownloadMarketOperatorDispatchScada()
{
    static const TSweep sweep{21, nullptr, nullptr, true, ScadaSiteFolder, "PUBLIC_DISPATCHSCADA_",
                              " DISPATCHSCADA files downloaded from "};
    return DownloadMarketOperatorDispatch(sweep);
}

// Reads the folder listing once and fetches the files of the wanted days that have no CSV yet.
// Unlike the product servers' sweep it takes the names from the listing and does not build them.
bool TLiveDownloadThread::DownloadMarketOperatorDispatch(const TSweep& sweep)
{
    if (Terminated())
        return true;
    if (!NemwebAllowed())
        return false;
    try {
        Connect(THost::hAEMO);
        const QString folder = QString::fromLatin1(sweep.SiteFolder);
        const QString listing = DownloadToString(folder);
        FDispatchFilesDownloaded = 0;
        const TDateTime today = ZuDateUtils::AESTToday();
        // Today and the two days before it, or today alone. The days are market days, not local
        // ones.
        const int days = FStartUpMode == TRunMode::LastTwoDaysDownloads ? 3 : 1;
        const QString filePrefix =
            sweep.Scada ? QString::fromLatin1(sweep.SitePrefix) : FSourceData->DispatchISFile().FileNameStarts;
        for (int back = 0; back < days && !Terminated(); ++back) {
            const QString prefix = filePrefix + FormatDateTime(u"yyyymmdd", IncDay(today, -back));
            // Searched again for each day with the date as part of the prefix, which goes through
            // the newest day first.
            for (const QString& name : DispatchListingNames(listing, prefix)) {
                if (Terminated())
                    break;
                if (!IsSafeLocalName(name)) {
                    GetLog()->Warn(QStringLiteral("Skipped a listed name that is not a plain file name: ") + name);
                    continue;
                }
                if (FolderHasMatch(BaseName(name), QStringLiteral(".csv")))
                    continue;
                // Renewed before each file, since a first fill of the folder can take far longer
                // than the two minutes a foreign lock is honoured.
                RefreshLock();
                const QString local = LocalFolder() + name;
                if (!DownloadLanded(folder + name, local, FDispatchFilesDownloaded, 2, 500, 1, true))
                    QFile::remove(local);
            }
        }
        GetLog()->Info(QString::number(FDispatchFilesDownloaded) + QLatin1String(sweep.SiteCountText) + HostName());
        (sweep.Scada ? FSourceData->DispatchScadaFile() : FSourceData->DispatchISFile()).SetNewFile(false);
        return true;
    } catch (const std::exception& e) {
        // Returning here skips the clearing of the mark above, so the sweep is repeated on the
        // next pass.
        if (DiskRefused(e))
            return false;
        if (sweep.Scada)
            GetLog()->WriteToLog(QStringLiteral("ERROR: Downloading DISPATCHSCADA files: ") + MessageText(e), true);
        else
            GetLog()->Error(QStringLiteral("Downloading dispatch_IS files"), e);
        return false;
    }
}

// Fetches just the newest file with the prefix. It leaves the marks alone:
// CheckMarketOperatorIndex clears them at the start of the next pass and marks again only what has
// changed.
void TLiveDownloadThread::DownloadLatestMarketOperatorFile(const QString& folder, const QString& prefix,
                                                           const QString& excludePrefix)
{
    if (Terminated() || !NemwebAllowed())
        return;
    try {
        Connect(THost::hAEMO);
        const QString listing = DownloadToString(folder);
        // Nothing more is written to the listing once the thread is terminated, so it may be cut
        // short and is not searched.
        if (Terminated())
            return;
        const QString latest = LatestListedName(listing, prefix, excludePrefix);
        if (latest.isEmpty() || Terminated())
            return;
        if (!IsSafeLocalName(latest))
            throw Exception(QStringLiteral("not a plain file name: ") + latest);
        if (LocalFileExists(LocalFolder(), BaseName(latest) + QStringLiteral(".csv")))
            return;
        int count = 0;
        const QString local = LocalFolder() + latest;
        // Only 200 ms between the two tries, and a zip is required because the file is recognised
        // by its unpacked CSV.
        if (DownloadLanded(folder + latest, local, count, 2, 200, 1, true))
            GetLog()->Info(latest + QStringLiteral(" downloaded from ") + HostName());
        else
            QFile::remove(local);
    } catch (const std::exception& e) {
        if (DiskRefused(e))
            return;
        GetLog()->WriteToLog(QStringLiteral("ERROR: Downloading ") + prefix + QStringLiteral(" file: ") + MessageText(e),
                             true);
    }
}

// Fetches the notices up to the given age that are not yet on disk: those of the last seven days
// into the live folder, older ones into the archive.
void TLiveDownloadThread::DownloadMarketOperatorNotices(int days)
{
    if (Terminated() || !NemwebAllowed())
        return;
    try {
        QDir live(FLiveFolder);
        // The archive lies beside the live folder and not inside it. cleanPath resolves the ".."
        // and drops a trailing slash, so one is added for joining names.
        const QString archive = QDir::cleanPath(live.absoluteFilePath(QStringLiteral("../Archive"))) + QLatin1Char('/');
        const QString folder = QStringLiteral("/REPORTS/CURRENT/MARKET_NOTICE/");
        Connect(THost::hAEMO);
        const QString listing = DownloadToString(folder);
        const TDateTime now = ZuDateUtils::AESTNow();
        int count = 0;
        for (const QString& name : NoticeNames(listing)) {
            if (Terminated())
                break;
            // The date follows the 20 characters of "NEMITWEB1_MKTNOTICE_". Eight digits that form
            // no date, such as month 13, skip the notice.
            const QString digits = name.mid(20, 8);
            TDateTime date = 0;
            if (!TryEncodeDate(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt(), date))
                continue;
            // Differences of TDateTime are days. With a limit of 60, a notice 3 days old goes to
            // the live folder, one of 30 days to the archive, and one of 61 is skipped.
            const QString target = (now - date > 7 ? archive : FLiveFolder) + name;
            if (now - date > days || QFileInfo::exists(target))
                continue;
            // The archive may not exist yet; mkpath also succeeds when the folder is there
            // already.
            if (!QDir().mkpath(QFileInfo(target).path()))
                throw Exception(QStringLiteral("Could not create the folder of ") + target);
            RefreshLock();
            // A notice below 500 bytes is not accepted. It is then not counted, and the next
            // listing that is read offers it again.
            if (DownloadToFile(folder + name, target, 500))
                ++count;
            else
                QFile::remove(target);
        }
        GetLog()->Info(QStringLiteral("%1 Market notices downloaded from %2").arg(count).arg(HostName()));
    } catch (const std::exception& e) {
        if (DiskRefused(e))
            return;
        GetLog()->WriteToLog(QStringLiteral("ERROR: Downloading market notices: ") + MessageText(e), true);
    }
}

// ---- Side files and notifications --------------------------------------------------

void TLiveDownloadThread::DownloadLatestGenCon(THost host, const QString& folder)
{
    const QString name = QStringLiteral("GCLatest.zip");
    // The callbacks hold copies and shared pointers and do not capture this, so they stay valid
    // even if they run after this thread object is gone.
    const std::shared_ptr<TServerSourceData> sources = FSourceData;
    const ILoggerPtr log = GetLog();
    auto success = [sources, log, folder, name] {
        const QString zip = QDir(folder).filePath(name);
        try {
            bool readable = false;
            // The names are checked before anything is unpacked, because the target is the
            // application's own folder. A single unexpected entry rejects the whole archive.
            if (GenConEntriesValid(zip, readable) && ZuCompression::UnzipFile(zip, folder)) {
                // Cleared only after a successful unpacking; otherwise the mark stays and a later
                // pass asks for the file again.
                ClearMarksStartingWith(*sources, name, false);
                log->WriteToLog(name + QStringLiteral(" processed"), true);
            } else {
                log->Error(QStringLiteral("GCLatest.zip is not a valid zip file."));
            }
        } catch (const std::exception& e) {
            // Caught inside the callback, so an error in the archive does not escape into the code
            // that runs it.
            log->Error(QStringLiteral("Error unzipping %1: %2").arg(name, MessageText(e)));
        }
    };
    auto failure = [log] { log->Error(QStringLiteral("Failed to download GCLatest.zip")); };
    TFileDownloadThread::Run(host, QStringLiteral("/Data/"), folder, name, success, failure);
}

void TLiveDownloadThread::DownloadDamLevels(THost host, const QString& folder)
{
    const QString name = QStringLiteral("DamLevels.dat");
    const std::shared_ptr<TServerSourceData> sources = FSourceData;
    const ILoggerPtr log = GetLog();
    // The file is used as it arrives, so success only has to clear the marks. As with the
    // constraints, nothing here refers to this.
    auto success = [sources, log, name] {
        ClearMarksStartingWith(*sources, name, false);
        log->WriteToLog(name + QStringLiteral(" processed"), true);
    };
    auto failure = [log] { log->Error(QStringLiteral("Failed to download DamLevels.dat")); };
    TFileDownloadThread::Run(host, QStringLiteral("/Data/"), folder, name, success, failure);
}

// Fetches the observations at most once in five minutes, and stores a copy under a fixed name
// before telling the listeners.
void TLiveDownloadThread::DownloadWeatherObservations(TDownloadableFile& source)
{
    // Cleared before the tests below, so an announcement that comes too early is dropped and not
    // kept for later.
    source.SetNewFile(false);
    const TDateTime now = LocalNow();
    if (now - FSourceData->GetLastReceived(dtWeather) <= 5.0 / (24 * 60))
        return;
    const QString name = source.HeaderFile().FileName();
    if (!IsSafeLocalName(name)) {
        GetLog()->Warn(QStringLiteral("Skipped weather observations whose name is not a plain file name: ") + name);
        return;
    }
    const std::shared_ptr<TServerSourceData> sources = FSourceData;
    const ILoggerPtr log = GetLog();
    const IRefreshNotifierPtr hub = FOctopus;
    const QString folder = FLiveFolder;
    auto success = [sources, log, hub, folder, name] {
        ClearMarksStartingWith(*sources, QStringLiteral("BomWeather_"), true);
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly)) {
            log->Error(QStringLiteral("Could not read the weather observations ") + file.fileName());
            return;
        }
        // Written atomically, so a reader of the fixed name finds either the old observations or
        // the complete new ones.
        SaveFileAtomically(folder + QStringLiteral("zu_weather_obs.bom"), file.readAll());
        log->Info(QStringLiteral("Weather observations downloaded: ") + name);
        // Comes after the copy is written, since a listener may read it as soon as it is told. The
        // notifier is optional.
        if (hub)
            hub->Broadcast(ntWeatherDownloaded, TBroadcastData::Create(name), false);
    };
    TFileDownloadThread::Run(source.Host(), QStringLiteral("/Data/BomWeather/"), FLiveFolder, name, success, {});
    // Set when the download is started and not when it succeeds, so a failed one also waits out
    // the five minutes.
    FSourceData->SetLastReceived(dtWeather, now);
}

// Announces a new file without downloading it. The mark goes first, so a throttled announcement is
// dropped; the next one comes with the next new header entry.
void TLiveDownloadThread::BroadcastNotification(TDownloadableFile& source, TNotificationType kind, bool noThrottle,
                                                bool async)
{
    source.SetNewFile(false);
    const TDateTime now = LocalNow();
    if (!noThrottle && now - FSourceData->GetLastReceived(source.DownloaderType) <= 5.0 / (24 * 60))
        return;
    const THeaderFile header = source.HeaderFile();
    // This one kind also tells the listeners which host has the file; the others carry the name
    // alone.
    const IBroadcastDataPtr payload = kind == ntMTPASADUIDAvailUpdate
                                          ? THostBroadcastData::Create(header.FileName(), source.Host())
                                          : TBroadcastData::Create(header.FileName());
    if (FOctopus)
        FOctopus->Broadcast(kind, payload, async);
    // Recorded even without a notifier, and kept by type, so one type does not hold back another.
    FSourceData->SetLastReceived(source.DownloaderType, now);
}

} // namespace qv
