// The live market day's feed as the program's feed client meets it: greeted with the
// services list, each newly published interval announced by the dispatch-run and the
// new-files events naming its files, nothing when no interval is new, and a heartbeat
// every ten seconds.
#include "InboundQueue.h"
#include "MarketDayServer.h"
#include "ShellTestSupport.h"
#include "SocketIOClient.h"
#include "SocketIOFeedPeer.h"
#include "TestProgram.h"
#include "WSClientMonitor.h"

#include "DateTimeCore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

QV_SUITE_LABELS(MarketDayFeedTest, "slow");

namespace qv::test {
namespace {

TEST(MarketDayFeedTest, EachNewIntervalIsAnnouncedAndTheFeedBeatsEveryTenSeconds)
{
    QTemporaryDir root;
    TPeerKit kit;
    TSocketIOFeedPeer feed;
    const TDateTime start = EncodeDateTime(2024, 3, 5, 10, 37, 0, 0);
    TMarketDayServer day(kit, feed, root.filePath(QStringLiteral("served")), start);

    std::shared_ptr<TSettings> settings = MakeShellSettings(QStringLiteral("marketday"));
    TManualSteadyClock clock;
    TInboundQueue queue(1000);
    TSocketIOClient client(QStringLiteral("127.0.0.1"), feed.Port());
    TWSClientMonitor monitor(&client, settings, &queue, clock.Function());
    std::vector<TFeedMessage> messages;
    const auto collect = [&] {
        for (TFeedMessage& m : queue.TakeAll())
            messages.push_back(std::move(m));
    };
    const auto count = [&](int id) {
        return std::count_if(messages.begin(), messages.end(), [id](const TFeedMessage& m) { return m.MsgID == id; });
    };
    monitor.Inspect();
    // Subscribed to both services the greeting lists.
    ASSERT_TRUE(WaitUntil([&] { return feed.Received().size() >= 2; }));

    // Nothing new: no event.
    day.Advance(start + 30.0 / 86400);
    QTest::qWait(300);
    collect();
    EXPECT_EQ(count(TInboundMessage::DispatchIS), 0);
    EXPECT_EQ(count(TInboundMessage::DataDelta), 0);

    // 10:40's files, out at 10:40:30.
    day.Advance(EncodeDateTime(2024, 3, 5, 10, 40, 31, 0));
    ASSERT_TRUE(WaitUntil([&] {
        collect();
        return count(TInboundMessage::DispatchIS) == 1 && count(TInboundMessage::DataDelta) == 1;
    }));
    const auto delta = std::find_if(messages.begin(), messages.end(),
                                    [](const TFeedMessage& m) { return m.MsgID == TInboundMessage::DataDelta; });
    const QJsonObject args = delta->Value.toObject();
    EXPECT_EQ(args.value("list").toArray(), (QJsonArray{"DispatchIS_Reports", "Dispatch_SCADA", "P5_Reports"}));
    EXPECT_TRUE(args.value("DispatchIS_Reports").toObject().value("file").toString().startsWith(
        "PUBLIC_DISPATCHIS_202403051040_"));
    EXPECT_TRUE(args.value("Dispatch_SCADA").toObject().value("file").toString().startsWith(
        "PUBLIC_DISPATCHSCADA_202403051040_"));
    // The five-minute predispatch run for the intervals from 10:45 on.
    EXPECT_TRUE(args.value("P5_Reports").toObject().value("file").toString().startsWith("PUBLIC_P5MIN_202403051045_"));

    ASSERT_TRUE(WaitUntil(
        [&] {
            collect();
            return count(TInboundMessage::Heartbeat) >= 1;
        },
        15000));
}

} // namespace
} // namespace qv::test
