// The bar's one drop-down menu, the actions behind its entries and their enabling, the
// keys, the copy of the prices, and the minimise and restore buttons.
#include "PriceBar.h"

#include "Avalanche.h"
#include "Container.h"
#include "DashboardForm.h"
#include "DashboardUnit.h"
#include "DataManager.h"
#include "Format.h"
#include "HelpLinks.h"
#include "ProgramEntry.h"
#include "QV2Downloader.h"
#include "QuickChart.h"
#include "ZuDateUtils.h"
#include "ZuGUICommon.h"
#include "ZuUtils.h"
#include "ZuVcl.Clipboard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

namespace qv {

namespace {


// The "#.00" pattern: no digit before the point for a value below 1.
QString CopiedPrice(double value) { return FormatFloat(u"#.00", value); }

// A caption shown as it is: a menu takes "&" for a mnemonic.
QString MenuCaption(const QString& text)
{
    // The replacement works on a copy, as replace changes the string in place and the argument is
    // const. A name "A&B" becomes "A&&B", which the menu draws as "A&B".
    QString t = text;
    return t.replace(u'&', QStringLiteral("&&"));
}

// Whether the enabling rules let the action run, hidden or not.
constexpr const char* cRuleEnabled = "RuleEnabled";

// The actions enabled once today's data have loaded and no load runs.
const char* const FreeActions[] = {"actMap",          "actOverview",       "actNetwork",       "actLiveGasNetwork",
                                   "actCurrentGeneration", "actNewLiveChart", "actConstraints",  "actDetails",
                                   "actTimeline",     "actTimeMachine",    "actPASADelta",     "actSavedLiveCharts",
                                   "actReports",      "actLiveGasOverview", "actGasBids",      "actTimeseries"};
// The actions enabled once today's data have loaded, while a load runs too.
const char* const ReadyActions[] = {"actMTPASA",        "actMTPASADUIDAvailability",
                                    "actForwardPrices", "actForwardPricesByDate",
                                    "actForwardPricesByProduct", "actForwardPricesIRSpreads",
                                    "actElectricityBids", "actRebidding",
                                    "actPriceSetters",  "actBidPriceHistory",
                                    "actStatistics",    "actGeneration",
                                    "actDUIDForm",      "actManageDashboards",
                                    "actNewDashboard"};

} // namespace

// Makes an action owned by the form and files it in FActions under its name, which is how Action,
// UpdateActions and RunAction find it. The name must be unique, since a second action of the same
// name takes the first one's place in FActions. An empty effect makes no connection: groups pass
// one and connect their own handler afterwards.
QAction* TPriceBarForm::AddAction(const char* name, const QString& caption, std::function<void()> effect)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    if (effect)
        connect(action, &QAction::triggered, this, [this, effect = std::move(effect)] { RunGuarded(effect); });
    FActions[QLatin1String(name)] = action;
    return action;
}

void TPriceBarForm::RunGuarded(const std::function<void()>& effect)
{
    // Reported here, as the program's handler reports: an exception must not unwind
    // through the menu's signal delivery.
    try {
        // The effect must not be an empty function, whose call throws. AddAction tests for that
        // before it connects; the callers that skip AddAction must pass a real one.
        effect();
    } catch (...) {
        HandleUnhandledException(std::current_exception(), this, true);
    }
}

// Gives null for an unknown name, unlike UpdateActions and RunAction, whose at() throws. The
// result stays owned by the form.
QAction* TPriceBarForm::Action(const QString& name) const
{
    const auto it = FActions.find(name);
    return it == FActions.end() ? nullptr : it->second;
}

TFeatureForm* TPriceBarForm::OpenNew(TFormType type)
{
    return CreateFormData(type, LoadedFloating(), TDashboardCreateMode::dcmNew, QString());
}

// Builds the menu from top to bottom: the order of the calls is the order on screen. FPopup is set
// first because the helpers below add to it, but UpdateActions takes a set FPopup as the sign that
// the actions exist and looks them up with at(). So nothing may call UpdateActions, PopupPopup or
// RunAction before the last line here, and a name in FreeActions or ReadyActions with no action
// made here makes that last line throw.
void TPriceBarForm::CreateMenus()
{
    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("Popup"));
    connect(FPopup, &QMenu::aboutToShow, this, [this] { PopupPopup(); });

    // A group: its action carries the sub-menu; run from a button elsewhere (the
    // configuration window's launch buttons) it drops that button's own menu.
    const auto group = [this](const char* name, const QString& caption, const char* menuName) {
        // The effect is left empty because the handler needs the action itself, which exists only
        // once AddAction has returned.
        QAction* action = AddAction(name, caption, {});
        connect(action, &QAction::triggered, this, [action] { TGUIUtils::ShowButtonPopup(action); });
        // The menu is made a child of FPopup because setMenu takes no ownership.
        auto* menu = new QMenu(FPopup);
        menu->setObjectName(QLatin1String(menuName));
        menu->setTitle(caption);
        action->setMenu(menu);
        FPopup->addAction(action);
        return menu;
    };
    // An entry has no name in FActions, so UpdateActions cannot enable or disable it by itself. It
    // follows its group: with the group's action disabled, the sub-menu cannot be opened.
    const auto entry = [this](QMenu* menu, const QString& caption, std::function<void()> effect) {
        QAction* item = menu->addAction(caption);
        connect(item, &QAction::triggered, menu, [this, effect = std::move(effect)] { RunGuarded(effect); });
        return item;
    };
    // An item, unlike an entry, goes through AddAction: it is owned by the form, can be found by
    // name and can have an enabling rule of its own. The menu merely shows it.
    const auto item = [this](QMenu* menu, const char* name, const QString& caption, std::function<void()> effect) {
        QAction* action = AddAction(name, caption, std::move(effect));
        menu->addAction(action);
        return action;
    };

    item(FPopup, "actStart", QStringLiteral("Connect"), [this] { actStartExecute(); });

    QMenu* map = group("actMap", QStringLiteral("Live Map"), "MnuMap");
    entry(map, QStringLiteral("Energy"), [this] { OpenMap(TMapMode::mmOverview); });
    entry(map, QStringLiteral("Electricity"), [this] { OpenMap(TMapMode::mmElec); });
    // Hidden from the start. With no name in FActions, it is out of UpdateActions' reach and stays
    // hidden, as does the separator below.
    entry(map, QStringLiteral("Gas"), [this] { OpenMap(TMapMode::mmGas); })->setVisible(false);
    entry(map, QStringLiteral("Rooftop PV"), [this] { OpenMap(TMapMode::mmRooftopPV); });
    entry(map, QStringLiteral("FCAS"), [this] { OpenMap(TMapMode::mmFCAS); });
    entry(map, QStringLiteral("Weather"), [this] { OpenMap(TMapMode::mmWeather); });
    map->addSeparator()->setVisible(false);
    entry(map, QStringLiteral("NEM Overview"), [this] { OpenOverview(); });
    // Shift+F4's action, which opens nothing of its own.
    AddAction("actOverview", QStringLiteral("Live Map"), {});

    QMenu* reports = group("actReports", QStringLiteral("Live Reports"), "MnuReports");
    const std::pair<const char*, TFormType> reportTypes[] = {
        {"Alarms", TFormType::ftAlarms},
        {"Dam Levels", TFormType::ftDamLevels},
        {"Market Notices", TFormType::ftMarketNotices},
        {"Pre-dispatch Prices", TFormType::ftPreDispatch},
        {"QTD Averages", TFormType::ftQTDAvg},
        {"Unit Outages", TFormType::ftOutages}, // with the qv2 downloader
    };
    // The init capture gives each entry its own copy of the type. The binding itself belongs to
    // one pass of the loop and would be gone by the time of the click.
    for (const auto& [caption, type] : reportTypes)
        entry(reports, QLatin1String(caption), [this, type = type] { OpenNew(type); });

    QMenu* network = group("actNetwork", QStringLiteral("Live Network"), "MnuNetwork");
    // Relies on the values of TLiveNetwork running without a gap from 0 to lnTAS. A value placed
    // after lnTAS would get no entry.
    for (int r = 0; r <= static_cast<int>(TLiveNetwork::lnTAS); ++r) {
        const auto region = static_cast<TLiveNetwork>(r);
        entry(network, QuorvaneConstants::LiveNetworkName(region), [this, region] { OpenNetwork(region, false, 0); });
    }

    QMenu* gas = group("actLiveGasOverview", QStringLiteral("Live Gas Overview"), "MnuLiveGasOverview");
    // A row with shown false still gets its entry, which is then hidden, so the table alone
    // decides what the user sees.
    for (const auto& [caption, region, shown] : GasOverviewMenu)
        entry(gas, QLatin1String(caption), [this, region = region] { OpenGasOverview(region); })->setVisible(shown);
    gas->addSeparator();

    item(FPopup, "actLiveGasNetwork", QStringLiteral("Live Gas Network"), [this] { OpenGasNetwork(QString()); });
    item(FPopup, "actCurrentGeneration", QStringLiteral("Live Generation"),
         [this] { OpenNew(TFormType::ftCurrentGen); });
    item(FPopup, "actNewLiveChart", QStringLiteral("Live Charts"), [this] {
        const QString name = FreeFloatingName(QStringLiteral("New Live Chart"));
        TFeatureForm* window = CreateWindow(TFormType::ftLiveMarket, std::make_unique<TLiveMarketFormData>(name));
        // The cast of a null window is null too, so this one test covers both a window that was
        // not created and one that is no live chart window.
        if (auto* chart = dynamic_cast<ILiveChartWindow*>(window))
            chart->ShowPanel(true);
    });
    FPopup->addSeparator();

    QMenu* constraints = group("actConstraints", QStringLiteral("Constraints"), "MnuConstraints");
    entry(constraints, QStringLiteral("List"), [this] { NewConstraintsList(QString()); });
    item(constraints, "actDetails", QStringLiteral("Details"), [this] { OpenGenericConstraint(); });
    item(constraints, "actTimeline", QStringLiteral("Timeline"), [this] {
        const QString name = FreeFloatingName(QStringLiteral("Constraint Timeline"));
        TFeatureForm* window = CreateWindow(TFormType::ftConstraintTimeline, std::make_unique<TSettingsFormData>(name));
        // Tested before the cast here, because the title is set on the window itself.
        if (!window)
            return;
        window->setWindowTitle(name);
        if (auto* settingsForm = dynamic_cast<ISettingsForm*>(window))
            settingsForm->ShowPanels();
    });

    item(FPopup, "actTimeMachine", QStringLiteral("Time Machine"),
         [this] { NewTimeMachine(QString(), 0, true, QString()); });

    QMenu* mtpasa = group("actMTPASA", QStringLiteral("MTPASA"), "MnuMTPASA");
    // This action is in FreeActions while its group is in ReadyActions. During a load the group
    // can therefore be opened, but PASA Delta in it is disabled and the DUID availability is not.
    item(mtpasa, "actPASADelta", QStringLiteral("PASA Delta"), [this] {
        // The folder is checked at the click, not when the menu is built, so the answer is that of
        // the moment. When the check fails nothing is opened.
        if (CheckDataFolder(TDataFolder::fdMTPASA))
            OpenByOperation(TFormOperation::foPASADelta, nullptr, false, true);
    });
    item(mtpasa, "actMTPASADUIDAvailability", QStringLiteral("MTPASA DUID Availability"), [this] {
        const QString name = FreeFloatingName(QStringLiteral("New MTPASA DUID Availability"));
        if (auto* settingsForm = dynamic_cast<ISettingsForm*>(CreateMTPASADUIDAvailabilityForm(name, QString())))
            settingsForm->ShowPanels();
    });

    QMenu* forward = group("actForwardPrices", QStringLiteral("Forward Prices"), "MnuForwardPrices");
    item(forward, "actForwardPricesByDate", QStringLiteral("By Date"),
         [this] { OpenForwardPrices(TForwardPricesType::fptByDate); });
    item(forward, "actForwardPricesByProduct", QStringLiteral("By Product"),
         [this] { OpenForwardPrices(TForwardPricesType::fptByProduct); });
    item(forward, "actForwardPricesIRSpreads", QStringLiteral("Inter-regional Spreads"),
         [this] { OpenForwardPrices(TForwardPricesType::fptIRSpreads); });

    item(FPopup, "actTimeseries", QStringLiteral("&Timeseries"), [this] {
        if (CheckDataFolder(TDataFolder::fdTimeseries))
            OpenNew(TFormType::ftTimeSeries);
    });

    QMenu* bids = group("actElectricityBids", QStringLiteral("&Electricity Bids"), "MnuElectricityBids");
    item(bids, "actRebidding", QStringLiteral("&Re-bidding"), [this] {
        if (CheckDataFolder(TDataFolder::fdYestbid))
            OpenByOperation(TFormOperation::foRebidding, std::make_unique<TYestbidDisplayFormData>(ProgramQV2Downloader()), true, true);
    });
    // The day is worked out at the click. Taken while the menu is built, it would be out of date
    // once the program had run past midnight.
    item(bids, "actPriceSetters", QStringLiteral("&Price Setters"),
         [this] { OpenPriceSetters(ZuDateUtils::AESTToday() - 1); });
    item(bids, "actBidPriceHistory", QStringLiteral("&Bid Price History"),
         [this] { OpenBidPriceHistory(QString(), 0); });

    item(FPopup, "actGasBids", QStringLiteral("Gas &Bids"),
         [this] { OpenByOperation(TFormOperation::foGasBids, nullptr, false, true); });
    item(FPopup, "actStatistics", QStringLiteral("Regional &Stats"), [this] {
        OpenByOperation(TFormOperation::foStatistics, std::make_unique<TStatisticsDataSelectFormData>(ProgramQV2Downloader()), false,
                        true);
    });
    item(FPopup, "actGeneration", QStringLiteral("&Generation Stats"), [this] {
        if (CheckDataFolder(TDataFolder::fdTimeseries))
            OpenByOperation(TFormOperation::foGeneration, std::make_unique<TGenerationSelectFormData>(ProgramQV2Downloader()), false,
                            true);
    });
    item(FPopup, "actDUIDForm", QStringLiteral("DUID Details"), [this] { OpenDefaultDUIDForm(); });
    FPopup->addSeparator();

    item(FPopup, "actSavedLiveCharts", QStringLiteral("Saved Charts"), [this] { OpenNew(TFormType::ftSeriesBuilder); });
    // The sub-menu's own action is not in FActions; UpdateActions reaches it through menuAction()
    // and enables it by FActionsEnabled instead of the data rules.
    FMnuDashboards = FPopup->addMenu(QStringLiteral("Dashboards..."));
    FMnuDashboards->setObjectName(QStringLiteral("MnuDashboards"));
    // Marks the border between the dashboards and the fixed entries below. RebuildDashboardsMenu
    // clears what stands above this separator and inserts before it, so fixed entries must be
    // added after it or they would be removed at the next popup.
    FDashboardsSeparator = FMnuDashboards->addSeparator();
    item(FMnuDashboards, "actNewDashboard", QStringLiteral("&New Dashboard..."), [this] { CreateNewDashboard(); });
    item(FMnuDashboards, "actManageDashboards", QStringLiteral("&Manage Dashboards..."),
         [this] { ShowConfiguration(true, true, TConfigurationGroup::cgDashboards); });
    item(FPopup, "actConfigure", QStringLiteral("Configuration"), [this] { actConfigureExecute(nullptr); });
    item(FPopup, "actHelp", QStringLiteral("Help"), [] { HelpLinks::ShowHelp(QStringLiteral("TPriceBarForm")); });
    // Left empty here; PopupPopup has it filled the first time the menu opens.
    FMnuVideos = FPopup->addMenu(QStringLiteral("Videos"));
    FMnuVideos->setObjectName(QStringLiteral("MnuVideos"));
    item(FPopup, "actSaveWindowPositions", QStringLiteral("Save Windows"), [this] {
        GetLog()->Debug(QStringLiteral("PriceBar: manual save windows"));
        SaveWindows();
    });
    FPopup->addSeparator();
    item(FPopup, "actLogOff", QStringLiteral("Log Off"), [this] { actLogOffExecute(); });
    item(FPopup, "actExit", QStringLiteral("Exit"), [this] { actExitExecute(); });

    // Goes into no menu and has no enabling rule, so it can be reached by its name alone.
    AddAction("actInternetConnectivityTest", QStringLiteral("InternetConnectivity"),
              [this] { InternetConnectivityTest(); });

    connect(FBtnMenu, &QToolButton::clicked, this, [this] { BtnMenuClick(); });
    // The clicked signal carries no modifiers, so they are read here, at the click, and passed on.
    // MnuMinimiseClick itself depends on no global keyboard state.
    connect(FMnuMinimise, &QToolButton::clicked, this,
            [this] { MnuMinimiseClick(QApplication::keyboardModifiers()); });
    connect(FMnuRestore, &QToolButton::clicked, this, [this] { MnuRestoreClick(); });
    FMnuHelp = new QToolButton(FPnlPrice);
    FMnuHelp->setObjectName(QStringLiteral("MnuHelp"));
    FMnuHelp->setToolTip(QStringLiteral("Menu"));
    FMnuHelp->hide();
    connect(FMnuHelp, &QToolButton::clicked, this, [] { HelpLinks::ShowHelp(QStringLiteral("TPriceBarForm")); });
    FLblTime->installEventFilter(this);
    UpdateActions();
}

// The comparison is strict, and it turns false by itself when the day changes. With AESTToday() at
// 45000, a LastUpdate of 45000.25 gives true, while 45000 or 44999.99 gives false, and Connect is
// then enabled again until an update of the new day arrives.
bool TPriceBarForm::DataReady() const
{
    return FLiveData && FLiveData->Current().LastUpdate > ZuDateUtils::AESTToday();
}

// Nothing here is kept up to date by events: the states are those of the last call, so PopupPopup
// and RunAction call this before they rely on them. With today's data and no load, both lists are
// enabled; during a load only ReadyActions; without today's data neither, and Connect is enabled
// instead. Before CreateMenus has run it does nothing.
void TPriceBarForm::UpdateActions()
{
    if (!FPopup)
        return;
    const bool ready = DataReady();
    const bool free = ready && !FLoading;
    // A hidden action reads as disabled; its key still runs it by the rule.
    const auto enable = [this](const char* name, bool enabled) {
        // at() throws for a name that CreateMenus did not register, so a misspelt name in the two
        // lists shows at once instead of leaving an action without a rule.
        QAction* action = FActions.at(QLatin1String(name));
        action->setEnabled(enabled);
        // Kept beside the enabled state for RunAction, which decides by this property.
        action->setProperty(cRuleEnabled, enabled);
    };
    for (const char* name : FreeActions)
        enable(name, free);
    for (const char* name : ReadyActions)
        enable(name, ready);
    enable("actStart", !ready);
    enable("actConfigure", true);
    // Without settings, or without the entry in them, the action is hidden. That takes it from the
    // menu only: Shift+F7 still goes by the rule set above.
    FActions.at(QStringLiteral("actTimeseries"))
        ->setVisible(FAppSettings && FAppSettings->GetBooleanDefault(QStringLiteral("ShowTimeseries"), false));
    // Shown and enabled together, so the entry is either usable or absent. closeEvent asks for
    // DashboardsLoaded too before it saves the layout.
    const bool saveByHand = FManualSaveWindowPositions && FAppSettings && DashboardsLoaded();
    QAction* save = FActions.at(QStringLiteral("actSaveWindowPositions"));
    save->setVisible(saveByHand);
    save->setEnabled(saveByHand);
    // The dashboards come with the first data pass.
    FMnuDashboards->menuAction()->setEnabled(FActionsEnabled);
}

// Runs on aboutToShow, before the menu is drawn, so the changes made here are already on screen
// when it opens. Override cursors are stacked and a restore takes off one, hence the loop. A
// std::exception is logged and the menu opens with whatever was built until then.
void TPriceBarForm::PopupPopup()
{
    // The arrow, whatever a long task left.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    try {
        UpdateActions();
        if (!FBuiltVideoMenu) {
            // Set before the build. Should the build throw, the dashboards are missed at this
            // popup only: the next one skips the videos and goes on to RebuildDashboardsMenu.
            FBuiltVideoMenu = true;
            BuildVideoMenu();
        }
        RebuildDashboardsMenu();
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to build pricebar menu"), e);
    }
}

// Rebuilt at each popup, so new names and changed visibility show up without any notice from the
// list. A list of A, a floating dashboard and B gives A, B, the separator and the fixed entries.
void TPriceBarForm::RebuildDashboardsMenu()
{
    // actions() returns a copy of the list, so the removals below do not disturb the loop.
    for (QAction* old : FMnuDashboards->actions()) {
        if (old == FDashboardsSeparator)
            break;
        FMnuDashboards->removeAction(old);
        // removeAction takes the entry out of the menu without deleting it. The deletion waits for
        // the event loop, as the entry may still be delivering its own triggered signal.
        old->deleteLater();
    }
    const TDashboardList& list = FAppSettings->GetDashboards();
    for (int i = 0; i < list.Count(); ++i) {
        TDashboard& dashboard = list[i];
        if (dashboard.IsFloatingDashboard())
            continue;
        // The handler keeps this name and not the dashboard, because the list may have changed by
        // the time of the click. It is also the plain name, without the doubled "&" of the
        // caption.
        const QString name = dashboard.Name();
        auto* entry = new QAction(MenuCaption(name), FMnuDashboards);
        entry->setCheckable(true);
        // A click switches the tick by itself, whatever DisplayDashboard then does; the next popup
        // sets it from Visible() again.
        entry->setChecked(dashboard.Visible());
        connect(entry, &QAction::triggered, this, [this, name] { RunGuarded([this, name] { DisplayDashboard(name); }); });
        // Inserting before the separator, not at the top, keeps the entries in the order of the
        // list.
        FMnuDashboards->insertAction(FDashboardsSeparator, entry);
    }
}

void TPriceBarForm::BuildVideoMenu()
{
    FMnuVideos->clear();
    if (!FLiveData)
        return;
    // Called before the list is read, as the menu is built once and would not pick up a later
    // result.
    FLiveData->ProcessVideoFile();
    const std::vector<TVideo>& videos = FLiveData->Videos();
    for (std::size_t i = 0; i < videos.size(); ++i) {
        QAction* entry = FMnuVideos->addAction(MenuCaption(videos[i].Name));
        entry->setData(static_cast<int>(i));
        // The entry carries an index, not a reference to the video. VideoClick looks the video up
        // again and checks the range, since the list may be shorter by then.
        connect(entry, &QAction::triggered, this, [this, i] { VideoClick(static_cast<int>(i)); });
    }
}

// Works from the position the video had when the menu was built. An index outside the present
// list, or live data that are gone, makes the click do nothing.
void TPriceBarForm::VideoClick(int index)
{
    if (!FLiveData || index < 0 || index >= static_cast<int>(FLiveData->Videos().size()))
        return;
    // Blanks around the link are cut first because StrictMode does not repair a malformed address
    // but makes it invalid.
    const QString link = FLiveData->Videos()[static_cast<std::size_t>(index)].Link.trimmed();
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The list comes from the server: anything but a web page (a program, a local
    // file) is not opened.
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        GetLog()->Warn(QStringLiteral("Video not opened, its link is no web address: ") + link);
        return;
    }
    // Passes on the parsed address, the one the tests above looked at, and not the raw text. With
    // no IShell registered the click has no effect.
    if (const IShellPtr shell = TContainer::Global().TryResolve<IShell>())
        shell->OpenFile(url.toString());
}

// Places the menu's left edge 160 pixels from the bar's right edge, one pixel clear below it. For
// a bar at 100, 50 that is 600 wide and 30 high, the point is 100 + 600 - 160 = 540 and 50 + 30 +
// 1 = 81. Qt moves the menu when it would not fit on the screen there.
void TPriceBarForm::BtnMenuClick()
{
    const QRect bar = frameGeometry();
    FPopup->popup(QPoint(bar.left() + bar.width() - 160, bar.top() + bar.height() + 1));
}

// The way in for the keys. The rules are worked out afresh because the last popup may be long
// past. An action for which UpdateActions sets no RuleEnabled, such as actHelp, has no such
// property; that reads as false and the action would not run from here. CreateMenus must have run,
// or at() throws.
void TPriceBarForm::RunAction(const char* name)
{
    UpdateActions();
    QAction* action = FActions.at(QLatin1String(name));
    if (action->property(cRuleEnabled).toBool())
        action->trigger();
}

// Returns whether the key was used up, not whether anything happened: a key whose action is
// disabled still returns true. Shift is looked at first and that branch always returns, so
// Shift+F5 opens a chart where F5 refreshes, and Ctrl+Shift+C does not copy.
bool TPriceBarForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_F2:
            // Ctrl makes a difference beside Shift for F2 and F10 only; Ctrl+Shift+F5, for one,
            // does the same as Shift+F5.
            if (ctrl) {
                if (FLiveData)
                    FLiveData->NewDay();
            } else {
                ResetWSConnections();
            }
            return true;
        case Qt::Key_F3:
            // Two conditions must hold: Connect is visible, and RunAction finds its rule met, that
            // is, today's data are not there yet.
            if (ConnectVisible())
                RunAction("actStart");
            return true;
        case Qt::Key_F4:
            // Bound to an action that opens nothing: left without effect.
            return true;
        case Qt::Key_F5:
            RunAction("actNewLiveChart");
            return true;
        case Qt::Key_F6:
            RunAction("actSavedLiveCharts");
            return true;
        case Qt::Key_F7:
            RunAction("actTimeseries");
            return true;
        case Qt::Key_F8:
            RunAction("actRebidding");
            return true;
        case Qt::Key_F9:
            RunAction("actStatistics");
            return true;
        case Qt::Key_F10:
            // Shift+F10 without Ctrl is reported as unused and so goes on to the base class.
            if (!ctrl)
                return false;
            // Goes straight to closeEvent and not through Shutdown, so the question about unsaved
            // changes is not asked.
            close();
            return true;
        case Qt::Key_F11:
            if (const auto cache = TContainer::Global().TryResolve<IAvalanche>())
                cache->DumpAll();
            return true;
        case Qt::Key_F12:
            // As the close of the last time machine clears.
            ClearCacheBeforeYesterday();
            return true;
        default:
            return false;
        }
    }
    if (key == Qt::Key_F5) {
        LiveDataRefresh();
        return true;
    }
    if (key == Qt::Key_F11 || (ctrl && key == Qt::Key_C)) {
        CopyNumbersToClipboard();
        return true;
    }
    return false;
}

// A key that FormKeyDown did not use must reach the base class, or its own key handling would stop
// working.
void TPriceBarForm::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    TLoggingForm::keyPressEvent(event);
}

// Builds lines of tab-separated columns, which a spreadsheet pastes into cells. The order of the
// prices in the loop must match the header. A region with a dispatch price of 85.3 and a forecast
// of 0.5 gives its code, then 85.30 and .50, then the other three prices.
QString TPriceBarForm::PricesText(const TCurrentPeriod& current)
{
    // In this format nn stands for the minutes, as mm is already the month.
    QString text = FormatDateTime(u"dd/mm/yyyy hh:nn", current.DispatchTime) + QStringLiteral("\r\n");
    text += QStringLiteral("Region\tDispatch Price\tEstimated Forecast Price\tFlat Price\tPeak Price\tOff-Peak "
                           "Price\r\n");
    for (const auto& region : current.Regions())
        text += region->Code() + u'\t' + CopiedPrice(region->DispatchPrice) + u'\t' + CopiedPrice(region->ForecastPrice) + u'\t' +
                CopiedPrice(region->FlatPrice) + u'\t' + CopiedPrice(region->PeakPrice) + u'\t' + CopiedPrice(region->OffPeakPrice) +
                QStringLiteral("\r\n");
    return text;
}

void TPriceBarForm::CopyNumbersToClipboard()
{
    // Before there are live data the clipboard keeps what it holds, although the key counts as
    // used.
    if (!FLiveData)
        return;
    ZuVcl::Clipboard::CopyText(PricesText(FLiveData->Current()), false);
}

// With Ctrl the bar alone is minimised. Without it the other windows are, and the bar stays, as
// SetAllWindowsState leaves it out.
void TPriceBarForm::MnuMinimiseClick(Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ControlModifier))
        showMinimized();
    else
        SetAllWindowsState(true);
}

void TPriceBarForm::MnuRestoreClick() { SetAllWindowsState(false); }

// First gathers the windows, then changes them, so that a window reached in several ways is
// handled once. Three sources feed the list: the forms of the docking dashboards, the hosts of the
// features on floating dashboards, and the hosts of features that cannot be docked.
void TPriceBarForm::SetAllWindowsState(bool minimised)
{
    QList<QPointer<QWidget>> windows;
    const auto add = [&windows](QWidget* window) {
        // Several features can share one host, and a feature that cannot be docked may also belong
        // to a floating dashboard, so the same window can be offered more than once.
        if (window && !windows.contains(window))
            windows.append(window);
    };
    const TDashboardList& list = FAppSettings->GetDashboards();
    for (int i = 0; i < list.Count(); ++i) {
        // Gives null for a dashboard without a counterpart on screen, which then has no window to
        // change.
        ui::TDashboard* dashboard = ui::TDashboard::Of(&list[i]);
        if (!dashboard)
            continue;
        if (!dashboard->IsFloatingDashboard()) {
            add(dashboard->DashboardForm());
            continue;
        }
        for (const QPointer<TFeatureForm>& form : TFeatureForm::SearchForForms<TFeatureForm>())
            if (form && form->Dashboard() == dashboard)
                add(form->HostForm());
    }
    for (const QPointer<TFeatureForm>& form : TFeatureForm::SearchForForms<TFeatureForm>())
        if (form && !form->CanBeDocked())
            add(form->HostForm());
    // The list holds QPointers because changing one window can run handlers that destroy another;
    // its pointer then reads as null and is skipped.
    for (const QPointer<QWidget>& window : windows) {
        // Hidden windows are left out, as showMinimized or showNormal would bring them up. A
        // minimised window still counts as visible in Qt, so restoring does find it.
        if (!window || window == this || dynamic_cast<TQuickChartForm*>(window.data()) || !window->isVisible())
            continue;
        if (minimised)
            window->showMinimized();
        else
            window->showNormal();
    }
}

} // namespace qv
