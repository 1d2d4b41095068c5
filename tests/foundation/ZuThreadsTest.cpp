#include "ZuThreads.h"

#include "ThreadDispatch.h"
#include "ZuExceptions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far below the 30 s sleeps of the workers, far above any scheduling delay under the
// sanitizers: a wait that ends before this was ended by the wake-up.
constexpr auto cPrompt = 10s;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A worker whose body the test gives. It ends its thread in its own destructor, as a
// derived class with members of its own must.
class TTestThread : public TWakeUpThread
{
public:
    using TBody = std::function<void(TTestThread&)>;
    explicit TTestThread(TBody body) : TWakeUpThread(QStringLiteral("QvTestWorker")), FBody(std::move(body)) {}
    ~TTestThread() override
    {
        WakeUpAndTerminate();
        WaitFor();
    }
    using TWakeUpThread::WaitForWakeUp;

    // How long one WaitForWakeUp lasts.
    Clock::duration TimedWait(int timeoutMs)
    {
        const auto start = Clock::now();
        WaitForWakeUp(timeoutMs);
        return Clock::now() - start;
    }

protected:
    void Execute() override { FBody(*this); }

private:
    TBody FBody;
};

TEST(ZuThreads, SleepingWorkerEndsPromptlyWhenWokenFromAnotherThread)
{
    std::atomic<int> passes{0};
    auto thread = TWakeUpThread::Create<TTestThread>(false, [&](TTestThread& self) {
        while (!self.Terminated()) {
            ++passes;
            self.WaitForWakeUp(30000);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }));
    std::this_thread::sleep_for(100ms); // let it settle into its sleep

    const auto start = Clock::now();
    std::thread owner([&] { thread->WakeUpAndTerminate(); });
    owner.join();
    thread->WaitFor();
    EXPECT_LT(Clock::now() - start, cPrompt);
    EXPECT_TRUE(thread->isFinished());
    EXPECT_EQ(passes, 1);
}

TEST(ZuThreads, WakeUpWhileBusyEndsTheNextWaitAtOnceAndIsConsumed)
{
    std::latch busy(1);
    std::latch release(1);
    std::atomic<int> passes{0};
    Clock::duration wokenWait{};
    Clock::duration laterWait{};
    auto thread = TWakeUpThread::Create<TTestThread>(false, [&](TTestThread& self) {
        while (!self.Terminated()) {
            if (++passes == 1) {
                busy.count_down();
                release.wait(); // busy while the owner asks it to stop
            }
            wokenWait = self.TimedWait(30000);
        }
        laterWait = self.TimedWait(300);
    });
    busy.wait();
    thread->WakeUpAndTerminate();
    release.count_down();
    thread->WaitFor();

    EXPECT_EQ(passes, 1) << "the loop ends after the pass that was busy";
    EXPECT_LT(wokenWait, cPrompt);
    EXPECT_GE(laterWait, 300ms) << "the wait that returned at once reset the event";
}

TEST(ZuThreads, WaitThatTimesOutLastsItsTimeoutAndLeavesTheEventClear)
{
    Clock::duration first{};
    Clock::duration second{};
    auto thread = TWakeUpThread::Create<TTestThread>(false, [&](TTestThread& self) {
        first = self.TimedWait(200);
        second = self.TimedWait(200);
    });
    thread->WaitFor();
    EXPECT_GE(first, 200ms);
    EXPECT_GE(second, 200ms);
    EXPECT_FALSE(thread->Terminated());
}

std::atomic<bool> gStatelessStarted{false};
std::atomic<bool> gStatelessReturned{false};

// A body that uses nothing but the base class, so the base destructor alone may end it.
class TStatelessThread : public TWakeUpThread
{
public:
    TStatelessThread() : TWakeUpThread(QStringLiteral("QvStateless")) {}

protected:
    void Execute() override
    {
        gStatelessStarted = true;
        while (!Terminated())
            WaitForWakeUp(30000);
        gStatelessReturned = true;
    }
};

TEST(ZuThreads, DestructorEndsAndJoinsARunningThread)
{
    gStatelessStarted = false;
    gStatelessReturned = false;
    auto thread = TWakeUpThread::Create<TStatelessThread>(false);
    ASSERT_TRUE(WaitUntil([] { return gStatelessStarted.load(); }));
    const auto start = Clock::now();
    thread.reset();
    EXPECT_TRUE(gStatelessReturned) << "the body has returned by the time the destructor does";
    EXPECT_LT(Clock::now() - start, cPrompt);

    gStatelessStarted = false;
    auto suspended = TWakeUpThread::Create<TStatelessThread>(true);
    suspended.reset(); // never started: nothing to join
    EXPECT_FALSE(gStatelessStarted);
}

TEST(ZuThreads, WhatTheBodyDidIsSeenAfterTheJoin)
{
    // Plain data, neither locked nor atomic: the join alone orders the body's writes
    // with the reads after it (the thread sanitizer reports a race when it cannot see
    // that order, as Qt's end of a thread hides it).
    struct TOutcome
    {
        std::vector<int> Values;
        QString Text;
    };
    for (const bool fromMain : {true, false}) {
        SCOPED_TRACE(fromMain ? "joined on the main thread" : "joined on a worker");
        TOutcome outcome;
        auto thread = std::make_unique<TTestThread>([&](TTestThread&) {
            outcome.Values.assign({1, 2, 3});
            outcome.Text = QStringLiteral("done");
        });
        thread->Start();
        if (fromMain) {
            thread->WaitFor();
        } else {
            std::thread joiner([&] { thread->WaitFor(); });
            joiner.join();
        }
        EXPECT_EQ(outcome.Values, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(outcome.Text, QStringLiteral("done"));
    }
}

TEST(ZuThreads, CreatedSuspendedRunsOnlyAfterStartUnderItsName)
{
    std::atomic<bool> ran{false};
    QString qtName;
    char systemName[16] = {};
    auto thread = TWakeUpThread::Create<TTestThread>(true, [&](TTestThread&) {
        ran = true;
        qtName = QThread::currentThread()->objectName();
        pthread_getname_np(pthread_self(), systemName, sizeof systemName);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(thread->isRunning());

    thread->Start();
    thread->WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_EQ(qtName, QStringLiteral("QvTestWorker"));
    EXPECT_STREQ(systemName, "QvTestWorker");
}

TEST(ZuThreads, ExceptionEscapingTheBodyEndsTheThreadAndIsKept)
{
    struct TCase
    {
        std::function<void()> Raise;
        QString Message;
    };
    const TCase cases[] = {
        {[] { throw EFailureException(QStringLiteral("Download failed")); }, QStringLiteral("Download failed")},
        {[] { throw std::runtime_error("standard"); }, QStringLiteral("standard")},
        {[] { throw 42; }, QStringLiteral("Unknown exception")},
    };
    for (const TCase& c : cases) {
        std::atomic<bool> afterRaise{false};
        auto thread = TWakeUpThread::Create<TTestThread>(false, [&](TTestThread&) {
            c.Raise();
            afterRaise = true;
        });
        thread->WaitFor();
        EXPECT_TRUE(thread->isFinished());
        EXPECT_FALSE(afterRaise);
        EXPECT_TRUE(thread->FatalException() != nullptr);
        EXPECT_EQ(thread->FatalExceptionMessage(), c.Message);
    }

    auto clean = TWakeUpThread::Create<TTestThread>(false, [](TTestThread&) {});
    clean->WaitFor();
    EXPECT_TRUE(clean->FatalException() == nullptr);
    EXPECT_TRUE(clean->FatalExceptionMessage().isEmpty());
}

// The body reads and writes plain data: the destructor's join alone orders it with the
// reads afterwards, also for the thread sanitizer.
TEST(ZuThreads, AFunctionThreadRunsItsBodyUnderItsNameAndItsDestructorEndsIt)
{
    QString name;
    std::vector<int> written;
    bool sawTerminated = false;
    std::atomic<bool> looping{false};
    auto thread = std::make_unique<TFunctionThread>(QStringLiteral("QvFunction"), [&](const TFunctionThread& self) {
        name = QThread::currentThread()->objectName();
        written.assign({1, 2, 3});
        while (!self.Terminated()) {
            looping = true;
            std::this_thread::sleep_for(1ms);
        }
        sawTerminated = true;
    });
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return looping.load(); }));
    const auto start = Clock::now();
    thread.reset();
    EXPECT_LT(Clock::now() - start, cPrompt);
    EXPECT_TRUE(sawTerminated);
    EXPECT_EQ(name, QStringLiteral("QvFunction"));
    EXPECT_EQ(written, (std::vector<int>{1, 2, 3}));
}

// A worker that calls the UI thread on its way out, joined by the UI thread: the join
// must serve that call, by WaitFor and by the destructor alike.
TEST(ZuThreads, JoinOnTheMainThreadServesTheWorkersSynchronisedCalls)
{
    for (const bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destructor" : "WaitFor");
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic<bool> sleeping{false};
        auto thread = TWakeUpThread::Create<TTestThread>(false, [&](TTestThread& self) {
            while (!self.Terminated()) {
                sleeping = true;
                self.WaitForWakeUp(30000);
            }
            ThreadDispatch::Synchronize([&] { ranOn = QThread::currentThread(); });
        });
        ASSERT_TRUE(WaitUntil([&] { return sleeping.load(); }));
        thread->WakeUpAndTerminate();
        if (byDestructor)
            thread.reset();
        else
            thread->WaitFor();
        EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
        if (thread) {
            EXPECT_TRUE(thread->isFinished());
        }
    }
}

} // namespace
} // namespace qv::test
