// Frame handling of the live feed without a network: the parser, the subscribe
// frames and what a monitor does with each kind of frame.
#include "InboundQueue.h"
#include "LogCapture.h"
#include "ShellTestSupport.h"
#include "WSClientMonitor.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The fields after Matches count only when it is true; for a text that is no frame they are
// fillers.
struct TFrameCase
{
    const char* Frame;
    bool Matches;
    int Type;
    const char* Id;
    const char* Endpoint;
    const char* Data;
};

TEST(SocketIOFrameTest, FramesAsTheProtocolWritesThem)
{
    // A frame is one digit, an id, an endpoint and the data, parted by colons.
    // "5:7+:/feed:{\"a\":1}" gives type 5, id "7+", endpoint "/feed" and the rest as data. The
    // first two colons are required, so "2:" fails, while "0::/feed" does without the third. Later
    // colons belong to the data, as in "hello:world", and a line break inside the data makes the
    // whole text no frame.
    const TFrameCase cases[] = {
        {"2::", true, 2, "", "", ""},
        {"1::", true, 1, "", "", ""},
        {"5:::{\"name\":\"dispatch_is\",\"args\":[]}", true, 5, "", "", "{\"name\":\"dispatch_is\",\"args\":[]}"},
        {"5:7+:/feed:{\"a\":1}", true, 5, "7+", "/feed", "{\"a\":1}"},
        {"3:::hello:world", true, 3, "", "", "hello:world"},
        {"0::/feed", true, 0, "", "/feed", ""},
        {"", false, 0, "", "", ""},
        {"x::", false, 0, "", "", ""},
        {"22::", false, 0, "", "", ""},
        {"2:", false, 0, "", "", ""},
        {"heartbeat", false, 0, "", "", ""},
        {"5:::{\"name\":\n\"x\"}", false, 0, "", "", ""},
    };
    for (const TFrameCase& c : cases) {
        SCOPED_TRACE(c.Frame);
        int type = -1;
        QString id, endpoint, data;
        ASSERT_EQ(ParseSocketIOFrame(QString::fromUtf8(c.Frame), type, id, endpoint, data), c.Matches);
        if (!c.Matches)
            continue;
        EXPECT_EQ(type, c.Type);
        EXPECT_EQ(id, QString::fromUtf8(c.Id));
        EXPECT_EQ(endpoint, QString::fromUtf8(c.Endpoint));
        EXPECT_EQ(data, QString::fromUtf8(c.Data));
    }
}

TEST(SocketIOFrameTest, TheFastMatcherAgreesWithThePattern)
{
    // Texts on which a scan by hand and a pattern easily differ: line breaks at the end and inside
    // the fields, Unicode line separators, extra colons, dollar signs and a digit outside ASCII.
    // The test asks for agreement alone, so a change to one matcher has to be made in the other
    // too.
    const char16_t* texts[] = {
        u"2::", u"2::\n", u"5:::\n", u"5:::abc\n", u"5:::a\nb", u"5:::a\n\n", u"5::ep\n", u"5:\n:ep:x",
        u"5::a\nb:x", u"5:::a\rb", u"5:::a\u2028b", u"5:::a\u0085b", u"5:::$", u"5::$:x", u"5::a$b", u"1:",
        u"1", u"9:1+:/e:d:e:f", u"\u0663::", u"2::\r\n", u"3:::\r", u"0:::::", u"7:x:y", u"5:::\n\n",
    };
    for (const char16_t* raw : texts) {
        const QString text = QString::fromUtf16(raw);
        // Percent-encoded so that line breaks and other invisible characters can be told apart in
        // a failure message.
        SCOPED_TRACE(text.toUtf8().toPercentEncoding().toStdString());
        int t1 = -1, t2 = -1;
        QString i1, e1, d1, i2, e2, d2;
        const bool fast = ParseSocketIOFrame(text, t1, i1, e1, d1);
        ASSERT_EQ(fast, MatchSocketIOFrameByPattern(text, t2, i2, e2, d2));
        if (fast) {
            EXPECT_EQ(t1, t2);
            EXPECT_EQ(i1, i2);
            EXPECT_EQ(e1, e2);
            EXPECT_EQ(d1, d2);
        }
    }
}

TEST(SocketIOFrameTest, EventsGiveTheirNameAndLastArgument)
{
    int type = 0;
    QString name;
    QJsonValue args;
    // Of the two arguments the last one is handed over, hence n is 2.
    ASSERT_TRUE(ParseSocketIOEvent(QStringLiteral("5:::{\"name\":\"zudelta\",\"args\":[{\"n\":1},{\"n\":2}]}"), type, name, args));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(name, QStringLiteral("zudelta"));
    EXPECT_EQ(args.toObject().value(QStringLiteral("n")).toInt(), 2);

    // The variables still hold the values of the event before, so these checks also show that name
    // and argument are cleared.
    ASSERT_TRUE(ParseSocketIOEvent(QStringLiteral("2::"), type, name, args));
    EXPECT_EQ(type, 2);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(args.isUndefined());

    // Data that is JSON but no event object: a frame without a name.
    ASSERT_TRUE(ParseSocketIOEvent(QStringLiteral("3:::42"), type, name, args));
    EXPECT_TRUE(name.isEmpty());
    ASSERT_TRUE(ParseSocketIOEvent(QStringLiteral("5:::{\"name\":\"x\"}"), type, name, args));
    EXPECT_EQ(name, QStringLiteral("x"));
    EXPECT_TRUE(args.isUndefined());

    // Not a frame, or data that is no JSON.
    EXPECT_FALSE(ParseSocketIOEvent(QString(), type, name, args));
    EXPECT_FALSE(ParseSocketIOEvent(QStringLiteral("5:::{\"name\":\"dispatch_is\""), type, name, args));
    EXPECT_FALSE(ParseSocketIOEvent(QStringLiteral("5:::not json"), type, name, args));
}

TEST(SocketIOFrameTest, SubscribeFramesByteForByte)
{
    // Compared as whole text, so the order of the keys and the lack of spaces count as well.
    EXPECT_EQ(SubscribeFrame(QStringLiteral("dispatch_is")),
              QStringLiteral("5:::{\"name\":\"subscribe\",\"args\":[{\"name\":\"dispatch_is\"}]}"));
    EXPECT_EQ(SubscribeFrame(QStringLiteral("zudelta")),
              QStringLiteral("5:::{\"name\":\"subscribe\",\"args\":[{\"name\":\"zudelta\"}]}"));
}

class FeedMonitorTest : public ::testing::Test
{
protected:
    // Members are made in the order written. FMonitor is given the settings, the queue and the
    // clock, so it has to stay below them.
    std::shared_ptr<TSettings> FSettings = MakeShellSettings(QStringLiteral("frames"));
    TManualSteadyClock FClock;
    TInboundQueue FQueue{1000};
    TWSClientMonitor FMonitor{nullptr, FSettings, &FQueue, FClock.Function()};
    QStringList FReplies;

    // The reply callback collects the frames the monitor would send, so a test sees them without a
    // connection.
    bool Handle(const QString& frame)
    {
        return FMonitor.HandleFrame(frame, QStringLiteral("127.0.0.1:443"),
                                    [this](const QString& text) { FReplies << text; });
    }
    // Takes the messages out of the queue, so each call shows just what was posted since the one
    // before.
    std::vector<int> Ids()
    {
        std::vector<int> ids;
        for (const TFeedMessage& m : FQueue.TakeAll())
            ids.push_back(m.MsgID);
        return ids;
    }
};

TEST_F(FeedMonitorTest, EachFrameKindGivesItsReplyAndMessage)
{
    TLogCapture log;
    // Empty until the first good frame has come in.
    EXPECT_FALSE(FMonitor.LastComms());

    ASSERT_TRUE(Handle(QStringLiteral("2::")));
    // A heartbeat is answered with the same frame, and it is also posted to the queue.
    EXPECT_EQ(FReplies, QStringList{QStringLiteral("2::")});
    EXPECT_EQ(Ids(), std::vector<int>{TInboundMessage::Heartbeat});
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("heartbeat: 127.0.0.1:443")), 1);
    EXPECT_TRUE(FMonitor.LastComms());

    FReplies.clear();
    ASSERT_TRUE(Handle(QStringLiteral("5:::{\"name\":\"dispatch_is\",\"args\":[]}")));
    EXPECT_TRUE(FReplies.isEmpty());
    EXPECT_EQ(Ids(), std::vector<int>{TInboundMessage::DispatchIS});

    // Two arguments again: the message must carry the second one, whose list holds "B".
    const QString delta = QStringLiteral(
        "5:::{\"name\":\"zudelta\",\"args\":[{\"list\":[\"A\"]},{\"list\":[\"B\"],\"B\":{\"file\":\"b.zip\",\"OnServer2\":true}}]}");
    ASSERT_TRUE(Handle(delta));
    std::deque<TFeedMessage> messages = FQueue.TakeAll();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].MsgID, TInboundMessage::DataDelta);
    EXPECT_EQ(messages[0].Value.toObject().value(QStringLiteral("list")).toArray().at(0).toString(), QStringLiteral("B"));
    // The log line holds the frame as it came, both arguments included.
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("zudelta: 127.0.0.1:443 ") + delta), 1);

    // The list of services is answered with the two subscriptions, in this order, and puts nothing
    // into the queue.
    ASSERT_TRUE(Handle(QStringLiteral("5:::{\"name\":\"services_list\",\"args\":[[\"dispatch_is\",\"zudelta\"]]}")));
    EXPECT_EQ(FReplies, (QStringList{SubscribeFrame(QStringLiteral("dispatch_is")), SubscribeFrame(QStringLiteral("zudelta"))}));
    EXPECT_TRUE(Ids().empty());
}

TEST_F(FeedMonitorTest, OtherNamesCountAsTrafficButBadFramesDoNot)
{
    // Names are compared with regard to case, so this one posts no message. It is still a
    // well-formed event and sets the time of the last traffic.
    ASSERT_TRUE(Handle(QStringLiteral("5:::{\"name\":\"Dispatch_IS\",\"args\":[]}")));
    EXPECT_TRUE(Ids().empty());
    const auto first = FMonitor.LastComms();
    ASSERT_TRUE(first);

    // Without this step a bad frame that wrongly set the time would set the same time again, and
    // the comparison below could not tell.
    FClock.Advance(std::chrono::seconds(30));
    for (const QString& bad : {QString(), QStringLiteral("hello"), QStringLiteral("5:::{broken"), QStringLiteral(":2::")}) {
        EXPECT_FALSE(Handle(bad)) << bad.toStdString();
    }
    EXPECT_EQ(FMonitor.LastComms(), first);
    EXPECT_TRUE(FReplies.isEmpty());
    EXPECT_TRUE(Ids().empty());
}

TEST_F(FeedMonitorTest, PollSettingSubscribesToNothing)
{
    FSettings->SetAsBoolean(QStringLiteral("Poll"), true);
    ASSERT_TRUE(Handle(QStringLiteral("5:::{\"name\":\"services_list\",\"args\":[]}")));
    EXPECT_TRUE(FReplies.isEmpty());
    FSettings->SetAsBoolean(QStringLiteral("Poll"), false);
    // The setting is read for each frame, so the same monitor subscribes again once it is off. The
    // list of services is empty here and both subscriptions still go out.
    ASSERT_TRUE(Handle(QStringLiteral("5:::{\"name\":\"services_list\",\"args\":[]}")));
    EXPECT_EQ(FReplies.size(), 2);
}

// An id no producer of the feed posts: the only kind a full queue drops.
constexpr int OtherMessage = 3001;

TEST(InboundQueueTest, AFullQueueCountsDropsAndLogsAtMostOnceAMinute)
{
    TLogCapture log;
    TManualSteadyClock clock;
    // The first drop, at 0 s, is logged at once as 1 message. The next at 0 s and the one at 59 s
    // are counted in silence. The one at 60 s is logged with the number dropped since the last
    // line, 3, though 4 were dropped in all.
    TInboundQueue queue(3, {}, nullptr, clock.Function());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.Post(TInboundMessage::DispatchIS));
    EXPECT_FALSE(queue.Post(OtherMessage));
    EXPECT_FALSE(queue.Post(OtherMessage));
    clock.Advance(std::chrono::seconds(59));
    EXPECT_FALSE(queue.Post(OtherMessage));
    EXPECT_EQ(queue.DroppedCount(), 3u);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("Inbound queue full: 1 message(s) dropped")), 1);
    clock.Advance(std::chrono::seconds(1));
    EXPECT_FALSE(queue.Post(OtherMessage));
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("Inbound queue full: 3 message(s) dropped")), 1);
    // The queue keeps the first messages, in order.
    EXPECT_EQ(queue.Count(), 3);
    for (const TFeedMessage& m : queue.TakeAll())
        EXPECT_EQ(m.MsgID, TInboundMessage::DispatchIS);
    // TakeAll has emptied the queue, so the kind of message refused before is accepted again.
    EXPECT_TRUE(queue.Post(OtherMessage));
}

// A message of the coalescing table: its id and its value (-1 for none).
struct TQueued
{
    int MsgID;
    int Value = -1;
    bool operator==(const TQueued&) const = default;
};

// GoogleTest prints the messages with this when a comparison fails; {X, 7} shows as its id
// followed by "(7)".
std::ostream& operator<<(std::ostream& os, const TQueued& m) { return os << m.MsgID << "(" << m.Value << ")"; }

struct TCoalesceCase
{
    const char* Name;
    std::vector<TQueued> Posted; // into a queue of room 3
    std::vector<TQueued> Waiting;
    std::uint64_t Dropped;
};

TEST(InboundQueueTest, AFullQueueCoalescesHeartbeatsAndLevelsAndNeverDropsDispatchOrDataEvents)
{
    constexpr int H = TInboundMessage::Heartbeat, L = TInboundMessage::ReceptionLevel,
                  D = TInboundMessage::DispatchIS, X = TInboundMessage::DataDelta;
    // Older heartbeats and levels give way once the room of 3 is used up, and the newest of each
    // kind stays. For H, L1, H, X5 the fourth message finds the queue full: the first H goes,
    // leaving L1, H, X5. Dispatch and data events are kept even beyond the room, so five of them
    // all wait. In the row with two levels L2 gives way to L3, which stands at its own place
    // behind H.
    const TCoalesceCase cases[] = {
        {"heartbeats make room for a dispatch run", {{H}, {H}, {H}, {D}}, {{H}, {D}}, 0},
        {"heartbeats make room for a data event", {{H}, {H}, {H}, {X, 7}}, {{H}, {X, 7}}, 0},
        {"the newest level stays", {{L, 1}, {L, 2}, {L, 3}, {L, 4}}, {{L, 4}}, 0},
        {"the newest of each kind keeps its place", {{H}, {L, 1}, {H}, {X, 5}}, {{L, 1}, {H}, {X, 5}}, 0},
        {"dispatch runs beyond the room", {{D}, {D}, {D}, {D}, {X, 1}}, {{D}, {D}, {D}, {D}, {X, 1}}, 0},
        {"one heartbeat beside a full queue of runs", {{D}, {D}, {D}, {H}, {H}}, {{D}, {D}, {D}, {H}}, 0},
        {"one level beside a full queue of runs", {{X, 1}, {D}, {D}, {L, 2}, {H}, {L, 3}},
         {{X, 1}, {D}, {D}, {H}, {L, 3}}, 0},
        {"another message takes the room coalescing made", {{H}, {L, 1}, {L, 2}, {OtherMessage}},
         {{H}, {L, 2}, {OtherMessage}}, 0},
        {"another message finds no room", {{D}, {D}, {D}, {OtherMessage}}, {{D}, {D}, {D}}, 1},
    };
    for (const TCoalesceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TInboundQueue queue(3);
        // A value below zero is posted as no value, and turned back into -1 when the messages are
        // read, so both lists can be compared directly.
        for (const TQueued& m : c.Posted)
            queue.Post(m.MsgID, m.Value < 0 ? QJsonValue() : QJsonValue(m.Value));
        std::vector<TQueued> waiting;
        for (const TFeedMessage& m : queue.TakeAll())
            waiting.push_back({m.MsgID, m.Value.isUndefined() || m.Value.isNull() ? -1 : m.Value.toInt()});
        EXPECT_EQ(waiting, c.Waiting);
        EXPECT_EQ(queue.DroppedCount(), c.Dropped);
    }
}

TEST(InboundQueueTest, MessagesFromOtherThreadsAreHandledOnTheReceiversThread)
{
    QObject receiver;
    std::vector<int> seen;
    bool onMainThread = true;
    // The room of 1000 is far above the 50 levels posted, so none is coalesced away and the
    // handler has to see each of them. The list and the flag have no lock, as the handler is
    // expected on the receiver's thread alone.
    TInboundQueue queue(1000, [&](const TFeedMessage& m) {
        seen.push_back(m.MsgID);
        onMainThread = onMainThread && QThread::currentThread() == receiver.thread();
    }, &receiver);
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i)
            queue.Post(TInboundMessage::ReceptionLevel, i % 5);
    });
    // This thread is the receiver's and is blocked here, so the messages are handled during the
    // wait that follows.
    producer.join();
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 50; }));
    EXPECT_TRUE(onMainThread);
}

} // namespace
} // namespace qv::test
