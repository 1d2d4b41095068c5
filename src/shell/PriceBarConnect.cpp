// The main window's sign-in and Connect: what follows the sign-in, and the steps that
// load the first data and start the live feed.
#include "PriceBar.h"

#include "CountdownBar.h"
#include "DataManager.h"
#include "LiveFeed.h"
#include "TestSettings.h"
#include "ZuQuorvaneAuthState.h"
#include "ZuQuorvaneServer.h"

#include <QTimer>
#include <QToolButton>

namespace qv {

// Hands over to the sign-in service, whose answer comes back through SignedIn. Without a service
// the method ends here and nothing further is started.
void TPriceBarForm::WelcomeScreenTimerTimer()
{
    // Stopped before the sign-in is asked for, so that no later tick can ask for a second one
    // while the first is open.
    FWelcomeScreenTimer->stop();
    if (!FServices.SignIn)
        return;
    // The answer may come after this window is gone, so the callback holds a guarded pointer,
    // which turns null, in place of a bare this.
    const QPointer<TPriceBarForm> self(this);
    FServices.SignIn(*this, [self](bool signedIn) {
        if (self)
            self->SignedIn(signedIn);
    });
}

void TPriceBarForm::SignedIn(bool signedIn)
{
    Step("SignedIn");
    if (!signedIn) {
        // The close event and the window's destruction end the program.
        close();
        return;
    }
    if (FAppSettings->GetBooleanDefault(QStringLiteral("AutoOpenWelcome"), true)) {
        if (FServices.OpenConfiguration)
            FServices.OpenConfiguration(*this);
    } else {
        FManualSaveWindowPositions = FAppSettings->GetAsString(QStringLiteral("SaveWindows")) == QStringLiteral("Manual");
    }
    // The record in place is never changed: the flag goes into a copy that replaces it.
    auto auth = std::make_unique<TAuth>(*TAuthState::Instance().Auth());
    auth->SetSendUsageData(FAppSettings->GetBooleanDefault(QStringLiteral("SendUsageData"), true));
    TAuthState::Instance().SetAuth(auth);
    // An automatic start takes the same path as the button, with the same guards and the same
    // connectivity test.
    if (FAppSettings->GetBooleanDefault(QStringLiteral("AutoStart"), false))
        actStartExecute();
}

// Passes when no connectivity window is supplied; otherwise that window's result decides.
bool TPriceBarForm::InternetConnectivityTest()
{
    return !FServices.ConnectivityWindow || FServices.ConnectivityWindow(*this);
}

// The steps run in a fixed order: folders, updates file and labels come before the first data
// pass, and the feed starts only once the market units are loaded. Each is announced through Step
// before it runs.
void TPriceBarForm::actStartExecute()
{
    if (!FBtnStart->isEnabled() || FConnected || !ConnectVisible())
        return;
    Step("Connect.ConnectivityWindow");
    // Leaving here has changed nothing: the button is still enabled, so Connect can be tried
    // again.
    if (!InternetConnectivityTest())
        return;
    // FConnected is set only at the end. Until then the disabled button is what turns away a
    // second call made while one of the steps below is running.
    FBtnStart->setEnabled(false);
    ISettings& s = *FAppSettings;

    Step("Connect.UpdateFolders");
    FLiveData->UpdateFolders(TDataFolders::FromBits(254));
    Step("Connect.UpdatesFile");
    FLiveData->CheckAndProcessUpdatesFile(TDataUpdates{TDataUpdate::duInit}, TDataUpdateDownload::dudForceDownload);
    Step("Connect.TickerLabels");
    BuildTickerLabels();
    Step("Connect.DataTimer");
    DataTimerTimer();
    if (s.GetBooleanDefault(QStringLiteral("CheckForAppUpdate"), true)) {
        Step("Connect.CheckForAppUpdate");
        if (FServices.CheckForAppUpdate)
            FServices.CheckForAppUpdate(*this);
    }
    if (s.GetBooleanDefault(QStringLiteral("AskAboutSendingUsageData"), false)) {
        Step("Connect.UsageData");
        if (FServices.AskAboutSendingUsageData)
            FServices.AskAboutSendingUsageData(*this);
    }
    if (s.GetBooleanDefault(QStringLiteral("AutoUpdateHolidays"), true)) {
        Step("Connect.Holidays");
        FLiveData->DownloadHolidays();
    }
    if (s.GetBooleanDefault(QStringLiteral("AutoUpdateGenCon"), true)) {
        Step("Connect.GenCon");
        FLiveData->DownloadGenConDB();
    }
    Step("Connect.MarketUnits");
    FLiveData->LoadMarketUnits(true);
    Step("Connect.UpdatesFileStale");
    TDataUpdates updates{TDataUpdate::duDelete};
    if (s.GetBooleanDefault(QStringLiteral("AutoUpdateMarket"), true))
        updates.Include(TDataUpdate::duMarket);
    FLiveData->CheckAndProcessUpdatesFile(updates, TDataUpdateDownload::dudDownloadIfStale);

    Step("Connect.InQueue");
    FLiveFeed = std::make_unique<TLiveFeed>();
    // Must exist before StartLiveFeed and the reception monitor, since both are given its bare
    // pointer.
    FLiveFeed->InQueue = std::make_unique<TInboundQueue>(
        InboundQueueCapacity, [this](const TFeedMessage& message) { HandleFeedMessage(message); }, this);
    // With Poll on no clients are made, so both monitor pointers stay null.
    if (!s.GetBooleanDefault(QStringLiteral("Poll"), false)) {
        Step("Connect.FeedClients");
        StartLiveFeed();
    }
    if (TTestSettings::MonitorReception()) {
        Step("Connect.ReceptionMonitor");
        // Created after StartLiveFeed so that it receives the monitors made there; one that was
        // not made is passed as null.
        FLiveFeed->ThreadRM = TWakeUpThread::Create<TReceptionMonitorThread>(
            false, FLiveFeed->WSMonitor1.get(), FLiveFeed->WSMonitor2.get(), FLiveFeed->InQueue.get());
    }
    if (FCountBar->isEnabled()) {
        Step("Connect.Countdown");
        FCountBar->Start();
    }
    FConnected = true;
    if (FWelcomeForm)
        FWelcomeForm->UpdateDashboardButtons();
}

// Builds client, monitor and thread in that order, as each takes a bare pointer to the one before
// it. FLiveFeed and its InQueue must already be in place.
void TPriceBarForm::StartLiveFeed()
{
    TLiveFeed& feed = *FLiveFeed;
    try {
        const TFeedEndpoint first = FeedEndpoint(1);
        feed.WSClient1 = std::make_unique<TSocketIOClient>(first.Host, first.Port);
        feed.WSMonitor1 = std::make_unique<TWSClientMonitor>(feed.WSClient1.get(), FAppSettings, feed.InQueue.get());
        feed.ThreadCM1 = TWakeUpThread::Create<TWebClientMonitorThread>(false, feed.WSMonitor1.get());
        // With a server count of 1 the second client and its monitor stay null.
        if (ZuQuorvaneServer::AppServerCount() > 1) {
            const TFeedEndpoint second = FeedEndpoint(2);
            feed.WSClient2 = std::make_unique<TSocketIOClient>(second.Host, second.Port);
            feed.WSMonitor2 =
                std::make_unique<TWSClientMonitor>(feed.WSClient2.get(), FAppSettings, feed.InQueue.get());
            feed.ThreadCM2 = TWakeUpThread::Create<TWebClientMonitorThread>(false, feed.WSMonitor2.get());
        }
    } catch (const std::exception& e) {
        // A failure does not stop Connect. What was built before it is kept: if the second client
        // throws, the first monitor still gets its switch below.
        GetLog()->Info(QStringLiteral("Error creating wsClients: ") + QString::fromUtf8(e.what()));
    }
    TWSClientMonitor* monitor1 = feed.WSMonitor1.get();
    TWSClientMonitor* monitor2 = feed.WSMonitor2.get();
    // A missing monitor is handed on as a null switch. The lambdas keep bare pointers, so the
    // monitors must outlive the switches.
    SetFeedClients(monitor1 ? TClientSwitch([monitor1](bool active) { monitor1->SetClientActive(active); }) : nullptr,
                   monitor2 ? TClientSwitch([monitor2](bool active) { monitor2->SetClientActive(active); }) : nullptr);
}

} // namespace qv
