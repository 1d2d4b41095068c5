#pragma once
// The window that shows one dashboard: a title bar with the "Options" menu and help,
// over a dock window whose panels hold the dashboard's feature windows. The floating
// dashboard has one too, never shown: its panels float as windows of their own.

#include "DashboardFile.h"
#include "TaskbarForm.h"

#include <functional>

QT_BEGIN_NAMESPACE
class QMainWindow;
class QMenu;
class QToolButton;
QT_END_NAMESPACE

namespace qv {

class TQuorvaneFloatingForm;
namespace ui {
class TDashboard;
}

// What the dashboard's "Options" menu asks of a chart window.
class IChartDisplay
{
public:
    virtual ~IChartDisplay() = default;
    virtual void ShowLegend(bool Visible) = 0;
    virtual void ShowTooltip(bool Visible) = 0;
    virtual void SetLineWidth(int Width) = 0;
};

using TDialogKeyEvent = std::function<void(QKeyEvent& Msg, bool& Handled)>;

class TfrmDashboard : public TTaskbarForm
{
    Q_OBJECT
public:
    explicit TfrmDashboard(ui::TDashboard& Dashboard);
    ~TfrmDashboard() override;

    ui::TDashboard& Dashboard() const { return FDashboard; }
    bool IsFloatingDashboard() const;
    // The dock window ("MainDockSite") the panels belong to.
    QMainWindow* DockSite() const { return FDockSite; }
    QMenu* OptionsMenu() const { return FOptions; }

    // Reads the dashboard file once: position, entries, panels, layout, and copies in
    // the global saved charts the dashboard has no companion of yet.
    void LoadDashboard();
    // A panel of the layout got its window.
    void UpdateDashboardPanelsReady();
    // The dashboard file's content for the window as it is now.
    QByteArray LayoutFile() const;
    // A panel in the dock window for a saved entry.
    TQuorvaneFloatingForm* CreatePanel(const QString& Name, const QString& Caption);

    void ThemeChanged() override;
    void DoDialogKey(QKeyEvent& Msg, bool& Handled) override;

    bool AllowLoadMinimised = true;
    // Panels read from the layout that wait for their windows; the window cannot close
    // while any does.
    int DockPanelsLoading = 0;
    // The next close neither saves nor asks.
    bool ForceCloseWithoutSave = false;
    TDialogKeyEvent OnDialogKey;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void ApplyPosition(const DashboardFile::TPosition& Position);
    void CopyInCompanions();
    void ForEachChart(const std::function<void(IChartDisplay&)>& Apply);

    ui::TDashboard& FDashboard;
    QMainWindow* FDockSite = nullptr;
    QMenu* FOptions = nullptr;
    bool XMLLoaded = false;
    bool FPlacing = false;
};

} // namespace qv
