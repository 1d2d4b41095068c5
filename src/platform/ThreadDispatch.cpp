#include "ThreadDispatch.h"

#include "Exception.h"
#include "HappensBefore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace qv::ThreadDispatch {

namespace {

struct TSyncCall
{
    std::function<void()> Call;
    std::exception_ptr Error;
    bool Done = false;
};

// Pending synchronised calls, shared by the main event loop and the waiting routines.
struct TSyncQueue
{
    std::mutex Mutex;
    std::condition_variable Pending;  // main-thread waiters: a call arrived or a wake-up
    std::condition_variable Finished; // callers of Synchronize: a call has run
    std::deque<std::shared_ptr<TSyncCall>> Calls;
    std::uint64_t Wakes = 0;
};

TSyncQueue& SyncQueue()
{
    static TSyncQueue queue;
    return queue;
}

// How often a waiter tests its condition when nobody wakes it.
constexpr std::chrono::milliseconds PollInterval{5};

// Runs every pending synchronised call; lock is held on entry and on return.
void ServePending(std::unique_lock<std::mutex>& lock)
{
    TSyncQueue& q = SyncQueue();
    while (!q.Calls.empty()) {
        std::shared_ptr<TSyncCall> call = std::move(q.Calls.front());
        q.Calls.pop_front();
        lock.unlock();
        try {
            call->Call();
        } catch (...) {
            call->Error = std::current_exception();
        }
        lock.lock();
        call->Done = true;
        q.Finished.notify_all();
    }
}

void ServePendingFromEventLoop()
{
    std::unique_lock lock(SyncQueue().Mutex);
    ServePending(lock);
}

struct THandlerSlot
{
    std::mutex Mutex;
    TUnhandledExceptionHandler Handler;
};

THandlerSlot& HandlerSlot()
{
    static THandlerSlot slot;
    return slot;
}

// Set while a task of the task pool or the global pool runs on this thread.
thread_local bool InSharedPoolTask = false;

// A pool task whose start acquires what the caller released as it handed the task over.
class TPooledTask final : public QRunnable
{
public:
    TPooledTask(std::function<void()> task, bool shared) : FTask(std::move(task)), FShared(shared)
    {
        setAutoDelete(true);
    }
    void run() override
    {
        HappensBefore::Acquire(this);
        // An exception escaping a pool task ends the process: nothing to restore then.
        InSharedPoolTask = FShared;
        FTask();
        InSharedPoolTask = false;
    }

private:
    std::function<void()> FTask;
    bool FShared;
};

// A posted call's function. Whoever frees the last copy acquires first: a call that Qt
// drops unrun (its receiver or the application gone) is freed on the receiving side
// too, without the acquire of a run.
class TPostedCall
{
public:
    explicit TPostedCall(std::function<void()> call) : F(std::make_shared<std::function<void()>>(std::move(call))) {}
    TPostedCall(const TPostedCall&) = default;
    TPostedCall(TPostedCall&&) noexcept = default;
    TPostedCall& operator=(const TPostedCall&) = delete;
    TPostedCall& operator=(TPostedCall&&) = delete;
    ~TPostedCall()
    {
        if (F)
            HappensBefore::Acquire(F.get());
    }

    const void* Key() const { return F.get(); }
    void Run() const { (*F)(); }

private:
    std::shared_ptr<std::function<void()>> F;
};

void ReportToMessageLog(const char* what, const std::exception_ptr& e)
{
    qCritical("%s: %s", what, qUtf8Printable(ExceptionMessage(e)));
}

} // namespace

bool IsMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::int32_t CurrentThreadOsId()
{
    return static_cast<std::int32_t>(::gettid());
}

void Synchronize(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsMainThread()) {
        call();
        return;
    }
    Q_ASSERT_X(!InSharedPoolTask, "ThreadDispatch::Synchronize",
               "a pool task must not wait for the main thread: it hands its outcome over with Queue or Post");
    TSyncQueue& q = SyncQueue();
    auto pending = std::make_shared<TSyncCall>();
    pending->Call = std::move(call);
    std::unique_lock lock(q.Mutex);
    q.Calls.push_back(pending);
    q.Pending.notify_all();
    lock.unlock();
    // The event loop serves whatever is pending when this arrives; a waiting main
    // thread may already have served it, then the post finds nothing to do.
    Post(app, &ServePendingFromEventLoop);
    lock.lock();
    q.Finished.wait(lock, [&] { return pending->Done; });
    lock.unlock();
    if (pending->Error)
        std::rethrow_exception(pending->Error);
}

void Queue(std::function<void()> call)
{
    auto guarded = [call = std::move(call)] {
        try {
            call();
        } catch (...) {
            HandleUnhandledException(std::current_exception());
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        guarded();
        return;
    }
    Post(app, std::move(guarded));
}

void Post(QObject* receiver, std::function<void()> call)
{
    TPostedCall posted(std::move(call));
    HappensBefore::Release(posted.Key());
    // Qt builds the event from the lambda after the release; the receiving side reads
    // only the pointer from it before its acquire.
    const HappensBefore::TUnrecordedAccesses unrecorded;
    QMetaObject::invokeMethod(
        receiver,
        [posted = std::move(posted)] {
            HappensBefore::Acquire(posted.Key());
            posted.Run();
        },
        Qt::QueuedConnection);
}

void RunPooled(std::function<void()> task, QThreadPool* pool)
{
    QThreadPool* const target = pool ? pool : TaskPool();
    auto* runnable = new TPooledTask(std::move(task), target == TaskPool() || target == QThreadPool::globalInstance());
    HappensBefore::Release(runnable);
    target->start(runnable);
}

namespace {
std::atomic<bool> Closing{false};
} // namespace

bool ApplicationClosing()
{
    return Closing.load(std::memory_order_acquire);
}

void SetApplicationClosing(bool closing)
{
    Closing.store(closing, std::memory_order_release);
}

QThreadPool* TaskPool()
{
    static QThreadPool* const pool = [] {
        static QThreadPool instance;
        // Joined as the application goes, as Qt joins its global pool: the threads end
        // while what they keep in thread storage (a network manager) can still be freed.
        qAddPostRoutine([] {
            SetApplicationClosing(true);
            TaskPool()->waitForDone();
        });
        return &instance;
    }();
    return pool;
}

void WaitUntil(const std::function<bool()>& finished)
{
    TSyncQueue& q = SyncQueue();
    const bool onMain = IsMainThread();
    std::unique_lock lock(q.Mutex);
    for (;;) {
        if (onMain)
            ServePending(lock);
        const std::uint64_t seen = q.Wakes;
        // The condition may take locks of its own: test it without ours.
        lock.unlock();
        if (finished())
            return;
        lock.lock();
        q.Pending.wait_for(lock, PollInterval, [&] { return q.Wakes != seen || (onMain && !q.Calls.empty()); });
    }
}

void WakeWaiters()
{
    TSyncQueue& q = SyncQueue();
    std::lock_guard lock(q.Mutex);
    ++q.Wakes;
    q.Pending.notify_all();
}

void WaitForThread(QThread* thread)
{
    if (!thread || thread == QThread::currentThread())
        return;
    if (!IsMainThread()) {
        thread->wait();
    } else {
        // wait(0) is true only once the thread has fully ended, after its finished
        // signal (whose direct slots may still make synchronised calls). No connection
        // to that signal is made here: one made while the thread runs is itself a
        // hand-off the sanitizer cannot see.
        WaitUntil([thread] { return thread->wait(QDeadlineTimer(0)); });
    }
    HappensBefore::Acquire(thread);
}

TUnhandledExceptionHandler SetUnhandledExceptionHandler(TUnhandledExceptionHandler handler)
{
    THandlerSlot& slot = HandlerSlot();
    std::lock_guard lock(slot.Mutex);
    std::swap(slot.Handler, handler);
    return handler;
}

void HandleUnhandledException(std::exception_ptr e) noexcept
{
    TUnhandledExceptionHandler handler;
    {
        THandlerSlot& slot = HandlerSlot();
        std::lock_guard lock(slot.Mutex);
        handler = slot.Handler;
    }
    if (!handler) {
        ReportToMessageLog("Unhandled exception", e);
        return;
    }
    try {
        handler(e);
    } catch (...) {
        ReportToMessageLog("Unhandled exception", e);
        ReportToMessageLog("The unhandled-exception handler failed", std::current_exception());
    }
}

} // namespace qv::ThreadDispatch
