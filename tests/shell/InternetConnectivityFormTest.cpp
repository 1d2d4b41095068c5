// The connectivity window offscreen against the local application servers and report
// site, with a fake ping: the three outcomes, the automatic and the user's Continue,
// a server reached by ping only, and the window serving its events while it checks.
#include "InternetConnectivityForm.h"

#include "FakePing.h"
#include "LogCapture.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "WindowTestKit.h"
#include "TestProgram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Runs the connectivity window against two local application servers, a local operator site and a
// fake ping. A check fetches the latest-files list from both servers and pings a server whose page
// fails. With both reached the window closes at once, with one it continues after a delay, and
// with none it asks the operator's site and waits for the user. Execute gives true when at least
// one server was reached. Tests of the modal window either let it close by itself under a guard
// timer or act on it through AnswerModal.
constexpr const char* cLatest = "10:35 AM PUBLIC_DISPATCHIS_202403051035_0000000412345678.zip DispatchIS_Reports\r\n"
                                "10:35 AM PUBLIC_DISPATCHSCADA_202403051035_0000000412345679.zip Dispatch_SCADA\r\n";

// One means that server 1 is up and server 2 is down, never the other way round.
enum class TUp : std::uint8_t { None, One, Both };

QV_SUITE_LABELS(InternetConnectivityFormTest, "bound-tasks");

class InternetConnectivityFormTest : public ScreenshotTest
{
protected:
    // Which application servers serve their latest-files list, and whether the
    // operator's report index lists the marker.
    void Serve(TUp up, bool operatorUp)
    {
        // A server that is down still answers, but with an empty body, which the check treats as a
        // failed page. It then goes on to the ping.
        Kit.Server1().ServeBody(QStringLiteral("/Data/ZuLatest.txt"), up != TUp::None ? cLatest : "");
        Kit.Server2().ServeBody(QStringLiteral("/Data/ZuLatest.txt"), up == TUp::Both ? cLatest : "");
        // False leaves the operator's routes as they are, so a test that served the folder earlier
        // must clear them itself.
        if (operatorUp)
            Kit.SetOperatorFolder(QStringLiteral("DispatchIS_Reports"), QStringLiteral("10:35 AM"), {});
    }

    // Runs Execute, failing (and closing the window) when it has not returned by itself
    // in time; how long it took.
    std::chrono::milliseconds ExecuteAlone(bool& result, std::chrono::milliseconds continueDelay = 5000ms)
    {
        // Execute blocks in its own event loop, and this timer fires inside that loop. It is
        // local, so it is gone on return and can't fire later into variables that no longer exist.
        QTimer guard;
        guard.setSingleShot(true);
        bool forced = false;
        QObject::connect(&guard, &QTimer::timeout, [&forced] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TInternetConnectivityForm*>(w); form && form->isVisible()) {
                    // Noted before the click, so a window that had to be closed from here fails
                    // the test but does not hang the run.
                    forced = true;
                    form->btnContinue->click();
                }
        });
        // Counts from the automatic Continue: with a delay of 400 ms the guard acts after 20.4 s.
        guard.start(continueDelay + 20000ms);
        QElapsedTimer clock;
        clock.start();
        result = TInternetConnectivityForm::Execute(nullptr, continueDelay);
        EXPECT_FALSE(forced) << "the window did not close by itself";
        return std::chrono::milliseconds(clock.elapsed());
    }

    static QStringList Lines(const TInternetConnectivityForm& form)
    {
        return form.mmComments->toPlainText().split(u'\n');
    }

    TPeerKit Kit;
    // A host for which no Answer was set does not reply, so a failed page leaves its server
    // unreachable unless the test says otherwise.
    TFakePing Ping;
};

TEST_F(InternetConnectivityFormTest, BothServersUpCloseTheWindowAtOnceWithTrue)
{
    Serve(TUp::Both, false);
    bool result = false;
    ExecuteAlone(result);
    EXPECT_TRUE(result);
    EXPECT_EQ(Kit.Server1().RequestCount(QStringLiteral("/Data/ZuLatest.txt")), 1);
    EXPECT_EQ(Kit.Server2().RequestCount(QStringLiteral("/Data/ZuLatest.txt")), 1);
    EXPECT_TRUE(Ping.Pinged().isEmpty()) << "no ping when the page answers";
    // With both servers reached, the operator's site is not asked.
    EXPECT_TRUE(Kit.MarketOperator().Requests().empty());
}

TEST_F(InternetConnectivityFormTest, OneServerUpContinuesByItselfAfterTheDelayWithTrue)
{
    Serve(TUp::One, false);
    bool result = false;
    const std::chrono::milliseconds took = ExecuteAlone(result, 400ms);
    EXPECT_TRUE(result);
    // The lower bound shows that the window really waited and did not close as it does with both
    // servers up.
    EXPECT_GE(took, 400ms);
    EXPECT_TRUE(Kit.MarketOperator().Requests().empty()) << "one server is enough";
    EXPECT_EQ(Ping.Pinged(), QStringList{Kit.Server2().HostPort()}) << "the failed page is followed by a ping";
}

TEST_F(InternetConnectivityFormTest, NoServerUpWaitsForTheUserAndGivesFalseWithEitherMessage)
{
    for (const bool operatorUp : {true, false}) {
        SCOPED_TRACE(operatorUp ? "operator up" : "operator down");
        Serve(TUp::None, operatorUp);
        if (!operatorUp)
            Kit.MarketOperator().ClearRoutes();
        // Starts as the opposite of the expected value, so the check below proves that Execute
        // returned false.
        bool result = true;
        QStringList shown;
        EXPECT_TRUE(AnswerModal([&result] { result = TInternetConnectivityForm::Execute(nullptr, 100ms); },
                                [&shown](QWidget& modal) {
                                    auto& form = static_cast<TInternetConnectivityForm&>(modal);
                                    // ErrorLevel is 2 from the start, so it proves nothing alone.
                                    // The end of the check and the final message are awaited as
                                    // well.
                                    EXPECT_TRUE(WaitUntil([&form] { return form.ErrorLevel() == 2 && !form.Checking() && form.mmComments->toPlainText().contains("Quorvane is unable"); }));
                                    // Long past any automatic Continue, the window still waits.
                                    QTest::qWait(300);
                                    EXPECT_TRUE(form.isVisible());
                                    // Copied before the click, since the form is gone once Execute
                                    // has returned.
                                    shown = Lines(form);
                                    EXPECT_TRUE(Click(form.btnContinue));
                                }));
        EXPECT_FALSE(result);
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Running..."),
                                      QString::fromLatin1(operatorUp ? TInternetConnectivityForm::cOperatorOnly
                                                                     : TInternetConnectivityForm::cNothing)}));
    }
}

TEST_F(InternetConnectivityFormTest, AServerThatFailsThePageButAnswersThePingCountsAsReachable)
{
    TLogCapture log;
    Serve(TUp::One, false);
    // The page of server 2 still fails, but its ping now gets a reply, so both servers count as
    // reached and the window closes by itself.
    Ping.Answer(Kit.Server2().HostPort(), TFakePing::Reply(3));
    bool result = false;
    ExecuteAlone(result);
    EXPECT_TRUE(result);
    EXPECT_EQ(log.Count(TLogLevel::Warn, Kit.Server2().HostPort() + QStringLiteral("/Data/ZuLatest.txt reachable by ping only")), 1);
    // Searches without a host name, so it also shows that server 1, whose page answered, got no
    // such line.
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("reachable by ping only")), 1);
}

TEST_F(InternetConnectivityFormTest, ThePageIsFetchedFromAHostsOwnSchemeAndEachHostIsPingedAsSet)
{
    // Server 1 set with its scheme is used as it stands; server 2 down, so it is pinged.
    Kit.WriteTestSettings({{QStringLiteral("Server1"), Kit.Server1().Url(QString())}});
    Serve(TUp::One, false);
    TInternetConnectivityForm form(nullptr, 5000ms);
    // Called without showing the window, so neither a modal loop nor a click is involved;
    // WaitUntil serves the events until the check is over.
    form.RunChecks();
    EXPECT_TRUE(WaitUntil([&form] { return !form.Checking(); }));
    EXPECT_EQ(form.ErrorLevel(), 1);
    EXPECT_EQ(Kit.Server1().RequestCount(QStringLiteral("/Data/ZuLatest.txt")), 1);
    EXPECT_EQ(Ping.Pinged(), QStringList{Kit.Server2().HostPort()});
}

TEST_F(InternetConnectivityFormTest, RepeatingTheCheckKeepsThePendingContinueAndTheWindowServesEventsMeanwhile)
{
    Serve(TUp::One, false);
    TInternetConnectivityForm form(nullptr, 1500ms);
    // Showing the window starts the first check; RunChecks is not called here.
    form.show();
    EXPECT_TRUE(WaitUntil([&form] { return form.ErrorLevel() == 1; }));
    ASSERT_TRUE(form.TimerClickContinue->isActive());
    // Taken before the second check. If that check started the timer again, the remaining time
    // would jump back towards 1500 ms and the comparison below would fail.
    const int left = form.TimerClickContinue->remainingTime();
    // The next answer comes late: the window stays responsive, the button disabled.
    Kit.Server1().Route(QStringLiteral("/Data/ZuLatest.txt"), [](const TPeerRequest&) {
        // Holds the answer back for 600 ms without blocking the test's own event loop, which the
        // 50 ms timer below relies on.
        std::this_thread::sleep_for(600ms);
        return TPeerReply::Ok(cLatest);
    });
    EXPECT_TRUE(Click(form.btnTest));
    EXPECT_TRUE(form.Checking());
    EXPECT_FALSE(form.btnTest->isEnabled());
    bool served = false;
    QTimer::singleShot(50, &form, [&served] { served = true; });
    // The timer is due after 50 ms and must be served within 400 ms, while the answer takes 600
    // ms. So the events ran during the check and not after it.
    EXPECT_TRUE(WaitUntil([&served] { return served; }, 400));
    // The result of the first check is gone; repeating starts the text afresh.
    EXPECT_EQ(Lines(form), QStringList{QStringLiteral("Running...")});
    EXPECT_TRUE(form.TimerClickContinue->isActive());
    EXPECT_LE(form.TimerClickContinue->remainingTime(), left) << "not started again";
    EXPECT_TRUE(WaitUntil([&form] { return !form.isVisible(); }, 5000)) << "continued by itself";
    EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(InternetConnectivityFormTest, ContinueBeforeTheDelayClosesAtOnce)
{
    Serve(TUp::One, false);
    bool result = false;
    QElapsedTimer clock;
    clock.start();
    // The delay of 60 s is twice the limit checked below, so a window closed by the automatic
    // Continue could not pass.
    EXPECT_TRUE(AnswerModal([&result] { result = TInternetConnectivityForm::Execute(nullptr, 60000ms); },
                            [](QWidget& modal) {
                                auto& form = static_cast<TInternetConnectivityForm&>(modal);
                                // ErrorLevel is the number of servers not reached. Waiting for 1
                                // makes sure the check has seen the one server before the click; a
                                // click too early would leave it at 2.
                                EXPECT_TRUE(WaitUntil([&form] { return form.ErrorLevel() == 1; }));
                                EXPECT_TRUE(Click(form.btnContinue));
                            }));
    EXPECT_TRUE(result);
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST_F(InternetConnectivityFormTest, TheWindowHasItsCaptionSizeAndNoCloseBox)
{
    // Never shown, so no check starts and the values are those of the constructor.
    TInternetConnectivityForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Internet Connectivity Check"));
    EXPECT_EQ(form.size(), QSize(385, 248));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.mmComments->isReadOnly());
    EXPECT_EQ(form.ErrorLevel(), 2) << "nothing reachable until a check says otherwise";
}

} // namespace
} // namespace qv::test
