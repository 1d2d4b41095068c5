/*
 * Tests a download thread and its request rate limit against peer servers that record what they
 * receive. Most tests wrap their steps in a job, run it through RunJob on a thread of its own,
 * then compare the raised message, the captured log, the peer's request times and the files left
 * in a temporary folder. The rate limit is checked first on a simulated clock, where exact sleeps
 * can be stated, then with real threads, and last from the request times in the peer's log. Jobs
 * write to locals of the test by reference, so a thread has to be waited for before those locals
 * are read.
 */
#include "DownloadThread.h"

#include "AtomicFile.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"
#include "ZuSimpleHTTP.h"
#include "ZuThreads.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace dlthread {

// A download thread whose body is the test's own job, with the steps made public.
class TProbeThread final : public TDownloadThread
{
public:
    using TJob = std::function<void(TProbeThread&)>;
    // The job is moved into FJob after the base is constructed, so the base constructor must not
    // start Execute itself. The tests start threads through Create, whose first argument says
    // whether the thread stays suspended.
    TProbeThread(const QString& folder, TJob job, bool createLogFile = false)
        : TDownloadThread(QStringLiteral("TProbeThread"), createLogFile, folder), FJob(std::move(job))
    {
    }
    // The thread is ended here and not left to the base destructor: by then FJob would already be
    // destroyed, and a job still running would be using a dead member.
    ~TProbeThread() override { EndThread(); }

    using TDownloadThread::CloseSession;
    using TDownloadThread::Connect;
    using TDownloadThread::DownloadToFile;
    using TDownloadThread::DownloadToStream;
    using TDownloadThread::DownloadToString;
    using TDownloadThread::DownloadWithAttempts;
    using TDownloadThread::LocalFileSize;
    using TDownloadThread::WaitForWakeUp;

    bool Ran = false;

protected:
    // An empty job is allowed, as the suspended-thread and folder tests pass one; without the
    // check, calling an empty std::function would throw std::bad_function_call. What the job
    // throws is not caught here, so it leaves Execute and is later read through
    // FatalExceptionMessage.
    void Execute() override
    {
        Ran = true;
        if (FJob)
            FJob(*this);
    }

private:
    TJob FJob;
};

// Runs job on a download thread and gives what it raised ("" when nothing).
QString RunJob(const QString& folder, const TProbeThread::TJob& job)
{
    auto thread = TDownloadThread::Create<TProbeThread>(false, folder, job);
    // The wait comes before the message is read, and it also keeps the caller's locals alive while
    // the job writes to them by reference.
    thread->WaitFor();
    return thread->FatalExceptionMessage();
}

// A file that cannot be opened gives the text "<missing>", so a comparison tells it apart from a
// file that exists and is empty.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Gives the arrival times of the peer's logged requests in ascending order, in whole milliseconds.
// Their origin is the clock's epoch, so only differences between them mean anything to the checks.
std::vector<std::int64_t> RequestTimesMs(const TPeer& peer)
{
    std::vector<std::int64_t> times;
    for (const TPeerRequest& r : peer.Requests())
        times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(r.Time.time_since_epoch()).count());
    // Requests from several connections need not be logged in order of time, while the checks
    // compare neighbours by index and need ascending values.
    std::sort(times.begin(), times.end());
    return times;
}

class DownloadThreadTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        // The short pause keeps the retry tests quick: four pauses take about 160 ms, where 2000
        // ms each would take 8 seconds.
        TDownloadThread::SetTryPauseMs(PauseMs);
    }
    void TearDown() override
    {
        // The pause is set by a static call and so belongs to the process, not to one thread.
        // Without this line the later tests would run with the fixture's short value.
        TDownloadThread::SetTryPauseMs(2000);
        PeerTest::TearDown();
    }
    // TriesUntilTheFifth measures the gaps between tries against this value, so it has to stay
    // well above the millisecond or two that rounding can take away.
    static constexpr int PauseMs = 40;
    QTemporaryDir FDir;
};

// The quiet time after which the process-wide limit starts afresh.
void LetTheRateLimitSettle() { QThread::msleep(TNemWebDownloadRateLimit::Window + 50); }

} // namespace dlthread

using namespace dlthread;

// ---- The rate limit on a clock of our own -----------------------------------------

TEST(NemWebRateLimitTest, SleepsOnAClockOfItsOwn)
{
    // The three lists run in parallel: entry i of Sleeps and Departures belongs to the request at
    // Arrivals[i].
    struct TCase
    {
        const char* Name;
        std::vector<std::int64_t> Arrivals; // when each request asks, ms
        std::vector<std::int64_t> Sleeps;
        std::vector<std::int64_t> Departures;
    };
    // Three requests may go out in one run; the fourth waits until 255 ms after the last
    // departure. In the second case the third leaves at 20, so the fourth, asking at 30, sleeps 20
    // + 255 - 30 = 245 and leaves at 275. A request that had to sleep opens the next run: with
    // seven requests at 5, the fourth leaves at 260 together with the fifth and sixth, and the
    // seventh sleeps again until 515.
    const std::vector<TCase> cases = {
        {"a first request", {1000}, {0}, {1000}},
        {"four 10 ms apart", {0, 10, 20, 30}, {0, 0, 0, 245}, {0, 10, 20, 275}},
        {"300 ms apart, then a burst counted from the last", {0, 300, 600, 600, 600, 600}, {0, 0, 0, 0, 0, 255},
         {0, 300, 600, 600, 600, 855}},
        {"one millisecond", {5, 5, 5, 5, 5, 5, 5}, {0, 0, 0, 255, 0, 0, 255}, {5, 5, 5, 260, 260, 260, 515}},
        {"a clock at 0", {0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 255}},
        // Within the window and its margin a request still counts as rapid.
        {"252 ms apart", {0, 252, 504, 756}, {0, 0, 0, 3}, {0, 252, 504, 759}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::int64_t now = 0;
        // The limit gets its clock and its sleep as functions. The sleep moves the same variable
        // that the clock reads, so the limit sees its own wait pass and the test takes no real
        // time.
        TNemWebDownloadRateLimit limit([&] { return now; }, [&](std::int64_t ms) { now += ms; });
        std::vector<std::int64_t> sleeps;
        std::vector<std::int64_t> departures;
        for (const std::int64_t at : c.Arrivals) {
            // The clock only moves forward: when an earlier request slept past this arrival, the
            // request asks at the later time.
            now = std::max(now, at);
            sleeps.push_back(limit.WaitForLimit());
            departures.push_back(now);
        }
        EXPECT_EQ(sleeps, c.Sleeps);
        EXPECT_EQ(departures, c.Departures);
    }
}

// The time that counts for the limit is when a request is sent, not when it was given its turn. A
// slow handshake therefore pushes back the requests behind it; counted from the turn, the next run
// could follow too closely on what the site really saw.
TEST(NemWebRateLimitTest, ARequestCountsFromWhenItWentOut)
{
    struct TRequest
    {
        std::int64_t Arrival;   // when it asks, ms
        std::int64_t Handshake; // from its turn to its going out (or its end, unsent)
        // The default lets a row such as {0, 100} stand for a sent request; only the unsent one
        // needs the third value.
        bool Sent = true;
    };
    struct TCase
    {
        const char* Name;
        std::vector<TRequest> Requests;
        std::vector<std::int64_t> Departures;
    };
    // In the last case three requests leave at 0. The fourth sleeps until 255 and then needs 100
    // for its handshake, so it goes out at 355. The fifth and sixth join it there, and the seventh
    // waits until 355 + 255 = 610.
    const std::vector<TCase> cases = {
        {"the first handshake slow: the others wait for it", {{0, 100}, {0, 0}, {0, 0}, {0, 0}}, {100, 100, 100, 355}},
        {"the third handshake slow: the fourth counts from it", {{0, 0}, {0, 0}, {0, 200}, {0, 0}}, {0, 0, 200, 455}},
        {"a turn that ended unsent counts from its end", {{0, 0}, {0, 0}, {0, 50, false}, {0, 0}}, {0, 0, 50, 305}},
        {"a slow handshake after a pause", {{0, 0}, {0, 0}, {0, 0}, {0, 100}, {0, 0}, {0, 0}, {0, 0}},
         {0, 0, 0, 355, 355, 355, 610}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::int64_t now = 0;
        TNemWebDownloadRateLimit limit([&] { return now; }, [&](std::int64_t ms) { now += ms; });
        std::vector<std::int64_t> departures;
        for (const TRequest& r : c.Requests) {
            now = std::max(now, r.Arrival);
            // Constructing the turn does the waiting, which moves the clock through the sleep
            // function. The handshake time is added after that, while the turn is still held.
            TNemWebDownloadRateLimit::TTurn turn(limit);
            now += r.Handshake;
            if (r.Sent)
                turn.Sent();
            // The departure is noted before the turn is destroyed at the closing brace. For an
            // unsent request that destruction is what tells the limit when the turn ended, and the
            // clock still shows the same time then.
            departures.push_back(now);
        }
        EXPECT_EQ(departures, c.Departures);
        for (std::size_t i = 0; i + 3 < departures.size(); ++i)
            EXPECT_GE(departures[i + 3] - departures[i], TNemWebDownloadRateLimit::Window) << i;
    }
}

TEST(NemWebRateLimitTest, ThreadsQueueBehindOneAnother)
{
    // The real clock; each request's departure is read while its turn keeps the others
    // waiting.
    auto steadyMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    TNemWebDownloadRateLimit limit;
    // No mutex guards this vector: the threads append to it only while holding a turn, and a turn
    // keeps the others out. Moving the append outside the turn's scope would make it a data race.
    std::vector<std::int64_t> departures;
    std::atomic<int> paused{0};
    std::vector<std::unique_ptr<TFunctionThread>> threads;
    for (int t = 0; t < 3; ++t) {
        auto body = [&](const TFunctionThread&) {
            for (int i = 0; i < 3; ++i) {
                TNemWebDownloadRateLimit::TTurn turn(limit);
                paused += turn.Slept() > 0 ? 1 : 0;
                // The time is read before Sent is called, so the limit counts from a moment no
                // earlier than the recorded one.
                departures.push_back(steadyMs());
                turn.Sent();
            }
        };
        threads.emplace_back(std::make_unique<TFunctionThread>(QStringLiteral("RateLimitTest"), body));
        threads.back()->Start();
    }
    for (auto& thread : threads)
        thread->WaitFor();
    ASSERT_EQ(departures.size(), 9u);
    // Nine requests fall into runs of three, so the pauses come before the fourth and the seventh,
    // whichever threads happen to make them.
    EXPECT_EQ(paused.load(), 2);
    // Never four in one window, whoever asked.
    for (std::size_t i = 0; i + 3 < departures.size(); ++i)
        EXPECT_GE(departures[i + 3] - departures[i], TNemWebDownloadRateLimit::Window) << i;
}

// ---- The rate limit seen from the operator's site ---------------------------------

namespace dlthread {

// One pattern of requests to the operator's site and what its request log must show.
// The log's times carry the way from the limit to the peer, which a loaded machine
// can stretch by a window: a pattern gets three runs to show it.
struct TRatePattern
{
    const char* Name;
    int Threads;
    // Each of the pattern's threads runs this job in full, so the count that Check expects is
    // Threads times the downloads made here. Check gives a list of problems, and an empty list
    // means the run passed.
    TProbeThread::TJob Requests;
    std::function<QStringList(const std::vector<std::int64_t>&)> Check;
    // The peer holds the TLS handshakes of the pattern's new connections, in turn.
    std::vector<int> HandshakeHolds = {};
};

// A gap shorter than this many milliseconds counts as no pause. It leaves room for a slow machine
// yet stays below the 255 ms of a real pause, so the two cannot be confused.
constexpr std::int64_t NoWait = 200;

// Gives a problem when the gap is too short; a gap of exactly ms passes. An index past the end
// gives none, because a missing request is left for Count to report and must not cause a read out
// of range.
QStringList AtLeast(const std::vector<std::int64_t>& at, std::size_t from, std::size_t to, std::int64_t ms)
{
    if (to >= at.size() || at[to] - at[from] >= ms)
        return {};
    return {QStringLiteral("request %1 came %2 ms after request %3, not %4 or more")
                .arg(to).arg(at[to] - at[from]).arg(from).arg(ms)};
}

// The counterpart of AtLeast, with the bound excluded: a gap of exactly ms is already a problem.
// It also leaves missing requests to Count.
QStringList Below(const std::vector<std::int64_t>& at, std::size_t from, std::size_t to, std::int64_t ms)
{
    if (to >= at.size() || at[to] - at[from] < ms)
        return {};
    return {QStringLiteral("request %1 came %2 ms after request %3, not below %4")
                .arg(to).arg(at[to] - at[from]).arg(from).arg(ms)};
}

QStringList Count(const std::vector<std::int64_t>& at, std::size_t count)
{
    return at.size() == count ? QStringList{} : QStringList{QStringLiteral("%1 requests").arg(at.size())};
}

// As the operator sees it: no four requests within the window.
QStringList NoFourWithinAWindow(const std::vector<std::int64_t>& at)
{
    QStringList problems;
    // Comparing each request with the third one after it is enough, since the times are sorted: if
    // those two are a window apart, no four neighbours fit inside one. With fewer than four
    // requests the loop does not run.
    for (std::size_t i = 0; i + 3 < at.size(); ++i)
        problems += AtLeast(at, i, i + 3, TNemWebDownloadRateLimit::Window);
    return problems;
}

// The pause falls between requests, not before the first or after the last, so two calls in a row
// join without a gap.
void Repeat(TProbeThread& t, int times, int pauseMs = 0)
{
    for (int i = 0; i < times; ++i) {
        if (i > 0 && pauseMs > 0)
            t.WaitForWakeUp(pauseMs);
        t.DownloadToString("/REPORTS/CURRENT/");
    }
}

// Each request on a connection of its own.
void RepeatOnFreshConnections(TProbeThread& t, int times)
{
    for (int i = 0; i < times; ++i) {
        // The session must be closed first, because connecting again to the current host keeps the
        // open connection and no new handshake would take place.
        t.CloseSession();
        t.Connect(THost::hAEMO);
        t.DownloadToString("/REPORTS/CURRENT/");
    }
}

} // namespace dlthread

TEST_F(DownloadThreadTest, OperatorRequestsKeepTheRateLimit)
{
    TPeer& site = Peers().MarketOperator();
    site.ServeBody("/REPORTS/CURRENT/", "index");
    constexpr std::int64_t Waited = TNemWebDownloadRateLimit::Window;
    // Checks use indexes from 0. In the six-request burst, 0 to 2 arrive together, 3 comes a
    // window later and 4 and 5 follow it at once. With several threads the order is not fixed, so
    // those patterns check just the number of requests and that no four fall within a window.
    const std::vector<TRatePattern> patterns = {
        {"a burst from one thread: three at once, then a window's pause", 1, [](TProbeThread& t) { Repeat(t, 6); },
         [&](const auto& at) {
             return Count(at, 6) + Below(at, 0, 2, NoWait) + AtLeast(at, 2, 3, Waited) + Below(at, 3, 5, NoWait);
         }},
        {"four 10 ms apart: the fourth a window after the third", 1, [](TProbeThread& t) { Repeat(t, 4, 10); },
         [&](const auto& at) { return Count(at, 4) + Below(at, 0, 2, NoWait) + AtLeast(at, 2, 3, Waited); }},
        {"300 ms apart nothing waits, and the next run counts from the last", 1,
         [](TProbeThread& t) {
             // The 300 ms pauses are longer than the limit's window, so each of these requests
             // starts a new run. The last of them, index 2, is the first of its run; 3 and 4
             // complete it and 5 has to wait, which is why the check looks at the gap from 4 to 5.
             Repeat(t, 3, 300);
             Repeat(t, 3);
         },
         [&](const auto& at) { return Count(at, 6) + Below(at, 2, 4, NoWait) + AtLeast(at, 4, 5, Waited); }},
        {"three threads share the one limit", 3, [](TProbeThread& t) { Repeat(t, 3); },
         [&](const auto& at) { return Count(at, 9) + NoFourWithinAWindow(at); }},
        // A request goes out after its handshake: the next ones count from then.
        {"fresh connections, the third handshake slow", 1, [](TProbeThread& t) { RepeatOnFreshConnections(t, 6); },
         [&](const auto& at) { return Count(at, 6) + NoFourWithinAWindow(at); }, {0, 0, 120}},
        {"three threads on fresh connections, handshakes of all speeds", 3,
         [](TProbeThread& t) { RepeatOnFreshConnections(t, 3); },
         [&](const auto& at) { return Count(at, 9) + NoFourWithinAWindow(at); }, {90, 0, 0, 60, 0, 120, 0, 0, 30}},
    };
    for (const TRatePattern& pattern : patterns) {
        SCOPED_TRACE(pattern.Name);
        QStringList problems;
        for (int run = 0; run < 3; ++run) {
            // Each thread opens its connection first, so that no TLS handshake lies
            // between the limit and the peer's log; then all start together, after a
            // quiet window.
            std::mutex gateLock;
            std::condition_variable gateChanged;
            int ready = 0;
            bool open = false;
            // Declared after the lock, the condition and the flags so that it is destroyed before
            // them: the jobs hold references to those.
            std::vector<std::unique_ptr<TProbeThread>> threads;
            for (int i = 0; i < pattern.Threads; ++i)
                threads.push_back(TDownloadThread::Create<TProbeThread>(false, FDir.path(), [&](TProbeThread& t) {
                    t.Connect(THost::hAEMO);
                    t.DownloadToString("/REPORTS/CURRENT/");
                    std::unique_lock lock(gateLock);
                    ++ready;
                    gateChanged.notify_all();
                    // The predicate covers spurious wake-ups and also a thread that gets here
                    // after the gate was opened, which then goes straight through.
                    gateChanged.wait(lock, [&] { return open; });
                    // The wait returns with the lock held. Kept during the requests, it would let
                    // the threads leave the gate only one after another, and they would not
                    // compete for the limit.
                    lock.unlock();
                    pattern.Requests(t);
                }));
            bool allReady = false;
            {
                std::unique_lock lock(gateLock);
                // The wait is bounded because a job that throws while connecting never raises
                // ready. The result is only kept for now: the gate must still be opened and the
                // threads waited for, or those already waiting at it would block for good.
                allReady = gateChanged.wait_for(lock, std::chrono::seconds(60), [&] { return ready == pattern.Threads; });
            }
            // The opening requests counted towards the limit too. Once the window has passed they
            // no longer affect when the pattern's first request may go out.
            LetTheRateLimitSettle();
            // Drops the opening requests from the log, so that Count and the indexes see the
            // pattern's requests alone.
            site.ClearLog();
            // Set only now, so that the connections opened before the gate do not use up holds
            // meant for the pattern's own.
            site.HoldHandshakes(pattern.HandshakeHolds);
            {
                std::lock_guard lock(gateLock);
                // Changed under the lock, so the notification cannot fall between a thread's look
                // at the flag and its going to sleep, where it would be lost.
                open = true;
            }
            gateChanged.notify_all();
            for (auto& t : threads) {
                t->WaitFor();
                EXPECT_EQ(t->FatalExceptionMessage(), "");
            }
            ASSERT_TRUE(allReady);
            // Each run replaces the problems of the one before, so the pattern fails only when its
            // third run fails as well.
            problems = pattern.Check(RequestTimesMs(site));
            if (problems.isEmpty())
                break;
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();
    }
    site.HoldHandshakes({});
}

TEST_F(DownloadThreadTest, ProductServersAreNotRateLimited)
{
    Peers().Server1().ServeBody("/Data/a.txt", "a");
    EXPECT_EQ(RunJob(FDir.path(), [](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  for (int i = 0; i < 5; ++i)
                      t.DownloadToString("/Data/a.txt");
              }),
              "");
    const std::vector<std::int64_t> at = RequestTimesMs(Peers().Server1());
    ASSERT_EQ(at.size(), 5u);
    // Under the operator's limit the fourth request alone would have come a full window after the
    // third, so five requests inside one window show that no limit was applied.
    EXPECT_LT(at[4] - at[0], TNemWebDownloadRateLimit::Window);
}

// ---- Tries --------------------------------------------------------------------------

TEST_F(DownloadThreadTest, TriesUntilTheFifth)
{
    TPeer& server = Peers().Server1();
    const QString host = server.HostPort();
    // Four refusals are the most that a download can survive: the fifth try gets the body. A sixth
    // reply is not needed, as there is no sixth try.
    std::vector<TPeerReply> four503;
    for (int i = 0; i < 4; ++i)
        four503.push_back(TPeerReply::WithStatus(503, "busy"));
    std::vector<TPeerReply> thenOk = four503;
    thenOk.push_back(TPeerReply::Ok("the body"));
    server.ServeSequence("/Data/late.txt", thenOk);
    server.ServeSequence("/Data/never.txt", {TPeerReply::WithStatus(503)});
    server.ServeSequence("/Data/gone.txt", {TPeerReply::WithStatus(404)});

    TLogCapture log;
    // Failed tries that will be repeated are logged at Debug, so the capture has to take in that
    // level for them to be counted.
    log.SetLevel(TLogLevel::Debug);
    QString body;
    EXPECT_EQ(RunJob(FDir.path(), [&](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  body = t.DownloadToString("Data/late.txt");
              }),
              "");
    // A path without its leading "/" still names a path on the host.
    EXPECT_EQ(body, "the body");
    EXPECT_EQ(log.Count(TLogLevel::Debug, "HTTP Status error for Data/late.txt: 503"), 4);
    std::vector<std::int64_t> at = RequestTimesMs(server);
    ASSERT_EQ(at.size(), 5u);
    // The times are cut to whole milliseconds, so a true pause of 40 ms can show as 39; the 2 ms
    // allowance keeps that from failing the test.
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
        EXPECT_GE(at[i + 1] - at[i], PauseMs - 2) << "no pause after try " << i + 1;

    server.ClearLog();
    EXPECT_EQ(RunJob(FDir.path(), [](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  t.DownloadToString("/Data/never.txt");
              }),
              "(" + host + ") HTTP Status error for /Data/never.txt: 503");
    EXPECT_EQ(server.RequestCount("/Data/never.txt"), 5);

    // A file that is not there is asked for once.
    EXPECT_EQ(RunJob(FDir.path(), [](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  // In the raised message the key's value is replaced by ***, while the peer
                  // counts the request under its path without the query.
                  t.DownloadToString("/Data/gone.txt?key=s3cret");
              }),
              "(" + host + ") HTTP Status error for /Data/gone.txt?key=***: 404");
    EXPECT_EQ(server.RequestCount("/Data/gone.txt"), 1);
}

TEST_F(DownloadThreadTest, AnAnswerReadIntoMemoryIsBounded)
{
    const qsizetype MB = 1 << 20;
    TPeer& server = Peers().Server1();
    const QString host = server.HostPort();
    server.ServeBody("/Data/at.txt", QByteArray(MB, 'a'));
    // One byte over the limit. Together with the body of exactly 1 MB it fixes the bound as
    // inclusive: 1048576 bytes pass and 1048577 are refused.
    server.ServeBody("/Data/over.txt", QByteArray(MB + 1, 'o'));
    server.ServeBody("/Data/two.txt", QByteArray(2 * MB, 't'));
    // Both clients that read an answer into memory: the download thread's and the plain one.
    const std::function<QString(const QString&, QString&)> clients[] = {
        [this](const QString& path, QString& body) {
            return RunJob(FDir.path(), [&](TProbeThread& t) {
                t.Connect(THost::hAppServer1);
                body = t.DownloadToString(path);
            });
        },
        [&](const QString& path, QString& body) {
            // This client throws straight to its caller. The exception is turned into a message
            // here, with an empty one for success, so that the same checks serve both clients.
            TSimpleHTTP http("test");
            try {
                body = http.DownloadToString("https://" + host + path);
            } catch (const EHTTPBadResponse& e) {
                return e.Message();
            }
            return QString();
        },
    };
    struct TCase
    {
        const char* Path;
        const char* LimitMB; // nullptr: the default
        qsizetype Size;      // -1: refused
    };
    const TCase cases[] = {
        {"/Data/at.txt", "1", MB},
        {"/Data/over.txt", "1", -1},
        {"/Data/two.txt", nullptr, 2 * MB},
    };
    for (const auto& client : clients) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Path);
            std::map<QString, QString> options;
            if (c.LimitMB)
                options["InMemoryDownloadLimitMB"] = c.LimitMB;
            // The settings are written anew for every case. For the case without a limit the
            // options are empty, so the 1 MB of the case before it does not carry over and the
            // default applies, which has to admit 2 MB.
            Peers().WriteTestSettings({}, options);
            QString body;
            const QString message = client(c.Path, body);
            if (c.Size < 0) {
                EXPECT_TRUE(message.contains(c.Path)) << message.toStdString();
                EXPECT_TRUE(message.contains("too large")) << message.toStdString();
                EXPECT_TRUE(body.isEmpty());
            } else {
                EXPECT_EQ(message, "");
                EXPECT_EQ(body.size(), c.Size);
            }
        }
    }
}

TEST_F(DownloadThreadTest, ASendFailureIsAFailure)
{
    const QString closed = "127.0.0.1:" + QString::number(TPeerKit::ClosedPort());
    Peers().WriteTestSettings({{"Server1", closed}});
    const QString message = RunJob(FDir.path(), [](TProbeThread& t) {
        // Connect does not fail although the port is closed; the error appears when the request is
        // sent, and so the message names the path.
        t.Connect(THost::hAppServer1);
        t.DownloadToString("/Data/a.txt");
    });
    EXPECT_TRUE(message.startsWith("(" + closed + ") HTTP Send Request failed for /Data/a.txt. ")) << message.toStdString();
}

TEST_F(DownloadThreadTest, StepsWithoutAConnectionOrStream)
{
    EXPECT_EQ(RunJob(FDir.path(), [](TProbeThread& t) { t.DownloadToString("/x"); }), "No connection (/x)");
    EXPECT_EQ(RunJob(FDir.path(), [](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  t.DownloadToStream("/x", nullptr);
              }),
              "No Stream (/x)");
    Peers().WriteTestSettings({{"Server2", ""}});
    EXPECT_TRUE(RunJob(FDir.path(), [](TProbeThread& t) { t.Connect(THost::hAppServer2); }).startsWith("Could not connect to "));
}

TEST_F(DownloadThreadTest, ABrokenBodyTellsThatDataArrived)
{
    Peers().Server1().ServeSequence("/Data/cut.txt", {TPeerReply::Short(QByteArray(4000, 'c'), 1500)});
    const QString target = FDir.filePath("cut.txt");
    SaveFileAtomically(target, "earlier");
    bool dataReceived = false;
    const QString message = RunJob(FDir.path(), [&](TProbeThread& t) {
        t.Connect(THost::hAppServer1);
        // RunJob hands back just the message, so the flag on the exception has to be read inside
        // the job. Throwing again keeps the message on its way to RunJob.
        try {
            t.DownloadToFile("/Data/cut.txt", target, 1);
        } catch (const EDownloadException& e) {
            dataReceived = e.DataReceived();
            throw;
        }
    });
    EXPECT_TRUE(message.contains("HTTP Download Error for /Data/cut.txt")) << message.toStdString();
    EXPECT_TRUE(dataReceived);
    EXPECT_EQ(ReadAll(target), "earlier");
    // The one file left is the earlier one, so the part of the body that did arrive was not kept
    // under any name.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"cut.txt"});
}

// ---- Files ------------------------------------------------------------------------

TEST_F(DownloadThreadTest, AShortBodyKeepsTheEarlierFile)
{
    // One byte below the minimum of 500 given to DownloadToFile, while the other body meets it
    // exactly: a body of the minimum size is accepted.
    Peers().Server1().ServeBody("/Data/short.csv", QByteArray(499, 's'));
    Peers().Server1().ServeBody("/Data/full.csv", QByteArray(500, 'f'));
    const QString target = FDir.filePath("short.csv");
    SaveFileAtomically(target, "earlier");
    TLogCapture log;
    // The results start out as the opposite of what is expected, so a job that stops early cannot
    // pass by leaving them untouched.
    bool shortResult = true;
    bool fullResult = false;
    qint64 size = 0;
    EXPECT_EQ(RunJob(FDir.path(), [&](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  shortResult = t.DownloadToFile("/Data/short.csv", target, 500);
                  fullResult = t.DownloadToFile("/Data/full.csv", t.LocalFolder() + "full.csv", 500);
                  // The second file does not exist and has to count as 0, or the sum would not
                  // come to 500.
                  size = t.LocalFileSize(t.LocalFolder() + "full.csv") + t.LocalFileSize(t.LocalFolder() + "none.csv");
              }),
              "");
    EXPECT_FALSE(shortResult);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Empty file downloaded: /Data/short.csv"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to save downloaded file: /Data/short.csv"), 1);
    EXPECT_EQ(ReadAll(target), "earlier");
    EXPECT_TRUE(fullResult);
    EXPECT_EQ(size, 500);
    // No temporary file stays behind.
    QStringList files = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files, (QStringList{"full.csv", "short.csv"}));
}

TEST_F(DownloadThreadTest, AttemptsWithZips)
{
    TPeer& server = Peers().Server1();
    server.ServeBody("/Data/plain.csv", "a,b\n");
    server.ServeBody("/Data/report.zip", MakeStoredZip({{"REPORT.CSV", "C,report\n"}}));
    server.ServeBody("/Data/bad.zip", "not a zip");
    QByteArray damaged = MakeStoredZip({{"DAMAGED.CSV", "C,damaged\n"}});
    // The archive holds its entry uncompressed, so the text can be found in its bytes and one
    // letter replaced without changing any name, size or offset.
    damaged[damaged.indexOf("C,damaged")] = 'X'; // no longer the directory's CRC
    server.ServeBody("/Data/damaged.zip", damaged);
    TLogCapture log;
    int count = 0;
    bool plain = true;
    bool zip = false;
    bool bad = true;
    bool refused = true;
    const QString folder = FDir.path();
    EXPECT_EQ(RunJob(folder, [&](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  // The fourth argument is the number of attempts, which the request counts below
                  // confirm: 3 for the plain file and 2 for the bad archive. The last argument
                  // demands a zip, so a CSV that downloads well is still a failure.
                  plain = t.DownloadWithAttempts("/Data/plain.csv", t.LocalFolder() + "plain.csv", count, 3, 5, 1, true);
                  zip = t.DownloadWithAttempts("/Data/report.zip", t.LocalFolder() + "report.zip", count, 3, 5, 1, true);
                  bad = t.DownloadWithAttempts("/Data/bad.zip", t.LocalFolder() + "bad.zip", count, 2, 5, 1, false);
                  refused = t.DownloadWithAttempts("/Data/damaged.zip", t.LocalFolder() + "damaged.zip", count, 1, 5, 1, false);
              }),
              "");
    // A refused archive's warning names the entry and the reason.
    EXPECT_FALSE(refused);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "Failed to decompress file " + QDir(folder).filePath("damaged.zip") +
                                             ": its entry \"DAMAGED.CSV\" is damaged: CRC error"),
              1);
    // A zip required: the CSV fails every attempt.
    EXPECT_FALSE(plain);
    EXPECT_EQ(server.RequestCount("/Data/plain.csv"), 3);
    EXPECT_TRUE(zip);
    EXPECT_EQ(ReadAll(QDir(folder).filePath("REPORT.CSV")), "C,report\n");
    // After unpacking, the archive itself is removed and just its entry remains in the folder.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("report.zip")));
    EXPECT_EQ(log.Count(TLogLevel::Info, "report.zip downloaded from " + server.HostPort()), 1);
    EXPECT_FALSE(bad);
    EXPECT_EQ(server.RequestCount("/Data/bad.zip"), 2);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "Failed to decompress file " + QDir(folder).filePath("bad.zip")), 2);
    // The counter is shared by the four calls and rises only for a success, here the one good
    // archive.
    EXPECT_EQ(count, 1);
    // What failed the zip check is not left for a reader of the folder.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList{"REPORT.CSV"});
}

TEST_F(DownloadThreadTest, TwoThreadsFetchingOneNameNeverCollide)
{
    QByteArray body(2 * 1024 * 1024, 'x');
    // Puts a changing letter at the start of every 4096-byte block, so a lost or shifted block
    // would show in the comparison. Block 27, for example, gets 'a' + 27 % 26, which is 'b'.
    for (int i = 0; i < body.size(); i += 4096)
        body[i] = char('a' + (i / 4096) % 26);
    Peers().Server1().ServeBody("/Data/big.dat", body);
    const QString target = FDir.filePath("big.dat");
    std::atomic<int> fetched{0};
    std::vector<std::unique_ptr<TProbeThread>> threads;
    for (int i = 0; i < 2; ++i)
        threads.push_back(TDownloadThread::Create<TProbeThread>(false, FDir.path(), [&](TProbeThread& t) {
            t.Connect(THost::hAppServer1);
            fetched += t.DownloadToFile("/Data/big.dat", target, 1) ? 1 : 0;
        }));
    for (auto& t : threads) {
        t->WaitFor();
        EXPECT_EQ(t->FatalExceptionMessage(), "");
    }
    EXPECT_EQ(fetched.load(), 2);
    // Both threads write the same content, so the result does not depend on which finishes last.
    // Comparing inside EXPECT_TRUE keeps a failure from printing two bodies of 2 MB.
    EXPECT_TRUE(ReadAll(target) == body);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.dat"});
}

// ---- Connections and the thread's life -----------------------------------------------

TEST_F(DownloadThreadTest, OneHostAtATime)
{
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);
    bool connected = false;
    bool closed = true;
    QString afterClose = "?";
    EXPECT_EQ(RunJob(FDir.path(), [&](TProbeThread& t) {
                  t.Connect(THost::hAppServer1);
                  t.Connect(THost::hAppServer1);
                  // Moving to another host gives up the current connection, so the return to the
                  // first server connects afresh. The four calls thus log two connections to the
                  // first server and one to the second; the repeated call logs none.
                  t.Connect(THost::hAppServer2);
                  t.Connect(THost::hAppServer1);
                  connected = t.Connected();
                  t.CloseSession();
                  closed = t.Connected();
                  afterClose = t.HostName();
              }),
              "");
    EXPECT_EQ(log.Count(TLogLevel::Debug, "Connected to: " + Peers().Server1().HostPort()), 2);
    EXPECT_EQ(log.Count(TLogLevel::Debug, "Connected to: " + Peers().Server2().HostPort()), 1);
    EXPECT_TRUE(connected);
    EXPECT_FALSE(closed);
    EXPECT_EQ(afterClose, "");
}

TEST_F(DownloadThreadTest, ARandomKindStaysAsGiven)
{
    THost kind = THost::hUnknown;
    QString name;
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);
    EXPECT_EQ(RunJob(FDir.path(), [&](TProbeThread& t) {
                  t.Connect(THost::hRandomAppServer);
                  // Host keeps the kind that was asked for, while HostName tells which of the two
                  // servers was picked. Code that needs the real server has to use the name.
                  kind = t.Host();
                  name = t.HostName();
              }),
              "");
    EXPECT_EQ(kind, THost::hRandomAppServer);
    EXPECT_TRUE(name == Peers().Server1().HostPort() || name == Peers().Server2().HostPort()) << name.toStdString();
    EXPECT_EQ(log.Count(TLogLevel::Debug, "Connected to: " + name), 1);
}

TEST_F(DownloadThreadTest, LaunchReleaseAndSuspendedThreads)
{
    TLogCapture log;
    {
        // The block ends the thread's life before the release line is counted, while the log
        // capture declared outside it is still listening. The launch line is written at creation,
        // even though the thread has not started.
        auto thread = TDownloadThread::Create<TProbeThread>(true, FDir.path(), TProbeThread::TJob{}, true);
        EXPECT_FALSE(thread->isRunning());
        EXPECT_EQ(log.Count(TLogLevel::Info, "New ProbeThread launched by "), 1);
        // Destroying a suspended thread ends it without running its job.
    }
    EXPECT_EQ(log.Count(TLogLevel::Info, "ProbeThread released"), 1);
}

TEST_F(DownloadThreadTest, AFolderThatCannotBeMadeFailsTheStart)
{
    // A plain file stands where the parent folder would have to be, so the folder below it cannot
    // be created.
    SaveFileAtomically(FDir.filePath("file"), "x");
    const QString folder = FDir.filePath("file/sub");
    // The error comes out of Create in the calling thread, so it is caught here directly and not
    // read from FatalExceptionMessage.
    const QString message = MessageOf<EDownloadException>([&] {
        TDownloadThread::Create<TProbeThread>(false, folder, TProbeThread::TJob{});
    });
    EXPECT_TRUE(message.startsWith("Could not create the download folder " + folder)) << message.toStdString();
    EXPECT_FALSE(MessageOf<EDownloadException>([&] {
                     TDownloadThread::Create<TProbeThread>(false, QString(), TProbeThread::TJob{});
                 }).isEmpty());

    // A missing folder is made.
    const QString fresh = FDir.filePath("a/b");
    QString local;
    EXPECT_EQ(RunJob(fresh, [&](TProbeThread& t) { local = t.LocalFolder(); }), "");
    // LocalFolder ends with a slash whether or not the given folder did, so the jobs above can
    // append a file name to it directly.
    EXPECT_EQ(local, fresh + "/");
    EXPECT_TRUE(QDir(fresh).exists());
}

TEST(DownloadFileNamesTest, PlainNamesAndLetterCase)
{
    for (const char* name : {"a.csv", "PUBLIC_X_20240101.zip", "a b.txt"})
        EXPECT_TRUE(TDownloadThread::IsPlainFileName(name)) << name;
    // Both kinds of slash are refused, and two dots in a row are refused anywhere, even in "x..y"
    // where they could not lead out of the folder.
    for (const char* name : {"", "../a.csv", "a/b.csv", "a\\b.csv", "..", "x..y"})
        EXPECT_FALSE(TDownloadThread::IsPlainFileName(name)) << name;
    QTemporaryDir dir;
    SaveFileAtomically(dir.filePath("PUBLIC_X.CSV"), "x");
    // The match ignores letter case, in the extension as well as the name, so it also holds on
    // file systems where these would be different files.
    EXPECT_TRUE(TDownloadThread::LocalFileExists(dir.path(), "PUBLIC_X.csv"));
    EXPECT_TRUE(TDownloadThread::LocalFileExists(dir.path(), "public_x.csv"));
    EXPECT_FALSE(TDownloadThread::LocalFileExists(dir.path(), "PUBLIC_Y.csv"));
}
