// The desktop notification centre over real D-Bus: a private dbus-daemon with and
// without a fake notification server (showing, refusing or never answering), a server
// that starts late, and no bus at all.
#include "DesktopNotifications.h"
#include "FakeNotifications.h"
#include "TestSupport.h"
#include "TestProgram.h"

#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

using namespace qv;
using namespace qv::shelltest;

namespace {

QV_SUITE_LABELS(DesktopNotificationsTest, "fork");

// Each test gets its own private bus, made in SetUp and dropped with the fixture. No notification
// server runs on it until a test calls StartServer, so a test picks between a bus with no server,
// a server from the start and one that appears later. Centres reach the bus through
// FBus->Client().
class DesktopNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here leaves FBus null. GoogleTest then does not run the test body, but TearDown
        // still runs.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString folder = qv::test::TestHome() + QStringLiteral("/notify-bus");
        // The folder name is the same for all tests, so whatever an earlier bus left there is
        // removed before a new one starts.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        FBus = std::make_unique<TNotificationsBus>(folder);
        // A fatal failure in SetUp also keeps the test body from running, so the tests can use
        // FBus without checking it.
        ASSERT_FALSE(FBus->Address().isEmpty());
    }

    std::unique_ptr<TNotificationsBus> FBus;
};

TEST_F(DesktopNotificationsTest, WithoutABusOrAServerTheCentreIsNotAvailable)
{
    // The test main's session bus leads nowhere.
    const INotificationCenterPtr none = CreateDesktopNotificationCenter();
    EXPECT_FALSE(none->IsAvailable());
    // Present reports a missing centre by throwing, so a caller cannot take a lost notification
    // for one that is on its way.
    EXPECT_THROW(none->Present(QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("b")), std::exception);
    // Here the bus answers but nothing on it offers notifications, which must look the same to the
    // caller as no bus.
    EXPECT_FALSE(CreateDesktopNotificationCenter(FBus->Client())->IsAvailable());
}

TEST_F(DesktopNotificationsTest, NotificationsReachTheServerAndMarkupIsEscapedWhereItIsRead)
{
    struct TCase
    {
        QStringList Capabilities;
        QString Body;
    };
    // The text mixes CRLF line ends, a tag and a bare ampersand, so one body covers both line-end
    // conversion and escaping.
    const QString sent = QStringLiteral("(N^^V_NIL_1)\r\n<b>$1.00</b> & more\r\nThu 12:00\r\n");
    // Both cases turn \r\n into \n. Only a server announcing body-markup gets escaped text: <b>
    // arrives as &lt;b&gt; and & as &amp;. A server without it would show those entities
    // literally, so it gets the characters as they are.
    const TCase cases[] = {
        {{"body"}, "(N^^V_NIL_1)\n<b>$1.00</b> & more\nThu 12:00\n"},
        {{"body", "body-markup"}, "(N^^V_NIL_1)\n&lt;b&gt;$1.00&lt;/b&gt; &amp; more\nThu 12:00\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Capabilities.join(u',').toStdString());
        // The old bus must go first. Assigning directly would build the new bus while the old one
        // still held the same folder.
        FBus.reset();
        const QString folder = qv::test::TestHome() + QStringLiteral("/notify-bus");
        FBus = std::make_unique<TNotificationsBus>(folder);
        TFakeNotifications* server = FBus->StartServer(c.Capabilities);
        ASSERT_NE(server, nullptr);
        const INotificationCenterPtr centre = CreateDesktopNotificationCenter(FBus->Client());
        ASSERT_TRUE(centre->IsAvailable());
        centre->Present(QStringLiteral("QuorvaneNotify_3"), QStringLiteral("New Binding Constraint Alert"), sent);
        // The call reaches the fake server through the event loop, so events are processed until
        // it is recorded.
        ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return server->Calls().size() == 1; }));
        const TNotifyCall call = server->Calls().front();
        EXPECT_EQ(call.AppName, "Quorvane");
        EXPECT_EQ(call.Summary, "New Binding Constraint Alert");
        EXPECT_EQ(call.Body, c.Body);
        // The notification's name is not part of the visible text; it travels as a hint.
        EXPECT_EQ(call.Hints.value("x-quorvane-name").toString(), "QuorvaneNotify_3");
    }
}

TEST_F(DesktopNotificationsTest, EveryNotificationIsAnsweredShownRefusedOrUnanswered)
{
    struct TCase
    {
        TNotifyAnswer Answer;
        bool Shown;
        // The expected start of the reason, since the rest may vary. Empty means that no reason
        // may be given at all.
        QString Reason;
    };
    const TCase cases[] = {
        {TNotifyAnswer::Show, true, ""},
        {TNotifyAnswer::Refuse, false, "refused: Too many notifications"},
        // The call's one-second time-out.
        {TNotifyAnswer::Silence, false, "no answer: "},
    };
    TFakeNotifications* server = FBus->StartServer({"body"});
    ASSERT_NE(server, nullptr);
    const INotificationCenterPtr centre = CreateDesktopNotificationCenter(FBus->Client());
    struct TAnswer
    {
        QString Name;
        bool Shown;
        QString Reason;
    };
    std::vector<TAnswer> answers;
    centre->SetAnswerHandler(
        [&](const QString& name, bool shown, const QString& reason) { answers.push_back({name, shown, reason}); });
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Answer));
        // Answers from the previous case are dropped, so the count of one below belongs to this
        // notification alone.
        answers.clear();
        server->SetAnswer(c.Answer);
        ASSERT_TRUE(centre->IsAvailable()) << "a failed notification has the centre asked again, and it is there";
        // Names run from QuorvaneNotify_0 to QuorvaneNotify_2, so an answer credited to an earlier
        // notification would show.
        const QString name = QStringLiteral("QuorvaneNotify_%1").arg(n++);
        QElapsedTimer waited;
        waited.start();
        centre->Present(name, QStringLiteral("Spot Price Alert"), QStringLiteral("(Queensland)\r\n$1.00\r\n"));
        ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return !answers.empty(); }));
        // The limit is well above the one-second time-out, leaving room for a slow machine while
        // still catching a much longer default wait.
        EXPECT_LT(waited.elapsed(), 5000);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].Name, name);
        EXPECT_EQ(answers[0].Shown, c.Shown);
        // Every string starts with an empty one, so startsWith would accept any reason here. The
        // empty case needs its own check.
        if (c.Reason.isEmpty())
            EXPECT_TRUE(answers[0].Reason.isEmpty()) << answers[0].Reason.toStdString();
        else
            EXPECT_TRUE(answers[0].Reason.startsWith(c.Reason)) << answers[0].Reason.toStdString();
    }
    // The refused and the unanswered calls count too: the server records a call whatever it
    // answers.
    EXPECT_EQ(server->Calls().size(), 3u);
    // No handler: answers are dropped.
    centre->SetAnswerHandler({});
    server->SetAnswer(TNotifyAnswer::Refuse);
    centre->Present(QStringLiteral("QuorvaneNotify_9"), QStringLiteral("t"), QStringLiteral("b"));
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return server->Calls().size() == 4; }));
    // The server has recorded the call, but its refusal may still be on the way. Running the event
    // loop a little longer lets it arrive while no handler is set.
    QTest::qWait(100);
}

TEST_F(DesktopNotificationsTest, ACentreThatStartsLaterIsFoundAtTheNextLook)
{
    // The two centres differ only in how long they believe that the server is missing: eager looks
    // again every time, patient keeps the default.
    const INotificationCenterPtr eager = CreateDesktopNotificationCenter(FBus->Client(), std::chrono::milliseconds(0));
    const INotificationCenterPtr patient = CreateDesktopNotificationCenter(FBus->Client());
    EXPECT_FALSE(eager->IsAvailable());
    // This look matters for the end of the test: it is what makes patient remember a missing
    // server.
    EXPECT_FALSE(patient->IsAvailable());
    ASSERT_NE(FBus->StartServer({"body"}), nullptr);
    EXPECT_TRUE(eager->IsAvailable());
    // Missing is believed for a minute: no blocking call at every alert.
    EXPECT_FALSE(patient->IsAvailable());
}

QV_SUITE_LABELS(SessionBusEnvironmentTest, "fork");

// The process's session-bus variables, restored at the end.
class SessionBusEnvironmentTest : public DesktopNotificationsTest
{
protected:
    void SetUp() override
    {
        // A skip in the base SetUp returns only from that function, so the variables are still
        // saved and TearDown can restore them.
        DesktopNotificationsTest::SetUp();
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
            FSaved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    }
    void TearDown() override
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        DesktopNotificationsTest::TearDown();
    }
    // An empty optional means the variable was not set, which differs from set but empty. TearDown
    // unsets the first and puts back the second.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> FSaved;
};

TEST_F(SessionBusEnvironmentTest, TheSessionBusIsTheAddressOrTheRuntimeSocketElseNone)
{
    const QString busFolder = qv::test::TestHome() + QStringLiteral("/notify-bus");
    const QString empty = qv::test::TestHome() + QStringLiteral("/notify-empty");
    const QString fileOnly = qv::test::TestHome() + QStringLiteral("/notify-file");
    QDir().mkpath(empty);
    QDir().mkpath(fileOnly);
    {
        // A regular file with the socket's name, to show that existence alone is not enough. The
        // inner block closes it before the cases run.
        QFile plain(fileOnly + QStringLiteral("/bus"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    struct TCase
    {
        const char* Name;
        // For both variables, nullopt unsets the variable and an empty string sets it to nothing.
        std::optional<QString> Address;
        std::optional<QString> Runtime;
        QString Expected;
    };
    // A given address wins over a working runtime socket and is returned unchecked, as
    // /somewhere/bus shows. An empty address counts as none, so the lookup goes on to the bus
    // entry in the runtime folder, which must be a socket.
    const TCase cases[] = {
        {"address given", "unix:path=/somewhere/bus", busFolder, "unix:path=/somewhere/bus"},
        {"runtime socket", std::nullopt, busFolder, "unix:path=" + busFolder + "/bus"},
        {"empty address, runtime socket", "", busFolder, "unix:path=" + busFolder + "/bus"},
        {"runtime folder without a bus", std::nullopt, empty, ""},
        {"a plain file is no bus", std::nullopt, fileOnly, ""},
        {"nothing at all", std::nullopt, std::nullopt, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Address ? qputenv("DBUS_SESSION_BUS_ADDRESS", c.Address->toUtf8()) : qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        c.Runtime ? qputenv("XDG_RUNTIME_DIR", c.Runtime->toUtf8()) : qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(SessionBusAddress(), c.Expected);
    }
}

TEST_F(SessionBusEnvironmentTest, WithoutASessionBusNothingIsLaunchedAndALaterBusIsFound)
{
    // No address and no runtime socket: a centre that is simply not there, found at
    // once, whatever libdbus would otherwise launch.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString empty = qv::test::TestHome() + QStringLiteral("/notify-empty");
    QDir().mkpath(empty);
    qputenv("XDG_RUNTIME_DIR", empty.toUtf8());
    // Made without a client, this centre finds the session bus from the environment. The zero
    // interval makes it look again at each question, which the second half of the test relies on.
    const INotificationCenterPtr centre = CreateDesktopNotificationCenter(std::chrono::milliseconds(0));
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(centre->IsAvailable());
    // The short limit tells a plain lookup from an attempt to start a bus or wait for one.
    EXPECT_LT(took.elapsed(), 500);
    EXPECT_THROW(centre->Present(QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("b")), std::exception);

    // The desktop's bus and its centre appear: the next look finds them.
    TFakeNotifications* server = FBus->StartServer({"body"});
    ASSERT_NE(server, nullptr);
    // Only the runtime folder changes and the address stays unset, so the same centre object has
    // to find the fixture's bus through its socket.
    qputenv("XDG_RUNTIME_DIR", (qv::test::TestHome() + QStringLiteral("/notify-bus")).toUtf8());
    ASSERT_TRUE(centre->IsAvailable());
    centre->Present(QStringLiteral("QuorvaneNotify_0"), QStringLiteral("t"), QStringLiteral("b"));
    // Being available is not enough: a notification must really arrive over the connection made
    // late.
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return server->Calls().size() == 1; }));
}

} // namespace
