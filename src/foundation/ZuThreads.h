#pragma once
// The base of the program's long-running worker threads: a thread with an
// interruptible sleep between passes and an operation that wakes it and asks it to
// stop, so that a thread sleeping for minutes ends at once when the program closes.

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace qv {

// A derived thread's body usually reads:
//
//   while (!Terminated()) { DoOnePass(); WaitForWakeUp(Interval); }
//
// Create a thread with Create<T>(CreateSuspended, ...): the thread is started only
// once the whole object is built, which a base-class constructor cannot do. A thread
// constructed directly starts with Start().
//
// The destructor terminates, wakes and joins the thread before the wake-up event
// goes. By then a derived class's own members are already destroyed, so a derived
// class whose body uses its members ends the thread in its own destructor
// (WakeUpAndTerminate(); WaitFor();).
class TWakeUpThread : public QThread
{
public:
    // The name is the thread's name in the log, the debugger and the system's
    // thread list (the system keeps its first 15 bytes).
    explicit TWakeUpThread(const QString& threadName);
    ~TWakeUpThread() override;
    TWakeUpThread(const TWakeUpThread&) = delete;
    TWakeUpThread& operator=(const TWakeUpThread&) = delete;

    template <class T, class... Args>
    static std::unique_ptr<T> Create(bool CreateSuspended, Args&&... args)
    {
        static_assert(std::is_base_of_v<TWakeUpThread, T>);
        auto thread = std::make_unique<T>(std::forward<Args>(args)...);
        if (!CreateSuspended)
            thread->Start();
        return thread;
    }

    // Starts a thread that was created suspended; nothing happens once it has run.
    void Start();

    bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }
    // Asks the body to stop without waking it.
    void Terminate() noexcept;
    // Asks the body to stop and ends its current or next WaitForWakeUp. Any thread.
    void WakeUpAndTerminate() noexcept;

    // Blocks until the body has returned (at once when the thread never started).
    //
    // Keep this the only place where a thread is joined, and non-virtual: while the
    // UI thread waits here, it must go on serving the synchronised calls the worker
    // makes to it, or a worker that calls the UI thread on its way out would block
    // both; that service belongs in this function alone.
    void WaitFor();

    // The exception that ended the body, null when the body returned normally. An
    // exception escaping the body ends the thread, never the process.
    std::exception_ptr FatalException() const;
    QString FatalExceptionMessage() const;

protected:
    virtual void Execute() = 0;

    // Sleeps for at most timeoutMs milliseconds (without limit when negative), ending
    // early when the thread is woken; a wake-up given while the body was busy ends the
    // next wait at once. The wake-up is consumed; the caller looks at Terminated().
    void WaitForWakeUp(int timeoutMs);

private:
    void run() final;

    std::atomic<bool> FTerminated{false};

    // The wake-up event: manual-reset, created non-signalled.
    struct TWaitEvent
    {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Signalled = false;
    } FWaitEvent;

    mutable std::mutex FFatalLock;
    std::exception_ptr FFatalException;
};

// A thread whose body is one function, for work without passes or wake-ups: start
// threads this way, never with QThread::create, whose body runs from inside Qt's and
// the standard library's code, where the thread sanitizer (ignoring what libraries not
// built with it do) records nothing. The body may poll Terminated(); the destructor
// terminates, wakes and joins it, and WaitFor hands what the body did to the joiner.
class TFunctionThread final : public TWakeUpThread
{
public:
    using TBody = std::function<void(const TFunctionThread& thread)>;
    TFunctionThread(const QString& threadName, TBody body);
    ~TFunctionThread() override;

protected:
    void Execute() override;

private:
    TBody FBody;
};

} // namespace qv
