#include "ZuThreads.h"

#include "Exception.h"
#include "HappensBefore.h"
#include "ThreadDispatch.h"

#include <chrono>
#include <cxxabi.h>

namespace qv {

TWakeUpThread::TWakeUpThread(const QString& threadName)
{
    // Qt hands the object name to the system when the thread starts.
    setObjectName(threadName.isEmpty() ? QStringLiteral("TWakeUpThread") : threadName);
    // Made before the thread starts, so the thread reads this connection safely. As the
    // body has returned: what it did is handed to whoever joins it (WaitFor), and a
    // joining UI thread tests again at once.
    connect(
        this, &QThread::finished, this,
        [this] {
            HappensBefore::Release(static_cast<QThread*>(this));
            ThreadDispatch::WakeWaiters();
        },
        Qt::DirectConnection);
}

TWakeUpThread::~TWakeUpThread()
{
    WakeUpAndTerminate();
    WaitFor();
    // FWaitEvent goes with the members, after the body has returned.
}

void TWakeUpThread::Start()
{
    start();
}

void TWakeUpThread::Terminate() noexcept
{
    FTerminated.store(true, std::memory_order_release);
}

void TWakeUpThread::WakeUpAndTerminate() noexcept
{
    Terminate();
    {
        std::lock_guard lock(FWaitEvent.Lock);
        FWaitEvent.Signalled = true;
    }
    FWaitEvent.Changed.notify_all();
}

void TWakeUpThread::WaitFor()
{
    ThreadDispatch::WaitForThread(this);
}

void TWakeUpThread::WaitForWakeUp(int timeoutMs)
{
    std::unique_lock lock(FWaitEvent.Lock);
    auto signalled = [this] { return FWaitEvent.Signalled; };
    if (timeoutMs < 0)
        FWaitEvent.Changed.wait(lock, signalled);
    else
        FWaitEvent.Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled);
    // Reset under the same lock as the wait, so no wake-up falls between the two.
    FWaitEvent.Signalled = false;
}

std::exception_ptr TWakeUpThread::FatalException() const
{
    std::lock_guard lock(FFatalLock);
    return FFatalException;
}

QString TWakeUpThread::FatalExceptionMessage() const
{
    return ExceptionMessage(FatalException());
}

void TWakeUpThread::run()
{
    try {
        Execute();
    } catch (abi::__forced_unwind&) {
        throw; // thread cancellation must unwind on
    } catch (...) {
        std::lock_guard lock(FFatalLock);
        FFatalException = std::current_exception();
    }
}

TFunctionThread::TFunctionThread(const QString& threadName, TBody body)
    : TWakeUpThread(threadName), FBody(std::move(body))
{
}

TFunctionThread::~TFunctionThread()
{
    // The body goes with this object, before the base class joins.
    WakeUpAndTerminate();
    WaitFor();
}

void TFunctionThread::Execute()
{
    if (FBody)
        FBody(*this);
}

} // namespace qv
