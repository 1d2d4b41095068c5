// What the main window does after the sign-in, and Connect: its steps in order, the
// feed clients and monitors it starts by the settings and test options, and that it
// completes at most once.
#include "LiveFeed.h"
#include "PriceBarTestSupport.h"
#include "SignIn.h"
#include "ZuQuorvaneAuthState.h"

#include <QToolButton>

namespace qv::test {
namespace {

// Runs Connect against closed ports, so that the choice of steps and feed objects is tested
// without a peer answering. The authentication state is a singleton that the sign-in tests fill,
// which is why TearDown empties it before the base fixture is taken down.
class PriceBarConnectTest : public PriceBarFixture
{
protected:
    void TearDown() override
    {
        // SetAuth takes its pointer by reference, so even clearing the state needs a named, empty
        // pointer.
        std::unique_ptr<TAuth> none;
        TAuthState::Instance().SetAuth(none);
        PriceBarFixture::TearDown();
    }

    // Test options with one or two application servers, both feeds at closed ports.
    static void WriteServers(int servers, const QStringList& options)
    {
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(TPeerKit::ClosedPort());
        // With one server, both Server entries carry the same text. With two, the second is
        // written as "localhost", so the entries differ by host name and not merely by port.
        const QString second = servers == 2 ? QStringLiteral("localhost:%1").arg(TPeerKit::ClosedPort()) : closed;
        const QString text = QStringLiteral("[Options]\n") + options.join(u'\n') + QStringLiteral("\n[Hosts]\nServer1=") +
                             closed + QStringLiteral("\nServer2=") + second + QStringLiteral("\nRegistrationServer=") +
                             closed + QStringLiteral("\nMarketOperatorServer=") + closed +
                             QStringLiteral("\nAPIServer=https://") + closed + QStringLiteral("\nFeed1=") + closed +
                             QStringLiteral("\nFeed2=") + closed + u'\n';
        const QString local = TSettings::GetAppLocal();
        QFile file(QDir(local).filePath(QStringLiteral("TestSettings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text.toUtf8()), text.toUtf8().size());
        // The file is closed before TTestSettings::Open reads the folder, so that the whole text
        // is on disk by then.
        file.close();
        TTestSettings::Open(local);
    }

    TPriceBarServices ConnectServices()
    {
        TPriceBarServices s = Services();
        s.ConnectivityWindow = [this](TPriceBarForm&) {
            Steps << QStringLiteral("(connectivity window)");
            // Read when the window is asked for, not when the services are built, so a test can
            // change the answer between two attempts on the same form.
            return ConnectivityAnswer;
        };
        s.CheckForAppUpdate = [this](TPriceBarForm&) { Steps << QStringLiteral("(version check)"); };
        s.AskAboutSendingUsageData = [this](TPriceBarForm&) { Steps << QStringLiteral("(usage prompt)"); };
        return s;
    }

    // The steps Connect took, from its first.
    QStringList ConnectSteps() const
    {
        // Creation and sign-in record into the same list, so what comes before Connect's first
        // step is cut off. If Connect never began, indexOf gives -1 and the result is empty.
        const qsizetype first = Steps.indexOf(QStringLiteral("Connect.ConnectivityWindow"));
        return first < 0 ? QStringList{} : Steps.mid(first);
    }

    bool ConnectivityAnswer = true;
};

TEST_F(PriceBarConnectTest, TheStepsRunInTheirOrderAsTheSettingsSay)
{
    struct TCase
    {
        const char* What;
        std::vector<std::pair<const char*, bool>> Settings;
        QStringList Steps;
    };
    // The second case turns each setting against its default. The version check, holidays, generic
    // constraints, feed clients and countdown steps drop out, the usage prompt comes in, and the
    // remaining steps keep their relative order.
    const TCase cases[] = {
        {"defaults",
         {},
         {"Connect.ConnectivityWindow", "(connectivity window)", "Connect.UpdateFolders", "Connect.UpdatesFile",
          "Connect.TickerLabels", "Connect.DataTimer", "Connect.CheckForAppUpdate", "(version check)",
          "Connect.Holidays", "Connect.GenCon", "Connect.MarketUnits", "Connect.UpdatesFileStale", "Connect.InQueue",
          "Connect.FeedClients", "Connect.ReceptionMonitor", "Connect.Countdown"}},
        {"each option turned",
         {{"CheckForAppUpdate", false},
          {"AskAboutSendingUsageData", true},
          {"AutoUpdateHolidays", false},
          {"AutoUpdateGenCon", false},
          {"Poll", true},
          {"CountdownOn", false}},
         {"Connect.ConnectivityWindow", "(connectivity window)", "Connect.UpdateFolders", "Connect.UpdatesFile",
          "Connect.TickerLabels", "Connect.DataTimer", "Connect.UsageData", "(usage prompt)", "Connect.MarketUnits",
          "Connect.UpdatesFileStale", "Connect.InQueue", "Connect.ReceptionMonitor"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // The previous case's form goes first, so that it is not alive while the test options and
        // settings it was made from are rewritten.
        Form.reset();
        Steps.clear();
        WriteServers(1, {QStringLiteral("MonitorReception=1")});
        // Deleting the keys, rather than setting them, makes the first case run on the program's
        // own defaults and keeps one case's values out of the next.
        for (const char* name : {"CheckForAppUpdate", "AskAboutSendingUsageData", "AutoUpdateHolidays",
                                 "AutoUpdateGenCon", "Poll", "CountdownOn"})
            Settings->Delete(QLatin1String(name));
        for (const auto& [name, value] : c.Settings)
            Settings->SetAsBoolean(QLatin1String(name), value);
        TPriceBarForm& form = Make(ConnectServices());
        form.actStartExecute();
        // Compared as joined text, so a failure prints both sequences whole.
        EXPECT_EQ(ConnectSteps().join(u',').toStdString(), c.Steps.join(u',').toStdString());
        EXPECT_TRUE(form.Connected());
        EXPECT_TRUE(form.DataTimer().isActive());
        // Milliseconds: the data timer ticks every half minute.
        EXPECT_EQ(form.DataTimer().interval(), 30000);
        EXPECT_FALSE(form.TickerLabels().empty());
        EXPECT_FALSE(Find<QToolButton>(form, "BtnStart")->isEnabled());
        ASSERT_NE(form.LiveFeed(), nullptr);
        ASSERT_NE(form.LiveFeed()->InQueue, nullptr);
        EXPECT_EQ(form.LiveFeed()->InQueue->Capacity(), 1000);
    }
}

TEST_F(PriceBarConnectTest, TheFeedFollowsTheServersPollAndTheReceptionOption)
{
    struct TCase
    {
        const char* What;
        int Servers;
        bool Poll;
        bool MonitorReception;
        bool Client1, Client2, Reception;
    };
    // Polling does away with both feed clients even with two servers, but leaves the reception
    // monitor. The monitor depends on its test option alone, and a second client needs a second,
    // different server.
    const TCase cases[] = {
        {"two servers", 2, false, true, true, true, true},
        {"one server", 1, false, true, true, false, true},
        {"polling", 2, true, true, false, false, true},
        {"no reception monitor", 2, false, false, true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Form.reset();
        WriteServers(c.Servers, {QStringLiteral("MonitorReception=%1").arg(c.MonitorReception ? 1 : 0)});
        Settings->SetAsBoolean(QStringLiteral("Poll"), c.Poll);
        TPriceBarForm& form = Make(ConnectServices());
        form.actStartExecute();
        const TLiveFeed* feed = form.LiveFeed();
        ASSERT_NE(feed, nullptr);
        // A client, its monitor and the monitor's thread exist together or not at all, so the
        // three are checked against the same flag.
        EXPECT_EQ(feed->WSClient1 != nullptr, c.Client1);
        EXPECT_EQ(feed->WSMonitor1 != nullptr, c.Client1);
        EXPECT_EQ(feed->ThreadCM1 != nullptr, c.Client1);
        EXPECT_EQ(feed->WSClient2 != nullptr, c.Client2);
        EXPECT_EQ(feed->WSMonitor2 != nullptr, c.Client2);
        EXPECT_EQ(feed->ThreadCM2 != nullptr, c.Client2);
        EXPECT_EQ(feed->ThreadRM != nullptr, c.Reception);
        // The port can be read only where a client was made; in the polling case the pointer is
        // null.
        if (c.Client1) {
            EXPECT_EQ(feed->WSClient1->Port(), FeedEndpoint(1).Port);
        }
    }
}

TEST_F(PriceBarConnectTest, ASecondConnectCreatesNothing)
{
    WriteServers(2, {QStringLiteral("MonitorReception=1")});
    TPriceBarForm& form = Make(ConnectServices());
    form.actStartExecute();
    const TLiveFeed* feed = form.LiveFeed();
    ASSERT_NE(feed, nullptr);
    // Raw addresses are kept to compare afterwards: the same addresses mean the second Connect
    // neither replaced the feed nor rebuilt its parts.
    const TInboundQueue* queue = feed->InQueue.get();
    const TSocketIOClient* client = feed->WSClient1.get();
    const TWakeUpThread* reception = feed->ThreadRM.get();
    // The menu's rule enables the action again while the first data are loading.
    Find<QToolButton>(form, "BtnStart")->setEnabled(true);
    Steps.clear();
    // Connect is tried by both routes, the button and the action itself. The empty step list shows
    // that a connected form turns back before its first step, not somewhere along the way.
    EXPECT_TRUE(Click(Find<QToolButton>(form, "BtnStart")));
    form.actStartExecute();
    EXPECT_TRUE(Steps.isEmpty()) << Steps.join(u',').toStdString();
    EXPECT_EQ(form.LiveFeed(), feed);
    EXPECT_EQ(feed->InQueue.get(), queue);
    EXPECT_EQ(feed->WSClient1.get(), client);
    EXPECT_EQ(feed->ThreadRM.get(), reception);
}

TEST_F(PriceBarConnectTest, AConnectivityWindowThatFailsLeavesConnectAvailable)
{
    WriteServers(1, {QStringLiteral("MonitorReception=0")});
    ConnectivityAnswer = false;
    TPriceBarForm& form = Make(ConnectServices());
    form.show();
    EXPECT_TRUE(Click(Find<QToolButton>(form, "BtnStart")));
    // The refusal stops Connect right after the window: no folders, timer or feed are made, so
    // there is nothing to undo before another try.
    EXPECT_EQ(ConnectSteps(), (QStringList{"Connect.ConnectivityWindow", "(connectivity window)"}));
    EXPECT_FALSE(form.Connected());
    EXPECT_EQ(form.LiveFeed(), nullptr);
    EXPECT_FALSE(form.DataTimer().isActive());
    EXPECT_TRUE(Usable(Find<QToolButton>(form, "BtnStart")));

    // The same form is used again, so this also shows that a failed attempt leaves no mark that
    // would block the next one.
    ConnectivityAnswer = true;
    EXPECT_TRUE(Click(Find<QToolButton>(form, "BtnStart")));
    EXPECT_TRUE(form.Connected());
    EXPECT_NE(form.LiveFeed(), nullptr);
}

TEST_F(PriceBarConnectTest, AfterTheSignInTheWindowClosesOrGoesOnAsTheSettingsSay)
{
    struct TCase
    {
        const char* What;
        bool SignedIn;
        bool AutoStart;
        bool SendUsageData;
        bool Closed;
        bool Connected;
    };
    // In the cancelled case AutoStart is on, yet the window closes without connecting: the
    // sign-in's answer comes before the setting.
    const TCase cases[] = {
        {"cancelled", false, true, true, true, false},
        {"signed in, no auto start", true, false, false, false, false},
        {"signed in, auto start", true, true, true, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Form.reset();
        Steps.clear();
        WriteServers(1, {QStringLiteral("MonitorReception=0")});
        Settings->SetAsBoolean(QStringLiteral("AutoStart"), c.AutoStart);
        Settings->SetAsBoolean(QStringLiteral("SendUsageData"), c.SendUsageData);
        TPriceBarServices services = ConnectServices();
        services.SignIn = [&c](TPriceBarForm&, std::function<void(bool)> done) {
            // The state is filled before done is called, because the form's continuation writes
            // SendUsageData into it. The pointer is a named variable since SetAuth takes it by
            // reference.
            auto auth = std::make_unique<TAuth>();
            auth->Email = QStringLiteral("ann@example.com");
            TAuthState::Instance().SetAuth(auth);
            done(c.SignedIn);
        };
        TPriceBarForm& form = Make(std::move(services));
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return Steps.contains(QStringLiteral("SignedIn")); }));
        EXPECT_FALSE(form.WelcomeScreenTimer().isActive()) << "the sign-in runs once";
        EXPECT_EQ(!form.isVisible(), c.Closed);
        EXPECT_EQ(form.Connected(), c.Connected);
        const qsizetype signedIn = Steps.indexOf(QStringLiteral("SignedIn"));
        // Creation may have recorded a configuration window already, so only the steps after
        // "SignedIn" are searched.
        EXPECT_EQ(Steps.mid(signedIn + 1).contains(QStringLiteral("(configuration window)")), !c.Closed);
        if (!c.Closed) {
            EXPECT_EQ(TAuthState::Instance().Auth()->SendUsageData, c.SendUsageData);
            EXPECT_EQ(TAuthState::Instance().Auth()->Email, "ann@example.com");
        }
    }
}

TEST_F(PriceBarConnectTest, TheProgramsSignInAsksTheDialogAndItsCloseIconEndsTheBar)
{
    WriteServers(1, {QStringLiteral("MonitorReception=0")});
    TPriceBarServices services = ConnectServices();
    services.SignIn = ProgramSignIn(Settings);
    TPriceBarForm& form = Make(std::move(services));
    // With the timer stopped, the sign-in runs only through the direct call below, inside
    // AnswerModal, where the handler is ready to close the dialog.
    form.WelcomeScreenTimer().stop();
    form.show();
    EXPECT_TRUE(AnswerModal([&] { form.WelcomeScreenTimerTimer(); },
                            [](QWidget& modal) {
                                EXPECT_EQ(modal.objectName(), "frmLogin");
                                modal.close();
                            }));
    EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
    EXPECT_EQ(ConnectSteps(), QStringList{}) << "no Connect";
    // The connectivity window was shown although Connect took no step, so here it belongs to the
    // sign-in. That is why ConnectSteps looks for Connect's own step name and not for this entry.
    EXPECT_TRUE(Steps.contains(QStringLiteral("(connectivity window)")));
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("User.Key")), "");
}

} // namespace
} // namespace qv::test
