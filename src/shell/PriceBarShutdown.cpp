// Ending the program: Exit and Log Off share one path, the question about an unsaved
// layout, the ordered tear-down of the live feed, the close that may save the layout,
// and the last-resort thread that ends the process should the tear-down hang.
#include "PriceBar.h"

#include "DashboardUnit.h"
#include "GlobalFunctions.h"
#include "LiveFeed.h"
#include "ProgramEntry.h"
#include "SavesInProgress.h"
#include "StringList.h"
#include "ZuGUICommon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace qv {

namespace {

constexpr std::chrono::milliseconds LastResortDelay{10000};
// How long the end waits for a settings or dashboard save under way.
constexpr std::chrono::milliseconds SaveGrace{10000};

void StartLastResortThread()
{
    // Touches nothing but the process: no logger, no Qt object.
    std::thread([] {
        std::this_thread::sleep_for(LastResortDelay);
        SavesInProgress::RunWhenIdle(SaveGrace, [] { GlobalFunctions::KillProcess(::getpid()); });
    }).detach();
}

} // namespace

void TPriceBarForm::actExitExecute()
{
    if (!FExitEnabled)
        return;
    GetLog()->Info(QStringLiteral("Exit"));
    Shutdown(false);
}

void TPriceBarForm::actLogOffExecute()
{
    if (!FExitEnabled)
        return;
    GetLog()->Info(QStringLiteral("Log off"));
    Shutdown(true);
}

void TPriceBarForm::ExitProgram(TExitAnswer Answer)
{
    bool exiting = false;
    if (FExitEnabled) {
        GetLog()->Info(QStringLiteral("Exit"));
        exiting = Shutdown(false);
    }
    if (Answer)
        Answer(exiting);
}

bool TPriceBarForm::Shutdown(bool logOff)
{
    if (FShuttingDown)
        return false;
    if (FAppSettings->GetAsString(QStringLiteral("SaveWindows")) != QStringLiteral("Auto")) {
        const TDashboardList& list = FAppSettings->GetDashboards();
        bool modified = false;
        for (int i = 0; i < list.Count() && !modified; ++i)
            modified = list[i].Modified();
        if (modified) {
            const TModalResult answer = ZuGUICommon::MessageBoxDlg(
                QStringLiteral("There are unsaved changes to your work layout. Do you wish to save them?"),
                TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
            if (answer != mrYes && answer != mrNo)
                return false;
            FUserConfirmedSave = answer == mrYes;
        }
    }
    DoTerminateSoftware(logOff);
    return true;
}

void TPriceBarForm::DoTerminateSoftware(bool logOff)
{
    if (FShuttingDown)
        return;
    FShuttingDown = true;
    if (logOff) {
        // The next start asks for the key again.
        FAppSettings->SetAsString(QStringLiteral("User.Key"), QString());
        try {
            FAppSettings->Save();
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Failed to save settings"), e);
            // The old key may still be in the file: the user must know that the log-off
            // did not take.
            ZuGUICommon::MessageBoxDlg(QStringLiteral("Failed to save settings: ") + QString::fromUtf8(e.what()) +
                                           QStringLiteral("\r\rYour personal key may still be stored."),
                                       TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        }
    }
    if (!DebuggerAttached()) {
        if (FServices.StartLastResort)
            FServices.StartLastResort();
        else
            StartLastResortThread();
    }
    StopFeed(true);
    close();
    QCoreApplication::quit();
    FExitEnabled = false;
}

void TPriceBarForm::StopFeed(bool turnClientsOff)
{
    // The threads first: each uses its monitor, which the clients' switches need too.
    if (FLiveFeed)
        FLiveFeed->StopThreads();
    for (TClientSwitch* client : {&FWSMonitor1, &FWSMonitor2}) {
        if (*client && turnClientsOff)
            (*client)(false);
        *client = nullptr;
    }
    FLiveFeed.reset();
}

TLiveFeed& TPriceBarForm::HeldFeed()
{
    if (!FLiveFeed)
        FLiveFeed = std::make_unique<TLiveFeed>();
    return *FLiveFeed;
}

void TPriceBarForm::SetFeedThreads(std::unique_ptr<TWakeUpThread> clientMonitor1,
                                   std::unique_ptr<TWakeUpThread> clientMonitor2,
                                   std::unique_ptr<TWakeUpThread> receptionMonitor)
{
    TLiveFeed& feed = HeldFeed();
    feed.ThreadCM1 = std::move(clientMonitor1);
    feed.ThreadCM2 = std::move(clientMonitor2);
    feed.ThreadRM = std::move(receptionMonitor);
}

void TPriceBarForm::SetInboundQueue(std::unique_ptr<TInboundQueue> queue) { HeldFeed().InQueue = std::move(queue); }

TInboundQueue* TPriceBarForm::InboundQueue() const { return FLiveFeed ? FLiveFeed->InQueue.get() : nullptr; }

void TPriceBarForm::SaveWindows()
{
    GetLog()->Debug(QStringLiteral("PriceBar: save windows"));
    if (FWelcomeForm)
        FWelcomeForm->SavePosition();
    // The older lists stay written for the conversion of a layout taken back to them.
    TStringList forms;
    TStringList liveCharts;
    TStringList timeMachines;
    for (const QPointer<TFeatureForm>& window : TFeatureForm::SearchForForms<TFeatureForm>()) {
        if (!window)
            continue;
        const TFormClasses::TLayoutEntry entry = FServices.FormClasses.LayoutEntry(*window);
        switch (entry.List) {
        case TLayoutList::llForms: forms.Add(entry.Key); break;
        case TLayoutList::llLiveCharts: liveCharts.Add(entry.Key); break;
        case TLayoutList::llTimeMachines: timeMachines.Add(entry.Key); break;
        case TLayoutList::llNone: break;
        }
    }
    TDashboardList& list = FAppSettings->GetDashboards();
    list.SaveVisible();
    FAppSettings->SetAsString(QStringLiteral("AutoOpenDashboards"), list.VisibleNames());
    FAppSettings->SetAsString(QStringLiteral("AutoOpenForms"), forms.CommaText());
    FAppSettings->SetAsString(QStringLiteral("AutoOpenLive"), liveCharts.CommaText());
    FAppSettings->SetAsString(QStringLiteral("AutoOpenTimeMachines"), timeMachines.CommaText());
    FAppSettings->Save();
}

void TPriceBarForm::closeEvent(QCloseEvent* event)
{
    // Before this run's restore has opened its windows (a sign-in cancelled, a close
    // before the first data pass or during the restore) the layout on screen is not the
    // user's: the saved one, and the conversion still owed, stay as they were.
    if (FAppSettings && !FTerminated && Restored()) {
        if ((FAppSettings->GetAsString(QStringLiteral("SaveWindows")) == QStringLiteral("Auto") ||
             FUserConfirmedSave) &&
            DashboardsLoaded()) {
            GetLog()->Debug(QStringLiteral("PriceBar: auto save windows"));
            try {
                SaveWindows();
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Failed to save windows"), e);
            }
        }
        FAppSettings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    }
    // Windows still queued to open stay closed.
    FQueuedSteps.clear();
    FStepTimer->stop();
    // A close from outside (the session's end) stops the feed too.
    StopFeed(true);
    TLoggingForm::closeEvent(event);
}

} // namespace qv
