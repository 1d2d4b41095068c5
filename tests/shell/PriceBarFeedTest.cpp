// What the main window does with each feed message and each hub notification, the
// loading panel and the data timer.
#include "PriceBarTestSupport.h"

#include "DataManagerTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qv::test {
namespace {

using PriceBarFeedTest = PriceBarFixture;

// The generic constraint window: tells what it was asked to show.
class TRecordingConstraintWindow final : public QWidget, public IGenericConstraintWindow
{
public:
    // Qt::Window makes it a top-level window although it has an owner; the owner still deletes it
    // as its child.
    TRecordingConstraintWindow(QWidget* owner, QStringList& seen) : QWidget(owner, Qt::Window), FSeen(seen) {}
    void ShowGenericConstraintDetails(const QString& id) override { FSeen << QStringLiteral("details ") + id; }
    void ShowConstraintSet(const QString& set) override { FSeen << QStringLiteral("set ") + set; }
    void ShowConstraintContainDUID(const QString& duid) override { FSeen << QStringLiteral("DUID ") + duid; }

private:
    // The test's own list, which must outlive the window. The other recorders of the test write to
    // it too, so one comparison covers what was called and in which order.
    QStringList& FSeen;
};

TEST_F(PriceBarFeedTest, FeedMessagesAndBadInputFromTheFeed)
{
    TPriceBarForm& form = MakeConnected();
    // Lives through all the cases, so the two checks at the end cover every message sent.
    TMessageCapture boxes;
    // The cases share one form and build on each other, so their order matters. The first sets
    // level 3 and the second sets 2; from there on each case must leave 2 in place, whether it
    // fails or has nothing to do with the level.
    const struct
    {
        const char* Name;
        int MsgID;
        QJsonValue Value;
        bool Fails;
        int LevelAfter; // the level shown after the message
    } cases[] = {
        {"a level", TInboundMessage::ReceptionLevel, 3, false, 3},
        {"a level written as a whole float", TInboundMessage::ReceptionLevel, 2.0, false, 2},
        {"a level above 4", TInboundMessage::ReceptionLevel, 5, true, 2},
        {"a negative level", TInboundMessage::ReceptionLevel, -1, true, 2},
        {"a level that is not whole", TInboundMessage::ReceptionLevel, 2.5, true, 2},
        {"a level as text", TInboundMessage::ReceptionLevel, QStringLiteral("3"), true, 2},
        {"a level missing", TInboundMessage::ReceptionLevel, QJsonValue(), true, 2},
        {"a heartbeat", TInboundMessage::Heartbeat, QJsonValue(), false, 2},
        {"a dispatch run", TInboundMessage::DispatchIS, QJsonValue(), false, 2},
        {"a data event", TInboundMessage::DataDelta, QJsonObject{{"list", QJsonArray{}}}, false, 2},
        {"a data event without its object", TInboundMessage::DataDelta, QJsonValue(), false, 2},
        {"a data event with a number", TInboundMessage::DataDelta, 7, true, 2},
        {"a data event with a list", TInboundMessage::DataDelta, QJsonArray{1}, true, 2},
        {"another id", 4242, 1, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int handledAfter = 0;
        // Each case gets a fresh queue. The handler picks out the marker message "after" and
        // counts it without passing it on, because the form would refuse a level given as text and
        // log a second error.
        TInboundQueue queue(TPriceBarForm::InboundQueueCapacity, [&](const TFeedMessage& m) {
            if (m.MsgID == TInboundMessage::ReceptionLevel && m.Value == QJsonValue(QStringLiteral("after")))
                ++handledAfter;
            else
                form.HandleFeedMessage(m);
        });
        // The log keeps the errors of the earlier cases, so only the difference counts.
        const int errorsBefore = Log.Count(TLogLevel::Error, QStringLiteral("inbound message"));
        queue.Post(c.MsgID, c.Value);
        queue.Post(TInboundMessage::ReceptionLevel, QStringLiteral("after"));
        // A message whose handler fails still counts as drained. For a level of 5 that means 2
        // drained, one error logged, the marker handled once and the level still at 2.
        EXPECT_EQ(queue.Drain(), 2);
        EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("inbound message")) - errorsBefore, c.Fails ? 1 : 0);
        // The queue goes on with the next message.
        EXPECT_EQ(handledAfter, 1);
        EXPECT_EQ(static_cast<int>(form.ReceptionLevel()), c.LevelAfter);
    }
    // The user can do nothing about the feed: no box.
    EXPECT_TRUE(boxes.Boxes.isEmpty());
    EXPECT_TRUE(boxes.Messages.isEmpty());
}

TEST_F(PriceBarFeedTest, HubKinds)
{
    // Shared by the update check, the constraint window and both feed clients. It is declared
    // first because their callbacks hold a reference to it.
    QStringList seen;
    TPriceBarServices services = Services();
    services.CheckForAppUpdate = [&](TPriceBarForm&) { seen << QStringLiteral("update check"); };
    // Called when a constraint window is first needed. The note it leaves shows in which case that
    // happens and that it happens once.
    services.FormClasses.RegisterGenericConstraint([&](QWidget* owner, const TGenConReaderHolder* constraints) {
        seen << QStringLiteral("constraint window made");
        EXPECT_NE(constraints, nullptr);
        return new TRecordingConstraintWindow(owner, seen);
    });
    TPriceBarForm& form = Make(services);
    form.show();
    // The flag is written as 0 or 1, so "client 1 0" means that the first client was switched off.
    form.SetFeedClients([&](bool on) { seen << QStringLiteral("client 1 %1").arg(on); },
                        [&](bool on) { seen << QStringLiteral("client 2 %1").arg(on); });
    // Run in this order on one form: Loading stays on from ntStartWaiting until ntStopWaiting, and
    // only the first of the three constraint requests makes the window.
    const struct
    {
        TNotificationType Kind;
        const char* Source;
        QStringList Seen;
        bool Loading;
    } cases[] = {
        {TNotificationType::ntCheckAppUpdate, nullptr, {"update check"}, false},
        {TNotificationType::ntResetWSConnections, nullptr, {"client 1 0", "client 2 0"}, false},
        {TNotificationType::ntStartWaiting, "Downloading", {}, true},
        {TNotificationType::ntStopWaiting, nullptr, {}, false},
        // One window, made at the first request, answers each.
        {TNotificationType::ntShowConstraintDetails, "N>>N-NIL_1",
         {"constraint window made", "details N>>N-NIL_1"}, false},
        {TNotificationType::ntShowConstraintSet, "N-X_SET", {"set N-X_SET"}, false},
        {TNotificationType::ntShowDUIDConstraint, "BW01", {"DUID BW01"}, false},
        // Before Connect: nothing.
        {TNotificationType::ntSettingsChanged, nullptr, {}, false},
        {TNotificationType::ntNTPTimeChecked, nullptr, {}, false},
        {TNotificationType::ntFoldersChanged, nullptr, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Kind));
        // Also drops whatever was noted before the first case, such as calls made while the
        // clients were being set.
        seen.clear();
        Hub->Broadcast(c.Kind, c.Source ? TBroadcastData::Create(QLatin1String(c.Source)) : nullptr, false);
        EXPECT_EQ(seen, c.Seen);
        EXPECT_EQ(form.Loading(), c.Loading);
        // The form was made without connecting, so the countdown must stay hidden, even after
        // ntSettingsChanged.
        EXPECT_FALSE(Find<QWidget>(form, QStringLiteral("CountBar"))->isVisibleTo(&form));
    }
    // Another kind is no business of the bar's.
    seen.clear();
    Hub->Broadcast(TNotificationType::ntMarketUpdated, nullptr, false);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(PriceBarFeedTest, AConstraintRequestWithoutItsWindowIsLogged)
{
    // No generic constraint window is registered here, so the request cannot be shown. The warning
    // must name what was asked for.
    Make();
    Hub->Broadcast(TNotificationType::ntShowDUIDConstraint, TBroadcastData::Create(QStringLiteral("BW01")), false);
    EXPECT_EQ(Log.Count(TLogLevel::Warn, QStringLiteral("No generic constraint window to show BW01")), 1);
}

TEST_F(PriceBarFeedTest, StartWaitingTwiceShowsTheSecondTextAndLogsOnce)
{
    TPriceBarForm& form = MakeConnected();
    // Taken before the panel shows, as the height has to return to exactly this value.
    const int heightBefore = form.height();
    Hub->Broadcast(TNotificationType::ntStartWaiting, TBroadcastData::Create(QStringLiteral("First")), false);
    Hub->Broadcast(TNotificationType::ntStartWaiting, TBroadcastData::Create(QStringLiteral("Second")), false);
    QLabel* panel = Find<QLabel>(form, QStringLiteral("pnlLoading"));
    EXPECT_EQ(panel->text(), QStringLiteral("Second"));
    EXPECT_TRUE(panel->isVisible());
    // The panel adds its 23 pixels once, although waiting was started twice.
    EXPECT_EQ(form.height(), heightBefore + 23);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Show Display Wait")), 1);
    // Without a text of its own the panel falls back to the standard one and does not keep
    // "Second".
    Hub->Broadcast(TNotificationType::ntStartWaiting, nullptr, false);
    EXPECT_EQ(panel->text(), QStringLiteral("Loading data, please wait..."));
    // Starts are not counted: one stop ends the waiting after three starts.
    Hub->Broadcast(TNotificationType::ntStopWaiting, nullptr, false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(form.height(), heightBefore);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Hide Display Wait")), 1);
}

TEST_F(PriceBarFeedTest, TheDataTimerIsReArmedAfterAFailingTick)
{
    TPriceBarForm& form = MakeConnected();
    int ticks = 0;
    // Replaces the data manager's update with one that counts and then throws, so the tick fails
    // after it has really begun.
    TDataManagerTestAccess::SetUpdateAll(*form.LiveData(), [&] {
        ++ticks;
        throw EApplicationException(QStringLiteral("the tick failed"));
    });
    // Not running beforehand, so the active timer found below was started by the tick itself.
    EXPECT_FALSE(form.DataTimer().isActive());
    // The exception still reaches the caller; re-arming the timer must not swallow it.
    EXPECT_THROW(form.DataTimerTimer(), EApplicationException);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(form.DataTimer().isActive());
    // In milliseconds: the next try comes 30 seconds later.
    EXPECT_EQ(form.DataTimer().interval(), 30000);
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

using PriceBarConnectedFeedTest = PriceBarFixture;

TEST_F(PriceBarConnectedFeedTest, OnceConnectedSettingsAndFoldersReachTheCountdownAndTheDataManager)
{
    TPriceBarForm& form = MakeConnected();
    QWidget* countdown = Find<QWidget>(form, QStringLiteral("CountBar"));
    EXPECT_FALSE(countdown->isVisibleTo(&form));
    // Before Connect has finished the settings change nothing.
    form.SetConnected(false);
    Hub->Broadcast(TNotificationType::ntSettingsChanged, nullptr, false);
    EXPECT_FALSE(countdown->isVisibleTo(&form));
    form.SetConnected(true);
    Hub->Broadcast(TNotificationType::ntSettingsChanged, nullptr, false);
    EXPECT_TRUE(countdown->isVisibleTo(&form));
    // With the countdown showing, the bar is 24 + 16 = 40 high.
    EXPECT_EQ(form.height(), 24 + 16);

    const QString mtpasa = TestHome() + QStringLiteral("/elsewhere/MTPASA");
    QDir().mkpath(mtpasa);
    Settings->SetAsString(QStringLiteral("MTPASAFolder"), mtpasa);
    // Read after the setting is written but before the broadcast. The check below thus shows that
    // the folder changes with the notification and not with the write.
    const QString before = form.LiveData()->MTPasaFolder();
    Hub->Broadcast(TNotificationType::ntFoldersChanged, nullptr, false);
    EXPECT_NE(form.LiveData()->MTPasaFolder(), before);
    // Only the beginning is compared, so anything the data manager appends to the folder does not
    // matter.
    EXPECT_TRUE(form.LiveData()->MTPasaFolder().startsWith(mtpasa));
}

} // namespace
} // namespace qv::test
