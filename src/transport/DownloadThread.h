#pragma once
// The base of the program's download threads: one logical connection to one host at a
// time (the thread's network manager keeps the TLS connection alive per host), the
// download steps the threads are built from, and the process-wide rate limit on the
// market operator's site.
//
// Every failure is an EDownloadException naming the host and the path, secrets
// redacted. Files are fetched into a temporary file beside the target, which is
// replaced only when the download is complete and long enough.

#include "Exception.h"
#include "Logging.BaseClasses.h"
#include "ZuQuorvaneServer.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace qv {

class EDownloadException : public Exception
{
public:
    explicit EDownloadException(const QString& msg, bool dataReceived = false, bool notServed = false)
        : Exception(msg), FDataReceived(dataReceived), FNotServed(notServed)
    {
    }
    // Whether part of the body had arrived when the download failed.
    bool DataReceived() const noexcept { return FDataReceived; }
    // Whether the server answered that it has no such file (404): a missing file, not
    // a failure of the download.
    bool NotServed() const noexcept { return FNotServed; }
    // Whether e is such an answer.
    static bool IsNotServed(const std::exception& e);

private:
    bool FDataReceived = false;
    bool FNotServed = false;
};

// At most three requests in quick succession to the market operator's site, then a
// pause that fills up the window (and a margin) since the previous one. One per
// process; requesters queue behind one another, since the pause is taken inside the
// lock. A request is counted from when it went out, which on a fresh connection is
// after the TLS handshake: the lock is held from the wait until then.
class TNemWebDownloadRateLimit
{
public:
    using TClock = std::function<std::int64_t()>;    // monotonic milliseconds
    using TSleep = std::function<void(std::int64_t)>; // milliseconds

    // What the operator allows: no four requests within the window.
    static constexpr std::int64_t Window = 250;
    // Kept on top, for the way from here to the operator's log and the clock's grain.
    static constexpr std::int64_t Margin = 5;
    static constexpr int RapidRequests = 3;

    static TNemWebDownloadRateLimit& Instance();

    // The steady clock and a real sleep, unless given.
    explicit TNemWebDownloadRateLimit(TClock clock = {}, TSleep sleep = {});
    TNemWebDownloadRateLimit(const TNemWebDownloadRateLimit&) = delete;
    TNemWebDownloadRateLimit& operator=(const TNemWebDownloadRateLimit&) = delete;

    // One request's turn: made before the request (waiting when needed), it keeps the
    // others waiting until Sent, or until it ends. A turn that ends unsent counts its
    // request as gone out then: whether a request that failed reached the operator is
    // not known.
    class TTurn
    {
    public:
        explicit TTurn(TNemWebDownloadRateLimit& limit);
        ~TTurn();
        TTurn(const TTurn&) = delete;
        TTurn& operator=(const TTurn&) = delete;
        // The request went out now; later calls (a redirect's request) change nothing.
        void Sent();
        std::int64_t Slept() const { return FSlept; }

    private:
        TNemWebDownloadRateLimit& FLimit;
        std::unique_lock<std::mutex> FLock;
        std::int64_t FSlept = 0;
    };

    // A turn whose request goes out at once; gives the milliseconds slept.
    std::int64_t WaitForLimit();

private:
    TClock FClock;
    TSleep FSleep;
    std::mutex FCS;
    std::optional<std::int64_t> FLastRequestTick;
    int FRapidRequestCount = 0;
};

class TDownloadThread : public TLoggingThread
{
public:
    // Builds a thread (started unless createSuspended) and logs its launch. The
    // constructor raises EDownloadException naming the folder when it cannot be made.
    template <class T, class... Args>
    static std::unique_ptr<T> Create(bool createSuspended, Args&&... args)
    {
        static_assert(std::is_base_of_v<TDownloadThread, T>);
        auto thread = std::make_unique<T>(std::forward<Args>(args)...);
        thread->LogLaunch();
        if (!createSuspended)
            thread->Start();
        return thread;
    }

    ~TDownloadThread() override;

    bool Connected() const { return FSessionOpen; }
    THost Host() const { return FHost; }
    const QString& HostName() const { return FHostName; }
    // Ends with a path delimiter.
    const QString& LocalFolder() const { return FLocalFolder; }

    // The pause between two tries of one request (2000 ms); tests shorten it.
    static int TryPauseMs();
    static void SetTryPauseMs(int milliseconds);

    // Whether a name from a listing or a caller is a plain file name: not empty, no
    // path delimiter and no "..".
    static bool IsPlainFileName(const QString& name);
    // Whether folder holds name in any letter case.
    static bool LocalFileExists(const QString& folder, const QString& name);

protected:
    // threadName: the class name, which also names the thread's log lines.
    TDownloadThread(const QString& threadName, bool createLogFile, const QString& folder);

    // A derived class whose body uses its own members calls this in its destructor.
    void EndThread();

    // The steps below run on the thread itself.
    void Connect(THost kind);
    void Disconnect();
    void CloseSession();
    // Appends the body of path to stream. Nothing is written once terminated.
    void DownloadToStream(const QString& path, QIODevice* stream);
    // The body decoded as Latin-1, the listings' own characters.
    QString DownloadToString(const QString& path);
    bool DownloadToFile(const QString& path, const QString& localFileName, qint64 minimumSize);
    bool DownloadWithAttempts(const QString& path, const QString& localFileName, int& count, int attempts,
                              int retryWaitMs, qint64 minimumSize, bool zipRequired);
    bool UnzipToLocalFolder(const QString& zipFileName);
    qint64 LocalFileSize(const QString& fileName);

    // Waits out the pause between tries; false when the thread was terminated.
    bool PauseBetweenTries();

private:
    void LogLaunch();
    void Download(const QString& path, const std::function<void(QByteArrayView)>& sink);

    const QString FClassName;
    bool FSessionOpen = false;
    bool FConnected = false;
    THost FHost = THost::hUnknown;
    QString FHostName;
    QString FLocalFolder;
    const bool FCreateLogFile;

    static std::atomic<int> FTryPauseMs;
};

// The one-job download threads free themselves when their job ends (on the main
// thread, once it serves its event loop). Shut-down wakes, terminates and joins those
// still running, so no thread outlives the application object; it runs by itself when
// the application object goes and may be called earlier.
namespace OneJobThreads {
// Takes the thread and starts it.
void Launch(std::unique_ptr<TDownloadThread> thread);
// Main thread.
void ShutDown();
int Count();
} // namespace OneJobThreads

} // namespace qv
