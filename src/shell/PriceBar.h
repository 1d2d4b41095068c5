#pragma once
// The src/shell library (qv_shell): the application shell: the inbound message queue,
// the live Socket.IO feed with its monitors and monitor threads, the reception monitor,
// the SNTP time check, the dispatch countdown bar; the sound queue and the alert service
// (QuorvaneNotify.h, registered as "QuorvaneNotify" for IQuorvaneNotify and the shell's
// IQuorvaneNotifyService), its pop-up window and queue; the alarms (Alarms.h: one store
// per process, filled from the alert service's new alerts, initialised through the main
// window's InitialiseAlarms seam and finalised when the main window has gone;
// AlarmsFrame.h, the alarm list); RegisterProgramServices (ProgramServices.h), every
// service registration of the composition root; the ticker's quick chart (QuickChart.h,
// shown through the main window's ShowQuickChart seam, filled in by RunProgram); the
// configuration window (Welcome.h, asking the main window through IWelcomeMainWindow)
// with its Desktop Alerts page (AlarmSettingsPage.h, one binding table of alert types to
// controls), Options page (OptionsFrame.h) and Manage Data page (FoldersFrame.h: folder
// statistics counted on a bound task of the window, every deletion confirmed, the
// data-file check window behind the seam OpenFileCheck) and the dashboard archives and
// name prompt (DashboardUtils.h); the program's start-up RunProgram (ProgramEntry.h: the
// single-instance QLockFile first, the exception handler in
// TQuorvaneApplication::notify, the folder checks, the splash TfrmLogo), the change-user
// dialog (LoginPasswordForm.h), the sign-in wizard TfrmLogin (LoginForm.h: account
// requests as bound tasks, the key stored as its digest), the sign-in TSignIn (SignIn.h:
// the operator-site probe and the account-server sign-in on the pool, the sequence in
// their completions; ProgramSignIn is the main window's SignIn seam in the program),
// Connect in PriceBarConnect.cpp with what it starts held in TLiveFeed (LiveFeed.h,
// freed threads first), the start-up's trust of the file SSL_CERT_FILE names
// (TrustCertificateFileOfEnvironment), the program-update window (QuorvaneUpdates.h),
// the diagnostics page TframeTests (DiagnosticsFrame.h) with the system report
// (ZuSystemInfo.h, account settings masked) on the configuration window's Tests page,
// the connectivity tests TICWMIPingTest and TICUrlTest (ConnectivityTests.h, the ping
// through a replaceable sender, SetPingSender) and the connectivity window
// TInternetConnectivityForm (InternetConnectivityForm.h, its checks on a bound task),
// the desktop's handlers for files, folders and addresses (DesktopShell.h, the IShell
// the composition root registers) and the main window TPriceBarForm (PriceBar.h, one
// class in PriceBar*.cpp by concern; its creation steps take injected services, and the
// pieces that land later are seams in TPriceBarServices that do nothing while empty;
// PriceBarDashboards.cpp prepares the dashboard list, reopens the dashboards at the
// first data pass and opens the configuration window; PriceBarShutdown.cpp holds Exit,
// Log Off and the ordered tear-down with its last-resort thread; TerminationSignals.h
// turns SIGTERM and SIGINT into the window's close).
//
// The main window: a narrow, frameless, always-on-top bar with one price ticker per
// region. Its creation is the program's real start-up. One class; its concerns live in
// separate files: PriceBar.cpp (creation and lifetime), PriceBarStartup.cpp (the folder
// checks before any window), PriceBarTickers.cpp (tickers, reception glyph, the GUI
// update), PriceBarFeed.cpp (feed messages, hub notifications, the data timer),
// PriceBarFactory.cpp (the window factory over the form-class table, FormClasses.h, and
// the operations through which windows open windows), PriceBarMenus.cpp (the menu, its
// actions and their enabling, the keys, the copy of the prices, minimise and restore),
// PriceBarDashboards.cpp (dashboards at start, the windows they hold, the configuration
// window) and PriceBarShutdown.cpp (Exit, Log Off, the tear-down and the close).

#include "DashboardFormsSettingsUnit.h"
#include "DesktopNotifications.h"
#include "FeatureForm.h"
#include "FormClasses.h"
#include "IQuorvaneNotifyService.h"
#include "InboundQueue.h"
#include "Octopus.h"
#include "PriceBarIntf.h"
#include "PriceBarWindows.h"
#include "ViewFormData.h"
#include "QuorvaneForm.h"
#include "ReceptionMonitor.h"
#include "Settings.h"
#include "Welcome.h"
#include "ZuThreads.h"

#include <QApplication>
#include <QPointer>
#include <QRect>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
class QLabel;
class QFrame;
class QTimer;
class QToolButton;
QT_END_NAMESPACE

namespace qv {

class TCountdownBar;
class TDataManager;
class TPriceBarForm;
struct TLiveFeed;
namespace ui {
class TDashboard;
}

// What the main window's creation uses, injected so that tests run it over fakes.
struct TPriceBarServices
{
    ISettingsPtr Settings;
    IRefreshNotifierPtr Hub;
    // The alert service; none: no thresholds and no alerts to present.
    std::shared_ptr<IQuorvaneNotifyService> Notify;
    // Makes the one data manager (it raises when essential files are missing).
    using TDataManagerFactory = std::function<std::unique_ptr<TDataManager>(
        QObject* handle, std::function<void()> guiUpdate, IRefreshNotifierPtr hub)>;
    TDataManagerFactory MakeDataManager;
    // The desktop notification centre; none or a throwing maker: the bar goes on without.
    std::function<INotificationCenterPtr()> MakeNotificationCenter;
    // Told the name of each creation step as it starts.
    std::function<void(const QString& step)> StepProbe;

    // The archive of the built-in dashboards; empty: "ZuDefaultDashboards.qvdx" of the
    // installed program's data, else of the program's folder.
    QString DefaultDashboardsArchive;

    // Seams to the pieces that land later; each does nothing while empty.
    std::function<void(TPriceBarForm&)> ShowVersionNotice;  // the outdated-version notice
    std::function<void()> InitialiseAlarms;                 // the alarm store
    // The Configuration action; the program's start-up makes it ShowConfiguration.
    std::function<void(TPriceBarForm&)> OpenConfiguration;
    // The window factory's table; the composition root has the views areas fill it.
    TFormClasses FormClasses;
    // Gives a window restored from a dashboard or older settings its saved settings back;
    // empty: the main window's own InitialiseSettingsForm and InitialiseLiveChart.
    std::function<void(TRestoreHook hook, TFeatureForm& window, ui::TDashboard* dashboard)> RestoreWindow;
    std::function<void(TPriceBarForm&)> OpenOverview;     // the NEM overview
    std::function<void(TPriceBarForm&)> CheckForAppUpdate;
    // Starts the thread that ends the process should shut-down hang; empty: the real
    // one (10 s, then at most 10 s more for a save under way). Tests record it instead.
    std::function<void()> StartLastResort;
    // The ticker's hover summary: region, dispatch time, trading period, where (global);
    // an empty region hides it.
    std::function<void(const QString& region, TDateTime dispatchTime, const QString& tradingPeriod, QPoint at)>
        ShowQuickChart;
    QSize QuickChartSize{420, 260};

    // Sign-in and Connect. The sign-in runs once, 200 ms after the message loop starts,
    // and tells done on the UI thread whether the user signed in; empty: none runs.
    std::function<void(TPriceBarForm&, std::function<void(bool signedIn)> done)> SignIn;
    // The connectivity window, modal: true when Connect may go on. Empty: true.
    std::function<bool(TPriceBarForm&)> ConnectivityWindow;
    std::function<void(TPriceBarForm&)> AskAboutSendingUsageData; // the usage-data prompt
    // The data-file check window over a folder, owned by owner (the configuration
    // window's "Check files"); the composition root fills it.
    std::function<void(QWidget* owner, const QString& folder)> OpenFileCheck;
};

class TPriceBarForm : public TLoggingForm, public IWelcomeMainWindow
{
    Q_OBJECT
public:
    explicit TPriceBarForm(TPriceBarServices services, QWidget* parent = nullptr);
    ~TPriceBarForm() override;

    // Before any window: tests that the user may write the data folders; false (and one
    // message box listing the failures) when any check failed.
    struct TFolderLocations
    {
        // The four folders the program needs, in the order they are checked; an empty
        // path is a folder that could not be resolved.
        std::vector<std::pair<QString, QString>> Named; // name in messages, path
        QString AppLocal;
        QString SharedData;
    };
    static TFolderLocations SystemFolderLocations();
    static bool CheckAppPermissions(const ILoggerPtr& log);
    static bool CheckAppPermissions(const ILoggerPtr& log, const TFolderLocations& folders);
    // The folder test of one folder: create it, a file, a sub-folder; removes only what
    // it made, under names no user file has.
    static bool CheckFolderAccess(const ILoggerPtr& log, const QString& folder);

    // Whether creation asked the program to end (another failure than a box the user
    // can act on): the entry then runs no message loop.
    bool Terminated() const { return FTerminated; }

    // ---- Creation and lifetime ----
    bool EnsureDataFolders();
    bool CheckDataFolder(TDataFolder kind);
    void AdjustHeight();
    void InitialiseSeriesColours();
    void ThemeChanged() override;
    // Exit: the window closes, which ends the program; a close that is refused is a
    // cancelled exit.
    void ExitProgram(TExitAnswer Answer) override;
    QColor BackgroundColour() const;
    void WriteToLog(const QString& text);
    // The desktop session's sleep and wake (logind's PrepareForSleep).
    void PowerBroadcast(bool suspending);

    // ---- Tickers and the GUI update ----
    void BuildTickerLabels();
    void UpdateTickerLabel(QLabel& label, const QString& regionCode);
    void UpdatePriceBar();
    void ShowReceptionLevel(int level);
    void SetTickersVisible(bool visible);
    void UpdateAudioAlarmSettings() override;
    TCurrentPeriod* LiveCurrentPeriod() override;
    void OpenFileCheck(QWidget* Owner, const QString& Folder) override;
    // Where the hover summary goes for a ticker whose right edge is at tickerRight
    // (global x), over the bar's frame, on monitor.
    static QPoint QuickChartPlace(const QRect& monitor, const QRect& bar, int loadingTop, int tickerRight,
                                  QSize summary);

    // ---- Feed messages, hub notifications, the data timer ----
    void HandleFeedMessage(const TFeedMessage& message);
    void HandleNotification(TNotificationType kind, const IBroadcastDataPtr& data);
    void ShowLoading(bool show, const QString& text = {});
    void DataTimerTimer();
    void RefreshMarketData(bool reinitialiseWindows) override;
    void LiveDataRefresh() override;
    void ResetWSConnections();
    // The switches of the two feed clients' monitors (ClientActive), which
    // ResetWSConnections turns off; either may be none.
    using TClientSwitch = std::function<void(bool active)>;
    void SetFeedClients(TClientSwitch client1, TClientSwitch client2);

    // ---- Sign-in and Connect ----
    void WelcomeScreenTimerTimer();
    // Connect: at most once; does nothing while the action is disabled or once connected.
    void actStartExecute();
    bool InternetConnectivityTest();
    // What Connect started; none before it.
    const TLiveFeed* LiveFeed() const { return FLiveFeed.get(); }

    // ---- The window factory ----
    // Opens a window of the type through its registered row, in the dashboard and the
    // mode, and gives a restored one its saved settings; raises "Unhandled form type: "
    // + the type's name when no window is registered for the type.
    TFeatureForm* CreateFeatureForm(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                    std::unique_ptr<TFormData> data);
    // A new window in the floating dashboard, which then counts as loaded.
    TFeatureForm* CreateWindow(TFormType type, std::unique_ptr<TFormData> data) override;
    // The window of the type with the creation data its row makes (settingName: a gas
    // network's id), in the dashboard and the mode.
    TFeatureForm* CreateFormData(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                 const QString& settingName);
    const TFormClasses& FormClasses() const { return FServices.FormClasses; }

    // ---- The operations other windows open windows by (each returns the window it
    // opened or found; none when another class came back) ----
    TFeatureForm* OpenNetwork(TLiveNetwork Region, bool HideLeftPanel, TDateTime DispatchTime) override;
    TFeatureForm* OpenNetwork(TLiveNetwork Region, const QString& DUID, TDateTime DispatchTime,
                              bool HideLeftPanel) override;
    TFeatureForm* OpenMap(TMapMode Mode) override;
    TFeatureForm* OpenGasOverview(TGasRegion Region) override;
    TFeatureForm* OpenGasNetwork(const QString& SettingsID) override;
    TFeatureForm* OpenOverview() override;
    TFeatureForm* OpenDUIDForm(const QString& DUID, const QString& UnitGroup, bool ShowOptionPanels) override;
    TFeatureForm* OpenDefaultDUIDForm() override;
    TFeatureForm* NewTimeMachine(const QString& DUID, TDateTime Date, bool ShowPanels,
                                 const QString& SettingsName) override;
    // A time machine in the floating dashboard and the mode; SettingsName empty: the
    // first free "New Market Time Machine" name there.
    TFeatureForm* OpenTimeMachine(const QString& DUID, const QString& SavedName, TDateTime Date,
                                  const QString& SettingsName, TDashboardCreateMode Mode);
    TFeatureForm* OpenBidPriceHistory(const QString& DUID, TDateTime BidDate) override;
    TFeatureForm* OpenPriceSetters(TDateTime Date) override;
    TFeatureForm* NewLiveChart(const QString& Title, const QStringList& Definitions) override;
    TFeatureForm* NewConstraintsList(const QString& InterconnectorID) override;
    TFeatureForm* CreateForwardPricesForm(const QString& SettingsName) override;
    TFeatureForm* CreateMTPASADUIDAvailabilityForm(const QString& SettingsName, const QString& DUID) override;
    // A new forward prices chart of the type, its panels shown.
    TFeatureForm* OpenForwardPrices(TForwardPricesType Type);
    QWidget* OpenGenericConstraint() override;
    void ClearAvalanche() override;
    void actConfigureExecute(QWidget* Caller) override;
    // The open feature windows docked as windows of the type.
    static int CountWindowsOfType(TFormType type);
    static bool CountsAs(const TFeatureForm& window, TFormType type);
    // The windows alive of exactly class T: a descendant's do not count.
    template <class T>
    static int CountWindows()
    {
        int count = 0;
        for (QWidget* widget : QApplication::allWidgets())
            if (typeid(*widget) == typeid(T))
                ++count;
        return count;
    }

    // ---- Menus, actions and keys ----
    // The bar's action of the name ("actMap", "actExit", ...); none for another name.
    QAction* Action(const QString& name) const;
    QMenu& Popup() const { return *FPopup; }
    // Enables and shows the actions by the state of the data, the loading panel, the
    // dashboards and the saving by hand; run on each change of those and as the menu
    // opens.
    void UpdateActions();
    // The menu's opening: the Videos sub-menu at the first, the dashboard entries each time.
    void PopupPopup();
    void RebuildDashboardsMenu();
    void BuildVideoMenu();
    // Opens the video's link: only a web address (http, https) opens; any other is
    // logged and left.
    void VideoClick(int index);
    void BtnMenuClick();
    // The bar's keys; true when the key was the bar's.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void CopyNumbersToClipboard();
    // The two small buttons: minimise (with Ctrl: the bar only) and restore every window.
    void MnuMinimiseClick(Qt::KeyboardModifiers modifiers);
    void MnuRestoreClick();
    // Minimises or restores every dashboard window, every window of the floating
    // dashboard and every other window of ours but the bar and the ticker's summary.
    void SetAllWindowsState(bool minimised);
    // The prices copied: the dispatch time, a header line and one line per region.
    static QString PricesText(const TCurrentPeriod& current);

    // ---- Dashboards at start, their windows, the configuration window ----
    // Creation's dashboard step: the list read anew once the layout lives in
    // dashboards, else the built-in dashboards imported (the list is read either way).
    void PrepareDashboards();
    // The restore of the first data pass. The windows open one per queued step (a
    // zero-delay timer), so the bar stays responsive and each window paints before the
    // next; these calls queue them.
    void OpenAutoOpenWindows();
    void OpenDashboards();
    void LoadDashboardWindows();
    // The one-time conversion of the windows older settings listed.
    void OpenAutoOpenForms();
    void OpenAutoOpenLiveCharts();
    void OpenAutoOpenTimeMachines();
    // Whether this run's restore has opened every window it queued: until then the
    // close leaves the saved layout (and the conversion) as they were.
    bool Restored() const { return FRestored && !FRestoring; }
    // Whether queued windows are still to open (the restore's, a dashboard's).
    bool WindowsPending() const { return !FQueuedSteps.empty() || FRunningStep; }
    // The saved settings of a restored window (the factory's restore hooks): a settings
    // window's section of its saved-chart file, a live chart's of "LiveCharts.dat".
    void InitialiseSettingsForm(TFeatureForm& Form, ui::TDashboard* Dashboard);
    void InitialiseLiveChart(TFeatureForm& Form, ui::TDashboard* Dashboard);
    void DisplayDashboard(const QString& DashboardName) override;
    void CreateNewDashboard() override;
    bool DashboardsLoaded() const;
    // Finds the configuration window, makes it when asked and none is open, shows it on
    // the group's page when asked; returns it or none.
    TWelcomeForm* ShowConfiguration(bool create, bool show, TConfigurationGroup group);
    // The analysis windows' way to it (the time series' price bins).
    void ShowConfigurationGroup(TConfigurationGroup group) override { ShowConfiguration(true, true, group); }
    // The configuration window's launch menus: an entry of the reports menu clicked, and
    // the bar's actions.
    void ClickReportMenuItem(const QString& Caption) override;
    QAction* MainAction(const QString& Name) const override { return Action(Name); }

    // ---- Shut-down, exit and log-off ----
    void actExitExecute();
    void actLogOffExecute();
    // The question about unsaved layout changes, then the tear-down; false when the
    // user cancelled (the program keeps running) or a shut-down is already under way.
    bool Shutdown(bool logOff);
    void DoTerminateSoftware(bool logOff);
    // Tests hand over the feed's parts that Connect would start, so that shut-down stops
    // them in order: the monitor threads of the two feed clients and the reception
    // monitor's thread, then the clients' switches (ResetWSConnections), then the queue.
    // Any may be none ("Poll": no clients).
    void SetFeedThreads(std::unique_ptr<TWakeUpThread> clientMonitor1, std::unique_ptr<TWakeUpThread> clientMonitor2,
                        std::unique_ptr<TWakeUpThread> receptionMonitor);
    void SetInboundQueue(std::unique_ptr<TInboundQueue> queue);
    TInboundQueue* InboundQueue() const;
    bool ExitEnabled() const { return FExitEnabled; }
    // Records the open dashboards and saves the settings.
    void SaveWindows();

    // ---- Public state ----
    TDataManager* LiveData() const { return FLiveData.get(); }
    bool Connected() const override { return FConnected; }
    void SetConnected(bool value) { FConnected = value; }
    bool ManualSaveWindowPositions() const { return FManualSaveWindowPositions; }
    void SetManualSaveWindowPositions(bool Manual) override
    {
        FManualSaveWindowPositions = Manual;
        UpdateActions();
    }
    bool Loading() const { return FLoading; }
    TReceptionLevel ReceptionLevel() const { return FReceptionLevel; }
    // Whether the Connect button still shows (the program is not connected yet).
    bool ConnectVisible() const;
    // Hides the Connect button as Connect does once it has finished.
    void ConnectFinished();
    const std::vector<QLabel*>& TickerLabels() const { return FTickerLabels; }
    ISettings& AppSettings() const { return *FAppSettings; }
    QTimer& DataTimer() const { return *FDataTimer; }
    QTimer& WelcomeScreenTimer() const { return *FWelcomeScreenTimer; }

    static constexpr int InboundQueueCapacity = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnPrepareForSleep(bool start);

private:
    void FormCreate();
    void Step(const char* name);
    void Terminate();
    void PlaceOnScreen();
    // The menu buttons keep to the right edge.
    void PlaceRightButtons();
    void TickerMouseEnter(QLabel& ticker);
    void TickerMouseLeave();
    void SignedIn(bool signedIn);
    void StartLiveFeed();

    void RunConfigurationAction();
    // The first data pass's restore with the conversion of older settings, queued; its
    // last step marks the layout restored.
    void RestoreLayout();
    // The actions and the menu tree over them (PriceBarMenus.cpp).
    void CreateMenus();
    QAction* AddAction(const char* name, const QString& caption, std::function<void()> effect);
    // Runs a menu entry's effect; what it raises is reported as the program's handler
    // reports it.
    void RunGuarded(const std::function<void()>& effect);
    // Runs the action as a key does: nothing while it is disabled.
    void RunAction(const char* name);
    // A window of the type with its row's standard creation data, in the floating
    // dashboard.
    TFeatureForm* OpenNew(TFormType type);
    // The floating dashboard, which a new window makes count as loaded.
    ui::TDashboard* LoadedFloating();
    // Whether today's data have loaded.
    bool DataReady() const;
    // The cache's bid stacks and its live data before yesterday's market date dropped.
    void ClearCacheBeforeYesterday();
    // The first free variant of base among the floating dashboard's windows.
    QString FreeFloatingName(const QString& base) const;
    static std::shared_ptr<IQV2Downloader> ProgramQV2Downloader();
    // A window of an operation's registered opener in the floating dashboard, with the
    // hub and the live data when asked.
    TFeatureForm* OpenByOperation(TFormOperation operation, std::unique_ptr<TFormData> data, bool withHub,
                                  bool withLiveModel);
    // A restored window through CreateFormData; one that cannot open is logged with
    // failure and the restore goes on.
    void RestoreWindow(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                       const QString& settingName, const QString& failure);
    // Queues the opening of the window of each docked-window record of the dashboard
    // that has none, one window a step.
    void CreateDashboardWindows(ui::TDashboard& dashboard);
    // Opens the window of the dashboard's first record from index from that has none,
    // and queues the next as the following step.
    void OpenNextDashboardWindow(const QString& dashboardName, int from);
    // The queue of steps run one per turn of the event loop; first: before the others.
    void QueueStep(std::function<void()> step, bool first = false);
    void RunQueuedStep();
    // The restore's hook for the window's row, by default.
    void InitialiseRestoredWindow(TRestoreHook hook, TFeatureForm& window, ui::TDashboard* dashboard);
    // The open report windows that show the live report, after new data.
    void RefreshReportWindows();
    // Stops the monitor threads, the clients (turned off when asked) and the queue, in
    // that order.
    void StopFeed(bool turnClientsOff);
    // What Connect holds, made when a test hands parts over first.
    TLiveFeed& HeldFeed();

    TPriceBarServices FServices;
    ISettingsPtr FAppSettings;
    IRefreshNotifierPtr FOctopus;
    TNotifierReference FNotifierReference;
    std::unique_ptr<TDataManager> FLiveData;
    INotificationCenterPtr FNotificationCenter;
    std::shared_ptr<IQuorvaneNotifyService> FQuorvaneNotify;
    TClientSwitch FWSMonitor1;
    TClientSwitch FWSMonitor2;
    std::unique_ptr<TLiveFeed> FLiveFeed;

    std::vector<QLabel*> FTickerLabels;
    QFrame* FShape1 = nullptr;
    QWidget* FPnlBody = nullptr;
    QWidget* FPnlPrice = nullptr;
    QLabel* FPnlLoading = nullptr;
    TCountdownBar* FCountBar = nullptr;
    QLabel* FImgReception = nullptr;
    QLabel* FLblTime = nullptr;
    QWidget* FPnlStart = nullptr;
    QToolButton* FBtnStart = nullptr;
    QToolButton* FMnuMinimise = nullptr;
    QToolButton* FMnuRestore = nullptr;
    QToolButton* FBtnMenu = nullptr;
    QTimer* FWelcomeScreenTimer = nullptr;
    QTimer* FDataTimer = nullptr;
    QPointer<TWelcomeForm> FWelcomeForm;
    std::deque<std::function<void()>> FQueuedSteps;
    QTimer* FStepTimer = nullptr;
    bool FRunningStep = false;
    // The first data pass's restore has run to its end in this run; one is under way.
    bool FRestored = false;
    bool FRestoring = false;
    bool FShuttingDown = false;
    bool FExitEnabled = true;

    bool FTerminated = false;
    bool FCreatedWindows = false;
    bool FBuiltVideoMenu = false;
    bool FUserConfirmedSave = false;
    bool FConnected = false;
    bool FManualSaveWindowPositions = false;
    bool FLoading = false;
    bool FActionsEnabled = false;
    // Set once the user drags the bar: from then on each move is the place to keep.
    bool FDragged = false;
    // Where the grip was taken, from the bar's corner, while the bar moves itself (a
    // platform that cannot move windows for it); none otherwise.
    std::optional<QPoint> FGrip;
    // The generic constraint window this window made, while it lives.
    QPointer<QWidget> FGenericConstraint;
    QMenu* FPopup = nullptr;
    QMenu* FMnuDashboards = nullptr;
    QAction* FDashboardsSeparator = nullptr;
    QMenu* FMnuVideos = nullptr;
    QToolButton* FMnuHelp = nullptr;
    std::map<QString, QAction*> FActions;
    TReceptionLevel FReceptionLevel = TReceptionLevel::rlNoConnection;
};

// The checks of the feed's values, which come from outside: each raises EConvertError
// naming what is wrong.
namespace PriceBarFeed {
// A reception level's value as a whole number (its range is ShowReceptionLevel's).
int WholeLevel(const QJsonValue& value);
// A data-delta event's value: its object, or none.
void CheckDataDeltaValue(const QJsonValue& value);
} // namespace PriceBarFeed

// The process-wide main window, set while it lives.
TPriceBarForm* PriceBarForm();

} // namespace qv
