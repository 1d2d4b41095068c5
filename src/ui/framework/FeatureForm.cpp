/*
 * Carries a window through its life in a dock panel. Inject supplies the settings and create mode
 * that the docking code reads, so it has to come before DisplayDockWindow, which puts the form
 * into a new floating panel or a given dashboard. After that the panel's signals keep the dock
 * record in step: when the panel changes dashboard, the record is undocked from the old one, held
 * here for a moment and handed to the new one. FInitialising and FPlacingPanel mute those signals
 * while code, not the user, moves the panel.
 */
#include "FeatureForm.h"

#include "DashboardForm.h"
#include "ZuGUICommon.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QUuid>

namespace qv {

namespace {

// UI thread only, as the windows are.
std::vector<TFeatureForm*>& Registry()
{
    static std::vector<TFeatureForm*> forms;
    return forms;
}

} // namespace

const std::vector<TFeatureForm*>& TFeatureForm::OpenForms() { return Registry(); }

TFeatureForm::TFeatureForm()
{
    Registry().push_back(this);
    // Qt deletes the form once a close is accepted, so it has to be created on the heap.
    setAttribute(Qt::WA_DeleteOnClose);
    NewTop = y();
    NewLeft = x();
    NewWidth = width();
    NewHeight = height();
    ThemeChanged();
}

TFeatureForm::~TFeatureForm()
{
    std::erase(Registry(), this);
    if (FDockedForm) {
        // The record's pointer back is cleared before Undock, so the dashboard no longer reaches a
        // form being destroyed. Undock is skipped when the record is already held here.
        FDockedForm->Form = nullptr;
        if (!FOwnedDockedForm && FDockedForm->Dashboard)
            FOwnedDockedForm = FDockedForm->Dashboard->Undock(*FDockedForm);
        FDockedForm = nullptr;
    }
    FOwnedDockedForm.reset();
    FFormData.reset();
}

void TFeatureForm::Inject(ISettingsPtr AppSettings, IPriceBarForm* PriceBarForm, TDashboardCreateMode Mode,
                          IRefreshNotifierPtr Notifier, ILiveModel* Model, std::unique_ptr<TFormData> Data)
{
    Settings = std::move(AppSettings);
    PriceBar = PriceBarForm;
    FDashboardCreateMode = Mode;
    RefreshNotifier = std::move(Notifier);
    LiveModel = Model;
    FFormData = std::move(Data);
}

void TFeatureForm::RunInitialise(ui::TDashboard* Dashboard)
{
    FInitialising = true;
    try {
        Initialise(Dashboard);
        ThemeChanged();
    } catch (...) {
        // Lowered on failure too, or the panel's signals would stay muted for good.
        FInitialising = false;
        throw;
    }
    FInitialising = false;
}

void TFeatureForm::Initialise(ui::TDashboard* /*Dashboard*/)
{
    ApplyFontSize();
}

void TFeatureForm::ApplyFontSize()
{
    if (!Settings)
        return;
    const int size = Settings->GetIntegerDefault(QStringLiteral("Text.Font.Size"), 0);
    // 0 stands for no size set and keeps the current font; QFont accepts only sizes above 0.
    if (size > 0) {
        QFont f = font();
        f.setPointSize(size);
        setFont(f);
    }
}

void TFeatureForm::SaveSettings()
{
    FModified = false;
    FHasBeenSaved = true;
}

TDashboardList* TFeatureForm::Dashboards() const
{
    return Settings ? &Settings->GetDashboards() : nullptr;
}

// Reads left, top, width and height, each with its own fallback: "10,20,x,80" gives (10, 20, 150,
// 80). Fewer than four parts give an all-zero rectangle, and parts after the fourth are ignored.
QRect TFeatureForm::MigrationBounds(const QString& SettingsParam)
{
    const QStringList parts = SettingsParam.split(u',');
    if (parts.size() <= 3)
        return QRect(0, 0, 0, 0);
    auto part = [&](int i, int fallback) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        return ok ? value : fallback;
    };
    return QRect(part(0, 50), part(1, 50), part(2, 150), part(3, 100));
}

QString TFeatureForm::MakePanelName(const QString& Base)
{
    // Id128 is 32 hex digits without braces or dashes, so panels of the same Base get different
    // names. "Price Chart" becomes "LMDPanel_Price_Chart" followed by the digits.
    QString n = Base + QUuid::createUuid().toString(QUuid::Id128).toUpper();
    n.replace(u' ', u'_');
    return QStringLiteral("LMDPanel_") + n;
}

TDockedForm& TFeatureForm::CreateFloatingDockPanel(const QString& Base, TFormType FormType)
{
    TDashboardList* list = Dashboards();
    ui::TDashboard* floating = list ? ui::TDashboard::Of(list->FloatingDashboard()) : nullptr;
    if (!floating)
        throw EApplicationException(QStringLiteral("Cannot dock form: no floating dashboard"));
    // The floating dashboard may have no form yet; Show comes first because the panel is created
    // through that form below.
    if (!floating->DashboardForm())
        floating->Show(false);
    auto entry = std::make_unique<TDashboardFormSettings>();
    TDockedForm& record = floating->DockForm(this, std::move(entry));
    const QString name = MakePanelName(Base);
    TQuorvaneFloatingForm* panel = floating->DashboardForm()->CreatePanel(name, windowTitle());
    floating->DashboardForm()->DockSite()->addDockWidget(Qt::LeftDockWidgetArea, panel);
    // The entry was moved into the record, so its settings are filled in through the record from
    // here on.
    TDashboardFormSettings& settings = *record.DashboardFormSettings;
    settings.FormType = FormType;
    settings.Panel = panel;
    settings.PanelName = panel->objectName();
    settings.PanelCaption = windowTitle();
    return record;
}

void TFeatureForm::DisplayDockWindow(TFormType aFormType, ui::TDashboard* aDashboard, const QString& aSettingsParam,
                                     const QString& aPanelCaption)
{
    // Stays empty for dcmDashBoard, which leaves the panel where the dashboard put it.
    std::optional<QRect> floatAt;
    switch (FDashboardCreateMode) {
    case TDashboardCreateMode::dcmNew:
        floatAt = QRect(NewLeft, NewTop, NewWidth, NewHeight);
        FDockedForm = &CreateFloatingDockPanel(aPanelCaption, aFormType);
        // Until SaveSettings runs, closing this form does not mark its dashboard as modified.
        FHasBeenSaved = false;
        break;
    case TDashboardCreateMode::dcmDashBoard:
        if (!aDashboard)
            throw EApplicationException(QStringLiteral("Cannot dock form: no dashboard given"));
        FDockedForm = &aDashboard->DockForm(this, aFormType);
        FHasBeenSaved = true;
        break;
    case TDashboardCreateMode::dcmMigration:
        floatAt = MigrationBounds(aSettingsParam);
        FDockedForm = &CreateFloatingDockPanel(aPanelCaption, aFormType);
        FHasBeenSaved = true;
        break;
    }
    TQuorvaneFloatingForm* panel = DockPanel();
    if (!panel)
        throw EApplicationException(QStringLiteral("Cannot dock form: no dock panel for form name = ") + objectName());
    ConnectPanel(*panel);
    // Drops the window flags so the form can sit inside the panel. Changing flags hides a widget,
    // hence the setVisible below.
    setWindowFlags(Qt::Widget);
    panel->setWidget(this);
    setVisible(true);
    if (floatAt) {
        // Floated before it is placed, as a docked panel's geometry belongs to the main window's
        // layout.
        panel->setFloating(true);
        panel->setGeometry(*floatAt);
    }
    ShowFloatingHostOnTaskbar(FDockedForm->Dashboard);
    if (panel->isFloating())
        ZuGUICommon::EnsureFormOnScreen(*panel, 0.5F);
    if (aDashboard && aDashboard->DashboardForm())
        aDashboard->DashboardForm()->UpdateDashboardPanelsReady();
    // Remembered so that DockPanelEndDock can tell a change of dashboard from a move within one.
    ParentDashboard = FDockedForm->Dashboard;
}

void TFeatureForm::ConnectPanel(TQuorvaneFloatingForm& Panel)
{
    connect(&Panel, &TQuorvaneFloatingForm::Closing, this, [this] { DockPanelClose(); });
    connect(&Panel, &TQuorvaneFloatingForm::Resized, this, [this] {
        if (!FInitialising && !FPlacingPanel)
            FModified = true;
    });
    connect(&Panel, &QDockWidget::topLevelChanged, this, [this] {
        if (!FInitialising && !FPlacingPanel)
            DockPanelEndDock();
    });
    connect(&Panel, &QDockWidget::dockLocationChanged, this, [this] {
        if (!FInitialising && !FPlacingPanel)
            DockPanelEndDock();
    });
    Panel.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&Panel, &QWidget::customContextMenuRequested, this, [this, &Panel](const QPoint& at) {
        QMenu menu(this);
        HeaderMenuPopup(menu);
        menu.exec(Panel.mapToGlobal(at));
    });
}

void TFeatureForm::HeaderMenuPopup(QMenu& Menu)
{
    Menu.clear();
    Menu.addAction(QStringLiteral("Help"), this, [this] { ShowHelp(); });
    TDashboardList* list = Dashboards();
    if (!list)
        return;
    QMenu* move = Menu.addMenu(QStringLiteral("Move to dashboard"));
    for (int i = 0; i < list->Count(); ++i) {
        ui::TDashboard* target = ui::TDashboard::Of(&(*list)[i]);
        // Skips the dashboard the form is already on and those without a form, which have no dock
        // site to receive the panel.
        if (!target || target == Dashboard() || !target->DashboardForm())
            continue;
        const QString caption = target->IsFloatingDashboard() ? QStringLiteral("Floating windows") : target->Name();
        move->addAction(caption, this, [this, target] { MoveToDashboard(*target); });
    }
    move->setEnabled(!move->isEmpty());
}

void TFeatureForm::DockPanelClose()
{
    ui::TDashboard* dashboard = Dashboard();
    if (FHasBeenSaved && dashboard)
        dashboard->SetModified(true);
}

void TFeatureForm::DockPanelEndDock()
{
    // Qt tells of a panel's move once, when it has docked or floated.
    PanelStartDock();
    PanelEndDock();
    if (FDockedForm) {
        TDashboardList* list = Dashboards();
        // Looked up by where the panel sits now, since the record still names the old dashboard.
        // Docking or floating within one dashboard leaves the record alone.
        ui::TDashboard* now = list ? ui::FindByDockPanel(*list, DockPanel()) : nullptr;
        if (now != ParentDashboard)
            DashboardChanged(ParentDashboard, now);
    }
    FModified = true;
    AfterPanelDock();
    ParentDashboard = Dashboard();
}

void TFeatureForm::MoveToDashboard(ui::TDashboard& Target)
{
    TQuorvaneFloatingForm* panel = DockPanel();
    if (!panel || !Target.DashboardForm() || &Target == Dashboard())
        return;
    ui::TDashboard* old = Dashboard();
    QMainWindow* site = Target.DashboardForm()->DockSite();
    // Keeps the signals raised by the steps below from running DockPanelEndDock, which would
    // handle the same move a second time.
    FPlacingPanel = true;
    // Read before the panel is unfloated, so a floating target can give it the same bounds again.
    const QRect bounds = panel->geometry();
    panel->setFloating(false);
    panel->setParent(site, Qt::Widget); // from a window of its own back to a panel
    site->addDockWidget(Qt::LeftDockWidgetArea, panel);
    if (Target.IsFloatingDashboard()) {
        panel->setFloating(true);
        panel->setGeometry(bounds);
    }
    panel->show();
    DashboardChanged(old, &Target);
    FPlacingPanel = false;
    FModified = true;
    ParentDashboard = Dashboard();
}

void TFeatureForm::DashboardChanged(ui::TDashboard* /*OldDashboard*/, ui::TDashboard* /*NewDashboard*/)
{
    // The parameters are unused: the new dashboard is found from the panel, so the panel must be
    // in place before this is called.
    if (!FDockedForm)
        return;
    TDashboardList* list = Dashboards();
    ui::TDashboard* now = list ? ui::FindByDockPanel(*list, DockPanel()) : nullptr;
    // Ownership passes from the old dashboard to FOwnedDockedForm and on to the new one. If none
    // is found, the record stays here and the destructor frees it.
    if (FDockedForm->Dashboard)
        FOwnedDockedForm = FDockedForm->Dashboard->Undock(*FDockedForm);
    if (now) {
        if (TQuorvaneFloatingForm* panel = DockPanel(); panel && panel->parentWidget() != now->DashboardForm()->DockSite())
            panel->setParent(now->DashboardForm()->DockSite());
        now->DockForm(std::move(FOwnedDockedForm));
    }
    ShowFloatingHostOnTaskbar(now);
}

void TFeatureForm::ShowFloatingHostOnTaskbar(ui::TDashboard* Dashboard)
{
    TQuorvaneFloatingForm* panel = DockPanel();
    if (!Dashboard || !Dashboard->IsFloatingDashboard() || !panel || !panel->isFloating())
        return;
    // A floating panel is a tool window of the hidden floating dashboard; as a window of
    // its own it gets a taskbar entry.
    const QRect bounds = panel->geometry();
    // The earlier value is put back, not false: MoveToDashboard arrives here with the flag already
    // raised and still needs it afterwards.
    const bool placing = std::exchange(FPlacingPanel, true);
    // New window flags hide the panel and may disturb its position, so bounds and visibility are
    // restored after them.
    panel->setWindowFlags(Qt::Window);
    panel->setGeometry(bounds);
    panel->show();
    FPlacingPanel = placing;
}

void TFeatureForm::EnsureVisible()
{
    QWidget* host = HostForm();
    // The panel goes first, because a form inside a hidden panel stays hidden even when its host
    // is shown.
    if (TQuorvaneFloatingForm* panel = DockPanel())
        panel->show();
    if (host->isMinimized() || host->isMaximized())
        host->showNormal();
    else
        host->show();
    host->raise();
    host->activateWindow();
}

void TFeatureForm::DetachDockedForm()
{
    // With this null the destructor skips Undock, and release gives up the record without deleting
    // it, so it is not freed twice.
    FDockedForm = nullptr;
    FOwnedDockedForm.release(); // the dashboard frees it
}

QWidget* TFeatureForm::HostForm()
{
    // For a docked form this is the top-level window around it, either the floating panel or the
    // dashboard's window; otherwise the form is its own host.
    return FDockedForm && DockPanel() ? window() : this;
}

void TFeatureForm::changeEvent(QEvent* event)
{
    TTaskbarForm::changeEvent(event);
    // Keeps the panel's caption equal to the form's title; before docking there is no panel to
    // update.
    if (event->type() == QEvent::WindowTitleChange)
        if (TQuorvaneFloatingForm* panel = DockPanel())
            panel->setWindowTitle(windowTitle());
}

} // namespace qv
