#include "FakePortal.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class PortalDarkModeTest : public qv::test::ThemeTest
{
protected:
    void SetUp() override
    {
        qv::test::ThemeTest::SetUp();
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        FBus = std::make_unique<qv::test::TPrivateBus>(FDir.path());
        ASSERT_FALSE(FBus->Address().isEmpty());
    }
    void TearDown() override
    {
        FBus.reset();
        qv::test::ThemeTest::TearDown();
    }

    QTemporaryDir FDir;
    std::unique_ptr<qv::test::TPrivateBus> FBus;
};

TEST_F(PortalDarkModeTest, TheSchemeComesFromThePortalsNestedVariant)
{
    const QDBusConnection client = FBus->Client();
    ASSERT_TRUE(client.isConnected());
    // A bus without the portal answers nothing, quietly.
    EXPECT_EQ(TQuorvaneThemes::ReadPortalDarkMode(client), std::nullopt);

    qv::test::TFakeSettingsPortal* portal = FBus->StartPortal();
    ASSERT_NE(portal, nullptr);
    struct Case
    {
        uint scheme;
        std::optional<bool> dark;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{0, std::nullopt}, Case{7, std::nullopt}}) {
        portal->Scheme = c.scheme;
        EXPECT_EQ(TQuorvaneThemes::ReadPortalDarkMode(client), c.dark) << c.scheme;
    }
}

TEST_F(PortalDarkModeTest, FollowingADarkDesktopPicksModernDark)
{
    const QDBusConnection client = FBus->Client();
    qv::test::TFakeSettingsPortal* portal = FBus->StartPortal();
    ASSERT_NE(portal, nullptr);
    portal->Scheme = 1;
    TQuorvaneThemes::SetStyleApplier([](const TQuorvaneTheme&) {});
    TQuorvaneThemes::SetDesktopDarkModeReader([client] { return TQuorvaneThemes::ReadPortalDarkMode(client); });
    TQuorvaneThemes::SetFollowWindowsTheme(true);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    portal->Scheme = 2;
    TQuorvaneThemes::SetFollowWindowsTheme(false);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Light");
}

} // namespace
