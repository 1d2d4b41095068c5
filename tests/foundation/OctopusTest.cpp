/*
 * Tests the notification hub: who receives a broadcast, on which thread, in what order, and what
 * happens when a callback fails or a subscription ends midway. A test registers callbacks for a
 * set of kinds and holds the returned handle, whose release ends the subscription. Broadcast then
 * runs a callback inline, on the main thread or on a thread of its own, depending on the calling
 * thread, the async request and the subscription's wait flag. The fixture collects log lines and
 * unhandled exceptions behind mutexes, since they can arrive from several threads.
 */
#include "Octopus.h"

#include "Container.h"
#include "TestSupport.h"
#include "ThreadDispatch.h"
#include "ZuExceptions.h"
#include "ZuThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace qv;
using NT = TNotificationType;

namespace {

struct TLogLine
{
    QString Name;
    TLogLevel Level;
    QString Text;
};

// Every logger it makes writes into one shared list.
class TRecordingLogFactory : public ILogFactory, public std::enable_shared_from_this<TRecordingLogFactory>
{
public:
    // The factory has to be owned by a shared_ptr, or shared_from_this throws. Each logger shares
    // that ownership, so a logger still held elsewhere can write after the fixture has let go of
    // the factory.
    ILoggerPtr CreateLog(const QString& name) override
    {
        return std::make_shared<TRecordingLog>(name, shared_from_this());
    }

    // Returns a copy taken under the lock, so a test can walk the lines while other threads go on
    // logging.
    std::vector<TLogLine> Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }

private:
    class TRecordingLog : public ILogger
    {
    public:
        TRecordingLog(QString name, std::shared_ptr<TRecordingLogFactory> owner)
            : FName(std::move(name)), FOwner(std::move(owner))
        {
        }
        // Counted as Info, which keeps these lines out of OctopusTest::Warnings().
        void WriteToLog(const QString& text, bool) override { Add(TLogLevel::Info, text); }
// Makes the four overloads for one level. The format overloads drop their arguments and record the
// bare format string, so placeholders stay unexpanded in the recorded text.
#define QV_RECORD_LEVEL(Name)                                                                                  \
    void Name(const QString& msg) override { Add(TLogLevel::Name, msg); }                                      \
    void Name(const QString& msg, const std::exception& e) override { Add(TLogLevel::Name, With(msg, e)); }    \
    void Name(QStringView fmt, TFormatArgs) override { Add(TLogLevel::Name, fmt.toString()); }                 \
    void Name(QStringView fmt, TFormatArgs, const std::exception& e) override                                  \
    {                                                                                                          \
        Add(TLogLevel::Name, With(fmt.toString(), e));                                                         \
    }
        QV_RECORD_LEVEL(Debug)
        QV_RECORD_LEVEL(Info)
        QV_RECORD_LEVEL(Warn)
        QV_RECORD_LEVEL(Error)
        QV_RECORD_LEVEL(Fatal)
#undef QV_RECORD_LEVEL

    private:
        // Joins message and exception text with a full stop and a space: "x for ntPeriodic" and
        // "no market file" become "x for ntPeriodic. no market file", the form the tests compare
        // with.
        static QString With(const QString& msg, const std::exception& e) { return msg + ". " + QString::fromUtf8(e.what()); }
        void Add(TLogLevel level, const QString& text)
        {
            // The mutex belongs to the factory, not to the logger, because all its loggers append
            // to the same list.
            std::lock_guard lock(FOwner->FLock);
            FOwner->FLines.push_back({FName, level, text});
        }
        QString FName;
        std::shared_ptr<TRecordingLogFactory> FOwner;
    };

    std::mutex FLock;
    std::vector<TLogLine> FLines;
};

QThread* MainThread() { return QCoreApplication::instance()->thread(); }

// A function thread, whose body the thread sanitizer sees.
std::unique_ptr<QThread> StartWorker(std::function<void()> body)
{
    // The body runs on the new thread and often captures locals of the test by reference, so the
    // caller joins with WaitForThread before those locals go out of scope.
    auto thread = std::make_unique<TFunctionThread>(QStringLiteral("HubTestWorker"),
                                                    [body = std::move(body)](const TFunctionThread&) { body(); });
    thread->Start();
    return thread;
}

// Builds the form in which the hub shows a subscriber: "TSecond" on thread 1234 gives
// "TSecond(1234)". The number is that of the calling thread, so call this on the thread that made
// the subscription, not on the one that runs the callback.
QString ThisThreadsDisplayId(const QString& id)
{
    return id + u'(' + QString::number(ThreadDispatch::CurrentThreadOsId()) + u')';
}

// A hub of its own per test, the recording log factory in the global container and the
// unhandled-exception handler recording what reaches it.
class OctopusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Hub is a member and already built at this point, so recording its warnings relies on the
        // hub finding its logger later than in its constructor.
        TContainer::Global().RegisterInstance<ILogFactory>(Logs);
        // The handler captures the fixture and may run while the test's own thread reads the list,
        // hence the lock.
        ThreadDispatch::SetUnhandledExceptionHandler([this](std::exception_ptr e) {
            std::lock_guard lock(UnhandledLock);
            Unhandled.push_back(ExceptionMessage(e));
        });
    }
    void TearDown() override
    {
        // An empty handler replaces the one that captures this fixture, which is about to be
        // destroyed.
        ThreadDispatch::SetUnhandledExceptionHandler({});
        TContainer::Global().Unregister<ILogFactory>();
    }

    // Keeps Warn and above by comparing enumerators, so it relies on TLogLevel being declared in
    // ascending severity.
    std::vector<TLogLine> Warnings()
    {
        std::vector<TLogLine> result;
        for (const TLogLine& line : Logs->Lines())
            if (line.Level >= TLogLevel::Warn)
                result.push_back(line);
        return result;
    }

    // Declared before Hub and therefore destroyed after it. Handles are locals of the test bodies
    // and go before both.
    std::shared_ptr<TRecordingLogFactory> Logs = std::make_shared<TRecordingLogFactory>();
    std::shared_ptr<TOctopus> Hub = std::make_shared<TOctopus>();
    std::mutex UnhandledLock;
    std::vector<QString> Unhandled;
};

} // namespace

TEST(OctopusTypes, KindsKeepTheirOrdinalsAndNames)
{
    // Pins a few numeric values spread over the enumeration; a kind inserted or removed in between
    // would shift the later ones and fail here.
    EXPECT_EQ(static_cast<int>(NT::ntRunning), 0);
    EXPECT_EQ(static_cast<int>(NT::ntInvokedContraintsDownloaded), 19);
    EXPECT_EQ(static_cast<int>(NT::ntLatestDispatchDataAvailable), 30);
    EXPECT_EQ(static_cast<int>(NT::ntPeriodic), 58);
    EXPECT_EQ(static_cast<int>(NT::ntShowDUIDConstraint), 65);
    EXPECT_EQ(NotificationTypeName(NT::ntRunning), "ntRunning");
    EXPECT_EQ(NotificationTypeName(NT::ntInvokedContraintsDownloaded), "ntInvokedContraintsDownloaded");
    EXPECT_EQ(NotificationTypeName(NT::ntMTPASADUIDAvailAvailable), "ntMTPASADUIDAvailAvailable");
    EXPECT_EQ(NotificationTypeName(NT::ntShowDUIDConstraint), "ntShowDUIDConstraint");
    // Walks every ordinal below NotificationTypeCount, so a kind without a proper name is reported
    // with its number.
    for (int i = 0; i < NotificationTypeCount; ++i)
        EXPECT_TRUE(NotificationTypeName(static_cast<NT>(i)).startsWith("nt")) << i;
}

TEST(OctopusTypes, NotificationTypesIsASetOfKinds)
{
    TNotificationTypes set{NT::ntShowDUIDConstraint, NT::ntRunning, NT::ntPeriodic};
    EXPECT_TRUE(set.Contains(NT::ntRunning));
    EXPECT_TRUE(set.Contains(NT::ntShowDUIDConstraint));
    EXPECT_FALSE(set.Contains(NT::ntNewDay));
    // Kinds() lists by ordinal, not in the order given: 65, 0, 58 went in and 0, 58, 65 come out.
    EXPECT_EQ(set.Kinds(), (std::vector{NT::ntRunning, NT::ntPeriodic, NT::ntShowDUIDConstraint}));
    // The chaining changes set itself only because Exclude returns a reference to it; with a
    // returned copy, ntNewDay would be missing from the next check.
    set.Exclude(NT::ntPeriodic).Include(NT::ntNewDay);
    EXPECT_EQ(set, (TNotificationTypes{NT::ntRunning, NT::ntNewDay, NT::ntShowDUIDConstraint}));
    EXPECT_TRUE(TNotificationTypes().IsEmpty());
    EXPECT_FALSE(set.IsEmpty());

    // The range goes by ordinal and yields eight kinds; ntInvokedContraintsDownloaded, number 19,
    // has a similar name but lies outside it.
    const auto downloaded = TNotificationTypes::Range(NT::ntLatestDispatchDownloaded, NT::ntMTPASADownloaded);
    EXPECT_EQ(downloaded.Kinds().size(), 8u);
    EXPECT_TRUE(downloaded.Contains(NT::ntP5MinDownloaded));
    EXPECT_FALSE(downloaded.Contains(NT::ntWeatherDownloaded));
    EXPECT_FALSE(downloaded.Contains(NT::ntInvokedContraintsDownloaded));
}

TEST(OctopusTypes, BroadcastDataCarriesASourceAndAnObjectItDoesNotOwn)
{
    struct Notice { int Id = 7; } notice;
    // Only the address is handed over, so notice has to outlive the broadcast data that points to
    // it.
    const IBroadcastDataPtr withObject = TBroadcastData::Create("NOTICE_1.csv", &notice);
    EXPECT_EQ(withObject->GetSource(), "NOTICE_1.csv");
    ASSERT_EQ(withObject->DataAs<Notice>(), &notice);
    // Asking for a type other than the stored one gives null instead of a reinterpreted pointer.
    EXPECT_EQ(withObject->DataAs<int>(), nullptr);

    const IBroadcastDataPtr textOnly = TBroadcastData::Create("20240101");
    EXPECT_FALSE(textOnly->GetData().has_value());
    EXPECT_EQ(textOnly->DataAs<Notice>(), nullptr);
}

TEST_F(OctopusTest, AKindNobodySubscribedDoesNothing)
{
    EXPECT_EQ(Hub->CallbackIDs(NT::ntNewDay), "<none>");
    EXPECT_FALSE(Hub->HasNotifyRegistration(NT::ntNewDay));
    Hub->Broadcast(NT::ntNewDay, nullptr, false);
    Hub->Broadcast(NT::ntNewDay, nullptr, true);

    int calls = 0;
    // An empty set of kinds still returns a handle, so callers need no special case, but it leaves
    // no entry under any kind.
    auto none = Hub->RegisterNotify({}, [&](NT, const IBroadcastDataPtr&) { ++calls; }, "TEmpty", 0, false);
    ASSERT_NE(none, nullptr);
    for (int i = 0; i < NotificationTypeCount; ++i)
        EXPECT_FALSE(Hub->HasNotifyRegistration(static_cast<NT>(i)));
    none.reset();
    EXPECT_EQ(calls, 0);
}

TEST_F(OctopusTest, ASubscriptionLastsAsLongAsItsHandle)
{
    std::vector<std::pair<NT, QString>> seen;
    // The last two arguments are the priority and the wait flag. Registration and broadcast both
    // happen on the main thread, so the callback runs inline and seen needs no lock.
    auto handle = Hub->RegisterNotify(
        {NT::ntNewDay, NT::ntPeriodic},
        [&](NT kind, const IBroadcastDataPtr& data) { seen.emplace_back(kind, data ? data->GetSource() : "-"); },
        "TDataManager", 0, true);
    auto other = Hub->RegisterNotify({NT::ntPeriodic}, [](NT, const IBroadcastDataPtr&) {}, "TPriceBarForm", 100, false);

    Hub->Broadcast(NT::ntNewDay, TBroadcastData::Create("20240101"), false);
    Hub->Broadcast(NT::ntPeriodic, nullptr, false);
    // ntRunning is not in either subscription's set, so seen stays at two entries.
    Hub->Broadcast(NT::ntRunning, nullptr, false);
    EXPECT_EQ(seen, (std::vector<std::pair<NT, QString>>{{NT::ntNewDay, "20240101"}, {NT::ntPeriodic, "-"}}));

    const QString ids = Hub->CallbackIDs(NT::ntPeriodic);
    const QString a = ThisThreadsDisplayId("TDataManager"), b = ThisThreadsDisplayId("TPriceBarForm");
    // Both orders are accepted, so the test does not tie the text to the order in which the hub
    // lists its subscribers.
    EXPECT_TRUE(ids == a + ',' + b || ids == b + ',' + a) << ids.toStdString();
    EXPECT_EQ(Hub->CallbackIDs(NT::ntNewDay), a);

    // One handle covers all kinds of its registration: both entries go, while the other subscriber
    // of ntPeriodic stays.
    handle.reset();
    EXPECT_FALSE(Hub->HasNotifyRegistration(NT::ntNewDay));
    EXPECT_TRUE(Hub->HasNotifyRegistration(NT::ntPeriodic));
    EXPECT_EQ(Hub->CallbackIDs(NT::ntPeriodic), b);
    Hub->Broadcast(NT::ntNewDay, nullptr, false);
    EXPECT_EQ(seen.size(), 2u);

    // Unregistering again, as a handle that outlived its entries would, changes nothing.
    Hub->UnregisterNotify(*other);
    Hub->UnregisterNotify(*other);
    EXPECT_FALSE(Hub->HasNotifyRegistration(NT::ntPeriodic));
}

TEST_F(OctopusTest, CallbacksRunInAscendingPriority)
{
    std::vector<int> order;
    // The handles are kept for the whole test, because dropping one would end its subscription
    // before the broadcast.
    std::vector<TNotifierReference> handles;
    // Registered as 100, 0, 50 so that neither registration order nor its reverse gives the
    // expected 0, 50, 100.
    for (int priority : {100, 0, 50})
        handles.push_back(Hub->RegisterNotify(
            {NT::ntLiveFileLoaded}, [&order, priority](NT, const IBroadcastDataPtr&) { order.push_back(priority); },
            "P" + QString::number(priority), priority, false));
    Hub->Broadcast(NT::ntLiveFileLoaded, nullptr, false);
    EXPECT_EQ(order, (std::vector{0, 50, 100}));
}

TEST_F(OctopusTest, AFailingCallbackIsLoggedAtWarnAndTheOthersStillRun)
{
    std::vector<QString> ran;
    auto first = Hub->RegisterNotify({NT::ntPeriodic}, [&](NT, const IBroadcastDataPtr&) { ran.push_back("first"); },
                                     "TFirst", 0, false);
    // Priorities 50 and 60 put the two failing callbacks between "first" at 0 and "third" at 100,
    // so "third" only runs if the hub goes on after both failures.
    auto second = Hub->RegisterNotify(
        {NT::ntPeriodic}, [](NT, const IBroadcastDataPtr&) { throw EDataFailure("no market file"); }, "TSecond", 50, false);
    // Registering an empty callback is accepted; calling it fails at broadcast time and is logged
    // like a thrown exception.
    auto empty = Hub->RegisterNotify({NT::ntPeriodic}, TOctopusCallbackProc(), "TEmpty", 60, true);
    auto third = Hub->RegisterNotify({NT::ntPeriodic}, [&](NT, const IBroadcastDataPtr&) { ran.push_back("third"); },
                                     "TThird", 100, false);

    Hub->Broadcast(NT::ntPeriodic, nullptr, false);

    EXPECT_EQ(ran, (std::vector<QString>{"first", "third"}));
    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].Name, "TOctopus");
    EXPECT_EQ(warnings[0].Level, TLogLevel::Warn);
    EXPECT_EQ(warnings[0].Text,
              "Error Invoke notification callback " + ThisThreadsDisplayId("TSecond") + " for ntPeriodic. no market file");
    // Only the beginning is compared, since the rest is the text of whatever the empty call
    // raised.
    EXPECT_TRUE(warnings[1].Text.startsWith("Error Invoke notification callback " + ThisThreadsDisplayId("TEmpty")));
}

TEST_F(OctopusTest, ACallbackMayEndItsOwnSubscription)
{
    int selfCalls = 0, laterCalls = 0, victimCalls = 0;
    // Declared before the registrations so that the first callback can capture both by reference
    // and release them later.
    TNotifierReference self, victim;
    self = Hub->RegisterNotify(
        {NT::ntMarketUpdated},
        [&](NT, const IBroadcastDataPtr&) {
            ++selfCalls;
            // The next line still reads a capture after the subscription has ended, so the hub has
            // to keep a running callback alive until it returns.
            self.reset();
            victim.reset(); // a later callback of this very broadcast
        },
        "TSelf", 0, false);
    victim = Hub->RegisterNotify({NT::ntMarketUpdated}, [&](NT, const IBroadcastDataPtr&) { ++victimCalls; }, "TVictim", 50,
                                 false);
    auto later = Hub->RegisterNotify({NT::ntMarketUpdated}, [&](NT, const IBroadcastDataPtr&) { ++laterCalls; }, "TLater",
                                     100, false);

    Hub->Broadcast(NT::ntMarketUpdated, nullptr, false);
    Hub->Broadcast(NT::ntMarketUpdated, nullptr, false);
    // The first broadcast runs TSelf, skips TVictim and runs TLater; the second finds only TLater,
    // which gives the counts 1, 0 and 2.
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(victimCalls, 0); // freed before its turn: never called
    EXPECT_EQ(laterCalls, 2);
    EXPECT_EQ(Hub->CallbackIDs(NT::ntMarketUpdated), ThisThreadsDisplayId("TLater"));
}

namespace {

enum class Where : std::uint8_t { Main, Worker, OwnThread };

// One row of the delivery table: the first three flags are the input, RanOn and BroadcasterWaits
// the expected outcome. Wait is set at registration, RequestAsync is passed to Broadcast.
struct DeliveryCase
{
    const char* Name;
    bool FromWorker;
    bool RequestAsync;
    bool Wait;
    Where RanOn;
    // True when the callback has to be finished before Broadcast returns.
    bool BroadcasterWaits;
};

} // namespace

// Subscriptions made on the main thread, broadcast from the main thread or a worker.
TEST_F(OctopusTest, EachDeliveryRuleRunsOnItsThread)
{
    // The eight rows are all combinations of the three input flags. An async request without
    // waiting gets a thread of its own; everything else runs on the main thread, and there only a
    // worker's broadcast without waiting returns before the callback has run.
    const DeliveryCase cases[] = {
        {"main: inline", false, false, false, Where::Main, true},
        {"main: inline although waiting", false, false, true, Where::Main, true},
        {"main, async: waiting runs at once", false, true, true, Where::Main, true},
        {"main, async: own thread", false, true, false, Where::OwnThread, false},
        {"worker: waiting is synchronised", true, false, true, Where::Main, true},
        {"worker: queued", true, false, false, Where::Main, false},
        {"worker, async: own thread", true, true, false, Where::OwnThread, false},
        {"worker, async: waiting is synchronised", true, true, true, Where::Main, true},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::atomic<bool> returned{false}, ran{false}, ranBeforeReturn{false};
        std::atomic<QThread*> ranOn{nullptr};
        // Declared after the flags, so at the end of each round the subscription goes before the
        // atomics its callback refers to.
        auto handle = Hub->RegisterNotify(
            {NT::ntDispatchDataAvailable},
            [&](NT, const IBroadcastDataPtr& data) {
                EXPECT_EQ(data->GetSource(), "PUBLIC_DISPATCHIS.zip");
                ranOn = QThread::currentThread();
                // A delivery the broadcaster does not wait for can wait for the broadcast
                // to return; one it waits for must not.
                if (!c.BroadcasterWaits)
                    ThreadDispatch::WaitUntil([&] { return returned.load(); });
                // ran is set last because the test thread reads the other results as soon as it
                // sees it.
                ranBeforeReturn = !returned;
                ran = true;
            },
            "TView", 100, c.Wait);
        auto broadcast = [&] {
            Hub->Broadcast(NT::ntDispatchDataAvailable, TBroadcastData::Create("PUBLIC_DISPATCHIS.zip"), c.RequestAsync);
            returned = true;
            // The callback may be sitting in WaitUntil for this flag and has to be woken to look
            // at it again.
            ThreadDispatch::WakeWaiters();
        };
        QThread* worker = nullptr;
        if (c.FromWorker) {
            auto thread = StartWorker(broadcast);
            // Kept only to compare addresses; the thread object is gone at the end of this block,
            // so never dereference it.
            worker = thread.get();
            // For the synchronised rows the main thread has to serve the callback during this
            // join, since the worker cannot finish before it has run. A merely queued delivery is
            // not served here, which the next check shows.
            ThreadDispatch::WaitForThread(thread.get());
            if (c.RanOn == Where::Main && !c.BroadcasterWaits) {
                EXPECT_FALSE(ran) << "a queued delivery waits for the event loop";
            }
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return ran.load(); }));
        } else {
            broadcast();
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return ran.load(); }));
        }
        EXPECT_EQ(ranBeforeReturn, c.BroadcasterWaits);
        QThread* on = ranOn;
        switch (c.RanOn) {
        case Where::Main: EXPECT_EQ(on, MainThread()); break;
        case Where::Worker: EXPECT_EQ(on, worker); break;
        case Where::OwnThread:
            EXPECT_NE(on, MainThread());
            EXPECT_NE(on, worker);
            break;
        }
    }
}

TEST_F(OctopusTest, ASubscriptionMadeOnAWorkerRunsInlineForThatWorkersBroadcasts)
{
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<QThread*> self{nullptr};
    auto worker = StartWorker([&] {
        self = QThread::currentThread();
        // The handle lives inside the worker's body. Inline delivery makes that enough: the
        // callback has finished before Broadcast returns and the handle goes.
        auto handle = Hub->RegisterNotify({NT::ntWeatherDownloaded},
                                          [&](NT, const IBroadcastDataPtr&) { ranOn = QThread::currentThread(); },
                                          "TLiveDownload", 0, false);
        Hub->Broadcast(NT::ntWeatherDownloaded, nullptr, false);
    });
    ThreadDispatch::WaitForThread(worker.get());
    EXPECT_EQ(ranOn.load(), self.load());
}

namespace {

// Like the live-download thread: a last broadcast on its way out.
class TBroadcastingThread : public TWakeUpThread
{
public:
    explicit TBroadcastingThread(IRefreshNotifier& hub) : TWakeUpThread(QStringLiteral("QvBroadcaster")), FHub(hub) {}
    // Joins here and not in a base destructor, because Execute still uses Sleeping and FHub, which
    // end with this class.
    ~TBroadcastingThread() override
    {
        WakeUpAndTerminate();
        WaitFor();
    }
    std::atomic<bool> Sleeping{false};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            Sleeping = true;
            WaitForWakeUp(30000);
        }
        // Runs only after termination was requested, so the broadcast meets a main thread that is
        // already in, or about to enter, WaitFor.
        FHub.Broadcast(NT::ntRunning, TBroadcastData::Create("stopping"), false);
    }

private:
    IRefreshNotifier& FHub;
};

} // namespace

// The main thread ends a worker whose last broadcast waits for a callback on the main
// thread: the join serves that callback instead of both waiting for ever.
TEST_F(OctopusTest, JoiningAWorkerBlockedInASynchronisedBroadcastEnds)
{
    std::atomic<QThread*> ranOn{nullptr};
    // The wait flag is what makes the worker's broadcast block until the main thread has run this
    // callback.
    auto handle = Hub->RegisterNotify({NT::ntRunning},
                                      [&](NT, const IBroadcastDataPtr&) { ranOn = QThread::currentThread(); },
                                      "TLiveTrickle", 0, true);
    auto thread = TWakeUpThread::Create<TBroadcastingThread>(false, *Hub);
    // Makes sure Execute is in its loop before the thread is told to end.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return thread->Sleeping.load(); }));
    thread.reset(); // wakes, terminates and joins
    EXPECT_EQ(ranOn.load(), MainThread());
}

TEST_F(OctopusTest, ADeliveryThatArrivesAfterUnsubscriptionDoesNothing)
{
    std::atomic<int> calls{0};
    auto handle = Hub->RegisterNotify({NT::ntNewAlertCreated}, [&](NT, const IBroadcastDataPtr&) { ++calls; },
                                      "TAlarmsForm", 100, false);
    auto worker = StartWorker([&] { Hub->Broadcast(NT::ntNewAlertCreated, TBroadcastData::Create("id"), false); });
    ThreadDispatch::WaitForThread(worker.get()); // the delivery now waits in the event queue
    handle.reset();                               // the window closes first
    bool drained = false;
    // Queued behind the delivery, so once drained is set the delivery has had its turn and calls
    // can be judged.
    ThreadDispatch::Queue([&] { drained = true; });
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return drained; }));
    EXPECT_EQ(calls, 0);
}

namespace {

// A subscriber whose state goes with it: the handle is freed first, then the state.
struct TSubscriber
{
    std::vector<int> State = std::vector<int>(64, 0);
    TNotifierReference Handle;
    // Reverse member order would already free Handle before State; the explicit reset keeps that
    // so even if the members are rearranged.
    ~TSubscriber() { Handle.reset(); }
};

} // namespace

// A delivery nobody waits for may still run when its subscriber goes; freeing the
// handle waits for it, so the callback never touches freed state.
TEST_F(OctopusTest, FreeingTheHandleWaitsForADeliveryStillRunning)
{
    struct TCase
    {
        const char* Name;
        bool QueuedOnMain; // else on a thread of its own, freed from the main thread
    };
    for (const TCase& c : {TCase{"own thread", false}, TCase{"queued, freed from a worker", true}}) {
        SCOPED_TRACE(c.Name);
        std::atomic<bool> started{false}, finished{false}, freed{false};
        auto subscriber = std::make_unique<TSubscriber>();
        // The callback captures this raw pointer by value, because unique_ptr::reset clears
        // subscriber before it runs the destructor, while the callback may still be working on
        // State.
        TSubscriber* s = subscriber.get();
        subscriber->Handle = Hub->RegisterNotify(
            {NT::ntGasAvailable},
            [&, s](NT, const IBroadcastDataPtr&) {
                started = true;
                // Holds the callback open after started is set, so the handle is freed in the
                // middle of a delivery. If freeing did not wait, finished would still be false
                // right after the reset.
                QThread::msleep(150);
                for (int& v : s->State)
                    ++v;
                finished = true;
            },
            "TGasForm", 0, false);
        if (!c.QueuedOnMain) {
            Hub->Broadcast(NT::ntGasAvailable, nullptr, true);
            ASSERT_TRUE(test::ProcessEventsUntil([&] { return started.load(); }));
            subscriber.reset();
            EXPECT_TRUE(finished);
            continue;
        }
        auto broadcaster = StartWorker([&] { Hub->Broadcast(NT::ntGasAvailable, nullptr, false); });
        // Once the broadcaster is joined, the delivery sits in the main thread's queue and has not
        // started yet.
        ThreadDispatch::WaitForThread(broadcaster.get());
        // The main thread will be busy running the callback, so a second worker waits for its
        // start and frees the subscriber meanwhile.
        auto freeing = StartWorker([&] {
            ThreadDispatch::WaitUntil([&] { return started.load(); });
            subscriber.reset();
            EXPECT_TRUE(finished);
            freed = true;
        });
        // Processing events runs the queued delivery on this thread and then goes on until the
        // other worker has got past its reset.
        ASSERT_TRUE(test::ProcessEventsUntil([&] { return freed.load(); }));
        ThreadDispatch::WaitForThread(freeing.get());
    }
}

TEST_F(OctopusTest, ADeliveryOnItsOwnThreadMayEndItsOwnSubscription)
{
    std::atomic<bool> ended{false};
    TNotifierReference handle;
    // handle is assigned on the main thread and reset on the delivery's thread, so both go through
    // this lock.
    std::mutex handleLock;
    {
        std::lock_guard lock(handleLock);
        handle = Hub->RegisterNotify(
            {NT::ntTempAvailable},
            [&](NT, const IBroadcastDataPtr&) {
                {
                    std::lock_guard lock(handleLock);
                    // Freeing a handle otherwise waits for a running delivery; from inside that
                    // very delivery it must not, or the thread would wait for itself for ever.
                    handle.reset();
                }
                ended = true; // last: the test's locals go once it is seen
            },
            "TTemperatureForm", 0, false);
    }
    Hub->Broadcast(NT::ntTempAvailable, nullptr, true);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended.load(); }));
    EXPECT_FALSE(Hub->HasNotifyRegistration(NT::ntTempAvailable));
}

TEST_F(OctopusTest, FailuresOfDeliveriesNobodyWaitsForAreContained)
{
    // Queued: logged with the subscriber, handed to the unhandled-exception handler,
    // and the next queued delivery still runs.
    std::atomic<bool> nextRan{false};
    // Priority 0 puts the failing delivery ahead of "TNext" at 100, so nextRan shows that the
    // queue went on after the exception.
    auto failing = Hub->RegisterNotify(
        {NT::ntNewMarketNotice}, [](NT, const IBroadcastDataPtr&) { throw EDataFailure("bad notice"); }, "TNoticesForm", 0,
        false);
    auto next = Hub->RegisterNotify({NT::ntNewMarketNotice}, [&](NT, const IBroadcastDataPtr&) { nextRan = true; },
                                    "TNext", 100, false);
    auto worker = StartWorker([&] { Hub->Broadcast(NT::ntNewMarketNotice, nullptr, false); });
    ThreadDispatch::WaitForThread(worker.get());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return nextRan.load(); }));
    {
        std::lock_guard lock(UnhandledLock);
        // The handler receives the exception itself, so the text lacks the subscriber's name,
        // which only the log line adds.
        EXPECT_EQ(Unhandled, std::vector<QString>{"bad notice"});
    }
    auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    // The broadcast came from a worker, yet the id shown is that of this thread, where the
    // subscription was made.
    EXPECT_EQ(warnings[0].Text,
              "Error Invoke notification callback " + ThisThreadsDisplayId("TNoticesForm") + " for ntNewMarketNotice. bad notice");

    // On a thread of its own: logged, and the process goes on.
    auto async = Hub->RegisterNotify(
        {NT::ntMTPASADUIDAvailUpdate}, [](NT, const IBroadcastDataPtr&) { throw EDataFailure("no availability"); },
        "TMTPASADUIDForm", 0, false);
    Hub->Broadcast(NT::ntMTPASADUIDAvailUpdate, nullptr, true);
    // The log line is the only sign of this delivery, so the test polls for it: one warning is
    // left from the queued part, the second is the new one.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return Warnings().size() == 2; }));
    EXPECT_EQ(Warnings()[1].Text, "Error Invoke notification callback " + ThisThreadsDisplayId("TMTPASADUIDForm") +
                                      " for ntMTPASADUIDAvailUpdate. no availability");
}

TEST_F(OctopusTest, RegisteredAsTheSingletonRefreshNotifier)
{
    // A container of its own, so that shutting it down leaves the global one with the recording
    // log factory alone.
    TContainer container;
    RegisterOctopus(container);
    IRefreshNotifierPtr hub = container.Resolve<IRefreshNotifier>();
    ASSERT_NE(std::dynamic_pointer_cast<TOctopus>(hub), nullptr);
    // The same pointer on a second resolve shows a singleton rather than a new hub per request.
    EXPECT_EQ(container.Resolve<IRefreshNotifier>(), hub);

    // A handle keeps the hub alive past the container's shut-down.
    int calls = 0;
    auto handle = hub->RegisterNotify({NT::ntRunning}, [&](NT, const IBroadcastDataPtr&) { ++calls; }, "TLiveTrickle", 0, true);
    // Watches the hub without owning it. After the next two lines the test's and the container's
    // references are gone, so lock() succeeds only through the one held by the handle.
    std::weak_ptr<IRefreshNotifier> weak = hub;
    hub.reset();
    container.Shutdown();
    IRefreshNotifierPtr stillThere = weak.lock();
    ASSERT_NE(stillThere, nullptr);
    stillThere->Broadcast(NT::ntRunning, nullptr, false);
    EXPECT_EQ(calls, 1);
}
