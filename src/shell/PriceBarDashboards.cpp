// The dashboards at start: the list prepared at creation, the dashboards and their
// windows reopened at the first data pass, the one-time conversion of the windows older
// settings listed, a dashboard opened by name, and the configuration window.
#include "PriceBar.h"

#include "DashboardForm.h"
#include "DashboardHelper.h"
#include "DashboardUnit.h"
#include "DashboardUtils.h"
#include "PriceBarWindows.h"
#include "SettingsDataFile.h"
#include "StringList.h"
#include "ViewFormData.h"
#include "ZuGUICommon.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

namespace qv {

namespace {

// While this setting is off, the default dashboards are imported and the windows come from the
// older lists; once it is on, they come from the records in each dashboard.
const QString cDashboardMigration = QStringLiteral("DashboardMigration");
const QString cDefaultDashboards = QStringLiteral("ZuDefaultDashboards.qvdx");
const QString cShowDashboardHelper = QStringLiteral("ShowDashboardHelper");

QStringList CommaList(const QString& text)
{
    TStringList list;
    list.SetCommaText(text);
    return list.Lines();
}

// The sections of a saved-chart file of the settings folder whose names, with the
// prefix, the list names.
QStringList ListedSections(const QString& fileName, const QString& prefix, const QStringList& listed)
{
    TSettingsDataFile file(fileName);
    file.Load(nullptr);
    QStringList sections;
    for (const QString& line : file) {
        QString name;
        // The list holds prefixed names and the file bare ones: with the prefix "Live." a section
        // named EURUSD is taken when the list contains "Live.EURUSD". The result follows the order
        // of the file, not that of the list.
        if (TSettingsDataFile::GetSectionName(line, name) && listed.contains(prefix + name))
            sections << name;
    }
    return sections;
}

// A dashboard without a form counts as not minimised, which puts it in the first pass of
// LoadDashboardWindows.
bool Minimised(ui::TDashboard& dashboard)
{
    const TfrmDashboard* form = dashboard.DashboardForm();
    return form && form->isMinimized();
}

} // namespace

// Once the migration setting is on, the list is simply read. Before that the default archive is
// imported first, and the list is read here only if the import did not take place.
void TPriceBarForm::PrepareDashboards()
{
    TDashboardList& list = FAppSettings->GetDashboards();
    if (FAppSettings->GetBooleanDefault(cDashboardMigration, false)) {
        list.Load(true);
        return;
    }
    QString archive = FServices.DefaultDashboardsArchive;
    if (archive.isEmpty()) {
        const QString installed = QDir(TSettings::GetInstalledDataDir()).filePath(cDefaultDashboards);
        // The installed copy is preferred. The fallback joins directory and file name without
        // adding a separator, so it relies on the directory ending in one.
        archive = QFileInfo::exists(installed) ? installed : TSettings::GetApplicationDir() + cDefaultDashboards;
    }
    // Stays false when the import throws, so the list is still loaded below.
    bool imported = false;
    try {
        bool hasDashboards = false;
        imported = TDashboardUtils::ImportDashboards(list, archive, *FAppSettings, hasDashboards);
    } catch (const std::exception& e) {
        // A damaged archive costs the built-in dashboards, not the user's own.
        GetLog()->Error(QStringLiteral("Cannot import the default dashboards from ") + archive, e);
    }
    // The import reads the list once it has written the files; without one the list
    // still has to be read.
    if (!imported)
        list.Load(true);
}

void TPriceBarForm::RunConfigurationAction()
{
    if (FServices.OpenConfiguration)
        FServices.OpenConfiguration(*this);
}

// Puts work in line for RunQueuedStep, which runs one step at a time, so windows open one after
// another instead of all in a single call.
void TPriceBarForm::QueueStep(std::function<void()> step, bool first)
{
    // The front is for a step that continues the one now running: the rest of a dashboard's
    // windows then come before the next dashboard's.
    if (first)
        FQueuedSteps.push_front(std::move(step));
    else
        FQueuedSteps.push_back(std::move(step));
    // While a step runs the timer is left alone, because RunQueuedStep starts it again itself if
    // anything is waiting.
    if (!FRunningStep && !FStepTimer->isActive())
        FStepTimer->start();
}

void TPriceBarForm::RunQueuedStep()
{
    // A window that asks a question at its opening serves the event loop: the next
    // window waits until that one has opened.
    if (FRunningStep || FQueuedSteps.empty())
        return;
    // Taken out of the queue before it runs, since the step may put its own continuation at the
    // front.
    std::function<void()> step = std::move(FQueuedSteps.front());
    FQueuedSteps.pop_front();
    // The step may serve events in which this window is destroyed; after that not even
    // FRunningStep may be touched.
    const QPointer<TPriceBarForm> self(this);
    FRunningStep = true;
    try {
        step();
    } catch (const std::exception& e) {
        // A step that throws is logged and dropped. The flag is still cleared below, so the
        // remaining steps go on.
        GetLog()->Error(QStringLiteral("Failed to restore the layout"), e);
    }
    if (!self)
        return;
    FRunningStep = false;
    if (!FQueuedSteps.empty())
        FStepTimer->start();
}

// Shows the dashboards at once and queues their windows. It therefore returns before the layout is
// complete; FRestoring stays true until the last queued step clears it.
void TPriceBarForm::RestoreLayout()
{
    FRestoring = true;
    OpenAutoOpenWindows();
    if (!FAppSettings->GetBooleanDefault(cDashboardMigration, false)) {
        // The converted windows are kept in the floating dashboard from now on.
        OpenAutoOpenTimeMachines();
        OpenAutoOpenLiveCharts();
        // Queued behind the steps of the converted windows, so the file is saved after they have
        // been opened, not before.
        QueueStep([this] {
            if (TDashboard* floating = FAppSettings->GetDashboards().FloatingDashboard())
                floating->SaveFile();
        });
    }
    // Runs last of the restore: the windows were queued ahead of it, and the steps a dashboard
    // adds for its further windows go to the front, so they also pass it.
    QueueStep([this] {
        FRestored = true;
        FRestoring = false;
    });
}

void TPriceBarForm::OpenAutoOpenWindows()
{
    Step("OpenAutoOpenWindows");
    if (FAppSettings->GetBooleanDefault(QStringLiteral("AutoOpenWelcome"), true) &&
        FAppSettings->GetBooleanDefault(QStringLiteral("AutoStart"), false))
        RunConfigurationAction();
    // Queued before OpenDashboards adds its own steps, so the overview opens ahead of the
    // dashboards' windows.
    if (CommaList(FAppSettings->GetAsString(QStringLiteral("AutoOpenForms"))).contains(QStringLiteral("Overview")))
        QueueStep([this] { OpenOverview(); });
    OpenDashboards();
}

// Only the dashboards themselves are shown here; what belongs inside them is queued by one of the
// two methods called at the end. They must be shown first, because LoadDashboardWindows passes
// over dashboards that are not visible.
void TPriceBarForm::OpenDashboards()
{
    Step("OpenDashboards");
    TDashboardList& list = FAppSettings->GetDashboards();
    if (ui::TDashboard* floating = ui::TDashboard::Of(list.FloatingDashboard()))
        floating->Show(true);
    // Splitting an empty setting still gives one empty name, and "A::B" gives "A", "" and "B"; the
    // check below drops the empty ones before the lookup.
    for (const QString& name : FAppSettings->GetAsString(QStringLiteral("AutoOpenDashboards")).split(u':')) {
        ui::TDashboard* dashboard = name.isEmpty() ? nullptr : ui::TDashboard::Of(list.FindByName(name));
        if (!dashboard)
            continue; // gone since the last exit
        dashboard->Show(true);
        // The screens may have changed since the position was saved, so the form is brought back
        // into view if needed.
        if (TfrmDashboard* form = dashboard->DashboardForm())
            ZuGUICommon::EnsureFormOnScreen(*form, 0.95f);
    }
    if (FAppSettings->GetBooleanDefault(cDashboardMigration, false))
        LoadDashboardWindows();
    else
        OpenAutoOpenForms();
}

void TPriceBarForm::RestoreWindow(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                  const QString& settingName, const QString& failure)
{
    try {
        CreateFormData(type, dashboard, mode, settingName);
    } catch (const std::exception& e) {
        // One window that cannot open leaves the others of the layout to open.
        GetLog()->Error(failure, e);
    }
}

void TPriceBarForm::CreateDashboardWindows(ui::TDashboard& dashboard)
{
    // Starts the chain at record 0. The name is captured rather than the reference, which might no
    // longer be valid when the step runs.
    QueueStep([this, name = dashboard.Name()] { OpenNextDashboardWindow(name, 0); });
}

// Opens at most one window, then queues itself for the next record. With three records of which
// the second already has a form, the call from 0 opens the first, the call from 1 skips the second
// and opens the third, and the call from 3 finds nothing left and ends the chain.
void TPriceBarForm::OpenNextDashboardWindow(const QString& dashboardName, int from)
{
    // Looked up at each step: the dashboard may have gone, and windows may have left
    // its list, since the last one.
    ui::TDashboard* dashboard = ui::TDashboard::Of(FAppSettings->GetDashboards().FindByName(dashboardName));
    if (!dashboard)
        return;
    // Each window takes the first record of its type without one, so the records fill
    // in list order.
    for (int i = from; i < dashboard->DockedForms().Count(); ++i) {
        const TDockedForm& record = dashboard->DockedForms()[i];
        if (record.Form)
            continue;
        RestoreWindow(record.DashboardFormSettings->FormType, dashboard, TDashboardCreateMode::dcmDashBoard, QString(),
                      QStringLiteral("Cannot open a window of dashboard ") + dashboardName);
        // Goes on from i + 1 even when the window failed to open, so a failing record is not tried
        // again and cannot hold up the chain.
        QueueStep([this, dashboardName, i] { OpenNextDashboardWindow(dashboardName, i + 1); }, true);
        return;
    }
}

void TPriceBarForm::LoadDashboardWindows()
{
    Step("LoadDashboardWindows");
    TDashboardList& list = FAppSettings->GetDashboards();
    // The dashboards in sight first; the minimised ones can wait. Each counts as loaded
    // from here, so a second restore queues its windows no more.
    for (const bool minimised : {false, true}) {
        for (int i = 0; i < list.Count(); ++i) {
            ui::TDashboard* dashboard = ui::TDashboard::Of(&list[i]);
            if (!dashboard || !dashboard->Visible() || dashboard->Loaded || Minimised(*dashboard) != minimised)
                continue;
            dashboard->Loaded = true;
            CreateDashboardWindows(*dashboard);
        }
    }
}

// Queues one step for each listed entry that is a known form type or one of the two overview
// names; other entries are passed over.
void TPriceBarForm::OpenAutoOpenForms()
{
    Step("OpenAutoOpenForms");
    for (const QString& entry : CommaList(FAppSettings->GetAsString(QStringLiteral("AutoOpenForms")))) {
        const TFormType type = FAppSettings->FormKeyToFormType(entry);
        if (type != TFormType::ftUnknown) {
            QueueStep([this, type, entry] {
                // Looked up when the step runs, not when it is queued, so no pointer is held
                // across the steps in between.
                ui::TDashboard* floating = ui::TDashboard::Of(FAppSettings->GetDashboards().FloatingDashboard());
                // The setting name is the part after the last dot: "Map.Main" gives "Main", and an
                // entry without a dot is used whole.
                RestoreWindow(type, floating, TDashboardCreateMode::dcmMigration, entry.split(u'.').last(),
                              QStringLiteral("Cannot open the window of ") + entry);
            });
        } else if (entry == QStringLiteral("Overview") || entry == QStringLiteral("Map.OldOverview")) {
            QueueStep([this] { OpenOverview(); });
        }
    }
}

void TPriceBarForm::OpenAutoOpenLiveCharts()
{
    Step("OpenAutoOpenLiveCharts");
    const QStringList listed = CommaList(FAppSettings->GetAsString(QStringLiteral("AutoOpenLive")));
    // Only charts that are both listed and present in the file get a step; a listed name without a
    // section is left out.
    for (const QString& section : ListedSections(QStringLiteral("LiveCharts.dat"), QStringLiteral("Live."), listed))
        QueueStep([this, section] {
            // RunQueuedStep would catch this as well, but only here can the log name the chart.
            try {
                CreateFeatureForm(TFormType::ftLiveMarket,
                                  ui::TDashboard::Of(FAppSettings->GetDashboards().FloatingDashboard()),
                                  TDashboardCreateMode::dcmMigration, std::make_unique<TLiveMarketFormData>(section));
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Cannot open the live chart ") + section, e);
            }
        });
}

// Works like OpenAutoOpenLiveCharts, with its own file and prefix, and passes the section name on
// to OpenTimeMachine.
void TPriceBarForm::OpenAutoOpenTimeMachines()
{
    Step("OpenAutoOpenTimeMachines");
    const QStringList listed = CommaList(FAppSettings->GetAsString(QStringLiteral("AutoOpenTimeMachines")));
    for (const QString& section : ListedSections(QStringLiteral("TimeMachines.dat"), QStringLiteral("TM."), listed))
        QueueStep([this, section] {
            try {
                OpenTimeMachine(QString(), QString(), 0, section, TDashboardCreateMode::dcmMigration);
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Cannot open the time machine ") + section, e);
            }
        });
}

void TPriceBarForm::InitialiseRestoredWindow(TRestoreHook hook, TFeatureForm& window, ui::TDashboard* dashboard)
{
    switch (hook) {
    case TRestoreHook::rhSettingsForm: InitialiseSettingsForm(window, dashboard); return;
    case TRestoreHook::rhLiveChart: InitialiseLiveChart(window, dashboard); return;
    case TRestoreHook::rhNone: return;
    }
}

// Fills the chart from the section of LiveCharts.dat named like the window's title. Lines starting
// with "Option" in any letter case set options, and other lines that are not empty each add a
// series. Without such a section the chart's panel is shown instead.
void TPriceBarForm::InitialiseLiveChart(TFeatureForm& Form, ui::TDashboard* Dashboard)
{
    auto* chart = dynamic_cast<ILiveChartWindow*>(&Form);
    if (!chart)
        return;
    const QPointer<TFeatureForm> alive(&Form);
    // Copied before the loop, so the comparison does not depend on the window still being there.
    const QString caption = Form.windowTitle();
    TSettingsDataFile file(QStringLiteral("LiveCharts.dat"));
    file.Load(Dashboard);
    bool found = false;
    bool inSection = false;
    for (const QString& line : file) {
        // A series' data may come in while the window closes.
        if (!alive)
            return;
        QString name;
        if (TSettingsDataFile::GetSectionName(line, name)) {
            // Recomputed at each section header, so lines of other sections are ignored. If two
            // sections bear the title, both are applied.
            inSection = name == caption;
            found = found || inSection;
        } else if (inSection && line.startsWith(QStringLiteral("Option"), Qt::CaseInsensitive)) {
            chart->SetOption(line);
        } else if (inSection && !line.isEmpty()) {
            // The callback may run long after this method has returned, so it checks the guarded
            // pointer before it refreshes the window.
            chart->AddSeries(line, [alive] {
                if (alive)
                    alive->RefreshDisplay();
            });
        }
    }
    // A matching section counts as found even when it has no lines, and then the panel is not
    // shown.
    if (alive && !found)
        chart->ShowPanel(true);
}

// Collects the whole section first and hands it over in one call, unlike InitialiseLiveChart,
// which applies each line as it is read.
void TPriceBarForm::InitialiseSettingsForm(TFeatureForm& Form, ui::TDashboard* Dashboard)
{
    auto* settingsForm = dynamic_cast<ISettingsForm*>(&Form);
    if (!settingsForm)
        return;
    const QPointer<TFeatureForm> alive(&Form);
    const TSettingsFormData* data = settingsForm->FormData();
    // Without form data the id is empty. That matches no section, so the window shows its panels.
    const QString id = data ? data->FormSettingsID : QString();
    TSettingsDataFile file(settingsForm->SettingsFileName());
    file.Load(Dashboard);
    QStringList lines;
    bool found = false;
    bool inSection = false;
    for (const QString& line : file) {
        QString name;
        if (TSettingsDataFile::GetSectionName(line, name)) {
            // Only the first section with this id is used: once found is true, a later one of the
            // same name leaves inSection false.
            inSection = !found && !id.isEmpty() && name == id;
            found = found || inSection;
        } else if (inSection) {
            lines << line;
        }
    }
    // The form may have gone since the cast above, and settingsForm points into it, so this check
    // must come before either call.
    if (!alive)
        return;
    if (found)
        settingsForm->LoadSettings(lines);
    else
        settingsForm->ShowPanels();
}

// A dashboard already visible is only shown again. Otherwise its file must exist, and its windows
// are then queued as in the restore at start. An unknown name does nothing.
void TPriceBarForm::DisplayDashboard(const QString& DashboardName)
{
    ui::TDashboard* dashboard = ui::TDashboard::Of(FAppSettings->GetDashboards().FindByName(DashboardName));
    if (!dashboard)
        return;
    if (dashboard->Visible()) {
        dashboard->Show(true);
        return;
    }
    if (!dashboard->FileExists()) {
        ZuGUICommon::ShowInformation(QStringLiteral("The dashboard file for ") + DashboardName +
                                         QStringLiteral(" could not be found."),
                                     QStringLiteral("Dashboard"));
        return;
    }
    // Set before the windows are queued, so that LoadDashboardWindows does not queue them a second
    // time.
    dashboard->Loaded = true;
    dashboard->Show(true);
    if (TfrmDashboard* form = dashboard->DashboardForm())
        ZuGUICommon::EnsureFormOnScreen(*form, 0.95f);
    CreateDashboardWindows(*dashboard);
}

void TPriceBarForm::CreateNewDashboard()
{
    TDashboardList& list = FAppSettings->GetDashboards();
    QString name;
    // A prompt that returns false leaves the list as it was.
    if (!TDashboardUtils::PromptUserForDashboardName(list, TDashboardNameEditMode::dnemNew, false, name))
        return;
    ui::TDashboard* dashboard = ui::TDashboard::Of(&list.CreateNewDashboard(name));
    if (!dashboard)
        return;
    // A new dashboard has no saved windows to restore, so it is marked as loaded and
    // LoadDashboardWindows passes over it.
    dashboard->Loaded = true;
    dashboard->Show(true);
    try {
        dashboard->SaveFile();
    } catch (const std::exception& e) {
        // A failed save is only logged; the dashboard stays open and the helper may still appear.
        GetLog()->Error(QStringLiteral("Failed to save the new dashboard ") + name, e);
    }
    if (!FAppSettings->GetBooleanDefault(cShowDashboardHelper, true))
        return;
    TfrmDashboardHelper helper(this);
    // The helper is shown only while its setting is on, so the box starts ticked. Clearing it
    // stores false, and the next new dashboard skips the helper.
    helper.chkShowNextTime->setChecked(true);
    helper.CentreOn(nullptr);
    helper.ShowModal();
    FAppSettings->SetAsBoolean(cShowDashboardHelper, helper.chkShowNextTime->isChecked());
}

// False as long as one dashboard form still has dock panels loading. Dashboards without a form do
// not count, so an empty list gives true.
bool TPriceBarForm::DashboardsLoaded() const
{
    const TDashboardList& list = FAppSettings->GetDashboards();
    for (int i = 0; i < list.Count(); ++i) {
        const ui::TDashboard* dashboard = ui::TDashboard::Of(&list[i]);
        if (dashboard && dashboard->DashboardForm() && dashboard->DashboardForm()->DockPanelsLoading != 0)
            return false;
    }
    return true;
}

void TPriceBarForm::OpenFileCheck(QWidget* Owner, const QString& Folder)
{
    if (FServices.OpenFileCheck)
        FServices.OpenFileCheck(Owner, Folder);
}

void TPriceBarForm::ClickReportMenuItem(const QString& Caption)
{
    const QMenu* reports = FPopup ? FPopup->findChild<QMenu*>(QStringLiteral("MnuReports")) : nullptr;
    if (!reports)
        return;
    // Looks only at the direct entries of the menu and triggers the first whose text is exactly
    // the same, including any ampersand that marks a shortcut key. No match does nothing.
    for (QAction* entry : reports->actions())
        if (entry->text() == Caption) {
            entry->trigger();
            return;
        }
}

// Returns the configuration window, or null if there is none and create is false. With show false
// an existing window is returned untouched, which lets a caller get at it without bringing it up.
TWelcomeForm* TPriceBarForm::ShowConfiguration(bool create, bool show, TConfigurationGroup group)
{
    if (!FWelcomeForm && create) {
        FWelcomeForm = new TWelcomeForm(this, this, FAppSettings);
        FWelcomeForm->ThemeChanged();
    }
    if (!FWelcomeForm || !show)
        return FWelcomeForm;
    // An open window only changes to the wanted group; a hidden one goes through Execute, which is
    // also told whether Connect is out of sight.
    if (FWelcomeForm->isVisible()) {
        FWelcomeForm->GotoGroup(group);
    } else {
        FWelcomeForm->Execute(!ConnectVisible(), group);
    }
    // Also brings back a window that was minimised, which raising alone would not do.
    FWelcomeForm->showNormal();
    FWelcomeForm->raise();
    FWelcomeForm->activateWindow();
    return FWelcomeForm;
}

} // namespace qv
