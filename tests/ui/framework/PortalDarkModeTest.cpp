/*
 * Checks how the desktop's dark mode setting is read over D-Bus and how it chooses the theme. Each
 * test gets its own bus daemon and starts a fake settings portal on it, whose Scheme field decides
 * the answer. Two tests read through a client connection to that bus; the last lets the reader
 * find the bus through environment variables, which it changes for the whole process and sets
 * again at the end.
 */
#include "FakePortal.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"
#include "TestProgram.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qv;

namespace {

QV_SUITE_LABELS(PortalDarkModeTest, "fork");

class PortalDarkModeTest : public qv::test::ThemeTest
{
protected:
    void SetUp() override
    {
        qv::test::ThemeTest::SetUp();
        // Skipping here leaves FBus null, which TearDown's reset accepts.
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

    // Declared before FBus and so destroyed after it: the bus works in this directory.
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
    // Only 1 and 2 give an answer; 0 and the unknown 7 both leave the choice open.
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
    // An applier that does nothing lets the theme change without restyling the application.
    TQuorvaneThemes::SetStyleApplier([](const TQuorvaneTheme&) {});
    // The connection is captured by value, so the reader keeps its own handle.
    TQuorvaneThemes::SetDesktopDarkModeReader([client] { return TQuorvaneThemes::ReadPortalDarkMode(client); });
    TQuorvaneThemes::SetFollowWindowsTheme(true);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    portal->Scheme = 2;
    TQuorvaneThemes::SetFollowWindowsTheme(false);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Light");
}

// The processes this test program started and that still run.
int ChildProcesses()
{
    int count = 0;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Some entries are no processes, and a process can end after the listing; both are passed
        // over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold blanks, so read after its ")".
        const QByteArray line = stat.readAll();
        // For "12 (a b) S 7 ..." the rest is "S", "7" and so on, so index 1 is the parent's id.
        // The last ")" is sought because the name may hold one itself.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toUtf8())
            ++count;
    }
    return count;
}

TEST_F(PortalDarkModeTest, TheDesktopsBusIsFoundByItsAddressAndNoneIsEverLaunched)
{
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qv::test::TFakeSettingsPortal* portal = FBus->StartPortal();
    ASSERT_NE(portal, nullptr);
    portal->Scheme = 1;
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus->Address().toUtf8());
    EXPECT_EQ(TQuorvaneThemes::ReadPortalDarkMode(), std::optional<bool>(true));

    // No address and no bus socket: no answer, and no bus daemon started for us.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A fresh directory has no bus socket in it, so the fallback by runtime directory finds
    // nothing either.
    const QString empty = FDir.path() + QStringLiteral("/empty-runtime");
    QDir().mkpath(empty);
    qputenv("XDG_RUNTIME_DIR", empty.toUtf8());
    const int before = ChildProcesses();
    EXPECT_EQ(TQuorvaneThemes::ReadPortalDarkMode(), std::nullopt);
    // A daemon launched by the read would be one more child. Children already running count in
    // both numbers.
    EXPECT_EQ(ChildProcesses(), before);

    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    // qgetenv returns a null array for an unset variable, which tells it from one set to an empty
    // value.
    savedRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
