#pragma once
// The dashboard model that the core holds: the dashboard files and the one list of
// dashboards that the settings service owns. Showing and docking windows belongs to
// the display framework, which derives its dashboard from this one and installs the
// list's factory, so every listed dashboard is the framework's.
//
// A dashboard is named by its file: "<settings folder>/<name>.qvd". Its companion
// saved-chart files sit beside it as "<name>.<file name>".

#include <QString>
#include <QStringList>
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
    // Folder: the settings folder the dashboard's name is placed in (with its trailing
    // delimiter); empty for the program's settings folder.
    explicit TDashboard(QString FileName = {}, QString Folder = {});
    virtual ~TDashboard();
    TDashboard(const TDashboard&) = delete;
    TDashboard& operator=(const TDashboard&) = delete;

    // The full path of the dashboard file; empty once the dashboard's files are deleted.
    const QString& FileName() const noexcept { return FFileName; }
    void SetFileName(const QString& FileName) { FFileName = FileName; }

    // The file name without folder and without its last extension.
    QString Name() const;
    // FileName := the settings folder + the file-name part of (Name + ".qvd").
    void SetName(const QString& Name);
    // The settings folder, with its trailing delimiter.
    QString Folder() const;
    // The name is "[FLOATING]", ignoring letter case.
    bool IsFloatingDashboard() const;
    // A built-in dashboard: the name begins with "Zu " (letter case counts).
    bool IsZuDefaultDashboard() const;
    // The file name is set and names an existing file.
    bool FileExists() const;
    // This dashboard's companion of a saved-chart file: the dashboard's folder, its
    // name, "." and the file-name part of SettingsFileName. Touches no file. While the
    // dashboard saves, the companions it rewrites are named by their staging files.
    QString MakeSettingsPathAndFileName(const QString& SettingsFileName) const;

    // True unless OnGetAutoSave answers otherwise.
    bool GetAutoSave();

    // Whether the dashboard's window is shown; the core's dashboard has none.
    virtual bool Visible() const { return false; }
    // The dashboard's own flag; the framework adds its windows' flags.
    virtual bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

    // Not shown: the file is written empty. Clears the own Modified flag.
    virtual void SaveFile();
    // Deletes the saved companions and the dashboard file, each when it exists;
    // FileName := empty. Nothing happens without a FileName.
    void DeleteFile();
    // Moves the dashboard file and its saved companions to the new name; checks every
    // target first and undoes the moves already made when one fails, so FileName
    // always names the file that is there. FileName := the new path.
    void Rename(const QString& NewName);

    TDashboardGetAutoSaveEvent OnGetAutoSave;

    // The companions a save, delete and rename carry: "TimeMachines.dat" and
    // "LiveCharts.dat".
    static const QStringList& SavedCompanions();
    static QString MakeFileName(const QString& DashboardName);
    static QString ExtractName(const QString& FileName);
    static QString MakeSettingsFileName(const QString& DashboardName, const QString& SettingsFileName);
    static QString MakeSettingsPathAndFileName(const QString& DashboardPathAndFileName, const QString& SettingsFileName);

protected:
    // Runs save with the saved companions named by staging files, then puts each
    // written staging file in place of its companion and removes the companions that
    // were not written. A save that raises leaves every companion as it was.
    void SaveCompanions(const std::function<void()>& save);

private:
    QString FFileName;
    QString FFolder;
    bool FModified = false;
    bool FSavingCompanions = false;
};

// The file moves of a rename, replaceable so that tests can make one fail. Returns the
// previous move; a null move takes QFile::rename.
namespace DashboardFileCalls {
using TMove = std::function<bool(const QString& from, const QString& to)>;
TMove ReplaceMove(TMove move);
} // namespace DashboardFileCalls

// Owns its dashboards, in list order.
class TDashboardList
{
public:
    // Makes every dashboard of every list; installed by the display framework.
    using TFactory = std::function<std::unique_ptr<TDashboard>(const QString& FileName, const QString& Folder)>;
    // Returns the previous factory; an empty factory makes the core's dashboards.
    static TFactory SetFactory(TFactory factory);

    // Folder: the settings folder; empty for the program's.
    explicit TDashboardList(QString Folder = {});
    TDashboardList(const TDashboardList&) = delete;
    TDashboardList& operator=(const TDashboardList&) = delete;

    // The settings folder, with its trailing delimiter.
    QString Folder() const;
    void SetFolder(const QString& Folder) { FFolder = Folder; }

    // Appends a dashboard for the file; it gets the list's OnGetAutoSave.
    TDashboard& Add(const QString& FileName);
    // Appends a dashboard of that name; no file is written.
    TDashboard& CreateNewDashboard(const QString& Name);
    // With FullReload the list is emptied first. Every "*.qvd" file of the settings
    // folder that no listed dashboard is named after joins the list; listed
    // dashboards keep their windows. The floating dashboard is added when missing;
    // then the list is sorted by name.
    void Load(bool FullReload);
    void Clear();
    // By name, ignoring letter case.
    void SortByName();

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TDashboard& operator[](int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }

    // The first dashboard whose name equals Name ignoring letter case, or null.
    TDashboard* FindByName(QStringView Name) const;
    // Takes the dashboard from the list and frees it (with its window, if shown).
    void Remove(const TDashboard& Dashboard);
    // The dashboard named "[FLOATING]", or null.
    TDashboard* FloatingDashboard() const;
    // The floating dashboard is listed and its file exists.
    bool FloatingDashboardFileExists() const;
    // "Dashboard", else "Dashboard 2", "Dashboard 3", ...: the first name not listed.
    QString GenerateUniqueName() const;
    // Saves every shown dashboard, in list order.
    void SaveVisible();
    // The names of the shown dashboards but the floating one, joined with ":".
    QString VisibleNames() const;

    // Whether Name may name a user's dashboard; otherwise ErrorMessage says why. Besides
    // the characters no file name may hold, a name may hold no control or format
    // character (a direction override among them), may not begin with a dot (a hidden
    // file) and must fit every file named after it (NameFitsItsFiles).
    static bool ValidUserDefinedName(const QString& Name, QString& ErrorMessage);
    // Whether the dashboard's file and each of its companions, the longest
    // "<Name>.MTPASADUIDAvailability.dat" among them, can be saved under the name.
    static bool NameFitsItsFiles(const QString& Name);

    TDashboardGetAutoSaveEvent OnGetAutoSave;

private:
    QString FFolder;
    std::vector<std::unique_ptr<TDashboard>> FItems;
};

} // namespace qv
