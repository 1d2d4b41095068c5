#pragma once
// The program's sign-in, run once after the main window exists. With a stored address
// and key a probe of the market operator's report site decides: when the site answers,
// the account server is asked at once; when it does not (or the test options skip the
// probe) the program goes on offline with the stored identity, which has no API token.
// Without stored credentials, or after a refused sign-in, the connectivity window and
// the sign-in dialog repeat until a sign-in succeeds or the user cancels the dialog.
//
// The probe and the sign-in request run on the thread pool; the sequence goes on in
// their completions on the UI thread, with the busy cursor meanwhile. The windows are
// modal dialogs.

#include "Logging.BaseClasses.h"
#include "Settings.h"
#include "ZuQuorvaneAuth.h"
#include "ZuSimpleHTTP.h"

#include <QObject>

#include <functional>
#include <memory>

namespace qv {

class TPriceBarForm;

struct TSignInServices
{
    ISettingsPtr Settings;
    // On a worker: whether the report site at url answers with its listing. Empty:
    // a download that must hold the marker of the dispatch reports' folder.
    std::function<bool(const QString& url)> ProbeSite;
    // On a worker: the account-server client of one sign-in. Empty: TAlertServer.
    std::function<std::unique_ptr<TQuorvaneAuthServer>(TLogProc log)> MakeClient;
    // The connectivity window, shown before the dialog; its answer is not used here.
    std::function<bool()> ConnectivityWindow;
    // The sign-in dialog over the settings; false when the user cancelled it.
    std::function<bool(const ISettingsPtr& settings)> LoginDialog;
    // Where the client's lines go (at DEBUG); none: the sign-in's own logger.
    ILoggerPtr ClientLog;
};

class TSignIn : public QObject, protected TLoggingObject
{
public:
    using TDone = std::function<void(bool signedIn)>;

    explicit TSignIn(TSignInServices services, QObject* parent = nullptr);
    ~TSignIn() override;

    // Starts the sign-in; done runs on the UI thread when it ended, at most once, and
    // never after this object is gone.
    void Start(TDone done);
    // Whether a request is on its way.
    bool Busy() const { return FBusy; }

    // "https://" + the operator's host + "/REPORTS/CURRENT/".
    static QString ReportSiteURL();
    // The probe's own download: true when the text received holds the marker.
    static bool ProbeReportSite(const QString& url);

private:
    void Probed(bool passed);
    void GoOffline();
    void Loop();
    void LoginToServer();
    void Finish(bool signedIn);
    // Runs work on the pool, then done here on the UI thread with work's exception.
    void RunRequest(std::function<void()> work, std::function<void(std::exception_ptr)> done);

    TSignInServices FServices;
    TDone FDone;
    bool FDialogNeeded = false;
    bool FBusy = false;
    bool FFinished = false;
};

// The program's sign-in of the main window: the connectivity window of the window's
// services, the sign-in dialog TfrmLogin, the real probe and account server.
std::function<void(TPriceBarForm&, std::function<void(bool signedIn)>)> ProgramSignIn(ISettingsPtr settings);

} // namespace qv
