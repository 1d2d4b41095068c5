#pragma once
// The main window: a narrow, frameless, always-on-top bar with one price ticker per
// region. Its creation is the program's real start-up. One class; its concerns live in
// separate files: PriceBar.cpp (creation and lifetime), PriceBarStartup.cpp (the folder
// checks before any window), PriceBarTickers.cpp (tickers, reception glyph, the GUI
// update) and PriceBarFeed.cpp (feed messages, hub notifications, the data timer).

#include "DesktopNotifications.h"
#include "IQuorvaneNotifyService.h"
#include "InboundQueue.h"
#include "Octopus.h"
#include "PriceBarIntf.h"
#include "QuorvaneForm.h"
#include "ReceptionMonitor.h"
#include "Settings.h"

#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QLabel;
class QFrame;
class QTimer;
class QToolButton;
QT_END_NAMESPACE

namespace qv {

class TCountdownBar;
class TDataManager;
class TPriceBarForm;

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

    // Seams to the pieces that land later; each does nothing while empty.
    std::function<void(TPriceBarForm&)> ShowVersionNotice;  // the outdated-version notice
    std::function<void(TPriceBarForm&)> PrepareDashboards;  // default dashboards or migration
    std::function<void()> InitialiseAlarms;                 // the alarm store
    std::function<void(TPriceBarForm&)> OpenConfiguration;  // the configuration window
    std::function<void(TPriceBarForm&)> RestoreWindows;     // the windows of the first data pass
    std::function<void(TPriceBarForm&)> RefreshReportWindows; // open report windows after new data
    std::function<void(TPriceBarForm&)> ShowGenericConstraint; // then ...Details/Set/DUID below
    std::function<void(TNotificationType kind, const QString& what)> ShowConstraint;
    std::function<void(TPriceBarForm&)> CheckForAppUpdate;
    // The ticker's hover summary: region, dispatch time, trading period, where (global);
    // an empty region hides it.
    std::function<void(const QString& region, TDateTime dispatchTime, const QString& tradingPeriod, QPoint at)>
        ShowQuickChart;
    QSize QuickChartSize{420, 260};
};

class TPriceBarForm : public TLoggingForm, public IPriceBarForm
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
    void UpdateAudioAlarmSettings();
    // Where the hover summary goes for a ticker whose right edge is at tickerRight
    // (global x), over the bar's frame, on monitor.
    static QPoint QuickChartPlace(const QRect& monitor, const QRect& bar, int loadingTop, int tickerRight,
                                  QSize summary);

    // ---- Feed messages, hub notifications, the data timer ----
    void HandleFeedMessage(const TFeedMessage& message);
    void HandleNotification(TNotificationType kind, const IBroadcastDataPtr& data);
    void ShowLoading(bool show, const QString& text = {});
    void DataTimerTimer();
    void RefreshMarketData(bool reinitialiseWindows);
    void LiveDataRefresh() override;
    void ResetWSConnections();
    // The switches of the two feed clients' monitors (ClientActive), which
    // ResetWSConnections turns off; either may be none.
    using TClientSwitch = std::function<void(bool active)>;
    void SetFeedClients(TClientSwitch client1, TClientSwitch client2);

    // ---- Public state ----
    TDataManager* LiveData() const { return FLiveData.get(); }
    bool Connected() const { return FConnected; }
    void SetConnected(bool value) { FConnected = value; }
    bool ManualSaveWindowPositions() const { return FManualSaveWindowPositions; }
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
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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

    TPriceBarServices FServices;
    ISettingsPtr FAppSettings;
    IRefreshNotifierPtr FOctopus;
    TNotifierReference FNotifierReference;
    std::unique_ptr<TDataManager> FLiveData;
    INotificationCenterPtr FNotificationCenter;
    std::shared_ptr<IQuorvaneNotifyService> FQuorvaneNotify;
    TClientSwitch FWSMonitor1;
    TClientSwitch FWSMonitor2;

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

    bool FTerminated = false;
    bool FCreatedWindows = false;
    bool FBuiltVideoMenu = false;
    bool FUserConfirmedSave = false;
    bool FConnected = false;
    bool FManualSaveWindowPositions = false;
    bool FLoading = false;
    bool FActionsEnabled = false;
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
