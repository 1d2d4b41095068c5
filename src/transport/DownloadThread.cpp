/*
 * Downloads files over HTTPS on worker threads and paces the requests to one kind of host across
 * the whole process. Connect chooses the host and has to come before Download, which the stream,
 * string and file variants all use, each with its own sink for the body's pieces.
 * DownloadWithAttempts adds repeats and unpacking on top of DownloadToFile. Termination ends a
 * download quietly, while a failed transfer raises EDownloadException or the sink's own exception.
 * OneJobThreads owns launched threads until they finish or ShutDown collects them.
 */
#include "DownloadThread.h"

#include "AtomicFile.h"
#include "Paths.h"
#include "ThreadDispatch.h"
#include "ZuCompression.h"
#include "ZuSimpleHTTP.h"
#include "ZuWinInet.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cstdint>
#include <map>
#include <thread>

namespace qv {

// ---- The rate limit ---------------------------------------------------------------

TNemWebDownloadRateLimit& TNemWebDownloadRateLimit::Instance()
{
    // One instance serves all threads, so the pace holds for the process and not for each thread
    // separately.
    static TNemWebDownloadRateLimit instance;
    return instance;
}

// An empty clock or sleep function is replaced by the real one. The default clock is the steady
// one, since a change of the system time would otherwise stretch or cut the wait.
TNemWebDownloadRateLimit::TNemWebDownloadRateLimit(TClock clock, TSleep sleep)
    : FClock(std::move(clock)), FSleep(std::move(sleep))
{
    if (!FClock)
        FClock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!FSleep)
        FSleep = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// The lock is held from here until Sent, also during the sleep, so other threads queue behind this
// request. Up to RapidRequests requests pass at once while they follow closely; the next one
// sleeps out the rest of the window and starts a new count at 1. If Window + Margin were 1000 and
// the last request went out 300 ms ago, the remaining time would be 700 ms. A longer gap, or no
// earlier request, also restarts the count.
TNemWebDownloadRateLimit::TTurn::TTurn(TNemWebDownloadRateLimit& limit) : FLimit(limit), FLock(limit.FCS)
{
    const std::int64_t now = FLimit.FClock();
    // The clock is monotonic: two requests in one millisecond are 0 ms apart.
    const std::int64_t remaining =
        FLimit.FLastRequestTick ? Window + Margin - (now - *FLimit.FLastRequestTick) : 0;
    if (remaining > 0) {
        if (FLimit.FRapidRequestCount < RapidRequests) {
            ++FLimit.FRapidRequestCount;
        } else {
            FLimit.FSleep(remaining);
            FSlept = remaining;
            FLimit.FRapidRequestCount = 1;
        }
    } else {
        FLimit.FRapidRequestCount = 1;
    }
}

// Owning the lock marks the turn as still open, so a second call does nothing and cannot move the
// tick. The destructor relies on this: it closes a turn that was never reported as sent, and that
// turn then counts as a request.
void TNemWebDownloadRateLimit::TTurn::Sent()
{
    if (!FLock.owns_lock())
        return;
    // The next request counts from this one's going out: after a pause or a handshake.
    FLimit.FLastRequestTick = FLimit.FClock();
    FLock.unlock();
}

TNemWebDownloadRateLimit::TTurn::~TTurn() { Sent(); }

std::int64_t TNemWebDownloadRateLimit::WaitForLimit()
{
    TTurn turn(*this);
    turn.Sent();
    return turn.Slept();
}

// ---- The thread -------------------------------------------------------------------

std::atomic<int> TDownloadThread::FTryPauseMs{2000};

int TDownloadThread::TryPauseMs() { return FTryPauseMs.load(); }
void TDownloadThread::SetTryPauseMs(int milliseconds) { FTryPauseMs.store(milliseconds); }

// Refuses a name that could lead out of the folder it is joined to, such as "../x.zip". The test
// for ".." is broad, so "a..b.zip" is refused too.
bool TDownloadThread::IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QLatin1String(".."));
}

// The direct lookup settles most calls. The listing is for file systems that tell case apart,
// where "A.ZIP" must still count as "a.zip"; it reads the whole folder on each miss.
bool TDownloadThread::LocalFileExists(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return true;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TDownloadThread::TDownloadThread(const QString& threadName, bool createLogFile, const QString& folder)
    : TLoggingThread(threadName), FClassName(threadName), FCreateLogFile(createLogFile)
{
    if (folder.trimmed().isEmpty())
        throw EDownloadException(threadName + QStringLiteral(": no download folder given"));
    try {
        ForceDirectories(folder);
    } catch (const Exception& e) {
        throw EDownloadException(QStringLiteral("Could not create the download folder %1: %2").arg(folder, e.Message()));
    }
    // Catches the case where ForceDirectories came back without raising and there is still no
    // folder at that path.
    if (!QFileInfo(folder).isDir())
        throw EDownloadException(QStringLiteral("Could not create the download folder %1").arg(folder));
    FLocalFolder = IncludeTrailingPathDelimiter(folder);
}

// Stops the thread and waits for it before the members here go away. A derived class whose running
// code uses its own members has to call EndThread in its own destructor, because those members are
// already destroyed when this one runs. The log line drops the first letter of the class name:
// "TDownloadThread" is shown as "DownloadThread".
TDownloadThread::~TDownloadThread()
{
    if (FCreateLogFile)
        GetLog()->WriteToLog(FClassName.mid(1) + QStringLiteral(" released"), true);
    EndThread();
}

void TDownloadThread::EndThread()
{
    WakeUpAndTerminate();
    WaitFor();
}

void TDownloadThread::LogLaunch()
{
    const QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                         : QString();
    GetLog()->Info(QStringLiteral("New %1 launched by %2").arg(FClassName.mid(1), program));
}

// No socket is opened here; the call just selects the host for later requests. When the name is
// unchanged and already connected, the kind is still updated, which matters because Download
// decides by the kind whether to take a turn at the rate limit. An empty host name raises and
// leaves the object unconnected.
void TDownloadThread::Connect(THost kind)
{
    // The network manager of the thread is the session; it opens with the first request.
    FSessionOpen = true;
    const QString name = ZuQuorvaneServer::HostName(kind);
    if (name != FHostName)
        Disconnect();
    FHost = kind;
    FHostName = name;
    if (FConnected)
        return;
    if (name.isEmpty())
        throw EDownloadException(QStringLiteral("Could not connect to ") + name + QStringLiteral(" (no host configured for ")
                                 + HostKindName(kind) + QLatin1Char(')'));
    FConnected = true;
    GetLog()->Debug(QStringLiteral("Connected to: ") + name);
}

void TDownloadThread::Disconnect()
{
    FConnected = false;
    FHostName.clear();
}

void TDownloadThread::CloseSession()
{
    Disconnect();
    FSessionOpen = false;
    TZuWinInet::CloseThreadConnections();
}

// Returns false when the thread is to end, whether that was known before the pause or came during
// it. A wake-up cuts the pause short.
bool TDownloadThread::PauseBetweenTries()
{
    if (Terminated())
        return false;
    WaitForWakeUp(TryPauseMs());
    return !Terminated();
}

// Makes up to five tries, but repeats just those where no body was being delivered: no answer, or
// a status other than 200 and 404. A failure inside the body is final, because the sink may
// already have taken some pieces and a new try would hand it the start again. Termination returns
// without an exception, so a caller must check Terminated() before treating a return as success.
void TDownloadThread::Download(const QString& path, const std::function<void(QByteArrayView)>& sink)
{
    if (Terminated())
        return;
    if (!FConnected)
        throw EDownloadException(QStringLiteral("No connection (") + RedactSecrets(path) + QLatin1Char(')'));

    // Messages and log lines use this redacted form; the path as given goes into the URL alone.
    const QString shownPath = RedactSecrets(path);
    const QString host = QLatin1Char('(') + FHostName + QStringLiteral(") ");
    THttpGetRequest request;
    // A folder of the sources table may lack its leading "/"; the path is never part of the host.
    const QString object = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    request.Url = QUrl(QStringLiteral("https://") + FHostName + object, QUrl::TolerantMode);
    if (!request.Url.isValid() || request.Url.host().isEmpty())
        throw EDownloadException(host + QStringLiteral("HTTP Open error for ") + shownPath + QStringLiteral(". ")
                                 + RedactSecrets(request.Url.errorString()));
    request.UserAgent = QCoreApplication::applicationName();
    request.Cancelled = [this] { return Terminated(); };

    bool dataReceived = false;
    auto counting = [&](QByteArrayView piece) {
        dataReceived = true;
        sink(piece);
    };
    constexpr int Tries = 5;
    for (int attempt = 1; attempt <= Tries && !Terminated(); ++attempt) {
        // Every try is a request the operator counts.
        std::optional<TNemWebDownloadRateLimit::TTurn> turn;
        if (FHost == THost::hAEMO)
            turn.emplace(TNemWebDownloadRateLimit::Instance());
        // Lets Get end the turn while it is still running, so that other threads need not wait at
        // the rate limit for the whole transfer.
        request.Sent = [&turn] {
            if (turn)
                turn->Sent();
        };
        const THttpGetResult result = TZuWinInet::Get(request, counting);
        // Closes a turn whose callback never ran, for example after an early failure. Otherwise
        // the pause below would be spent holding the rate limit's lock.
        turn.reset();
        if (Terminated())
            return;
        // A status of 503 on tries 1 to 4 is logged and followed by a pause; on try 5 it raises.
        const bool last = attempt == Tries;
        switch (result.Outcome) {
        case THttpGetResult::TOutcome::BodyFailed:
            // The sink's exception goes on with its own type, so a caller can tell a disk error
            // from a network one.
            if (result.SinkException)
                std::rethrow_exception(result.SinkException);
            throw EDownloadException(host + QStringLiteral("HTTP Download Error for ") + shownPath + QStringLiteral(". ")
                                         + RedactSecrets(result.ErrorText),
                                     dataReceived);
        case THttpGetResult::TOutcome::Answered: {
            if (result.Status == 200)
                return;
            const QString status = QString::number(result.Status);
            // A file that is not there stays away: no more tries.
            if (last || result.Status == 404)
                throw EDownloadException(host + QStringLiteral("HTTP Status error for ") + shownPath + QStringLiteral(": ")
                                             + status,
                                         false, result.Status == 404);
            GetLog()->Debug(QStringLiteral("HTTP Status error for ") + shownPath + QStringLiteral(": ") + status);
            break;
        }
        case THttpGetResult::TOutcome::NoAnswer: {
            const QString error = RedactSecrets(result.ErrorText);
            if (last)
                throw EDownloadException(host + QStringLiteral("HTTP Send Request failed for ") + shownPath
                                         + QStringLiteral(". ") + error);
            GetLog()->Debug(QStringLiteral("HTTP Send Request failed for ") + shownPath + QStringLiteral(" from ")
                            + FHostName + QStringLiteral(". ") + error);
            break;
        }
        }
        if (!PauseBetweenTries())
            return;
    }
}

void TDownloadThread::DownloadToStream(const QString& path, QIODevice* stream)
{
    if (Terminated())
        return;
    if (!stream)
        throw EDownloadException(QStringLiteral("No Stream (") + RedactSecrets(path) + QLatin1Char(')'));
    Download(path, [&](QByteArrayView piece) {
        // A short write counts as a failure too: 100 bytes accepted out of 4096 would leave a gap
        // in the stream.
        if (stream->write(piece.data(), piece.size()) != piece.size())
            throw EDownloadException(QLatin1Char('(') + FHostName + QStringLiteral(") Stream write error for ")
                                         + RedactSecrets(path) + QStringLiteral(". ") + stream->errorString(),
                                     true);
    });
}

// Each byte becomes one character, so text in a multi-byte encoding is not decoded here. The limit
// keeps a huge answer from filling memory. After a termination the result holds whatever had
// arrived, possibly nothing.
QString TDownloadThread::DownloadToString(const QString& path)
{
    QByteArray body;
    const qint64 limit = TZuWinInet::InMemoryBodyLimit();
    Download(path, [&](QByteArrayView piece) {
        if (!TZuWinInet::AppendWithin(body, piece, limit))
            throw EDownloadException(QLatin1Char('(') + FHostName + QStringLiteral(") Answer too large for ")
                                         + RedactSecrets(path) + QStringLiteral(": more than %1 bytes").arg(limit),
                                     true);
    });
    return QString::fromLatin1(body);
}

// Returns true once the file is in place, false after a termination or a body below minimumSize,
// and raises for other failures after logging them. Commit comes after both checks, so a cut or
// short body does not replace an earlier file. With minimumSize 1 an empty body is refused; with 0
// it is accepted.
bool TDownloadThread::DownloadToFile(const QString& path, const QString& localFileName, qint64 minimumSize)
{
    try {
        // Beside the target, so that two threads fetching one name never share a
        // temporary file and a failure leaves the earlier file whole.
        TAtomicFile file(localFileName);
        qint64 size = 0;
        Download(path, [&](QByteArrayView piece) {
            file.Write(piece);
            size += piece.size();
        });
        if (Terminated())
            return false;
        if (size < minimumSize) {
            GetLog()->Error(QStringLiteral("Empty file downloaded: ") + RedactSecrets(path));
            GetLog()->Error(QStringLiteral("Failed to save downloaded file: ") + RedactSecrets(path));
            return false;
        }
        file.Commit();
        GetLog()->Debug(QStringLiteral("Downloaded %1 (%2 bytes)").arg(localFileName).arg(size));
        return true;
    } catch (const std::exception& e) {
        // A file the server does not have is the caller's to count, not an error here.
        if (EDownloadException::IsNotServed(e))
            GetLog()->Debug(QStringLiteral("Not served: %1 by host %2").arg(RedactSecrets(path), FHostName));
        else
            GetLog()->Error(QStringLiteral("Error downloading file %1 from host %2").arg(localFileName, FHostName), e);
        throw;
    }
}

bool EDownloadException::IsNotServed(const std::exception& e)
{
    const auto* download = dynamic_cast<const EDownloadException*>(&e);
    return download && download->NotServed();
}

// Repeats when DownloadToFile or the unpacking returns false; an exception leaves at once, as
// Download has already made its own tries by then. The wait comes between attempts and not after
// the last, so 3 attempts wait at most twice. The count goes up by one for a success and is
// otherwise left alone.
bool TDownloadThread::DownloadWithAttempts(const QString& path, const QString& localFileName, int& count, int attempts,
                                           int retryWaitMs, qint64 minimumSize, bool zipRequired)
{
    bool success = false;
    for (int tries = 0; !success && !Terminated() && tries < attempts; ++tries) {
        if (DownloadToFile(path, localFileName, minimumSize)) {
            const bool zipName =
                QFileInfo(localFileName).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
            // A zip succeeds if it unpacks, another file if zipRequired is false. With zipRequired
            // set, "a.csv" is therefore a failure and is removed below.
            success = zipName ? UnzipToLocalFolder(localFileName) : !zipRequired;
            // Whatever landed is either unpacked or not what was asked for (an error
            // page served with 200 at the zip's name): it must not stay under that name
            // for a reader of the folder to pick up.
            if (zipName || !success)
                QFile::remove(localFileName);
        }
        if (success) {
            ++count;
            GetLog()->Info(localFileName + QStringLiteral(" downloaded from ") + FHostName);
        } else if (tries + 1 < attempts) {
            WaitForWakeUp(retryWaitMs);
        }
    }
    return success;
}

// A damaged archive gives false, which makes DownloadWithAttempts fetch it again. A disk error is
// raised instead, since another download would meet the same disk; its handler has to stand before
// the general one.
bool TDownloadThread::UnzipToLocalFolder(const QString& zipFileName)
{
    try {
        if (ZuCompression::UnzipFile(zipFileName, FLocalFolder))
            return true;
        GetLog()->Warn(QStringLiteral("Failed to decompress file ") + zipFileName);
        return false;
    } catch (const EInOutError&) {
        // The disk refused the bytes, not the archive: the caller's to handle, as a
        // download that cannot be written.
        throw;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Unable to unzip file %1").arg(zipFileName), e);
        return false;
    }
}

// A missing file and an empty one both give 0.
qint64 TDownloadThread::LocalFileSize(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.isFile() ? info.size() : 0;
}

// ---- The one-job threads ----------------------------------------------------------

namespace OneJobThreads {

namespace {

// Keyed by a launch number, not the thread's address: a release queued for a thread
// that ShutDown already freed must not find a later thread at the same address.
struct TRegistry
{
    std::mutex Lock;
    std::map<std::uint64_t, std::unique_ptr<TDownloadThread>> Threads;
    std::uint64_t LastLaunch = 0;
    bool PostRoutineAdded = false;
};

TRegistry& Registry()
{
    static TRegistry registry;
    return registry;
}

void ShutDownAtExit() { ShutDown(); }

// The thread has ended: free it on the main thread.
void Release(std::uint64_t launch)
{
    std::unique_ptr<TDownloadThread> owned;
    {
        TRegistry& r = Registry();
        std::lock_guard lock(r.Lock);
        auto found = r.Threads.find(launch);
        if (found == r.Threads.end())
            return;
        // Ownership is taken out under the lock, but the thread is destroyed after the lock is
        // released. Its destructor waits for the thread to end, and Launch, Count and ShutDown
        // should not be held up by that.
        owned = std::move(found->second);
        r.Threads.erase(found);
    }
    owned.reset();
    ThreadDispatch::WakeWaiters();
}

} // namespace

void Launch(std::unique_ptr<TDownloadThread> thread)
{
    TDownloadThread* raw = thread.get();
    QCoreApplication* app = QCoreApplication::instance();
    TRegistry& r = Registry();
    std::uint64_t launch = 0;
    {
        std::lock_guard lock(r.Lock);
        launch = ++r.LastLaunch;
        r.Threads.emplace(launch, std::move(thread));
        // The routine runs ShutDown when the application object is destroyed. The flag is tested
        // under the lock, so two launching threads cannot both add it.
        if (app && !r.PostRoutineAdded) {
            qAddPostRoutine(ShutDownAtExit);
            r.PostRoutineAdded = true;
        }
    }
    // Without an application object the thread waits for ShutDown.
    if (app) {
        // The main thread frees it, so it belongs there (also when a worker launched it).
        if (raw->thread() != app->thread())
            raw->moveToThread(app->thread());
        // Connected before Start, so that even a very short job cannot finish unnoticed. The
        // queued call runs Release on the application's thread; run on the ending thread itself,
        // the destructor would wait for its own thread.
        QObject::connect(raw, &QThread::finished, app, [launch] { Release(launch); }, Qt::QueuedConnection);
    }
    raw->Start();
}

// The map is emptied under the lock and the threads are destroyed outside it. A Release still
// queued for one of them finds no entry and returns. Since all are told before the first wait,
// three threads that each need 2 seconds to stop take about 2 seconds together, not 6.
void ShutDown()
{
    std::map<std::uint64_t, std::unique_ptr<TDownloadThread>> threads;
    {
        TRegistry& r = Registry();
        std::lock_guard lock(r.Lock);
        threads.swap(r.Threads);
    }
    // Every thread told first, so that they all end together.
    for (auto& [launch, owned] : threads)
        owned->WakeUpAndTerminate();
    threads.clear();
}

// A thread that has finished still counts until its queued Release has run.
int Count()
{
    TRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    return static_cast<int>(r.Threads.size());
}

} // namespace OneJobThreads

} // namespace qv
