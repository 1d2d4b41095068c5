#include "AvalancheServiceTestSupport.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "QuorvaneExceptions.h"
#include "TestSupport.h"
#include "ThreadDispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// What a request delivered, and on which thread.
struct TAsyncOutcome
{
    std::optional<QList<std::int32_t>> Offsets;
    QString Failure;
    TCancellationTokenPtr FailureToken;
    bool OnMainThread = true;
    int Calls = 0;
    bool Done() const { return Calls > 0; }
};

class AvalancheAsyncTest : public AvalancheServiceTest
{
protected:
    TAvalancheDataCallback Success(TAsyncOutcome& out)
    {
        return [&out](TDatumEnumerable values) {
            ++out.Calls;
            out.OnMainThread = out.OnMainThread && ThreadDispatch::IsMainThread();
            out.Offsets = Offsets(values); // walked on the calling thread
        };
    }
    static TAvalancheFailureCallback Failure(TAsyncOutcome& out)
    {
        return [&out](std::exception_ptr e, TCancellationTokenPtr token) {
            ++out.Calls;
            out.OnMainThread = out.OnMainThread && ThreadDispatch::IsMainThread();
            out.Failure = ExceptionMessage(e);
            out.FailureToken = std::move(token);
        };
    }
    // Lets posted deliveries run once the pool's tasks are over.
    static void Settle()
    {
        ThreadDispatch::TaskPool()->waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(AvalancheAsyncTest, ResultsComeBackOnTheCallingThread)
{
    TAsyncOutcome data, aggregated, series;
    const auto token = FAvalanche->GetData(AvAt(0), AvAt(10), AvSpec(), {}, Success(data), Failure(data));
    ASSERT_TRUE(token);
    FAvalanche->GetAggregatedData(AvAt(0), AvAt(3), {AvNode("A"), AvNode("B")}, {}, Success(aggregated), Failure(aggregated));
    QList<QList<std::int32_t>> walked;
    FAvalanche->GetMultipleDataSeries(
        AvAt(5), AvAt(7), {AvNode("A"), AvNode("C")}, {},
        [&](TDatumEnumerables all) {
            ++series.Calls;
            series.OnMainThread = ThreadDispatch::IsMainThread();
            for (const auto& one : *all)
                walked.append(Offsets(one));
        },
        Failure(series));
    ASSERT_TRUE(ProcessEventsUntil([&] { return data.Done() && aggregated.Done() && series.Done(); }));
    EXPECT_EQ(data.Offsets, Range(0, 10));
    EXPECT_EQ(aggregated.Offsets, Range(0, 3));
    EXPECT_EQ(walked, (QList<QList<std::int32_t>>{Range(5, 7), Range(5, 7)}));
    EXPECT_TRUE(data.OnMainThread && aggregated.OnMainThread && series.OnMainThread);
    EXPECT_TRUE(data.Failure.isEmpty() && aggregated.Failure.isEmpty() && series.Failure.isEmpty());
}

TEST_F(AvalancheAsyncTest, ACancelledRequestCallsNothing)
{
    auto sink = std::make_shared<TRecordingSink>();
    sink->Level = TLogLevel::Debug;
    TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(sink));
    TAsyncOutcome before, after;
    // Signalled while the source works: the source notices and the task ends quietly.
    std::latch fetching(1), release(1);
    FQV2->BeforeAnswer = [&] {
        fetching.count_down();
        release.wait();
    };
    const auto token = FAvalanche->GetData(AvAt(0), AvAt(10), AvSpec(), {}, Success(before), Failure(before));
    fetching.wait();
    token->Signal();
    release.count_down();
    Settle();
    FQV2->BeforeAnswer = nullptr;
    EXPECT_EQ(before.Calls, 0);
    EXPECT_TRUE(MapOf(AvSpec()).isEmpty());
    int lines = 0;
    for (const auto& line : sink->Lines())
        lines += line.FLogLevel == TLogLevel::Debug && line.FMsg.startsWith("Task cancelled - TAvalanche.GetData") ? 1 : 0;
    EXPECT_EQ(lines, 1);
    TContainer::Global().Unregister<ILogFactory>();

    // Signalled after the result was sent, before the calling thread handled it.
    const auto late = FAvalanche->GetData(AvAt(20), AvAt(30), AvSpec(), {}, Success(after), Failure(after));
    ThreadDispatch::TaskPool()->waitForDone();
    late->Signal();
    Settle();
    EXPECT_EQ(after.Calls, 0);
    EXPECT_EQ(MapOf(AvSpec()), (QList<std::pair<int, int>>{{20, 10}})); // the fetch itself went through
}

TEST_F(AvalancheAsyncTest, AFailureReachesTheFailureCallbackWithItsToken)
{
    TAsyncOutcome out, late;
    FQV2->BeforeAnswer = [] { throw EInOutError("server unreachable"); };
    const auto token = FAvalanche->GetData(AvAt(0), AvAt(10), AvSpec(), {}, Success(out), Failure(out));
    ASSERT_TRUE(ProcessEventsUntil([&] { return out.Done(); }));
    EXPECT_EQ(out.Calls, 1);
    EXPECT_FALSE(out.Offsets);
    EXPECT_EQ(out.Failure, "server unreachable");
    EXPECT_EQ(out.FailureToken, token);
    EXPECT_TRUE(out.OnMainThread);

    // Also when the token was signalled after the failure: a failure is never dropped.
    const auto signalled = FAvalanche->GetData(AvAt(0), AvAt(10), AvSpec(), {}, Success(late), Failure(late));
    ThreadDispatch::TaskPool()->waitForDone();
    signalled->Signal();
    Settle();
    EXPECT_EQ(late.Failure, "server unreachable");
    EXPECT_EQ(late.FailureToken, signalled);

    // An unserved file source fails the same way.
    TAsyncOutcome bad;
    FAvalanche->GetData(AvAt(0), AvAt(10), AvNode("N", TSeriesFileSource::RESTDataPredispatch), {}, Success(bad), Failure(bad));
    ASSERT_TRUE(ProcessEventsUntil([&] { return bad.Done(); }));
    EXPECT_EQ(bad.Failure, "Invalid file source: RESTDataPredispatch");
}

TEST_F(AvalancheAsyncTest, DateRangesAreFetchedThenWalkedAsOneSpan)
{
    const auto spec = AvSpec();
    FAvalanche->InsertLiveDatum(AvAt(15), spec, AvValue(15)); // between the ranges: in the result too
    TAsyncOutcome two, none;
    FAvalanche->GetData(TDatePeriodRanges{{AvAt(20), AvAt(30)}, {AvAt(0), AvAt(10)}}, spec, {}, Success(two), Failure(two));
    ASSERT_TRUE(ProcessEventsUntil([&] { return two.Done(); }));
    auto expected = Range(0, 10);
    expected.append(15);
    expected.append(Range(20, 30));
    EXPECT_EQ(two.Offsets, expected);
    EXPECT_EQ(FQV2->Requests(), (QList<std::pair<int, int>>{{20, 30}, {0, 10}}));

    FAvalanche->GetData(TDatePeriodRanges{}, spec, {}, Success(none), Failure(none));
    ASSERT_TRUE(ProcessEventsUntil([&] { return none.Done(); }));
    EXPECT_EQ(none.Offsets, QList<std::int32_t>{});
    EXPECT_EQ(FQV2->Requests().size(), 2);
}

TEST_F(AvalancheAsyncTest, MultipleDataHoldsANilForAMissingValue)
{
    FQV2->Script = [](std::int32_t from, std::int32_t to) {
        return QList<IHistoricalDataCollectionPtr>{AvRun(AvSpec(), from, to, {from})};
    };
    const auto a = AvNode("A"), empty = AvNode("E");
    auto aOtherHost = a;
    aOtherHost.Host = THost::hAPI;
    FAvalanche->InsertLiveDatum(AvAt(4), a, AvValue(4));
    std::optional<TAvalancheMultipleData> got;
    TAsyncOutcome failed;
    FAvalanche->GetMultipleData(
        AvAt(4), {a, empty, aOtherHost}, {}, [&](const TAvalancheMultipleData& data) { got = data; }, Failure(failed));
    ASSERT_TRUE(ProcessEventsUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->Count(), 3); // keyed on every field: another host is another key
    ASSERT_TRUE(got->Value(a));
    EXPECT_EQ(got->Value(a)->GetTimestamp(), AvAt(4));
    EXPECT_TRUE(got->Contains(empty));
    EXPECT_FALSE(got->Value(empty));
    EXPECT_TRUE(got->Value(aOtherHost)); // the same data set as a
}

TEST_F(AvalancheAsyncTest, ADestroyedContextDropsItsResult)
{
    TAsyncOutcome out, failed, kept;
    auto* context = new QObject;
    std::latch fetching(1), release(1);
    FQV2->BeforeAnswer = [&] {
        fetching.count_down();
        release.wait();
    };
    FAvalanche->GetData(AvAt(0), AvAt(10), AvSpec(), {}, Success(out), Failure(out), {}, context);
    fetching.wait();
    delete context; // the window closes while its request runs
    release.count_down();
    Settle();
    FQV2->BeforeAnswer = nullptr;
    EXPECT_EQ(out.Calls, 0);

    // Posted already, then the context goes before the event loop runs.
    auto* second = new QObject;
    FQV2->BeforeAnswer = [] { throw EInOutError("gone"); };
    FAvalanche->GetData(AvAt(0), AvAt(10), AvNode("F"), {}, Success(failed), Failure(failed), {}, second);
    ThreadDispatch::TaskPool()->waitForDone();
    delete second;
    Settle();
    EXPECT_EQ(failed.Calls, 0);

    // A context that lives gets its result.
    FQV2->BeforeAnswer = nullptr;
    QObject alive;
    FAvalanche->GetData(AvAt(0), AvAt(10), AvNode("K"), {}, Success(kept), Failure(kept), {}, &alive);
    ASSERT_TRUE(ProcessEventsUntil([&] { return kept.Done(); }));
    EXPECT_EQ(kept.Offsets, Range(0, 10));
    Settle();
    EXPECT_EQ(alive.children().size(), 0); // its relay is gone with the request

    // A context of another thread could never be delivered to safely: refused at once.
    QThread other;
    QObject elsewhere;
    elsewhere.moveToThread(&other);
    EXPECT_EQ(MessageOf<EArgumentException>([&] {
                  FAvalanche->GetData(AvAt(0), AvAt(10), AvSpec(), {}, Success(kept), Failure(kept), {}, &elsewhere);
              }),
              "The context of TAvalanche.GetData lives on another thread");
}

// Threads fetch, insert and clear while the main thread starts requests and walks their
// results: all of it ends, and every value read sits at its own period.
TEST_F(AvalancheAsyncTest, StressFetchInsertClearAndWalk)
{
    FQV2->BeforeAnswer = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    const QList<TSeriesSpec> specs{AvNode("S0"), AvNode("S1"), AvNode("S2"), AvNode("S3")};
    std::atomic<bool> stop{false};
    std::atomic<int> misplaced{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            std::uint32_t n = static_cast<std::uint32_t>(w) * 7919u;
            while (!stop.load()) {
                n = n * 1103515245u + 12345u;
                const auto& spec = specs[static_cast<qsizetype>(n % 4)];
                const auto k = static_cast<std::int32_t>((n >> 8) % 400);
                switch (w) {
                case 0:
                case 1: {
                    const auto values = FAvalanche->GetDataSync(AvAt(k), AvAt(k + 50), spec);
                    for (const auto& d : *values)
                        misplaced += static_cast<int>(d->AsFloat()) != d->GetTimestamp() - AvalancheBase;
                    break;
                }
                case 2:
                    FAvalanche->InsertLiveDatum(AvAt(k), spec, AvValue(k));
                    FAvalanche->GetValueSync(AvAt(k), spec);
                    break;
                default:
                    if (n % 3 == 0)
                        FAvalanche->ClearSeries(spec);
                    else if (n % 3 == 1)
                        FAvalanche->ClearFileSource(TSeriesFileSource::Dispatch);
                    else
                        FAvalanche->ClearLiveBeforeDate(AvalancheBase.Date + 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    break;
                }
            }
        });
    int delivered = 0, started = 0;
    const QDeadlineTimer run(1500);
    while (!run.hasExpired()) {
        const auto& spec = specs[started % 4];
        ++started;
        FAvalanche->GetData(
            AvAt(started % 300), AvAt(started % 300 + 40), spec, {},
            [&](TDatumEnumerable values) {
                ++delivered;
                for (const auto& d : *values)
                    misplaced += static_cast<int>(d->AsFloat()) != d->GetTimestamp() - AvalancheBase;
            },
            [&](std::exception_ptr, TCancellationTokenPtr) { ++delivered; });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    stop = true;
    for (auto& t : workers)
        t.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered == started; }));
    EXPECT_EQ(misplaced.load(), 0);
    EXPECT_GT(started, 10);
}

} // namespace
