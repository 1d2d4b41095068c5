#pragma once
// The configuration window: one page control whose pages group what the user can set
// (options, dashboards, alerts, data folders, price bins, chart colours and the theme,
// diagnostics, about). The pages store nothing until their own save button. The main
// window keeps at most one; it frees itself when closed.

#include "AlertRules.h"
#include "Octopus.h"
#include "PriceBarIntf.h"
#include "Settings.h"
#include "TaskbarForm.h"
#include "ZuGUICommon.h"

#include <QComboBox>
#include <QPointer>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QJsonObject;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
QT_END_NAMESPACE

namespace qv {

class IQuorvaneNotifyService;
class TAlarmSettingsPage;
class TCheckListCombo;
class TCurrentPeriod;
class TFrameFolders;
class TFrameOptions;
class TframeTests;

// What the configuration window asks of the main window.
class IWelcomeMainWindow : public IPriceBarForm
{
public:
    // The live connection is up.
    virtual bool Connected() const = 0;
    virtual void SetManualSaveWindowPositions(bool Manual) = 0;
    virtual void DisplayDashboard(const QString& DashboardName) = 0;
    // Asks for a name, makes the dashboard and shows it.
    virtual void CreateNewDashboard() = 0;
    virtual void RefreshMarketData(bool ReinitialiseWindows) = 0;
    virtual void LiveDataRefresh() = 0;
    // Re-runs the alarm evaluation of the current period when connected.
    virtual void UpdateAudioAlarmSettings() = 0;
    // The live snapshot; none before the data manager exists.
    virtual TCurrentPeriod* LiveCurrentPeriod() = 0;
    // Opens the data-file check window over a folder of qv2 day files, owned by Owner;
    // the window lives in a views library the composition root links, so by default
    // nothing opens.
    virtual void OpenFileCheck(QWidget* /*Owner*/, const QString& /*Folder*/) {}
    // Clicks the entry of that caption of the main window's reports menu ("Alarms",
    // "Dam Levels", ...).
    virtual void ClickReportMenuItem(const QString& /*Caption*/) {}
    // The main window's action of the name ("actMap", "actPASADelta", ...); none when
    // it has no such action.
    virtual QAction* MainAction(const QString& /*Name*/) const { return nullptr; }
};

// A colour drop-down: the named colours, the colour it was given when it has no name,
// and an entry that opens the colour dialog. Colours are the stored colour integers
// (0x00BBGGRR).
class TColourBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TColourBox(QWidget* parent = nullptr);

    int Selected() const;
    void SetSelected(int Colour);

    static QColor ToColor(int Colour);
    static int FromColor(const QColor& Colour);

private:
    void Picked(int index);
    int AddColour(int Colour, const QString& Name);

    int FLastIndex = 0;
};

// The line colour of a bar colour: 30 steps darker on the 0-240 lightness scale (at
// most down to black), hue and saturation kept.
int DarkenedLineColour(int Colour);

// The chart palettes of the Appearance page, bar colours of rows 1 to 16.
enum class TColourPalette : std::uint8_t { cpClassic, cpAlternate, cpModern };
const std::array<int, 16>& PaletteColours(TColourPalette Palette);

class TWelcomeForm : public TTaskbarForm
{
    Q_OBJECT
public:
    // The price bins' fallbacks when an edit holds no number.
    static const std::array<int, ElectricityPriceBinCount> ElectricityFallbacks;
    static const std::array<double, GasPriceBinCount> GasFallbacks;

    TWelcomeForm(QWidget* Owner, IWelcomeMainWindow* PriceBarForm, ISettingsPtr Settings);
    ~TWelcomeForm() override;

    // Loads every page from the settings and shows the window, non-modal. Running: the
    // live connection is up.
    void Execute(bool Running, TConfigurationGroup ConfigurationGroup);
    void GotoGroup(TConfigurationGroup ConfigurationGroup);
    // Stores "Form.Welcome"; answers "Welcome".
    QString SavePosition();

    // The dashboard list anew (every dashboard but the floating one), the first selected.
    void RefreshDashboardList();
    void SelectDashboard(int Index);
    // The dashboard buttons for the selection, the list and the main window's
    // connection now; the main window calls it when it connects.
    void UpdateDashboardButtons();
    // ---- Mobile/Email Alerts page (WelcomeAlerts.cpp) ----
    // "Save Changes" can be pressed and the list is the signed-in user's.
    bool HasUnsavedAlerts() const;
    // Signs in again, then loads the delivery details and the rules, on the task pool;
    // the page shows them in the completion. Then runs when the load has ended.
    void AlertLogin(std::function<void()> Then = {});
    // Loads the rule list of the user the page was loaded for.
    void GetAlerts();
    // Stores the rules, then the delivery details; Then runs once both succeeded.
    void SetAlerts(std::function<void()> Then = {});
    // The editor's value: empty and true while the value box is disabled, else the
    // typed number in the machine format; false for an empty or unreadable text.
    bool GetAlertValue(QString& Value) const;
    static bool IsValidAlertEmail(const QString& Email);
    void BtnLoadAlertsClick();
    // "Save Changes": the delivery settings, then SetAlerts (Then as there).
    void BtnSaveAlertsClick(std::function<void()> Then = {});
    void CbxAlertTypeClick();
    void CbxAlertRegionClick();
    void lvAlertsSelectItem();
    void actAddExecute();
    void actAddUpdate();
    void BtnAlertDeleteClick();
    void TbxEmailAlertChange();
    // The change of user started from the Overview page's user name.
    void BtnChangeUserClick();
    // A request of the page is on its way.
    bool AlertsRequestRunning() const { return FAlertsRequests > 0; }
    // The theme list shows the current theme; it can be chosen unless the window
    // follows the desktop's light or dark mode.
    void LoadThemeControls();
    // "Default": the font sizes go back to the windows' own, stored at once.
    void BtnResetFontToDefaultClick();
    void chbxFollowWindowsThemeClick();
    // The Private page's unit list: "Add" asks for a name, "Remove" drops the selected.
    void btnUnitAddClick();
    void btnUnitRemoveClick();
    // The folder chooser for the kind's files; a confirmed folder goes into the edit.
    void SelectFolderInto(const QString& Kind, QLineEdit& Edit);
    // The key filter of the alarm-level edits: digits, Backspace and Enter, and "-"
    // at the start only; true when the key is taken, else the edit shows why.
    bool AlertEditKeyPress(QLineEdit& Edit, const QKeyEvent& Key);
    // What the page that became active needs.
    void TabsChange();
    // The Desktop Alerts page from the alert service, and "Save Alerts".
    void LoadAlarmSettings();
    void BtnSaveAudioAlertsClick();

    void ThemeChanged() override;
    void ShowHelp() override;

    bool Busy() const { return FBusy; }
    void SetBusy(bool Busy) { FBusy = Busy; }

    // The page the help opens: the caption of the active page.
    QString HelpSubTopic() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Escape closes the window (as the close box would).
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override;

private:
    void BuildWindow();
    QWidget* BuildOverviewPage();
    // The Overview page's launch buttons and their menus.
    void BuildLaunchButtons(QWidget& Page, QLayout& Layout);
    QWidget* BuildDashboardsPage();
    QWidget* BuildAlertsPage();
    QWidget* BuildPriceBinsPage();
    QWidget* BuildColoursPage();
    QWidget* BuildPrivatePage();
    QWidget* BuildAboutPage();
    void SetLinks();
    void LoadGeneralSettings(bool Running);
    void BuildColourControls();
    void LoadColours();
    void LoadPalette(TColourPalette Palette);

    void OpenLink(const QString& Url);
    void DisplayTimeStamps();

    // Dashboards page.
    TDashboard* SelectedDashboard() const;
    void DeleteDashboardClick();
    void DisplayDashboardClick();
    void ExportSelectedDashboardClick();
    void ExportAllDashboardsClick();
    void ExportDashboardsToFile(const TDashboardList& List);
    void ImportDashboardsClick();
    void RenameDashboardClick();
    void SaveDashboardSettingsClick();

    void ApplyColoursClick();
    void ElectricityPriceBinsSaveClick();
    void GasPriceBinsSaveClick();

    ISettingsPtr FSettings;
    IWelcomeMainWindow* FPriceBarForm;
    std::array<TColourBox*, 16> FColBar{};
    std::array<TColourBox*, 16> FColLine{};
    QString FAlertsUserID;
    bool FBusy = true;
    bool FServerSupportsPushNotifications = false;
    std::unordered_set<const TDashboard*> FDashboardMappings;
    TDashboardList* FDashboards;
    IRefreshNotifierPtr FOctopus;
    TNotifierReference FNotifierReference;
    std::shared_ptr<IQuorvaneNotifyService> FQuorvaneNotify;

    QTabWidget* Tabs = nullptr;
    QWidget* tsOverview = nullptr;
    QWidget* tsDashboards = nullptr;
    QWidget* tsPriceBins = nullptr;
    QWidget* tsColours = nullptr;
    QWidget* tsTests = nullptr;
    QWidget* tsAbout = nullptr;
    TframeTests* frameTests = nullptr;
    QWidget* tsOptions = nullptr;
    TFrameOptions* frameOptions = nullptr;
    TAlarmSettingsPage* tsAlarms = nullptr;
    QWidget* tsFolders = nullptr;
    TFrameFolders* FrameFolders = nullptr;

    QLabel* LblUserName = nullptr;
    QLabel* LblAlertsName = nullptr;
    QLabel* LblArchitecture = nullptr;
    QLabel* lblQuorvaneMobileHelpURL = nullptr;
    QLabel* lblSupportPortalURL = nullptr;
    QLabel* LblWeb = nullptr;
    QLabel* LblBoM = nullptr;
    QLabel* LblDownload = nullptr;
    QLabel* LblPrivacyPolicy = nullptr;
    QLabel* LblEULA = nullptr;
    QLabel* ImgAEMOLogo = nullptr;
    QLabel* ImgBOMLogo = nullptr;

    QListWidget* lbDashboards = nullptr;
    QPushButton* btnDisplayDashboard = nullptr;
    QPushButton* btnRenameDashboard = nullptr;
    QPushButton* btnDeleteDashboard = nullptr;
    QPushButton* btnExportSelectedDashboard = nullptr;
    QPushButton* btnExportAllDashboards = nullptr;
    QPushButton* btnImportDashboards = nullptr;
    QPushButton* btnNewDashboard = nullptr;
    QPushButton* btnRefreshDashboards = nullptr;
    QRadioButton* rbtnWindowsAutoSave = nullptr;
    QRadioButton* rbtnWindowsManualSave = nullptr;

    // Mobile/Email Alerts page.
    void InitialiseAlertsPage();
    void ShowAlertRules(int Selected = -1);
    void ShowAlertUserData(const QJsonObject& Reply);
    void EnableAlertEditor();
    // Runs Work on the task pool over the page's buttons, then Done here.
    void RunAlertsRequest(std::function<void()> Work, std::function<void(std::exception_ptr)> Done);
    // The signed-in user's ID now.
    static QString SignedInUserID();
    std::vector<TAlertRule> FAlertRules;
    // The last load gave fewer rules than the server counted: no save until a load
    // succeeds.
    bool FAlertsPartial = false;
    int FAlertsRequests = 0;
    QComboBox* CbxCountry = nullptr;
    QLineEdit* TbxEmailAlert = nullptr;
    QLineEdit* TbxMobileNumber = nullptr;
    QCheckBox* ChkEmailEnabled = nullptr;
    QCheckBox* ChkSMSEnabled = nullptr;
    QCheckBox* ChkPushNotificationEnabled = nullptr;
    QPushButton* BtnLoadAlerts = nullptr;
    QPushButton* BtnSaveAlerts = nullptr;
    QTreeWidget* lvAlerts = nullptr;
    QPushButton* BtnAlertDelete = nullptr;
    QComboBox* CbxAlertType = nullptr;
    QComboBox* CbxAlertRegion = nullptr;
    TCheckListCombo* CbxAlertID = nullptr;
    QLineEdit* TbxAlertID = nullptr;
    QLineEdit* TbxAlertValue = nullptr;
    QCheckBox* ChkAlertEmail = nullptr;
    QCheckBox* ChkAlertSMS = nullptr;
    QCheckBox* ChkAlertPush = nullptr;
    QComboBox* CbxAlertDays = nullptr;
    QComboBox* CbxAlertFrom = nullptr;
    QComboBox* CbxAlertTo = nullptr;
    QCheckBox* ChkAlertActive = nullptr;
    QPushButton* BtnAlertAdd = nullptr;
    QGroupBox* grpAddAlert = nullptr;

    std::array<QLineEdit*, ElectricityPriceBinCount> FElectricityEdits{};
    std::array<QLineEdit*, GasPriceBinCount> FGasEdits{};

    QWidget* FColourRows = nullptr;
    QLineEdit* TxtTableTextSize = nullptr;
    QLineEdit* TxtAxesTextSize = nullptr;
    QGroupBox* grpTheme = nullptr;
    QComboBox* cmbxTheme = nullptr;
    QCheckBox* chkFollowWindowsTheme = nullptr;

    QWidget* tsPrivate = nullptr;
    QListWidget* lvUnits = nullptr;
    QLineEdit* TbxPrivateDataFolder = nullptr;
    // The level edits' hint for a refused key.
    TBalloonHint FInvalidInput;
};

} // namespace qv
