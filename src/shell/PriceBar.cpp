// The main window's fields, layout, creation, showing, dragging, theme and destruction.
#include "PriceBar.h"

#include "CountdownBar.h"
#include "DataManager.h"
#include "LiveFeed.h"
#include "ProgramEntry.h"
#include "QuorvaneThemes.h"
#include "Session.h"
#include "TestSettings.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"
#include "ZuGUICommon.h"
#include "ZuMarketDateTime.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneAuthState.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "Container.h"
#include <QWindow>

#include <cmath>

namespace qv {

namespace {

// Set by the constructor once the widgets and menus exist, but before FormCreate runs. The
// destructor clears it only if it still points to the window being destroyed, so an older window
// going away does not unset a newer one.
TPriceBarForm* GPriceBarForm = nullptr;

// Heights of the rows at 96 dots per inch.
constexpr int CountBarHeight = 16;
constexpr int PriceRowHeight = 24;
constexpr int LoadingHeight = 23;
constexpr int DesignWidth = 512;
// The strip at the left that moves the bar, and the handle drawn on it.
constexpr int DragWidth = 20;
// Four pixels narrower than the strip that takes the drag: a press at x 17 misses the drawn handle
// but still moves the bar.
constexpr int HandleWidth = 16;

// The old sixth colour, too dark on the charts' backgrounds, and its replacement.
constexpr int OldBar6 = 0x3F1F00;
constexpr int NewBar6 = 0xCD7A4A;
// Passed as the default when a colour is read, so getting it back means that nothing is stored. At
// 99999999 it lies above 0xFFFFFF (16777215), so no 24-bit colour can be mistaken for it.
constexpr int NoColour = 99999999;

} // namespace

// None before the constructor has published the window and after the destructor. During FormCreate
// it already returns the window, whose settings and data manager may still be empty then.
TPriceBarForm* PriceBarForm() { return GPriceBarForm; }

// Builds the widgets and timers, then the menus, publishes the window and last runs FormCreate,
// which relies on all of these: ThemeChanged recolours the labels and buttons, and AdjustHeight
// measures the panels. FormCreate can stop early without raising, so the creator has to ask
// Terminated before running the message loop.
TPriceBarForm::TPriceBarForm(TPriceBarServices services, QWidget* parent)
    : TLoggingForm(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FServices(std::move(services))
{
    setObjectName(QStringLiteral("PriceBarForm"));
    setWindowTitle(QStringLiteral("Realtime Price Indicator"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FPnlBody = new QWidget(this);
    FPnlBody->setObjectName(QStringLiteral("pnlBody"));
    auto* body = new QVBoxLayout(FPnlBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    FCountBar = new TCountdownBar(FPnlBody);
    FCountBar->setObjectName(QStringLiteral("CountBar"));
    FCountBar->setFixedHeight(CountBarHeight);
    // Hidden rows take no space: AdjustHeight counts this bar and the loading panel only while
    // they are shown.
    FCountBar->hide();
    body->addWidget(FCountBar);
    FPnlPrice = new QWidget(FPnlBody);
    FPnlPrice->setObjectName(QStringLiteral("pnlPrice"));
    FPnlPrice->setFixedHeight(PriceRowHeight);
    body->addWidget(FPnlPrice);
    outer->addWidget(FPnlBody);
    FPnlLoading = new QLabel(QStringLiteral("Loading data, please wait..."), this);
    FPnlLoading->setObjectName(QStringLiteral("pnlLoading"));
    FPnlLoading->setFixedHeight(LoadingHeight);
    FPnlLoading->setAlignment(Qt::AlignCenter);
    FPnlLoading->setAutoFillBackground(true);
    QFont bold = FPnlLoading->font();
    bold.setBold(true);
    FPnlLoading->setFont(bold);
    FPnlLoading->hide();
    outer->addWidget(FPnlLoading);

    // The handle overlays the left of the price row; the bar is dragged by it.
    FShape1 = new QFrame(this);
    FShape1->setObjectName(QStringLiteral("Shape1"));
    FShape1->setGeometry(0, 0, HandleWidth, PriceRowHeight);
    // The frame lies over the drag strip, so it lets the mouse through; presses there go to what
    // is beneath and, if not handled, reach the bar's mousePressEvent.
    FShape1->setAttribute(Qt::WA_TransparentForMouseEvents);

    FImgReception = new QLabel(FPnlPrice);
    FImgReception->setObjectName(QStringLiteral("ImgReception"));
    FImgReception->setGeometry(18, 6, 12, 12);
    FLblTime = new QLabel(QStringLiteral("Time"), FPnlPrice);
    FLblTime->setObjectName(QStringLiteral("LblTime"));
    FLblTime->setGeometry(32, 4, 41, 16);
    QFont timeFont = FLblTime->font();
    timeFont.setBold(true);
    timeFont.setPixelSize(12);
    FLblTime->setFont(timeFont);
    FPnlStart = new QWidget(FPnlPrice);
    FPnlStart->setObjectName(QStringLiteral("PnlStart"));
    FPnlStart->setGeometry(74, 2, 120, 20);
    FPnlStart->setAutoFillBackground(true);
    FBtnStart = new QToolButton(FPnlStart);
    FBtnStart->setObjectName(QStringLiteral("BtnStart"));
    FBtnStart->setText(QStringLiteral("Connect"));
    FBtnStart->setAutoRaise(true);
    FBtnStart->setGeometry(0, 0, 120, 20);
    const auto rightButton = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(FPnlPrice);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        return b;
    };
    FMnuMinimise = rightButton("MnuMinimise", QStringLiteral("_"), QStringLiteral("Minimise all windows"));
    FMnuRestore = rightButton("MnuRestore", QStringLiteral("□"), QStringLiteral("Restore all windows"));
    FBtnMenu = rightButton("BtnMenu", QStringLiteral("≡"), QStringLiteral("Show Menu"));

    FWelcomeScreenTimer = new QTimer(this);
    FWelcomeScreenTimer->setObjectName(QStringLiteral("WelcomeScreenTimer"));
    FWelcomeScreenTimer->setInterval(200);
    FWelcomeScreenTimer->setSingleShot(true);
    connect(FWelcomeScreenTimer, &QTimer::timeout, this, [this] { WelcomeScreenTimerTimer(); });
    connect(FBtnStart, &QToolButton::clicked, this, [this] { actStartExecute(); });
    FDataTimer = new QTimer(this);
    FDataTimer->setObjectName(QStringLiteral("DataTimer"));
    // Repeats every 30 seconds once started; the constructor only sets it up.
    FDataTimer->setInterval(30000);
    connect(FDataTimer, &QTimer::timeout, this, [this] { DataTimerTimer(); });
    FStepTimer = new QTimer(this);
    FStepTimer->setObjectName(QStringLiteral("StepTimer"));
    // Without an interval and as a single shot, each start runs one RunQueuedStep when the event
    // loop next turns. The timer has to be started again for the step after that.
    FStepTimer->setInterval(0);
    FStepTimer->setSingleShot(true);
    connect(FStepTimer, &QTimer::timeout, this, [this] { RunQueuedStep(); });
    // An injected hook wins. The fallback captures this window, which is sound because it is kept
    // in the window's own FServices.
    if (!FServices.RestoreWindow)
        FServices.RestoreWindow = [this](TRestoreHook hook, TFeatureForm& window, ui::TDashboard* dashboard) {
            InitialiseRestoredWindow(hook, window, dashboard);
        };

    resize(DesignWidth, PriceRowHeight);
    // Needs the width set just above, since the buttons are placed from the right edge.
    PlaceRightButtons();
    // Sleep and wake come from logind on the system bus; without one there are none.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    CreateMenus();
    GPriceBarForm = this;
    FormCreate();
}

// The order matters. The feed stops while the data manager still exists, and the hub registration,
// whose handler captures this window, is let go before the data manager is destroyed.
TPriceBarForm::~TPriceBarForm()
{
    // The feed's threads post to the queue, whose handler reads the data manager; whoever
    // the switches report to may be gone by now.
    StopFeed(false);
    ZuGUICommon::FreeStyleHooks();
    // A deleted label takes itself off its parent's child list, so Qt does not delete it a second
    // time. Clearing the list leaves no dangling pointers for the rest of the tear-down.
    for (QLabel* label : FTickerLabels)
        delete label;
    FTickerLabels.clear();
    // The alert service is shared and may outlive the window, so it is made to drop the
    // notification centre before the window gives up its own hold on it.
    if (FQuorvaneNotify)
        FQuorvaneNotify->SetNotificationCenter(nullptr);
    FNotificationCenter.reset();
    FNotifierReference.reset();
    FLiveData.reset();
    if (GPriceBarForm == this)
        GPriceBarForm = nullptr;
}

// Called before a step's work, so when start-up stops, the last name reported is the step that
// stopped it: a folder that cannot be created leaves "DataFolders" as the last name.
void TPriceBarForm::Step(const char* name)
{
    if (FServices.StepProbe)
        FServices.StepProbe(QLatin1String(name));
}

// The message loop cannot be told to end before it runs: the entry asks Terminated and
// runs none.
void TPriceBarForm::Terminate() { FTerminated = true; }

// Runs the start-up steps in an order they depend on: settings come before the data folders, the
// folders before the data manager, and the data manager before the files loaded into it. A data
// folder that cannot be made or a data manager that fails calls Terminate and returns, leaving
// FLiveData empty. Failures of the network, the constraint database and the notification centre
// are caught and logged, and start-up goes on.
void TPriceBarForm::FormCreate()
{
    Step("Height");
    resize(width(), FPnlPrice->height());

    Step("TimeOffset");
    // The option is in hours and the offset in days, hence the division: 6 hours become 0.25. With
    // nothing stored the offset is 0.
    ZuDateUtils::SetTimeOffset(
        TTestSettings::GetValue(QStringLiteral("Options"), QStringLiteral("TimeOffsetHours"), 0.0) / 24);

    Step("Theme");
    ThemeChanged();

    FUserConfirmedSave = false;
    FLoading = false;

    Step("VersionNotice");
    if (FServices.ShowVersionNotice)
        FServices.ShowVersionNotice(*this);

    // The single-instance check ran in the program's entry, before anything was written.

    Step("Reset");
    FCreatedWindows = false;
    std::unique_ptr<TAuth> none;
    TAuthState::Instance().SetAuth(none);
    FLblTime->clear();
    FLblTime->hide();
    FActionsEnabled = false;
    FImgReception->hide();
    ShowReceptionLevel(static_cast<int>(TReceptionLevel::rlNoConnection));

    Step("Settings");
    // FAppSettings is empty until here, so a step that reads or writes the stored settings has to
    // come later.
    FAppSettings = FServices.Settings ? FServices.Settings : Session::GetSettings();

    Step("ImportFiles");
    TSettings::ImportFromExistingDir(QStringLiteral("TimeMachines.dat"), false);
    TSettings::ImportFromExistingDir(QStringLiteral("LiveCharts.dat"), false);

    Step("Services");
    FOctopus = FServices.Hub;

    Step("DataFolders");
    if (!EnsureDataFolders()) {
        Terminate();
        return;
    }

    Step("MarketDates");
    GetLog()->Info(QStringLiteral("Setting default 5MS transition date"));
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);

    Step("DataManager");
    try {
        // Raised inside the try so that an empty factory ends like a failing one: logged, then
        // Terminate.
        if (!FServices.MakeDataManager)
            throw EApplicationException(QStringLiteral("no data manager factory"));
        // FLiveData is assigned only when the factory returns, so an update called back while it
        // is still running would find no data manager.
        FLiveData = FServices.MakeDataManager(this, [this] { UpdatePriceBar(); }, FOctopus);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to create Data Manager: ") + QString::fromUtf8(e.what()));
        Terminate();
        return;
    }

    Step("UpdatesFile");
    FLiveData->CheckAndProcessUpdatesFile(TDataUpdates{TDataUpdate::duInit}, TDataUpdateDownload::dudNoDownload);

    Step("Subscribe");
    // Subscribing waits until FLiveData exists, so HandleNotification is not called through this
    // registration without a data manager. The reference keeps the registration until the
    // destructor resets it.
    if (FOctopus) {
        FNotifierReference = FOctopus->RegisterNotify(
            TNotificationTypes{TNotificationType::ntCheckAppUpdate, TNotificationType::ntResetWSConnections,
                               TNotificationType::ntNTPTimeChecked, TNotificationType::ntStartWaiting,
                               TNotificationType::ntStopWaiting, TNotificationType::ntSettingsChanged,
                               TNotificationType::ntFoldersChanged, TNotificationType::ntShowConstraintDetails,
                               TNotificationType::ntShowConstraintSet, TNotificationType::ntShowDUIDConstraint},
            [this](TNotificationType kind, const IBroadcastDataPtr& data) { HandleNotification(kind, data); },
            QStringLiteral("TPriceBarForm"), 100, false);
    }

    // A start without a debugger leaves an existing download lock alone.
    if (DebuggerAttached()) {
        Step("DownloadLock");
        FLiveData->ClearDownloadLock();
    }

    Step("MarketUnits");
    {
        const QString local = TSettings::GetSettingsDir();
        const auto loader = TContainer::Global().TryResolve<IMarketDataLoader>(QStringLiteral("MarketDataLoader"));
        const IMarketDataPtr market = Session::GetMarketData();
        // Without a loader or a market object the step is passed over silently. The list of
        // ignored units is optional and is applied after the market file, to the same market
        // object.
        if (loader && market) {
            loader->LoadFromFile(*market, local + QStringLiteral("Market.12.dat"));
            if (QFileInfo::exists(local + QStringLiteral("IgnoredDUIDs.dat")))
                loader->IgnoreDUIDs(*market, local + QStringLiteral("IgnoredDUIDs.dat"));
        }
    }

    // "MarketUpdate" is the data manager's to write, after a refresh from the server;
    // loading the local file is no such refresh.
    Step("MarketUpdated");
    // Tells the hub's other subscribers; this window did not ask for ntMarketUpdated in its own
    // registration above.
    if (FOctopus)
        FOctopus->Broadcast(TNotificationType::ntMarketUpdated, nullptr, false);

    Step("GasNetwork");
    {
        const QString gas = TSettings::GetSettingsDir() + QStringLiteral("gas.network.2.dat");
        // The file is checked first, and one that is not valid is skipped without a message,
        // leaving the gas network as it was.
        if (FLiveData->IsGasNetworkValid(gas))
            FLiveData->GasNetwork().Reload(gas);
    }

    Step("Network");
    try {
        FLiveData->RefreshNetwork();
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Cannot load network database: ") + QString::fromUtf8(e.what()));
        // The user sees a box only if the error is meant for users and automatic market updates
        // are off. With the setting absent, updates count as on and the failure is only logged.
        // The cast of a pointer gives null, not an exception, for other error types.
        if (dynamic_cast<const EUserFriendlyException*>(&e) &&
            !FAppSettings->GetBooleanDefault(QStringLiteral("AutoUpdateMarket"), true))
            ZuGUICommon::MessageBoxDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }

    Step("GenericConstraints");
    {
        const QString gc = TSettings::GetSettingsDir() + QStringLiteral("GenConDB.csv");
        // A missing file is passed over in silence; one that exists but fails to load is logged
        // and shown to the user. Start-up continues in both cases.
        if (QFileInfo::exists(gc)) {
            try {
                FLiveData->GCDatabase().Reload(gc);
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Cannot load generic constraints database: ") + QString::fromUtf8(e.what()));
                ZuGUICommon::MessageBoxDlg(QStringLiteral("Cannot load generic constraints database."),
                                           TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
            }
        }
    }

    Step("Countdown");
    FCountBar->SetLength(300);
    FCountBar->Setup(*FAppSettings);
    // Comes after Setup because the height depends on whether the countdown bar is shown.
    AdjustHeight();

    // The ticker's hover summary is made by its seam when it lands.
    Step("QuickChart");

    Step("SignInTimer");
    // The timer can fire only from an event loop, so the steps below normally run before the
    // sign-in starts.
    FWelcomeScreenTimer->start();

    Step("SeriesColours");
    InitialiseSeriesColours();
    FBuiltVideoMenu = false;

    Step("Dashboards");
    PrepareDashboards();

    Step("Alarms");
    if (FServices.InitialiseAlarms)
        FServices.InitialiseAlarms();

    Step("NotificationCenter");
    try {
        // An empty or throwing maker leaves FNotificationCenter empty, and the alert service below
        // is then given none.
        if (FServices.MakeNotificationCenter)
            FNotificationCenter = FServices.MakeNotificationCenter();
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to create notification center"), e);
    }

    Step("AlertService");
    FQuorvaneNotify = FServices.Notify;
    if (FQuorvaneNotify) {
        // The centre is handed over before AutoConfigure, so the service already has it, or knows
        // there is none, when it configures itself.
        FQuorvaneNotify->SetNotificationCenter(FNotificationCenter);
        FQuorvaneNotify->AutoConfigure();
    }

    Step("Configuration");
    if (FAppSettings->GetBooleanDefault(QStringLiteral("AutoOpenWelcome"), true)) {
        RunConfigurationAction();
    } else {
        // The comparison is exact and case-sensitive: "Manual" turns saving by hand on, "manual"
        // does not.
        FManualSaveWindowPositions = FAppSettings->GetAsString(QStringLiteral("SaveWindows")) == QStringLiteral("Manual");
    }
}

// Gives each folder kind without a path a default under the shared data folder, named after the
// kind, then creates what is missing. It does not stop at the first failure: the remaining folders
// are still tried and each failure is logged before false is returned. The loop steps through the
// enum's values from fdLive to fdGasBids, so these must stay consecutive, and a kind added outside
// that range is not covered.
bool TPriceBarForm::EnsureDataFolders()
{
    bool result = true;
    const QString shared = TSettings::GetSharedDataFolder();
    for (int k = static_cast<int>(TDataFolder::fdLive); k <= static_cast<int>(TDataFolder::fdGasBids); ++k) {
        const auto kind = static_cast<TDataFolder>(k);
        QString path = FAppSettings->GetDataFolderPath(kind);
        if (path.isEmpty()) {
            FAppSettings->SetAsString(TDataFolderHelper::SettingsKey(kind),
                                      QDir(shared).filePath(TDataFolderHelper::ToString(kind)));
            // The folder made is the one in use, which a test option may move.
            path = FAppSettings->GetDataFolderPath(kind);
        }
        // mkpath also creates missing parent folders. It fails when a plain file already has the
        // name, which is then logged like any other failure.
        if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
            GetLog()->Error(QStringLiteral("Unable to create folder: %1").arg(path));
            result = false;
        }
    }
    return result;
}

// Only looks and warns; unlike EnsureDataFolders it creates nothing and changes no setting. An
// empty path counts as missing and brings up the same box.
bool TPriceBarForm::CheckDataFolder(TDataFolder kind)
{
    const QString path = FAppSettings->GetDataFolderPath(kind);
    if (QFileInfo(path).isDir())
        return true;
    ZuGUICommon::MessageBoxDlg(QStringLiteral("Cannot find the specified \"%1\" folder\r%2\r\rPlease check the folders "
                                              "in the Configuration dialog.")
                                   .arg(TDataFolderHelper::ToString(kind), path),
                               TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
    return false;
}

// Adds the visible extra rows to the price row and fixes the window at that height: 24 alone, 40
// with the countdown bar, 63 with the loading panel as well. It has to run again after either row
// is shown or hidden.
void TPriceBarForm::AdjustHeight()
{
    int h = FPnlPrice->height();
    // isVisibleTo ignores whether the window itself is on screen yet, so the sum is right during
    // creation too, when isVisible would still be false.
    if (FCountBar->isVisibleTo(this))
        h += FCountBar->height();
    if (FPnlLoading->isVisibleTo(this))
        h += FPnlLoading->height();
    setFixedHeight(h);
    // The handle spans the rows now showing. It is raised because the body and the loading panel
    // are its siblings and could otherwise cover it.
    FShape1->setGeometry(0, 0, HandleWidth, h);
    FShape1->raise();
}

// Fills in default chart colours where none are stored and then replaces one outdated value. It
// changes the settings object only and does not save the file.
void TPriceBarForm::InitialiseSeriesColours()
{
    ISettings& s = *FAppSettings;
    // Bar1 stands for the whole set: when it is absent, all 16 pairs are written, index 0 going to
    // Bar1 and Line1 and index 15 to Bar16 and Line16. When it is present, gaps among the others
    // are not filled.
    if (s.GetIntegerDefault(QStringLiteral("Bar1"), NoColour) == NoColour) {
        for (int i = 0; i < 16; ++i) {
            // The Classic palette of the configuration window is the program's default.
            const int bar = PaletteColours(TColourPalette::cpClassic)[static_cast<std::size_t>(i)];
            s.SetAsInteger(QStringLiteral("Bar%1").arg(i + 1), bar);
            s.SetAsInteger(QStringLiteral("Line%1").arg(i + 1), DarkenedLineColour(bar));
        }
    }
    // Only an exact match is replaced, so a sixth colour the user chose stays. Line6 is derived
    // again from the new bar colour, so that the pair still belongs together.
    if (s.GetIntegerDefault(QStringLiteral("Bar6"), NoColour) == OldBar6) {
        s.SetAsInteger(QStringLiteral("Bar6"), NewBar6);
        s.SetAsInteger(QStringLiteral("Line6"), DarkenedLineColour(NewBar6));
    }
}

QColor TPriceBarForm::BackgroundColour() const
{
    return TQuorvaneThemes::IsDarkMode() ? QColor(0x40, 0x40, 0x40) : QColor(Qt::black);
}

// Lets the base class apply the theme first, then changes single roles in each widget's own
// palette and sets it back, so the other roles keep the theme's values. Creation calls this before
// the settings are loaded, so it must not use FAppSettings.
void TPriceBarForm::ThemeChanged()
{
    TLoggingForm::ThemeChanged();
    QPalette p = palette();
    p.setColor(QPalette::Window, BackgroundColour());
    setPalette(p);
    QPalette start = FPnlStart->palette();
    start.setColor(QPalette::Window, TQuorvaneThemes::StyleColor(TStyleColor::scButtonNormal));
    FPnlStart->setPalette(start);
    QPalette button = FBtnStart->palette();
    button.setColor(QPalette::ButtonText, TQuorvaneThemes::StyleFontColor(TStyleFont::sfButtonTextNormal));
    FBtnStart->setPalette(button);
    QPalette time = FLblTime->palette();
    time.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    FLblTime->setPalette(time);
    QPalette loading = FPnlLoading->palette();
    loading.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
    loading.setColor(QPalette::WindowText, QToolTip::palette().color(QPalette::ToolTipText));
    FPnlLoading->setPalette(loading);
    // Silver diagonal-cross hatching over the bar's own colour: the handle to drag by.
    QPalette handle = FShape1->palette();
    handle.setBrush(QPalette::Window, QBrush(QColor(0xC0, 0xC0, 0xC0), Qt::DiagCrossPattern));
    FShape1->setPalette(handle);
    // A child widget does not paint its Window brush by itself; without this the hatching would
    // not show.
    FShape1->setAutoFillBackground(true);
    ShowReceptionLevel(static_cast<int>(FReceptionLevel));
    for (QToolButton* b : {FMnuMinimise, FMnuRestore, FBtnMenu}) {
        QPalette bp = b->palette();
        bp.setColor(QPalette::ButtonText, QColor(0xC0, 0xC0, 0xC0));
        b->setPalette(bp);
    }
}

// Works from the current width, so it must run again whenever that changes. At 512 the buttons
// start at 462, 478 and 494, each 16 wide and touching, with 2 pixels left free at the right.
void TPriceBarForm::PlaceRightButtons()
{
    const int right = width();
    FBtnMenu->setGeometry(right - 18, 4, 16, 16);
    FMnuRestore->setGeometry(right - 34, 4, 16, 16);
    FMnuMinimise->setGeometry(right - 50, 4, 16, 16);
}

void TPriceBarForm::WriteToLog(const QString& text) { GetLog()->Info(text); }

// Only logs the change; neither the feed nor the timers are touched here.
void TPriceBarForm::PowerBroadcast(bool suspending)
{
    GetLog()->Debug(suspending ? QStringLiteral("PriceBar: power suspend") : QStringLiteral("PriceBar: power resume"));
}

// logind sends true just before sleep and false after waking. The constructor connects this slot
// by its text signature, so renaming it or changing its parameter still compiles but ends the
// notifications.
void TPriceBarForm::OnPrepareForSleep(bool start) { PowerBroadcast(start); }

// Asks whether the panel was hidden explicitly, so the answer is also right while the bar itself
// is not on screen.
bool TPriceBarForm::ConnectVisible() const { return !FPnlStart->isHidden(); }

// FConnected is set before the configuration window refreshes its buttons, so that it finds the
// new state if it asks. That window may be closed, in which case the guarded pointer is null.
void TPriceBarForm::ConnectFinished()
{
    FPnlStart->hide();
    FConnected = true;
    if (FWelcomeForm)
        FWelcomeForm->UpdateDashboardButtons();
}

void TPriceBarForm::showEvent(QShowEvent* event)
{
    // Always on top: the other windows open clear of the bar's strip.
    ZuGUICommon::SetScreenReserve(this);
    TLoggingForm::showEvent(event);
    // Runs on each show event, so a bar that is shown again returns to the stored place.
    PlaceOnScreen();
}

// Takes the saved place, or the top centre when none is stored, and moves it inside the primary
// screen. On a 1920 wide screen at 0, a 512 wide bar starts at 704 by default; a saved Left of
// 1800 would end at 2311, so the right edge is brought to 1919 and the bar starts at 1408.
void TPriceBarForm::PlaceOnScreen()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect screen = primary ? primary->geometry() : QRect(0, 0, 1024, 768);
    const int left = FAppSettings ? FAppSettings->GetIntegerDefault(
                                        QStringLiteral("Left"),
                                        static_cast<int>(std::lround(screen.width() / 2.0 - width() / 2.0)))
                                  : screen.left();
    const int top = FAppSettings ? FAppSettings->GetIntegerDefault(QStringLiteral("Top"), 0) : screen.top();
    QRect bar(QPoint(left, top), frameGeometry().size());
    // Fully on the primary monitor: a saved place off every screen comes back.
    if (bar.right() > screen.right())
        bar.moveRight(screen.right());
    if (bar.bottom() > screen.bottom())
        bar.moveBottom(screen.bottom());
    // Left and top are corrected last so that they win: a bar wider than the screen still shows
    // its left end, where the drag handle is.
    if (bar.left() < screen.left())
        bar.moveLeft(screen.left());
    if (bar.top() < screen.top())
        bar.moveTop(screen.top());
    move(bar.topLeft());
}

void TPriceBarForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().x() < DragWidth) {
        // The window manager moves the bar and tells where with the moves that follow;
        // the place is kept from those, not from here, before the move.
        FDragged = true;
        QWindow* w = windowHandle();
        // If the platform cannot move the window, the pointer's offset from the bar's corner is
        // kept and mouseMoveEvent does the moving. After a successful system move FGrip stays
        // empty.
        if (!w || !w->startSystemMove())
            FGrip = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    TLoggingForm::mousePressEvent(event);
}

// Moves the bar only in the fallback drag, keeping the pointer at the same spot on it: gripped at
// offset (10, 10), a pointer at (400, 50) puts the corner at (390, 40). The button is checked too,
// so a release that never arrived does not leave the bar following the pointer.
void TPriceBarForm::mouseMoveEvent(QMouseEvent* event)
{
    if (FGrip && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *FGrip);
        event->accept();
        return;
    }
    TLoggingForm::mouseMoveEvent(event);
}

// Ends the fallback drag only. FDragged stays set, so later moves are still stored.
void TPriceBarForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (FGrip && event->button() == Qt::LeftButton) {
        FGrip.reset();
        event->accept();
        return;
    }
    TLoggingForm::mouseReleaseEvent(event);
}

// Before the first drag, moves made by the program are not stored. A saved place on a monitor that
// is now absent therefore survives the correction by PlaceOnScreen until the user drags the bar.
void TPriceBarForm::moveEvent(QMoveEvent* event)
{
    TLoggingForm::moveEvent(event);
    if (FDragged && FAppSettings && isVisible()) {
        FAppSettings->SetAsInteger(QStringLiteral("Left"), x());
        FAppSettings->SetAsInteger(QStringLiteral("Top"), y());
    }
}

} // namespace qv
