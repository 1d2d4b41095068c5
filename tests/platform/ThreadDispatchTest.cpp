#include "ThreadDispatch.h"

#include "Exception.h"
#include "TestProgram.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace qv;

namespace {

QThread* MainThread() { return QCoreApplication::instance()->thread(); }

std::unique_ptr<QThread> StartWorker(std::function<void()> body)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(body)));
    thread->start();
    return thread;
}

// Records what reaches the unhandled-exception handler; restores the default after.
class ThreadDispatchHandler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ThreadDispatch::SetUnhandledExceptionHandler([this](std::exception_ptr e) {
            Reported.push_back(ExceptionMessage(e));
            ReportedOnMain = ThreadDispatch::IsMainThread();
        });
    }
    void TearDown() override { ThreadDispatch::SetUnhandledExceptionHandler({}); }

    std::vector<QString> Reported;
    bool ReportedOnMain = false;
};

} // namespace

TEST(ThreadDispatch, KnowsTheMainThread)
{
    EXPECT_TRUE(ThreadDispatch::IsMainThread());
    std::atomic<bool> onWorker{true};
    auto worker = StartWorker([&] { onWorker = ThreadDispatch::IsMainThread(); });
    worker->wait();
    EXPECT_FALSE(onWorker);
}

TEST(ThreadDispatch, SynchronizeOnTheMainThreadRunsInline)
{
    QThread* ranOn = nullptr;
    ThreadDispatch::Synchronize([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, MainThread());
}

TEST(ThreadDispatch, SynchronizeFromAWorkerRunsOnTheMainLoopAndBlocksTheWorker)
{
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> seenOnReturn{false};
    auto worker = StartWorker([&] {
        ThreadDispatch::Synchronize([&] { ranOn = QThread::currentThread(); });
        seenOnReturn = ranOn.load() != nullptr;
    });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return worker->isFinished(); }));
    worker->wait();
    EXPECT_EQ(ranOn.load(), MainThread());
    EXPECT_TRUE(seenOnReturn);
}

TEST(ThreadDispatch, SynchronizeReRaisesInTheCaller)
{
    QString caught;
    std::exception_ptr inner;
    auto worker = StartWorker([&] {
        try {
            ThreadDispatch::Synchronize(
                [] { throw EConvertError(QStringLiteral("outer"), std::make_exception_ptr(EInOutError(QStringLiteral("inner")))); });
        } catch (const EConvertError& e) {
            caught = e.Message();
            inner = e.InnerException();
        }
    });
    ThreadDispatch::WaitForThread(worker.get());
    EXPECT_EQ(caught, QStringLiteral("outer"));
    EXPECT_EQ(ExceptionMessage(inner), QStringLiteral("inner"));

    EXPECT_THROW(ThreadDispatch::Synchronize([] { throw EArgumentException(QStringLiteral("on main")); }),
                 EArgumentException);
}

TEST(ThreadDispatch, QueueIsPostedToTheMainLoopFromAnyThread)
{
    std::atomic<int> fromWorker{0};
    std::atomic<QThread*> workerRanOn{nullptr};
    auto worker = StartWorker([&] {
        ThreadDispatch::Queue([&] {
            workerRanOn = QThread::currentThread();
            ++fromWorker;
        });
    });
    worker->wait(); // the queued call does not block its caller
    EXPECT_EQ(fromWorker, 0);

    bool fromMain = false;
    ThreadDispatch::Queue([&] { fromMain = true; });
    EXPECT_FALSE(fromMain); // posted, not inline

    ASSERT_TRUE(test::ProcessEventsUntil([&] { return fromMain && fromWorker == 1; }));
    EXPECT_EQ(workerRanOn.load(), MainThread());
}

TEST_F(ThreadDispatchHandler, AQueuedCallThatThrowsReachesTheHandler)
{
    bool after = false;
    ThreadDispatch::Queue([] { throw EInOutError(QStringLiteral("disk gone")); });
    ThreadDispatch::Queue([&] { after = true; });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return after; }));
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_EQ(Reported[0], QStringLiteral("disk gone"));
    EXPECT_TRUE(ReportedOnMain);

    // A handler that fails itself is contained too.
    ThreadDispatch::SetUnhandledExceptionHandler([](std::exception_ptr) { throw std::runtime_error("handler"); });
    bool last = false;
    ThreadDispatch::Queue([] { throw std::runtime_error("call"); });
    ThreadDispatch::Queue([&] { last = true; });
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return last; }));
}

// A worker blocked in a synchronised call while the main thread joins it: the join
// must serve the call, and only synchronised calls, or the two wait for each other.
TEST(ThreadDispatch, WaitForThreadServesSynchronisedCallsButNotQueuedOnes)
{
    std::atomic<int> synchronised{0};
    std::atomic<bool> queued{false};
    std::atomic<QThread*> ranOn{nullptr};
    auto worker = StartWorker([&] {
        ThreadDispatch::Queue([&] { queued = true; });
        for (int i = 0; i < 3; ++i)
            ThreadDispatch::Synchronize([&] {
                ranOn = QThread::currentThread();
                ++synchronised;
            });
    });
    ThreadDispatch::WaitForThread(worker.get());
    EXPECT_TRUE(worker->isFinished());
    EXPECT_EQ(synchronised, 3);
    EXPECT_EQ(ranOn.load(), MainThread());
    EXPECT_FALSE(queued);
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return queued.load(); }));
}

TEST(ThreadDispatch, WaitUntilReturnsWhenTheConditionHolds)
{
    std::atomic<bool> flag{false};
    std::atomic<int> served{0};
    auto worker = StartWorker([&] {
        ThreadDispatch::Synchronize([&] { ++served; });
        flag = true;
        ThreadDispatch::WakeWaiters();
    });
    ThreadDispatch::WaitUntil([&] { return flag.load(); });
    EXPECT_EQ(served, 1);
    ThreadDispatch::WaitForThread(worker.get());

    // Off the main thread the join is a plain wait; an unstarted thread returns at once.
    std::unique_ptr<QThread> never(QThread::create([] {}));
    auto joiner = StartWorker([&] {
        auto inner = StartWorker([] { QThread::msleep(1); });
        ThreadDispatch::WaitForThread(inner.get());
        flag = inner->isFinished();
        ThreadDispatch::WaitForThread(never.get());
    });
    ThreadDispatch::WaitForThread(joiner.get());
    EXPECT_TRUE(flag);
}

TEST(ThreadDispatch, ManyWorkersSynchronisingAtOnceAreEachServedOnce)
{
    constexpr int Workers = 8;
    constexpr int Calls = 50;
    int total = 0; // touched only on the main thread
    std::atomic<int> offMain{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int w = 0; w < Workers; ++w)
        workers.push_back(StartWorker([&] {
            for (int i = 0; i < Calls; ++i)
                ThreadDispatch::Synchronize([&] {
                    if (!ThreadDispatch::IsMainThread())
                        ++offMain;
                    ++total;
                });
        }));
    // Half are served by the event loop, the rest by the joins.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return total >= Workers * Calls / 2; }));
    for (auto& w : workers)
        ThreadDispatch::WaitForThread(w.get());
    EXPECT_EQ(total, Workers * Calls);
    EXPECT_EQ(offMain, 0);
}

// Plain data, neither locked nor atomic, crosses each hand-off: what the sender wrote
// before it is read after it on the other side, where the order comes from Qt's locks
// alone (a posted call the main thread takes straight from the queue, a task that a pool
// thread busy with the one before takes next). The thread sanitizer cannot see those
// locks: without RunPooled's mark it reports a race here.
TEST(ThreadDispatch, EachHandOffOrdersWhatCameBeforeItWithWhatComesAfter)
{
    using TStep = std::function<void()>;
    // Tells that a step was taken without ordering anything itself.
    struct TSignal
    {
        std::atomic<bool> Set{false};
        void Raise() { Set.store(true, std::memory_order_relaxed); }
        void Await() const
        {
            while (!Set.load(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    };
    // The main thread takes the posted call straight from Qt's queue, as a busy event
    // loop does, not after a wake-up through the event loop's file.
    auto postAndServe = [](const std::function<void(TStep)>& post, TStep write, TStep read) {
        TSignal posted;
        bool ran = false;
        auto worker = StartWorker([&] {
            write();
            post([&] {
                read();
                ran = true;
            });
            posted.Raise();
        });
        posted.Await();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(ran);
        ThreadDispatch::WaitForThread(worker.get());
    };
    struct TCase
    {
        const char* Name;
        // Runs write on the sending side and read on the other, and returns once read ran.
        std::function<void(TStep write, TStep read)> HandOff;
    };
    const TCase cases[] = {
        {"Queue from a worker",
         [&](TStep write, TStep read) { postAndServe([](TStep call) { ThreadDispatch::Queue(call); }, write, read); }},
        {"Post from a worker",
         [&](TStep write, TStep read) {
             postAndServe([](TStep call) { ThreadDispatch::Post(QCoreApplication::instance(), call); }, write, read);
         }},
        {"RunPooled",
         [](TStep write, TStep read) {
             QThreadPool pool;
             pool.setMaxThreadCount(1);
             TSignal queued;
             std::atomic<bool> ran{false};
             ThreadDispatch::RunPooled([&] { queued.Await(); }, &pool);
             write();
             ThreadDispatch::RunPooled(
                 [&] {
                     read();
                     ran = true;
                 },
                 &pool);
             queued.Raise();
             while (!ran)
                 std::this_thread::yield();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> sent, received;
        c.HandOff([&] { sent.assign({1, 2, 3}); }, [&] { received = sent; });
        EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    }
}

#ifndef QT_NO_DEBUG
// Qt paints with its global pool while the main thread waits for it, and the program's
// tasks share the task pool: a task of either that waited for the main thread could
// freeze the program, so debug builds stop it at once. A pool of the caller's own may.
QV_SUITE_LABELS(ThreadDispatchDeathTest, "fork");

TEST(ThreadDispatchDeathTest, ATaskOfASharedPoolThatWaitsForTheMainThreadFailsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (QThreadPool* pool : {static_cast<QThreadPool*>(nullptr), QThreadPool::globalInstance()}) {
        EXPECT_DEATH(
            {
                ThreadDispatch::RunPooled([] { ThreadDispatch::Synchronize([] {}); }, pool);
                (pool ? pool : ThreadDispatch::TaskPool())->waitForDone(10000);
            },
            "a pool task must not wait for the main thread");
    }
    QThreadPool own;
    std::atomic<bool> served{false};
    ThreadDispatch::RunPooled([&] { ThreadDispatch::Synchronize([&] { served = true; }); }, &own);
    ThreadDispatch::WaitUntil([&] { return served.load(); });
    EXPECT_TRUE(own.waitForDone(10000));
}
#endif
