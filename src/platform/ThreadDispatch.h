#pragma once
// Calls into the UI thread from any thread: the blocking "synchronised" call and the
// posted "queued" call. The UI thread is the thread of the QCoreApplication.
//
// A worker blocked in Synchronize waits for the main thread to serve it, so the main
// thread must never join such a worker with a plain QThread::wait: WaitForThread and
// WaitUntil keep serving synchronised calls (and only those) while they wait.
//
// The program's pool tasks run on a pool of their own (TaskPool), never on Qt's global
// pool: Qt's raster painting runs jobs on the global pool and the main thread waits
// for them, so tasks that fill it (downloads, or tasks waiting for the main thread)
// freeze the program; a two-core machine's pool has two threads. And a pool task never
// blocks on the main thread: it hands its outcome over with Queue or Post.

#include <QtGlobal>

#include <cstdint>
#include <exception>
#include <functional>

QT_BEGIN_NAMESPACE
class QObject;
class QThread;
class QThreadPool;
QT_END_NAMESPACE

namespace qv::ThreadDispatch {

// True on the QCoreApplication's thread; false everywhere when there is no application.
bool IsMainThread();

// The operating-system id of the calling thread, as log lines show it.
std::int32_t CurrentThreadOsId();

// Runs call on the main thread and returns when it has run; at once when the caller is
// the main thread. An exception thrown by call is re-raised in the caller.
// Without an application object there is no main loop to serve it: call runs at once.
// For worker threads of their own only: a task that RunPooled put on the task pool or
// the global pool and that calls it fails an assertion (debug builds).
void Synchronize(std::function<void()> call);

// Posts call to the main thread's event loop, also when the caller is the main thread.
// An exception thrown by call never crosses the event loop: it goes to the
// unhandled-exception handler. Without an application object call runs at once.
void Queue(std::function<void()> call);

// Posts call to the thread of receiver's event loop (a queued call); Qt drops it when
// receiver goes first. What the caller did before is seen by call, also by the thread
// sanitizer, which cannot see the event queue's lock (HappensBefore.h).
void Post(QObject* receiver, std::function<void()> call);

// Runs task on pool (the task pool when null), seen by the thread sanitizer to come
// after what the caller did before.
void RunPooled(std::function<void()> task, QThreadPool* pool = nullptr);

// The program's pool for its tasks, as many threads as Qt's global pool has at first;
// Qt's global pool is left to Qt.
QThreadPool* TaskPool();

// True while the application closes: the task pool is being joined, so a pool task
// blocked on the network gives up at once instead of at its answer time-out, and
// tries nothing again. Set as the application object goes; tests set and clear it.
bool ApplicationClosing();
void SetApplicationClosing(bool closing);

// Waits until finished() is true. On the main thread it serves pending synchronised
// calls meanwhile; queued calls and other events wait for the event loop. finished is
// polled, and tested again at once after every WakeWaiters.
void WaitUntil(const std::function<bool()>& finished);
// Tells the waiters of WaitUntil that what they test may have changed.
void WakeWaiters();

// Joins thread. On the main thread it serves synchronised calls while it waits, so a
// worker blocked in Synchronize can end; elsewhere it is QThread::wait. A thread that
// never started, or the calling thread itself, returns at once. The thread is tested
// every few milliseconds; a thread that calls WakeWaiters as it finishes is joined at
// once. What the thread did before HappensBefore::Release(thread) is seen by the
// caller afterwards, also by the thread sanitizer.
void WaitForThread(QThread* thread);

// The program's handler for exceptions that nothing else caught (queued calls report
// to it). Set returns the previous handler; an empty handler restores the default,
// which writes the exception's message to the Qt message log.
using TUnhandledExceptionHandler = std::function<void(std::exception_ptr)>;
TUnhandledExceptionHandler SetUnhandledExceptionHandler(TUnhandledExceptionHandler handler);
// Hands e to the current handler; a handler that throws is itself reported to the
// Qt message log.
void HandleUnhandledException(std::exception_ptr e) noexcept;

} // namespace qv::ThreadDispatch

// One-line thread-affinity check for main-thread-only code (active in debug builds).
#define QV_ASSERT_MAIN_THREAD() \
    Q_ASSERT_X(::qv::ThreadDispatch::IsMainThread(), Q_FUNC_INFO, "must run on the main thread")
