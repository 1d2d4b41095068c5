// The live feed against the local Socket.IO peer: handshake, upgrade, subscriptions,
// heartbeats and events, the ten-minute silence rule and an untrusted peer.
#include "InboundQueue.h"
#include "LogCapture.h"
#include "ShellTestSupport.h"
#include "SocketIOClient.h"
#include "SocketIOFeedPeer.h"
#include "WSClientMonitor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Drives the feed monitor and its Socket.IO client against a peer inside the test process, with a
// clock the tests move by hand. A call of Inspect is one round of the monitor: it starts an
// inactive client, or resets one that has been silent too long. Frames from the peer travel
// through the client and the monitor into the inbound queue, while the log capture keeps the lines
// written on the way. Network steps are awaited with WaitUntil, because they finish some time
// after the call that caused them. The last suite checks the parser of the handshake answer
// without a connection.
const QString ServicesList = QStringLiteral("5:::{\"name\":\"services_list\",\"args\":[[\"dispatch_is\",\"zudelta\"]]}");

// The order of the members matters, since they are built from top to bottom and destroyed in
// reverse. The client needs the port of a peer that already exists, and the monitor gets pointers
// to the client and the queue, so it comes after both and goes before them.
class FeedPeerTest : public ::testing::Test
{
protected:
    TLogCapture FLog;
    TSocketIOFeedPeer FPeer;
    std::shared_ptr<TSettings> FSettings = MakeShellSettings(QStringLiteral("feed"));
    // Stands still until a test advances it, so minutes of silence cost no real time and every age
    // is exact.
    TManualSteadyClock FClock;
    TInboundQueue FQueue{1000};
    TSocketIOClient FClient{QStringLiteral("127.0.0.1"), FPeer.Port()};
    TWSClientMonitor FMonitor{&FClient, FSettings, &FQueue, FClock.Function()};
    std::vector<TFeedMessage> FMessages;

    // The greeting has to be set before the first Inspect, because the client's subscriptions
    // follow from the services list it receives after connecting.
    void SetUp() override { FPeer.SetGreeting({ServicesList}); }

    // Collects the queue's messages until one with that id arrived.
    bool WaitForMessage(int id)
    {
        // TakeAll empties the queue, so what it gives is kept in FMessages for later checks. The
        // search covers everything kept so far: an id that arrived earlier satisfies a new wait at
        // once, unless the test clears FMessages first.
        return WaitUntil([&] {
            for (TFeedMessage& m : FQueue.TakeAll())
                FMessages.push_back(std::move(m));
            return std::any_of(FMessages.begin(), FMessages.end(), [id](const TFeedMessage& m) { return m.MsgID == id; });
        });
    }
    // Both ends are asked, as the client and the peer may notice the new connection at different
    // moments.
    bool Connected() { return WaitUntil([&] { return FClient.Connected() && FPeer.OpenConnections() == 1; }); }
};

TEST_F(FeedPeerTest, HandshakeUpgradeSubscriptionsHeartbeatAndEvents)
{
    EXPECT_FALSE(FClient.Active()) << "clients start inactive";
    FMonitor.Inspect();
    EXPECT_TRUE(FMonitor.ClientActive());
    ASSERT_TRUE(Connected());
    // The two frames are the answer to the services list, one subscription for each of its two
    // names and in the same order.
    ASSERT_TRUE(WaitUntil([&] { return FPeer.Received().size() >= 2; }));
    ASSERT_EQ(FPeer.HandshakeCount(), 1);
    // The handshake request carries a single query item, t with digits; the pattern is anchored at
    // both ends, so a further parameter would fail it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^t=\\d+$")).match(FPeer.HandshakeQueries().at(0)).hasMatch())
        << FPeer.HandshakeQueries().at(0).toStdString();
    EXPECT_EQ(FPeer.Received(),
              (QStringList{QStringLiteral("5:::{\"name\":\"subscribe\",\"args\":[{\"name\":\"dispatch_is\"}]}"),
                           QStringLiteral("5:::{\"name\":\"subscribe\",\"args\":[{\"name\":\"zudelta\"}]}")}));
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("services_list: 127.0.0.1:%1").arg(FPeer.Port())), 1);

    // Drops the two subscriptions, so that the comparison below sees nothing but the heartbeat's
    // answer.
    FPeer.ClearReceived();
    FPeer.Send(QStringLiteral("2::"));
    ASSERT_TRUE(WaitForMessage(TInboundMessage::Heartbeat));
    // The client answers a heartbeat with the same frame, besides posting it to the queue.
    ASSERT_TRUE(WaitUntil([&] { return FPeer.Received() == QStringList{QStringLiteral("2::")}; }));

    FPeer.Send(QStringLiteral("5:::{\"name\":\"dispatch_is\",\"args\":[]}"));
    ASSERT_TRUE(WaitForMessage(TInboundMessage::DispatchIS));

    // Two arguments show which one is used: the message carries the last, so its list holds NEW
    // and not OLD.
    FPeer.Send(QStringLiteral("5:::{\"name\":\"zudelta\",\"args\":[{\"list\":[\"OLD\"]},{\"list\":[\"NEW\"]}]}"));
    ASSERT_TRUE(WaitForMessage(TInboundMessage::DataDelta));
    EXPECT_EQ(FMessages.back().Value.toObject().value(QStringLiteral("list")).toArray().at(0).toString(), QStringLiteral("NEW"));

    // A name in another letter case is traffic without a message; a non-frame is not
    // even traffic. A heartbeat after them shows both were handled.
    FMessages.clear();
    // The time of last traffic is compared before and after each frame. The clock is moved by 5 s
    // first, because with a standing clock a renewed time would equal the old one.
    const auto before = FMonitor.LastComms();
    FClock.Advance(std::chrono::seconds(5));
    FPeer.Send(QStringLiteral("5:::{\"name\":\"Dispatch_IS\",\"args\":[]}"));
    ASSERT_TRUE(WaitUntil([&] { return FMonitor.LastComms() != before; }));
    const auto afterEvent = FMonitor.LastComms();
    FClock.Advance(std::chrono::seconds(5));
    FPeer.Send(QStringLiteral("not a frame"));
    FPeer.Send(QStringLiteral("5:::{\"name\":"));
    // Nothing observable follows from an ignored frame, so there is no condition to wait for and a
    // fixed pause gives both frames time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(FMonitor.LastComms(), afterEvent);
    FPeer.Send(QStringLiteral("2::"));
    ASSERT_TRUE(WaitForMessage(TInboundMessage::Heartbeat));
    // FMessages was cleared above, so an extra message from the three odd frames would show up in
    // this count.
    ASSERT_EQ(FMessages.size(), 1u) << "only the heartbeat posted";
    ASSERT_TRUE(WaitUntil([&] { return FPeer.Received().size() >= 2; }));
    // Leaves time for an unwanted third frame. The two expected ones answer the heartbeats sent
    // since ClearReceived, one before and one after the odd frames.
    QTest::qWait(100);
    EXPECT_EQ(FPeer.Received(), (QStringList{QStringLiteral("2::"), QStringLiteral("2::")}));
}

TEST_F(FeedPeerTest, TenMinutesOfSilenceResetsAndTheNextRoundReconnects)
{
    FMonitor.Inspect();
    ASSERT_TRUE(Connected());
    // One second short of the limit of 600 s, counted from the connection, as the clock has not
    // moved since then. This round must leave the client alone.
    FClock.Advance(std::chrono::seconds(599));
    FMonitor.Inspect();
    QTest::qWait(100);
    EXPECT_TRUE(FClient.Active());
    EXPECT_EQ(FPeer.ConnectionCount(), 1);

    // 599 + 2 = 601 s, just past the limit.
    FClock.Advance(std::chrono::seconds(2));
    FMonitor.Inspect();
    EXPECT_FALSE(FMonitor.ClientActive()) << "reset at 601 s of silence";
    ASSERT_TRUE(WaitUntil([&] { return FPeer.OpenConnections() == 0; }));
    // The round that resets does not reconnect as well; it leaves the client inactive, and it
    // takes this further call to start it.
    FMonitor.Inspect(); // the next round, Ready still true
    ASSERT_TRUE(WaitUntil([&] { return FPeer.ConnectionCount() == 2 && FPeer.OpenConnections() == 1; }));
    EXPECT_EQ(FPeer.HandshakeCount(), 2);

    // Heartbeats every 30 s for an hour: never reset.
    for (int i = 0; i < 120; ++i) {
        FClock.Advance(std::chrono::seconds(30));
        // Read after the clock has moved, so the wait below ends when the heartbeat is stamped
        // with the new time. Inspect then finds a silence of 0 s, although the 120 steps of 30 s
        // add up to 3600 s, six times the limit.
        const auto before = FMonitor.LastComms();
        FPeer.Send(QStringLiteral("2::"));
        ASSERT_TRUE(WaitUntil([&] { return FMonitor.LastComms() != before; }));
        FMonitor.Inspect();
    }
    EXPECT_TRUE(FClient.Active());
    EXPECT_EQ(FPeer.ConnectionCount(), 2);
    // The clock has not moved since the last heartbeat, so its age is zero.
    EXPECT_TRUE(FMonitor.WasWorkingRecently(1));
}

TEST_F(FeedPeerTest, AClosedConnectionIsBroughtBackByTheNextRound)
{
    FMonitor.Inspect();
    ASSERT_TRUE(Connected());
    FPeer.CloseConnections();
    // The client turns inactive by itself when the peer closes; no round of the monitor is needed
    // for that.
    ASSERT_TRUE(WaitUntil([&] { return !FClient.Active(); }));
    // The clock never moved in this test, so it is the lost connection and not the age of the last
    // traffic that makes this false.
    EXPECT_FALSE(FMonitor.WasWorkingRecently(10));
    FMonitor.Inspect();
    ASSERT_TRUE(WaitUntil([&] { return FPeer.ConnectionCount() == 2 && FClient.Connected(); }));
}

TEST_F(FeedPeerTest, AClosingConnectionIsOneLineWithItsCloseCode)
{
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(FPeer.Port());
    const struct
    {
        int Code;
        QString Reason;
        QString Line;
    } cases[] = {
        {1000, "", "wsClient (" + peer + ") closed: code 1000"},
        {1001, "going down for maintenance", "wsClient (" + peer + ") closed: code 1001, going down for maintenance"},
    };
    // The peer's ConnectionCount is cumulative, so the expected number grows by one with each
    // case; it also equals the number of close lines logged by then.
    int connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        FMonitor.Inspect();
        ++connections;
        ASSERT_TRUE(WaitUntil([&] { return FPeer.ConnectionCount() == connections && FClient.Connected(); }));
        FPeer.CloseConnections(c.Code, c.Reason);
        ASSERT_TRUE(WaitUntil([&] { return !FClient.Active(); }));
        // A second line for the same close might come a little later, so the counts are taken
        // after a pause.
        QTest::qWait(100);
        EXPECT_EQ(FLog.Count(TLogLevel::Info, c.Line), 1);
        // Counts the close lines of all cases so far, which shows that this close added exactly
        // one.
        EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral(") closed: code ")), connections);
    }
    // The client's own reset is no close of the server's.
    FMonitor.Inspect();
    ASSERT_TRUE(WaitUntil([&] { return FPeer.ConnectionCount() == 3 && FClient.Connected(); }));
    // The client ends this connection itself, so the count below stays at the 2 from the cases
    // above.
    FMonitor.Reset(false);
    ASSERT_TRUE(WaitUntil([&] { return FPeer.OpenConnections() == 0; }));
    QTest::qWait(100);
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral(") closed: code ")), 2);
}

TEST_F(FeedPeerTest, AHugeFrameIsLoggedCutWithItsFullLength)
{
    FMonitor.Inspect();
    ASSERT_TRUE(Connected());
    const QString head = QStringLiteral("5:::{\"name\":\"zudelta\",\"args\":[{\"list\":[\"");
    const QString tail = QStringLiteral("\"]}]}");
    const int length = 4 * 1024 * 1024;
    // The filler makes the whole frame exactly length characters: the head has 40 and the tail 5,
    // so 4194304 - 45 = 4194259 times x.
    const QString frame = head + QString(length - head.size() - tail.size(), u'x') + tail;
    FPeer.Send(frame);
    // The message must still arrive, which shows that a frame of this size is delivered and the
    // cut concerns its log line.
    ASSERT_TRUE(WaitForMessage(TInboundMessage::DataDelta));
    int zudeltaLines = 0;
    for (const TLogMessage& line : FLog.Lines()) {
        if (!line.FMsg.startsWith(QStringLiteral("zudelta: ")))
            continue;
        ++zudeltaLines;
        // Twice the limit leaves room for the prefix and the note about the cut, yet is far below
        // the frame's 4194304 characters.
        EXPECT_LT(line.FMsg.size(), 2 * TWSClientMonitor::MaxLoggedFrameLength);
        EXPECT_TRUE(line.FMsg.contains(head + QStringLiteral("xxx"))) << "the frame's start is kept";
        EXPECT_TRUE(line.FMsg.endsWith(QStringLiteral("... (cut, 4194304 characters in all)")))
            << line.FMsg.right(100).toStdString();
    }
    EXPECT_EQ(zudeltaLines, 1);
    // A frame of the set length is logged whole.
    const QString small = head + QString(TWSClientMonitor::MaxLoggedFrameLength - head.size() - tail.size(), u'y') + tail;
    FPeer.Send(small);
    ASSERT_TRUE(WaitUntil([&] { return FLog.Count(TLogLevel::Info, QStringLiteral("zudelta: ")) == 2; }));
    // The search text is the entire frame, so a line that lost even one character of it would not
    // match.
    EXPECT_EQ(FLog.Count(TLogLevel::Info, u' ' + small), 1);
}

TEST_F(FeedPeerTest, ResetWaitingForTheNetworkKeepsTheClientDownUntilReady)
{
    FMonitor.Inspect();
    ASSERT_TRUE(Connected());
    // Unlike Reset(false), this also withdraws Ready. Inspect then does nothing until
    // SetReady(true), and even after that it takes a round to reconnect.
    FMonitor.Reset(true);
    EXPECT_FALSE(FMonitor.Ready());
    // The time of last traffic is emptied too, so the silence of the old connection can't count
    // against the next one.
    EXPECT_FALSE(FMonitor.LastComms());
    FMonitor.Inspect();
    QTest::qWait(200);
    EXPECT_FALSE(FClient.Active());
    EXPECT_EQ(FPeer.ConnectionCount(), 1);
    FMonitor.SetReady(true);
    FMonitor.Inspect();
    ASSERT_TRUE(WaitUntil([&] { return FPeer.ConnectionCount() == 2; }));
}

TEST(FeedTlsTest, AnUntrustedPeerIsRefusedAndLogged)
{
    TLogCapture log;
    TSocketIOFeedPeer stranger(UntrustedServerIdentity());
    TInboundQueue queue(1000);
    TSocketIOClient client(QStringLiteral("127.0.0.1"), stranger.Port());
    TWSClientMonitor monitor(&client, MakeShellSettings(QStringLiteral("tls")), &queue);
    monitor.Inspect();
    ASSERT_TRUE(WaitUntil([&] { return !client.Active(); }));
    // Both counts stay at zero because the refusal happens while TLS is being set up, before an
    // HTTP request could reach the peer.
    EXPECT_EQ(stranger.HandshakeCount(), 0);
    EXPECT_EQ(stranger.ConnectionCount(), 0);
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("wsClient (127.0.0.1:%1) error: Handshake failed").arg(stranger.Port())), 1);
}

TEST(FeedTlsTest, ARepeatedFailureIsLoggedOnceThenAsACountEveryFewMinutes)
{
    TLogCapture log;
    TSocketIOFeedPeer stranger(UntrustedServerIdentity());
    TInboundQueue queue(1000);
    TSocketIOClient client(QStringLiteral("127.0.0.1"), stranger.Port());
    TManualSteadyClock clock;
    TWSClientMonitor monitor(&client, MakeShellSettings(QStringLiteral("tls-repeat")), &queue, clock.Function());
    const QString source = QStringLiteral("wsClient (127.0.0.1:%1) error").arg(stranger.Port());
    // The monitor thread's rounds: one attempt every 5 s, each refused alike.
    const auto attempts = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(std::chrono::seconds(5));
            monitor.Inspect();
            ASSERT_TRUE(WaitUntil([&] { return !client.Active(); }));
        }
    };
    // The attempts fall at 5, 10, up to 50 s. The first is logged in full at 5 s and the nine
    // others are held back.
    attempts(10);
    EXPECT_EQ(log.Count(TLogLevel::Info, source + QStringLiteral(": Handshake failed")), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, source + QStringLiteral(" again")), 0);
    // Five minutes after the full line, the repeats so far as one count.
    attempts(51);
    EXPECT_EQ(log.Count(TLogLevel::Info, source + QStringLiteral(": Handshake failed")), 1);
    ASSERT_EQ(log.Count(TLogLevel::Info, source + QStringLiteral(" again 59 times in 5 min: Handshake failed")), 1);
    // Repeats pending when the failures stop are counted by a later round.
    attempts(3);
    // Moves past the interval in one step. The count comes from Inspect itself, so it does not
    // depend on how many rounds were made in between.
    clock.Advance(TWSClientMonitor::RepeatedErrorInterval);
    monitor.Inspect();
    ASSERT_TRUE(WaitUntil([&] { return !client.Active(); }));
    EXPECT_EQ(log.Count(TLogLevel::Info, source + QStringLiteral(" again ")), 2);
    EXPECT_EQ(log.Count(TLogLevel::Info, source + QStringLiteral(": Handshake failed")), 1);
}

TEST(FeedTlsTest, TheMonitorThreadEndsAtOnceWhenWoken)
{
    TInboundQueue queue(1000);
    // The monitor works without a client here; the test is about the thread's life alone.
    TWSClientMonitor monitor(nullptr, MakeShellSettings(QStringLiteral("thread")), &queue);
    auto thread = TWakeUpThread::Create<TWebClientMonitorThread>(false, &monitor);
    const auto start = std::chrono::steady_clock::now();
    thread->WakeUpAndTerminate();
    thread->WaitFor();
    // A thread that slept out a full round of 5 s before noticing the call would miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(thread->FatalException());
}

} // namespace
} // namespace qv::test

// A valid answer has four fields divided by colons: the session id, two timeouts and the list of
// transports. The cases show that surrounding white space is dropped and websocket may stand
// anywhere in the list, while an empty id, a missing field or a list without websocket is refused.
// Ids with characters such as / ? or # are refused as well, since the id becomes part of the
// address of the WebSocket request.
TEST(SocketIOHandshake, TheAnswerGivesASessionIdOnlyWhenItOffersTheWebSocket)
{
    const struct
    {
        QByteArray Answer;
        const char* Sid;
        // Empty means success. Null marks the case whose long expected text is put together in the
        // loop.
        const char* Error;
    } cases[] = {
        {"abc-1_Z:60:60:websocket,xhr-polling\r\n", "abc-1_Z", ""},
        {"  s1:60:60:xhr-polling,websocket  ", "s1", ""},
        {"s1:60:60:xhr-polling", "", "Handshake failed: unexpected answer \"s1:60:60:xhr-polling\""},
        {":60:60:websocket", "", "Handshake failed: unexpected answer \":60:60:websocket\""},
        {"s1:60:websocket", "", "Handshake failed: unexpected answer \"s1:60:websocket\""},
        {"../x:60:60:websocket", "", "Handshake failed: unexpected session id \"../x\""},
        {"a?b#c:60:60:websocket", "", "Handshake failed: unexpected session id \"a?b#c\""},
        {QByteArray(300, 'x') + ":60", "", nullptr}, // the answer is quoted cut to 100 characters
    };
    for (const auto& c : cases) {
        // Starts with a text that no case expects, so a success also proves that the function
        // empties the error.
        QString error = "unset";
        EXPECT_EQ(qv::HandshakeSessionId(c.Answer, error), c.Sid) << c.Answer.constData();
        if (c.Error) {
            EXPECT_EQ(error, c.Error) << c.Answer.constData();
        } else {
            // The answer has 303 characters, 300 times x and then ":60"; the quote holds the first
            // 100, so the colon does not appear in it.
            EXPECT_EQ(error, "Handshake failed: unexpected answer \"" + QString(100, u'x') + "\"");
        }
    }
}
