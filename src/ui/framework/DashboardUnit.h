#pragma once
// The display framework's dashboard: the core's dashboard (Dashboards.h) with its
// window, the records of the windows docked in it, and the dock panels those windows
// live in. The framework installs the dashboard list's factory, so every listed
// dashboard is one of these.

#include "DashboardFormsSettingsUnit.h"
#include "Dashboards.h"

#include <QDockWidget>
#include <QPointer>

#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QKeyEvent;
QT_END_NAMESPACE

namespace qv {

class TfrmDashboard;
class TFeatureForm;
namespace ui {
class TDashboard;
}

// A window's dock panel. Floating, it is the frame of its window: a top-level window
// of its own, which offers the dialog keys to its window first.
class TQuorvaneFloatingForm : public QDockWidget
{
    Q_OBJECT
public:
    explicit TQuorvaneFloatingForm(const QString& Name, QWidget* Owner);

    // The dialog-key hook of a floating panel: its one window, when that is a form of
    // the program, is asked first. Returns whether the key was taken.
    bool CMDialogKey(QKeyEvent& Msg);

signals:
    void Closing();
    // A resize the user made.
    void Resized();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A window's record in a dashboard. Destroying it tells its feature window to forget it.
class TDockedForm
{
public:
    TDockedForm(QWidget* Form, std::unique_ptr<TDashboardFormSettings> Settings);
    ~TDockedForm();
    TDockedForm(const TDockedForm&) = delete;
    TDockedForm& operator=(const TDockedForm&) = delete;

    ui::TDashboard* Dashboard = nullptr; // none while the record moves
    QPointer<QWidget> Form;              // none while the entry waits for its window
    std::unique_ptr<TDashboardFormSettings> DashboardFormSettings;

    TQuorvaneFloatingForm* DockPanel() const;
};

// The records of a dashboard, in docking order; owns them.
class TDockedFormList
{
public:
    explicit TDockedFormList(ui::TDashboard& Dashboard) : FDashboard(Dashboard) {}

    TDockedForm& AddDockedForm(QWidget* Form, std::unique_ptr<TDashboardFormSettings> Settings);
    TDockedForm& AddDashboardFormSettings(std::unique_ptr<TDashboardFormSettings> Settings);
    TDockedForm& Add(std::unique_ptr<TDockedForm> Record);
    // Takes the record out without freeing it; null when it is not listed.
    std::unique_ptr<TDockedForm> Take(const TDockedForm& Record);
    void Clear();

    TDockedForm* FindByForm(const QWidget* Form) const;
    // Exact comparison.
    TDockedForm* FindByPanelName(const QString& PanelName) const;
    // The first record of the type that has no window.
    TDockedForm* FindByFormTypeNoForm(TFormType FormType) const;
    bool Contains(const TDockedForm& Record) const;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TDockedForm& operator[](int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }

private:
    ui::TDashboard& FDashboard;
    std::vector<std::unique_ptr<TDockedForm>> FItems;
};

namespace ui {

class TDashboard : public qv::TDashboard
{
public:
    explicit TDashboard(QString FileName = {}, QString Folder = {});
    ~TDashboard() override;

    // Makes every dashboard list make these; the composition root and the tests call it.
    static void InstallFactory();
    // The framework's dashboard of a listed one; null for one the core made.
    static TDashboard* Of(qv::TDashboard* Dashboard) { return dynamic_cast<TDashboard*>(Dashboard); }

    TfrmDashboard* DashboardForm() const;
    TDockedFormList& DockedForms() { return FDockedForms; }
    const TDockedFormList& DockedForms() const { return FDockedForms; }
    // Set by the main window once it has recreated the dashboard's windows.
    bool Loaded = false;

    // Creates, shows (not the floating dashboard) and loads the window; brings a shown
    // one to the front.
    void Show(bool AllowMinimised);
    // Closes and frees the window and every record.
    void Close(bool ForceCloseWithoutSave);
    // Asked by the closing window: saves, asks or lets go; false keeps it open.
    bool DashboardFormClosing();
    // The window is being destroyed, its windows are gone: the records left go too.
    void DashboardFormClosed();

    // Shown: the layout file, then every window's settings into fresh companions.
    void SaveFile() override;
    bool Visible() const override { return DashboardForm() != nullptr; }
    // The own flag, or a docked feature window that is modified or was never saved.
    bool Modified() const override;

    // A record for the window; raises when the window already has one here.
    TDockedForm& DockForm(QWidget* Form, std::unique_ptr<TDashboardFormSettings> Settings);
    // Gives the window the first record of the type that has none; raises without one.
    TDockedForm& DockForm(QWidget* Form, TFormType FormType);
    // A record without window (the layout reader).
    TDockedForm& DockForm(std::unique_ptr<TDashboardFormSettings> Settings);
    // Adds a record that moves in.
    TDockedForm& DockForm(std::unique_ptr<TDockedForm> Record);
    // Takes the record out without freeing it.
    std::unique_ptr<TDockedForm> Undock(const TDockedForm& Record);

    // The dashboard window's dialog keys, offered to its windows first.
    void DoDialogKey(QKeyEvent& Msg, bool& Handled);
    void UpdateCaption();
    // Records whose window's caption, trimmed, equals Name trimmed, ignoring case.
    int DockedFormNameCount(const QString& Name) const;
    // BaseName when free, else the next free number: "Chart" gives "Chart 2", "Chart 3",
    // ...; a name that ends in a number counts on from it ("Chart 2" gives "Chart 3").
    QString GenerateUniqueDockedFormName(const QString& BaseName) const;

private:
    QPointer<TfrmDashboard> FDashboardForm;
    TDockedFormList FDockedForms{*this};
};

// The dashboard that holds the panel: none without a panel or outside a dashboard
// window of the list.
TDashboard* FindByDockPanel(const TDashboardList& List, const QWidget* Panel);

} // namespace ui
} // namespace qv
