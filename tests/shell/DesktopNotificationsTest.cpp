// The desktop notification centre over real D-Bus: a private dbus-daemon with and
// without a fake notification server, and no bus at all.
#include "DesktopNotifications.h"
#include "FakeNotifications.h"
#include "TestSupport.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::shelltest;

namespace {

class DesktopNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString folder = qv::test::TestHome() + QStringLiteral("/notify-bus");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        FBus = std::make_unique<TNotificationsBus>(folder);
        ASSERT_FALSE(FBus->Address().isEmpty());
    }

    std::unique_ptr<TNotificationsBus> FBus;
};

TEST_F(DesktopNotificationsTest, WithoutABusOrAServerTheCentreIsNotAvailable)
{
    // The test main's session bus leads nowhere.
    const INotificationCenterPtr none = CreateDesktopNotificationCenter();
    EXPECT_FALSE(none->IsAvailable());
    EXPECT_THROW(none->Present(QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("b")), std::exception);
    EXPECT_FALSE(CreateDesktopNotificationCenter(FBus->Client())->IsAvailable());
}

TEST_F(DesktopNotificationsTest, NotificationsReachTheServerAndMarkupIsEscapedWhereItIsRead)
{
    struct TCase
    {
        QStringList Capabilities;
        QString Body;
    };
    const QString sent = QStringLiteral("(N^^V_NIL_1)\r\n<b>$1.00</b> & more\r\nThu 12:00\r\n");
    const TCase cases[] = {
        {{"body"}, "(N^^V_NIL_1)\n<b>$1.00</b> & more\nThu 12:00\n"},
        {{"body", "body-markup"}, "(N^^V_NIL_1)\n&lt;b&gt;$1.00&lt;/b&gt; &amp; more\nThu 12:00\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Capabilities.join(u',').toStdString());
        FBus.reset();
        const QString folder = qv::test::TestHome() + QStringLiteral("/notify-bus");
        FBus = std::make_unique<TNotificationsBus>(folder);
        TFakeNotifications* server = FBus->StartServer(c.Capabilities);
        ASSERT_NE(server, nullptr);
        const INotificationCenterPtr centre = CreateDesktopNotificationCenter(FBus->Client());
        ASSERT_TRUE(centre->IsAvailable());
        centre->Present(QStringLiteral("QuorvaneNotify_3"), QStringLiteral("New Binding Constraint Alert"), sent);
        ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return server->Calls().size() == 1; }));
        const TNotifyCall call = server->Calls().front();
        EXPECT_EQ(call.AppName, "Quorvane");
        EXPECT_EQ(call.Summary, "New Binding Constraint Alert");
        EXPECT_EQ(call.Body, c.Body);
        EXPECT_EQ(call.Hints.value("x-quorvane-name").toString(), "QuorvaneNotify_3");
    }
}

} // namespace
