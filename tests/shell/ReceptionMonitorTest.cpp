// The reception monitor against the local probe servers and fake feed monitors: the
// levels, the probe order, arming and disarming the clients, and the waits.
#include "InboundQueue.h"
#include "LogCapture.h"
#include "ReceptionMonitor.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace qv::test {
namespace {

// One kit serves all tests of the fixture. The first SetUp creates it, and the reference returned
// lets callers fill or empty the holder.
std::unique_ptr<TPeerKit>& ReceptionKit()
{
    static std::unique_ptr<TPeerKit> kit;
    return kit;
}

class TReceptionPeerEnvironment final : public ::testing::Environment
{
public:
    // Ends the shared peers after the last test, while main is still running. Left to the static
    // holder, they would last until after main had returned.
    void TearDown() override { ReceptionKit().reset(); }
};
// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_receptionEnvironment =
    ::testing::AddGlobalTestEnvironment(new TReceptionPeerEnvironment);

// The fields are atomic because the monitor's thread reads and resets them while the test sets and
// checks them.
class TFakeFeed final : public IFeedMonitor
{
public:
    std::atomic<bool> Working{false};
    std::atomic<bool> Active{false};
    std::atomic<bool> IsReady{true};
    std::atomic<int> Resets{0};

    // Only a question about the last 1 minute can be answered with yes, so a monitor asking for
    // another span would fail the level tests. A feed also has to be active to count as working.
    bool WasWorkingRecently(int minutes) override { return minutes == 1 && Working && Active; }
    bool ClientActive() override { return Active; }
    void Reset(bool waitForNetwork) override
    {
        ++Resets;
        Active = false;
        Working = false;
        // Readiness is lost only by a reset that waits for the network, and after that only
        // SetReady brings it back. A test can therefore tell disarming from rearming.
        if (waitForNetwork)
            IsReady = false;
    }
    bool Ready() override { return IsReady; }
    void SetReady(bool value) override { IsReady = value; }
};

// Every pause is recorded and lasts until the test lets it end.
class TSteppedReception final : public TReceptionMonitorThread
{
public:
    using TReceptionMonitorThread::TReceptionMonitorThread;
    // The thread calls this class's Wait and uses its lock, so it must be joined here, before
    // those members are destroyed. Termination is asked for first; otherwise a released pause
    // could lead into another pass.
    ~TSteppedReception() override
    {
        WakeUpAndTerminate();
        {
            // Set under the lock, so a Wait that has just tested its condition but is not yet
            // sleeping cannot miss the notification.
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        WaitFor();
    }

    // Waits until the thread has begun its n-th pause.
    bool WaitForPauses(std::size_t n)
    {
        std::unique_lock lock(FLock);
        // Pauses already begun count too, so a late call returns at once. False means that 60
        // seconds passed without the n-th pause.
        return FChanged.wait_for(lock, std::chrono::seconds(60), [&] { return FWaits.size() >= n; });
    }
    void EndPause()
    {
        {
            std::lock_guard lock(FLock);
            // Releases are counted rather than signalled, so one given before the thread reaches
            // its pause is not lost.
            ++FReleases;
        }
        FChanged.notify_all();
    }
    std::vector<int> Waits()
    {
        std::lock_guard lock(FLock);
        return FWaits;
    }

protected:
    void Wait(int ms) override
    {
        // The pause is recorded before the thread blocks, and the notification wakes
        // WaitForPauses. From then until EndPause the thread stands still and the test can change
        // the feeds or look at results.
        std::unique_lock lock(FLock);
        FWaits.push_back(ms);
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return FReleases > 0 || FStop; });
        // Each pause uses up one release. When the stop flag ended the wait, there may be none to
        // take.
        if (FReleases > 0)
            --FReleases;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<int> FWaits;
    int FReleases = 0;
    bool FStop = false;
};

class ReceptionMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ReceptionKit())
            ReceptionKit() = std::make_unique<TPeerKit>();
        // The peers outlive each test, so replies and request counts from an earlier one have to
        // be cleared.
        for (TPeerRole role : {TPeerRole::AppServer1, TPeerRole::AppServer2, TPeerRole::MarketOperator}) {
            Kit().Peer(role).ClearRoutes();
            Kit().Peer(role).ClearLog();
        }
        Kit().WriteTestSettings();
    }
    void TearDown() override { TTestSettings::Close(); }
    TPeerKit& Kit() { return *ReceptionKit(); }

    std::vector<int> Levels()
    {
        std::vector<int> levels;
        // Taking the messages empties the queue, so each call returns only the levels posted since
        // the last one.
        for (const TFeedMessage& m : FQueue.TakeAll()) {
            EXPECT_EQ(m.MsgID, TInboundMessage::ReceptionLevel);
            levels.push_back(m.Value.toInt());
        }
        return levels;
    }

    TInboundQueue FQueue{1000};
    TFakeFeed FFeed1;
    TFakeFeed FFeed2;
};

// Nine characters come before PUBLIC, so it starts at the tenth, counting from 1. The failing
// cases below move it to 1, 9 and 11.
const QByteArray GoodFile = "123456789PUBLIC_DISPATCHIS_202401011000.zip";

struct TLevelCase
{
    const char* Name;
    bool TwoServers;
    int Server2Status;
    QByteArray Server2File;
    int Server1Status;
    QByteArray Server1File;
    QByteArray OperatorPage;
    bool Feed1Working;
    bool Feed2Working;
    int Level;
    bool Server1Probed;
};

TEST_F(ReceptionMonitorTest, LevelsFromTheProbesAndTheFeeds)
{
    // In PUBLIC789PUBLIC the second PUBLIC does start at the tenth character, but the first one
    // starts at 1 and decides, so the probe fails and the level is 0.
    const TLevelCase cases[] = {
        {"server 2 answers, server 1 not asked", true, 200, GoodFile, 200, GoodFile, "", false, false, 2, false},
        {"server 2 silent, server 1 answers", true, 404, "", 200, GoodFile, "", false, false, 2, true},
        {"PUBLIC at the start fails", true, 200, "PUBLIC_X", 200, "PUBLIC_X", "", false, false, 0, true},
        {"PUBLIC at 11 fails", true, 200, "1234567890PUBLIC", 200, "1234567890PUBLIC", "", false, false, 0, true},
        {"PUBLIC at 9 fails", true, 200, "12345678PUBLIC", 200, "12345678PUBLIC", "", false, false, 0, true},
        {"first PUBLIC counts", true, 200, "PUBLIC789PUBLIC", 404, "", "<html></html>", false, false, 0, true},
        {"operator page in upper case", true, 500, "", 500, "", "<HTML><HEAD><TITLE>x</TITLE></HEAD></HTML>", false,
         false, 1, true},
        {"one feed working", true, 200, GoodFile, 200, GoodFile, "", true, false, 3, false},
        {"both feeds working", true, 200, GoodFile, 200, GoodFile, "", true, true, 4, false},
        {"one server, one feed", false, 200, GoodFile, 200, GoodFile, "", true, false, 3, true},
    };
    for (const TLevelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Called by hand to clear the peers' routes and logs and rewrite the settings for each
        // row. The Close at the end of the loop body is its counterpart.
        SetUp();
        // Both server names now lead to the same peer, which the monitor should treat as a single
        // server.
        if (!c.TwoServers)
            Kit().WriteTestSettings({{QStringLiteral("Server2"), Kit().Server1().HostPort()}});
        const QString file = QStringLiteral("/Data/ZuLatest.txt");
        Kit().Server2().ServeSequence(file, {TPeerReply::WithStatus(c.Server2Status, c.Server2File)});
        Kit().Server1().ServeSequence(file, {TPeerReply::WithStatus(c.Server1Status, c.Server1File)});
        if (!c.OperatorPage.isEmpty())
            Kit().MarketOperator().ServeBody(QStringLiteral("/"), c.OperatorPage);
        FFeed1.Active = FFeed1.Working = c.Feed1Working;
        FFeed2.Active = FFeed2.Working = c.Feed2Working;
        {
            TSteppedReception thread(&FFeed1, &FFeed2, &FQueue);
            thread.Start();
            // The first pause comes before any probe. Ending it allows one pass, and the second
            // pause shows that the pass is over, so exactly one level is expected.
            ASSERT_TRUE(thread.WaitForPauses(1));
            thread.EndPause();
            ASSERT_TRUE(thread.WaitForPauses(2));
        }
        EXPECT_EQ(Levels(), std::vector<int>{c.Level});
        EXPECT_EQ(Kit().Server1().RequestCount(file) > 0, c.Server1Probed);
        if (!c.TwoServers) {
            // Asking the same address under both names would give 2.
            EXPECT_EQ(Kit().Server1().RequestCount(file), 1);
        }
        TTestSettings::Close();
    }
}

TEST_F(ReceptionMonitorTest, NothingReachableDisarmsActiveClientsAndAnAnswerRearmsThem)
{
    TLogCapture log;
    const QString file = QStringLiteral("/Data/ZuLatest.txt");
    // One reply for each of the three passes: two failures that leave nothing reachable, then a
    // good file.
    Kit().Server1().ServeSequence(file, {TPeerReply::WithStatus(404), TPeerReply::WithStatus(404),
                                         TPeerReply::Ok(GoodFile)});
    Kit().Server2().ServeSequence(file, {TPeerReply::WithStatus(404)});
    FFeed1.Active = true;
    FFeed2.Active = false;
    // The second feed is left out, so the thread also has to work with a null monitor.
    TSteppedReception thread(&FFeed1, nullptr, &FQueue);
    thread.Start();
    ASSERT_TRUE(thread.WaitForPauses(1));
    thread.EndPause();
    ASSERT_TRUE(thread.WaitForPauses(2));
    EXPECT_EQ(FFeed1.Resets, 1);
    EXPECT_FALSE(FFeed1.IsReady);
    EXPECT_EQ(FFeed2.Resets, 0) << "not handed to the thread";

    thread.EndPause();
    ASSERT_TRUE(thread.WaitForPauses(3));
    // The first reset made the client inactive, and the second failed pass must leave it alone. It
    // stays not ready until a server answers.
    EXPECT_EQ(FFeed1.Resets, 1) << "an inactive client is not reset again";
    EXPECT_FALSE(FFeed1.IsReady);

    thread.EndPause();
    ASSERT_TRUE(thread.WaitForPauses(4));
    EXPECT_TRUE(FFeed1.IsReady);
    EXPECT_EQ(Levels(), (std::vector<int>{0, 0, 2})) << "posted on every pass";
    // The levels posted are 0, 0 and 2, but only the step from 0 to 2 is logged. The first 0 is no
    // change either, so the monitor must start out from No Connection.
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Reception level changed from")), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Reception level changed from No Connection to Poll Quorvane")), 1);
    EXPECT_GE(log.Count(TLogLevel::Error, QStringLiteral("Error downloading test file from ")), 2);
}

TEST_F(ReceptionMonitorTest, TheWaitsFollowTheFeeds)
{
    Kit().Server2().ServeBody(QStringLiteral("/Data/ZuLatest.txt"), GoodFile);
    TSteppedReception thread(&FFeed1, &FFeed2, &FQueue);
    FFeed1.Active = FFeed1.Working = true;
    thread.Start();
    for (std::size_t pause = 1; pause <= 4; ++pause) {
        ASSERT_TRUE(thread.WaitForPauses(pause));
        // Feed 2 is switched while the thread is held in a pause, so the next pass sees one
        // settled state. Switching after EndPause would race with that pass.
        if (pause == 2)
            FFeed2.Active = FFeed2.Working = true; // both for the third pass
        if (pause == 3)
            FFeed2.Working = false;
        thread.EndPause();
    }
    ASSERT_TRUE(thread.WaitForPauses(5));
    // The first 10000 comes before any probe. The 5000 follows a pass with feed 2 inactive, the
    // second 10000 one with both feeds working, and each 30000 one with feed 2 active but not
    // working.
    EXPECT_EQ(thread.Waits(), (std::vector<int>{10000, 5000, 10000, 30000, 30000}));
}

TEST(ReceptionLevelTest, NamesInTableOrder)
{
    EXPECT_EQ(ReceptionLevelName(TReceptionLevel::rlNoConnection), QStringLiteral("No Connection"));
    EXPECT_EQ(ReceptionLevelName(TReceptionLevel::rlNEMWeb), QStringLiteral("Poll AEMO"));
    EXPECT_EQ(ReceptionLevelName(TReceptionLevel::rlPolling), QStringLiteral("Poll Quorvane"));
    EXPECT_EQ(ReceptionLevelName(TReceptionLevel::rlSocketIOPartial), QStringLiteral("Partial Notification From Quorvane"));
    EXPECT_EQ(ReceptionLevelName(TReceptionLevel::rlSocketIOFull), QStringLiteral("Full Notification From Quorvane"));
}

TEST_F(ReceptionMonitorTest, FeedEndpointFromTheTestOptionsElseDataDotServer)
{
    Kit().WriteTestSettings({{QStringLiteral("Feed1"), QStringLiteral("127.0.0.1:4321")}});
    EXPECT_EQ(FeedEndpoint(1).Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FeedEndpoint(1).Port, 4321);
    // No Feed2 option is written, so the endpoint is built from Server2: data. is put before its
    // host name and the port is 443.
    Kit().WriteTestSettings({{QStringLiteral("Server2"), QStringLiteral("app2.example.org")}});
    EXPECT_EQ(FeedEndpoint(2).Host, QStringLiteral("data.app2.example.org"));
    EXPECT_EQ(FeedEndpoint(2).Port, 443);
}

} // namespace
} // namespace qv::test
