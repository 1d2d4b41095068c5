#pragma once
// The dashboard model that the core holds: the dashboard files and the one list of
// dashboards that the settings service owns. Showing and docking windows belongs to
// the display framework, which builds on this.
//
// A dashboard is named by its file: "<settings folder>/<name>.qvd". Its companion
// saved-chart files sit beside it as "<name>.<file name>".

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TDashboard;

// Asked before a dashboard's windows are closed whether to save them without asking.
using TDashboardGetAutoSaveEvent = std::function<void(TDashboard& Dashboard, bool& AutoSave)>;

// The dashboard that holds every window not docked in another one.
QString FloatingDashboardName();

class TDashboard
{
public:
    explicit TDashboard(QString FileName = {});
    TDashboard(const TDashboard&) = delete;
    TDashboard& operator=(const TDashboard&) = delete;

    // The full path of the dashboard file; empty once the dashboard's files are deleted.
    const QString& FileName() const noexcept { return FFileName; }
    void SetFileName(const QString& FileName) { FFileName = FileName; }

    // The file name without folder and without its last extension.
    QString Name() const;
    // The name is "[FLOATING]", ignoring letter case.
    bool IsFloatingDashboard() const;
    // The file name is set and names an existing file.
    bool FileExists() const;
    // This dashboard's companion of a saved-chart file: the dashboard's folder, its
    // name, "." and the file-name part of SettingsFileName. Touches no file.
    QString MakeSettingsPathAndFileName(const QString& SettingsFileName) const;

    // True unless OnGetAutoSave answers otherwise.
    bool GetAutoSave();

    TDashboardGetAutoSaveEvent OnGetAutoSave;

    static QString ExtractName(const QString& FileName);
    static QString MakeSettingsFileName(const QString& DashboardName, const QString& SettingsFileName);
    static QString MakeSettingsPathAndFileName(const QString& DashboardPathAndFileName, const QString& SettingsFileName);

private:
    QString FFileName;
};

// Owns its dashboards, in list order.
class TDashboardList
{
public:
    TDashboardList() = default;
    TDashboardList(const TDashboardList&) = delete;
    TDashboardList& operator=(const TDashboardList&) = delete;

    // Appends a dashboard for the file; it gets the list's OnGetAutoSave.
    TDashboard& Add(const QString& FileName);

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TDashboard& operator[](int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }

    // The first dashboard whose name equals Name ignoring letter case, or null.
    TDashboard* FindByName(QStringView Name) const;
    // The dashboard named "[FLOATING]", or null.
    TDashboard* FloatingDashboard() const;
    // The floating dashboard is listed and its file exists.
    bool FloatingDashboardFileExists() const;

    TDashboardGetAutoSaveEvent OnGetAutoSave;

private:
    std::vector<std::unique_ptr<TDashboard>> FItems;
};

} // namespace qv
