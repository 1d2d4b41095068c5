/*
 * Signs the user in as a chain of steps on the UI thread, with each slow request handed to the
 * thread pool by RunRequest. Start chooses between the dialog, the offline path and the probe;
 * Probed and Loop lead on to LoginToServer or GoOffline, and the paths that end the sign-in meet
 * in Finish. Workers get copies or shared holders, never the object's own members, so the object
 * may be destroyed while a request runs. A successful end leaves a new identity in TAuthState
 * before the caller is told.
 */
#include "SignIn.h"

#include "GlobalFunctions.h"
#include "LoginForm.h"
#include "Logger.h"
#include "PriceBar.h"
#include "SMSAlerts.h"
#include "TestSettings.h"
#include "ThreadDispatch.h"
#include "ZuDateUtils.h"
#include "ZuGUICommon.h"
#include "ZuQuorvaneAuthState.h"
#include "ZuQuorvaneServer.h"

#include <QGuiApplication>
#include <QPointer>

namespace qv {

namespace {

// What a folder listing of the report site holds when the site is the real one.
constexpr const char* ReportSiteMarker = "DispatchIS_Reports";

} // namespace

TSignIn::TSignIn(TSignInServices services, QObject* parent) : QObject(parent), FServices(std::move(services))
{
    if (!FServices.ProbeSite)
        FServices.ProbeSite = &TSignIn::ProbeReportSite;
    if (!FServices.MakeClient)
        FServices.MakeClient = [](TLogProc log) { return std::make_unique<TAlertServer>(std::move(log)); };
}

TSignIn::~TSignIn()
{
    // The completion of a pending request finds the object gone and returns early, so the busy
    // cursor has to be taken back here.
    if (FBusy)
        QGuiApplication::restoreOverrideCursor();
}

QString TSignIn::ReportSiteURL()
{
    return ZuQuorvaneServer::HostWithScheme(QStringLiteral("https"), ZuQuorvaneServer::MarketOperatorHost()) +
           QStringLiteral("/REPORTS/CURRENT/");
}

bool TSignIn::ProbeReportSite(const QString& url)
{
    try {
        TSimpleHTTP http(QStringLiteral("Quorvane"));
        // A single attempt keeps the wait short when the site is down, since the user is waiting
        // for the program to go on.
        http.SetDownloadMaxAttempts(1);
        // A page that downloads but lacks the marker, such as a network's own login page, counts
        // as not reached.
        return http.DownloadToString(url).contains(QLatin1String(ReportSiteMarker));
    } catch (const std::exception&) {
        return false;
    }
}

void TSignIn::Start(TDone done)
{
    QV_ASSERT_MAIN_THREAD();
    // Stored before any step runs: a cancelled dialog or a skipped probe calls it before Start
    // returns.
    FDone = std::move(done);
    ISettings& s = *FServices.Settings;
    const bool credentials = !s.GetAsString(QStringLiteral("User.Email")).isEmpty() &&
                             !s.GetAsString(QStringLiteral("User.Key")).isEmpty();
    if (!credentials) {
        FDialogNeeded = true;
        Loop();
        return;
    }
    if (TTestSettings::SkipInternetCheckOnStartup()) {
        Probed(false);
        return;
    }
    const QString url = ReportSiteURL();
    // Shared by the worker, which writes it, and the completion, which reads it only after the
    // work has ended. A probe that throws counts as not passed.
    auto passed = std::make_shared<bool>(false);
    RunRequest([probe = FServices.ProbeSite, url, passed] { *passed = probe(url); },
               [this, passed](std::exception_ptr error) { Probed(!error && *passed); });
}

void TSignIn::Probed(bool passed)
{
    if (passed)
        LoginToServer();
    else
        GoOffline();
}

void TSignIn::GoOffline()
{
    ISettings& s = *FServices.Settings;
    auto auth = std::make_unique<TAuth>();
    auth->Reset();
    auth->Email = s.GetAsString(QStringLiteral("User.Email"));
    auth->Licensee = s.GetAsString(QStringLiteral("Company.Name"));
    auth->AuthenticationTime = ZuDateUtils::AESTNow();
    TAuthState::Instance().SetAuth(auth);
    GetLog()->Warn(QStringLiteral("Signed in without an API token: the market operator's site was not reached, so "
                                  "the stored identity is used without asking the account server"));
    Finish(true);
}

void TSignIn::Loop()
{
    // Once set, FDialogNeeded stays set, so each later try shows the dialog again. A missing
    // LoginDialog ends the sign-in like a cancelled one.
    if (FDialogNeeded) {
        if (FServices.ConnectivityWindow)
            FServices.ConnectivityWindow();
        if (!FServices.LoginDialog || !FServices.LoginDialog(FServices.Settings)) {
            Finish(false);
            return;
        }
    }
    LoginToServer();
}

void TSignIn::LoginToServer()
{
    ISettings& s = *FServices.Settings;
    // Read anew at each try, so a change the dialog made to the settings is used.
    const QString email = s.GetAsString(QStringLiteral("User.Email"));
    const QString key = s.GetAsString(QStringLiteral("User.Key"));
    const TAuthState::TAuthPtr current = TAuthState::Instance().Auth();
    const QString token = current->Token;
    const QString jwt = current->JSONWebToken;
    const ILoggerPtr clientLog = FServices.ClientLog ? FServices.ClientLog : GetLog();
    // The outer shared_ptr lets both lambdas be copied into std::function and reach the same
    // object; the inner unique_ptr is what SetAuth takes. The worker fills this private object, so
    // a refused sign-in leaves the identity in TAuthState as it was.
    auto fresh = std::make_shared<std::unique_ptr<TAuth>>(std::make_unique<TAuth>());
    (*fresh)->Reset();
    RunRequest(
        [makeClient = FServices.MakeClient, clientLog, email, key, token, jwt, fresh] {
            const std::unique_ptr<TQuorvaneAuthServer> client =
                makeClient([clientLog](const QString& line) { clientLog->Debug(line); });
            TDateTime lastLogin = 0;
            client->LoginToServer(email, key, token, jwt, **fresh, lastLogin, GlobalFunctions::GetClientID(),
                                  TQuorvaneClientApplication::ncaQuorvaneDesktop, {});
        },
        [this, fresh](std::exception_ptr error) {
            if (error) {
                const QString message = ExceptionMessage(error);
                GetLog()->Error(QStringLiteral("Failed to connect registration server: ") + message);
                ZuGUICommon::MessageBoxDlg(QStringLiteral("Failed to authenticate: ") + message, TMsgDlgType::mtError,
                                           {TMsgDlgBtn::mbOK});
                FDialogNeeded = true;
                Loop();
                return;
            }
            // Both names are copied out first, because SetAuth is handed the owning pointer itself
            // and fresh need not hold an object afterwards.
            const QString userName = (*fresh)->UserName;
            const QString company = (*fresh)->Licensee;
            TAuthState::Instance().SetAuth(*fresh);
            FServices.Settings->SetAsString(QStringLiteral("User.Name"), userName);
            FServices.Settings->SetAsString(QStringLiteral("Company.Name"), company);
            Finish(true);
        });
}

void TSignIn::Finish(bool signedIn)
{
    if (FFinished)
        return;
    // Set before the call, so a callback that leads back here cannot run FDone twice.
    FFinished = true;
    if (FDone)
        FDone(signedIn);
}

void TSignIn::RunRequest(std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    FBusy = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto error = std::make_shared<std::exception_ptr>();
    // Tested on the UI thread only: a sign-in that is gone is not called back.
    const QPointer<TSignIn> self(this);
    ThreadDispatch::RunPooled([self, work = std::move(work), done = std::move(done), error]() mutable {
        try {
            work();
        } catch (...) {
            *error = std::current_exception();
        }
        // Queued even when work threw: the exception travels in error, and the completion is where
        // the cursor and FBusy are put back.
        ThreadDispatch::Queue([self, done = std::move(done), error] {
            if (!self)
                return;
            // Cleared before done runs, because done may open a dialog, which needs the normal
            // cursor, or start the next request, which sets both again.
            self->FBusy = false;
            QGuiApplication::restoreOverrideCursor();
            done(*error);
        });
    });
}

std::function<void(TPriceBarForm&, std::function<void(bool)>)> ProgramSignIn(ISettingsPtr settings)
{
    return [settings = std::move(settings)](TPriceBarForm& form, std::function<void(bool)> done) {
        TSignInServices services;
        services.Settings = settings;
        services.ConnectivityWindow = [&form] { return form.InternetConnectivityTest(); };
        services.LoginDialog = [](const ISettingsPtr& s) { return TfrmLogin::Execute(s); };
        services.ClientLog = Logger::GetLogger(QStringLiteral("TPriceBarForm"));
        // A child of the window: it goes with the window, and so does its completion.
        auto* signIn = new TSignIn(std::move(services), &form);
        signIn->Start([signIn, done = std::move(done)](bool signedIn) {
            // Deleted later, not at once: this lambda is stored in signIn and is being run from
            // its Finish.
            signIn->deleteLater();
            done(signedIn);
        });
    };
}

} // namespace qv
