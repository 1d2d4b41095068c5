// The shell's windows in the gallery (one line each).
#include "AlertPopup.h"
#include "CountdownBar.h"
#include "DateTimeCore.h"
#include "DiagnosticsFrame.h"
#include "InternetConnectivityForm.h"
#include "LoginPasswordForm.h"
#include "QuorvaneUpdates.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "VersionCheck.h"
#include "Welcome.h"
#include "WelcomeAlertsSupport.h"
#include "WindowTestKit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

using namespace qv;

namespace {

// Builds shell windows in fixed states and registers them with the gallery by name. Each builder
// returns a window owned by the caller, filled with constant data so that its picture stays the
// same from run to run. Most set the contents directly, without a check or a request. The alerts
// page is different: it signs in, loads rules from a local account peer, and has to undo the
// shared settings and sign-in before it returns.
std::unique_ptr<QWidget> CountdownBar()
{
    auto bar = std::make_unique<TCountdownBar>();
    // The clock always gives the same moment and is set before Start, so the bar is drawn at the
    // same position every time.
    bar->SetClock([] { return EncodeDateTime(2024, 3, 5, 10, 3, 40, 0); });
    // Never calls back, so no answer can correct the time while the picture is taken.
    bar->SetTimeCheck([](std::function<void(TDateTime, const QString&)>) {});
    bar->SetLength(300);
    bar->resize(324, 16);
    bar->Setup(*qv::test::MakeShellSettings(QStringLiteral("gallery")));
    bar->Start();
    return bar;
}

std::unique_ptr<QWidget> LoginPassword()
{
    // Both fields are filled directly, so the picture shows the dialog after typing; nothing is
    // submitted.
    auto dialog = std::make_unique<TfrmLoginPassword>();
    dialog->eName->setText(QStringLiteral("ann@example.com"));
    dialog->ePassword->setText(QStringLiteral("SECRETKEY"));
    return dialog;
}

std::unique_ptr<QWidget> Updates()
{
    auto form = std::make_unique<TQuorvaneUpdatesForm>();
    // The second argument holds two parts divided by ||, the version line and the description.
    form->Prepare(qv::test::MakeShellSettings(QStringLiteral("gallery-updates")),
                  QStringLiteral("Version 5.2.1||Faster charts, a new gas dashboard and many small fixes."));
    return form;
}

std::unique_ptr<QWidget> Diagnostics()
{
    auto frame = std::make_unique<TframeTests>(qv::test::MakeShellSettings(QStringLiteral("gallery-diagnostics")), nullptr);
    // Replaces the keyboard: the frame asks this function and finds Ctrl and Shift held. It is set
    // before Initialise so that it already applies there.
    frame->Modifiers = [] { return Qt::ControlModifier | Qt::ShiftModifier; };
    frame->Initialise();
    frame->resize(640, 420);
    // The page after a run of the connection tests.
    frame->mmoInfo->setPlainText(QStringLiteral(
        "Quorvane\u00AE Version 5.2.1 HTTP Test Logging.\n\nTesting DNS resolution.\n"
        "app1.quorvane.com.au : Ping OK.\napp2.quorvane.com.au : Failed to Ping server!\n\n"
        "Test 1: https://app1.quorvane.com.au/Data/ZuLatest.txt\nResponse:\n20240305 1035\n\n"
        "Test 4: https://app1.quorvane.com.au/Data/Market.zip\nResponse:\nDownloaded 48213 bytes\n\n"
        "Finished at 5/03/2024 10:36:02 AM"));
    return frame;
}

// The connectivity window as a check left it: reachable servers and, with none, the
// operator's site.
std::unique_ptr<QWidget> Connectivity(int reachable, bool operatorReachable)
{
    auto form = std::make_unique<TInternetConnectivityForm>();
    // The first line a real check writes, added by hand because no check runs here.
    form->AddComment(QStringLiteral("Running..."));
    form->ShowOutcome(reachable, operatorReachable);
    return form;
}

// The Mobile/Email Alerts page loaded from the keeping account peer, a rule in the
// editor.
std::unique_ptr<QWidget> LoadedAlertsPage()
{
    // Declared outside the block, so the window outlives the peers, which end with the block.
    auto window = std::unique_ptr<QWidget>();
    {
        // Comes before the account peer, which is built from the kit's registration and so must
        // also be destroyed first.
        qv::test::TPeerKit kit;
        kit.WriteTestSettings();
        qv::test::TAccountServerPeer account(kit.Registration());
        account.Keep({qv::test::AnnUser()});
        // The sign-in precedes the form, so the page finds a user when its rules are requested.
        qv::test::SignInAs(qv::test::AnnUser(), QString::fromLatin1(qv::test::AnnKey()));
        auto settings = qv::test::MakeShellSettings(QStringLiteral("gallery-alerts"));
        settings->SetAsString(QStringLiteral("User.Name"), QStringLiteral("Ann Example"));
        auto form = std::make_unique<TWelcomeForm>(nullptr, nullptr, settings);
        // The unique_ptr owns the form. With this attribute on, closing the window would delete it
        // and the pointer would delete it a second time.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->Execute(false, TConfigurationGroup::cgDefault);
        form->findChild<QTabWidget*>(QStringLiteral("Tabs"))->setCurrentWidget(form->findChild<QWidget*>(QStringLiteral("tsAlerts")));
        form->findChild<QPushButton*>(QStringLiteral("BtnLoadAlerts"))->click();
        // The click merely starts the request. Waiting for its end puts the rules in the list
        // before one is selected, and it must happen while the account peer still exists.
        qv::test::WaitUntil([&] { return !form->AlertsRequestRunning(); });
        auto* list = form->findChild<QTreeWidget*>(QStringLiteral("lvAlerts"));
        // Index 1 is the second rule, so at least two must have loaded; with fewer, the selection
        // stays as it was.
        if (list->topLevelItemCount() > 1)
            list->setCurrentItem(list->topLevelItem(1));
        form->hide();
        // Hands the form over before the block ends, which would otherwise destroy it.
        window = std::move(form);
    }
    TTestSettings::Close();
    // SetAuth is given a named variable here, an empty pointer, which ends the sign-in. TAuthState
    // is one instance for the whole program, so the windows built later would otherwise find this
    // user.
    std::unique_ptr<TAuth> none;
    TAuthState::Instance().SetAuth(none);
    return window;
}

} // namespace

// Registers the function and not a finished window, because a QWidget can't be created before the
// QApplication exists.
QV_GALLERY_WINDOW("Welcome-MobileEmailAlerts-Loaded", LoadedAlertsPage);
QV_GALLERY_WINDOW("UsageData", [] { return std::make_unique<TfrmUsageData>(); });
QV_GALLERY_WINDOW("AlertPopup", [] {
    return std::make_unique<TAlertPopup>(
        "<b>Spot Price Alert</b><br><br>New South Wales<br>$14,500.00 exceeds $300.00<br>Tue 16:35");
});
QV_GALLERY_WINDOW("CountdownBar", CountdownBar);
QV_GALLERY_WINDOW("LoginPasswordForm", LoginPassword);
QV_GALLERY_WINDOW("QuorvaneUpdates", Updates);
QV_GALLERY_WINDOW("DiagnosticsFrame", Diagnostics);
QV_GALLERY_WINDOW("InternetConnectivity-Both", [] { return Connectivity(2, false); });
QV_GALLERY_WINDOW("InternetConnectivity-One", [] { return Connectivity(1, false); });
// The operator's site matters when no server was reached, so this outcome comes in two forms, with
// the site reachable and without.
QV_GALLERY_WINDOW("InternetConnectivity-None", [] { return Connectivity(0, true); });
QV_GALLERY_WINDOW("InternetConnectivity-Nothing", [] { return Connectivity(0, false); });
