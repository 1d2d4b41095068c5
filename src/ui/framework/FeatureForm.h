#pragma once
// The src/ui/framework library (qv_ui): the display framework: the window hierarchy
// (base, logging, cancellable, taskbar and feature windows), the dashboards with their
// window and file, the themes and colour helpers, help links, message boxes, clipboard
// and control helpers (ZuGUICommon.h), the check tree and its manager (ZuVcl.TreeView.h:
// nodes by path, check rules on the user's ticks only, boxes hidden through the tree's
// delegate), the list frames (BaseFrame.h, SortableListFrame.h, SearchableListFrame.h:
// report lists whose rows live in a TListItems model and show through a sort proxy of
// one comparison, so equal rows keep the order they were added in) and the column sorter
// of plain lists (ListViewSorting.h), the rate limiter, the value-entry and axis-scaling
// dialogs; the chart data series (DataSeries.h) and the chart display base
// TBaseDisplayForm (BaseDisplay.h) with its grid and list-view tables
// (BaseDisplayWithGrid.h, BaseDisplayWithListView.h, on-demand models of
// DisplayTableModel.h).
//
// The base of every analysis window. A window is opened only through Execute on its
// class, which finds an open instance or makes one, hands it its services and its
// creation data, and docks it into a dashboard: floating in the floating dashboard, or
// in the panel a dashboard file laid out for it.

#include "DashboardUnit.h"
#include "Settings.h"
#include "TaskbarForm.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <memory>
#include <vector>

namespace qv {

class IPriceBarForm;
class IRefreshNotifier;
class ILiveModel;
using IRefreshNotifierPtr = std::shared_ptr<IRefreshNotifier>;

// A window's creation data; window types that need parameters derive their own.
class TFormData
{
public:
    virtual ~TFormData() = default;
};

class TSettingsFormData : public TFormData
{
public:
    explicit TSettingsFormData(QString FormSettingsID) : FormSettingsID(std::move(FormSettingsID)) {}
    // The window's section in its saved-chart file.
    QString FormSettingsID;
};

// Windows whose settings live in a sectioned saved-chart file.
class ISettingsForm
{
public:
    virtual ~ISettingsForm() = default;
    virtual void LoadSettings(const QStringList& Settings) = 0;
    virtual TSettingsFormData* FormData() = 0;
    virtual QString SettingsFileName() = 0;
    virtual void ShowPanels() = 0;
};

enum class TDashboardCreateMode : std::uint8_t {
    dcmNew,       // a new window, floating where it was made
    dcmDashBoard, // recreated in a dashboard from its file's entry
    dcmMigration  // recreated from an old stored position text
};

class TFeatureForm : public TTaskbarForm
{
    Q_OBJECT
public:
    TFeatureForm();
    ~TFeatureForm() override;

    // Opens a window of class T: the open instance T::FindExistingForm finds (the new
    // form data is freed), or a new one, initialised and docked.
    template <class T>
    static T* Execute(ISettingsPtr AppSettings, IPriceBarForm* PriceBar, ui::TDashboard* Dashboard,
                      TDashboardCreateMode DashboardCreateMode, IRefreshNotifierPtr RefreshNotifier,
                      ILiveModel* LiveModel, std::unique_ptr<TFormData> FormData)
    {
        if (T* existing = dynamic_cast<T*>(T::FindExistingForm(FormData.get()))) {
            FormData.reset();
            existing->EnsureVisible();
            return existing;
        }
        auto* form = new T();
        form->Inject(std::move(AppSettings), PriceBar, DashboardCreateMode, std::move(RefreshNotifier), LiveModel,
                     std::move(FormData));
        form->RunInitialise(Dashboard);
        form->EnsureVisible();
        return form;
    }

    // Windows of which only one may be open hide this with their own.
    static TFeatureForm* FindExistingForm(TFormData* /*FormData*/) { return nullptr; }

    // The open feature windows of class T (derived classes included), in the order they
    // were created. A window closed while the caller walks the list reads as null.
    template <class T>
    static QList<QPointer<T>> SearchForForms()
    {
        QList<QPointer<T>> found;
        for (TFeatureForm* form : OpenForms())
            if (T* match = dynamic_cast<T*>(form))
                found.append(match);
        return found;
    }

    // Overrides call the base, then DisplayDockWindow, then fill the window.
    virtual void Initialise(ui::TDashboard* Dashboard);
    // Redraws from current data.
    virtual void RefreshDisplay() {}
    // Whether the window shows the live report, so that the main window refreshes it
    // after each data pass that brought new data.
    virtual bool ShowsLiveReport() const { return false; }
    // Writes the window's own settings; the base clears Modified and sets HasBeenSaved.
    virtual void SaveSettings();
    // Moves the record to the dashboard that now holds the panel.
    virtual void DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard);

    // Shows the host, the panel, restores and raises the host.
    void EnsureVisible();
    TFormData* FormData() const { return FFormData.get(); }
    // The name the main window lists the open window under at exit.
    virtual QString SavePosition() const { return windowTitle(); }
    bool CanBeDocked() const { return FDockedForm != nullptr; }
    // Forgets the record (its dashboard frees it).
    void DetachDockedForm();
    // The window itself when not docked, else the top-level window holding its panel.
    QWidget* HostForm();
    TDockedForm* DockedForm() const { return FDockedForm; }
    TQuorvaneFloatingForm* DockPanel() const { return FDockedForm ? FDockedForm->DockPanel() : nullptr; }
    ui::TDashboard* Dashboard() const { return FDockedForm ? FDockedForm->Dashboard : nullptr; }
    // Moves the window's panel into the shown dashboard (its record follows).
    void MoveToDashboard(ui::TDashboard& Target);
    // The panel's header menu, filled as it pops up: "Help", and "Move to dashboard"
    // with every other shown dashboard.
    void HeaderMenuPopup(QMenu& Menu);

    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool HasBeenSaved() const { return FHasBeenSaved; }
    void SetHasBeenSaved(bool Value) { FHasBeenSaved = Value; }
    bool Initialising() const { return FInitialising; }
    TDashboardCreateMode DashboardCreateMode() const { return FDashboardCreateMode; }

    // The bounds of an old stored position text "left,top,width,height": parts that are
    // not numbers give 50, 50, 150, 100; three parts or fewer give the empty rectangle.
    static QRect MigrationBounds(const QString& SettingsParam);
    // "LMDPanel_" + base + a GUID's 32 hex digits, blanks as "_".
    static QString MakePanelName(const QString& Base);

protected:
    // Puts the window into its dock panel, by the create mode.
    void DisplayDockWindow(TFormType aFormType, ui::TDashboard* aDashboard, const QString& aSettingsParam,
                           const QString& aPanelCaption);
    TDockedForm& CreateFloatingDockPanel(const QString& Base, TFormType FormType);
    void ShowFloatingHostOnTaskbar(ui::TDashboard* Dashboard);
    // "Text.Font.Size" above 0 sets the window's font size.
    void ApplyFontSize();

    virtual void PanelStartDock() {}
    virtual void PanelEndDock() {}
    virtual void AfterPanelDock() {}

    void changeEvent(QEvent* event) override;

    ISettingsPtr Settings;
    IPriceBarForm* PriceBar = nullptr;
    IRefreshNotifierPtr RefreshNotifier;
    // The live model the window reads (the data manager in the program); may be null.
    ILiveModel* LiveModel = nullptr;
    int NewTop = 0, NewLeft = 0, NewWidth = 0, NewHeight = 0;

private:
    // Every feature window alive, in creation order.
    static const std::vector<TFeatureForm*>& OpenForms();

    void Inject(ISettingsPtr AppSettings, IPriceBarForm* PriceBar, TDashboardCreateMode Mode,
                IRefreshNotifierPtr RefreshNotifier, ILiveModel* LiveModel, std::unique_ptr<TFormData> FormData);
    void RunInitialise(ui::TDashboard* Dashboard);
    void ConnectPanel(TQuorvaneFloatingForm& Panel);
    void DockPanelClose();
    void DockPanelEndDock();
    TDashboardList* Dashboards() const;

    std::unique_ptr<TFormData> FFormData;
    TDashboardCreateMode FDashboardCreateMode = TDashboardCreateMode::dcmNew;
    TDockedForm* FDockedForm = nullptr;
    // The record while no dashboard's list holds it.
    std::unique_ptr<TDockedForm> FOwnedDockedForm;
    ui::TDashboard* ParentDashboard = nullptr;
    bool FModified = false;
    bool FHasBeenSaved = false;
    bool FInitialising = false;
    bool FPlacingPanel = false; // our own moves of the panel, not a user's drag
};

} // namespace qv
