/*
 * Keeps dashboards as files in a folder, with companion files named after them, and the list that
 * owns the dashboard objects. Load scans the folder and adds a dashboard for each new name,
 * through the installed factory if there is one. A dashboard's file name is the source of its
 * display name and of its companions' names, so saving, deleting and renaming all derive their
 * paths from it. Saving companions goes through staged files, and renaming plans and checks its
 * moves before making them, undoing them if one fails.
 */
#include "Dashboards.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "Paths.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace qv {

namespace {

// Without its last extension: everything from the last dot of the file name on.
QString RemoveFileExt(const QString& fileName)
{
    // Only the last dot counts: "Gas.v2.qvd" gives "Gas.v2", and a name without a dot comes back
    // whole.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

const QString cStagingSuffix = QStringLiteral(".saving");

DashboardFileCalls::TMove& Move()
{
    // Empty until ReplaceMove installs a function; being local, it is constructed on first use,
    // whatever the order of static initialisation.
    static DashboardFileCalls::TMove move;
    return move;
}

bool MoveFile(const QString& from, const QString& to)
{
    // QFile::rename refuses to overwrite an existing target and returns false.
    return Move() ? Move()(from, to) : QFile::rename(from, to);
}

// QFileInfo::exists follows links and reports a dangling one as missing, so links are asked for
// separately.
bool Exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// Two names of one file, as a file system that ignores letter case gives them.
bool SameFile(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    // Device and inode together identify a file; if either name cannot be read, the two count as
    // different.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RemoveFile(const QString& path)
{
    QFile file(path);
    // A file that is not there is no error; one that cannot be removed throws.
    if (Exists(path) && !file.remove())
        throw EInOutError(QStringLiteral("Cannot delete file \"%1\": %2").arg(path, file.errorString()));
}

TDashboardList::TFactory& Factory()
{
    static TDashboardList::TFactory factory;
    return factory;
}

} // namespace

QString FloatingDashboardName()
{
    return QStringLiteral("[FLOATING]");
}

TDashboard::TDashboard(QString FileName, QString Folder) : FFileName(std::move(FileName)), FFolder(std::move(Folder)) {}

TDashboard::~TDashboard() = default;

QString TDashboard::Name() const
{
    return ExtractName(FFileName);
}

void TDashboard::SetName(const QString& Name)
{
    // Changes only the name held in memory; Rename is what moves files on disk.
    FFileName = Folder() + qv::ExtractFileName(MakeFileName(Name));
}

QString TDashboard::Folder() const
{
    return FFolder.isEmpty() ? TSettings::GetSettingsDir() : IncludeTrailingPathDelimiter(FFolder);
}

bool TDashboard::IsFloatingDashboard() const
{
    // As the list finds it: ignoring letter case.
    return Name().compare(FloatingDashboardName(), Qt::CaseInsensitive) == 0;
}

bool TDashboard::IsZuDefaultDashboard() const
{
    // The space is part of the prefix and case matters: "Zu Prices" matches, "Zulu" does not.
    return Name().startsWith(QStringLiteral("Zu "));
}

bool TDashboard::FileExists() const
{
    return !FFileName.isEmpty() && QFileInfo(FFileName).isFile();
}

QString TDashboard::MakeSettingsPathAndFileName(const QString& SettingsFileName) const
{
    const QString path = MakeSettingsPathAndFileName(FFileName, SettingsFileName);
    // While SaveCompanions runs, the saved kinds are redirected to their staged names, so
    // "Main.LiveCharts.dat" is written as "Main.LiveCharts.dat.saving" and the old file stays
    // untouched.
    if (FSavingCompanions && SavedCompanions().contains(qv::ExtractFileName(SettingsFileName)))
        return path + cStagingSuffix;
    return path;
}

bool TDashboard::GetAutoSave()
{
    // Without a handler the answer is true; a handler may change it through the reference.
    bool autoSave = true;
    if (OnGetAutoSave)
        OnGetAutoSave(*this, autoSave);
    return autoSave;
}

void TDashboard::SaveFile()
{
    SaveFileAtomically(FFileName, {});
    // Reached only when the write did not throw, so a failed save leaves the dashboard marked as
    // modified.
    FModified = false;
}

void TDashboard::SaveCompanions(const std::function<void()>& save)
{
    // Final paths are worked out with the static overload, which never adds the staging suffix.
    // The save callback must ask the member overload for its paths, or its output bypasses the
    // staging.
    QStringList companions;
    for (const QString& kind : SavedCompanions())
        companions.append(MakeSettingsPathAndFileName(FFileName, kind));
    // A leftover staged file would otherwise be taken below for something this save wrote.
    for (const QString& companion : companions)
        RemoveFile(companion + cStagingSuffix); // left by a save that failed
    FSavingCompanions = true;
    try {
        save();
    } catch (...) {
        FSavingCompanions = false;
        // The result is ignored on purpose of the rethrow: RemoveFile could throw here and replace
        // the exception that save raised.
        for (const QString& companion : companions)
            QFile::remove(companion + cStagingSuffix);
        throw;
    }
    FSavingCompanions = false;
    // A window that keeps nothing there any more leaves its old sections behind no
    // longer: only what this save wrote stays.
    for (const QString& companion : companions) {
        const QString staged = companion + cStagingSuffix;
        if (!Exists(staged)) {
            RemoveFile(companion);
            continue;
        }
        // POSIX rename replaces an existing target in one step, which QFile::rename would refuse
        // to do.
        if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(companion).constData()) != 0)
            throw EInOutError(QStringLiteral("Cannot replace file \"%1\": %2")
                                  .arg(companion, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void TDashboard::DeleteFile()
{
    if (FFileName.isEmpty())
        return;
    // Companions go first and the name is cleared last, so if a removal throws, the dashboard
    // still knows its file and DeleteFile can be called again.
    for (const QString& kind : SavedCompanions())
        RemoveFile(MakeSettingsPathAndFileName(FFileName, kind));
    RemoveFile(FFileName);
    FFileName.clear();
}

void TDashboard::Rename(const QString& NewName)
{
    const QString target = Folder() + qv::ExtractFileName(MakeFileName(NewName));
    // With no file on disk, or an unchanged name, there is nothing to move and only the held name
    // is set.
    if (FFileName.isEmpty() || NewName == Name() || !FileExists()) {
        FFileName = target;
        return;
    }
    const bool caseOnly = NewName.compare(Name(), Qt::CaseInsensitive) == 0;
    // The moves in order; a change of letter case only goes through a ".tmp" name, so a
    // file system that ignores letter case takes it too.
    struct TMoveStep
    {
        QString From, To;
    };
    std::vector<TMoveStep> steps;
    auto plan = [&](const QString& from, const QString& to) {
        if (caseOnly) {
            // From "main" to "Main" this plans main.qvd to Main.qvd.tmp, then Main.qvd.tmp to
            // Main.qvd, so each file takes two consecutive steps.
            steps.push_back({from, to + QStringLiteral(".tmp")});
            steps.push_back({to + QStringLiteral(".tmp"), to});
        } else {
            steps.push_back({from, to});
        }
    };
    plan(FFileName, target);
    for (const QString& kind : SavedCompanions()) {
        const QString from = MakeSettingsPathAndFileName(FFileName, kind);
        if (Exists(from))
            plan(from, MakeSettingsPathAndFileName(target, kind));
    }
    // All targets are checked before the first move, stepping by two where steps come in pairs. An
    // existing final target is accepted only if it is the source itself, as on a file system that
    // ignores case.
    for (std::size_t i = 0; i < steps.size(); i += caseOnly ? 2 : 1) {
        const TMoveStep& first = steps[i];
        const QString& finalTarget = caseOnly ? steps[i + 1].To : first.To;
        if ((caseOnly && Exists(first.To)) || (Exists(finalTarget) && !SameFile(first.From, finalTarget)))
            throw EInOutError(QStringLiteral("Cannot rename \"%1\" to \"%2\": the file exists")
                                  .arg(first.From, finalTarget));
    }
    for (std::size_t done = 0; done < steps.size(); ++done) {
        if (MoveFile(steps[done].From, steps[done].To))
            continue;
        // Copied before the rollback, which changes the index the error message would need.
        const TMoveStep failed = steps[done];
        // Undoes the completed moves, newest first: if step 3 fails, steps 2, 1 and 0 are
        // reversed. The failed step itself is not touched.
        while (done-- > 0)
            MoveFile(steps[done].To, steps[done].From);
        throw EInOutError(QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(failed.From, failed.To));
    }
    // Set only after every move succeeded, so a failed rename keeps the old name.
    FFileName = target;
}

const QStringList& TDashboard::SavedCompanions()
{
    static const QStringList kinds{QStringLiteral("TimeMachines.dat"), QStringLiteral("LiveCharts.dat")};
    return kinds;
}

QString TDashboard::MakeFileName(const QString& DashboardName)
{
    return DashboardName + QStringLiteral(".qvd");
}

QString TDashboard::ExtractName(const QString& FileName)
{
    return RemoveFileExt(qv::ExtractFileName(FileName));
}

QString TDashboard::MakeSettingsFileName(const QString& DashboardName, const QString& SettingsFileName)
{
    // "Main" with "LiveCharts.dat" gives "Main.LiveCharts.dat"; any path in the settings file name
    // is dropped.
    return DashboardName + u'.' + qv::ExtractFileName(SettingsFileName);
}

QString TDashboard::MakeSettingsPathAndFileName(const QString& DashboardPathAndFileName, const QString& SettingsFileName)
{
    return qv::ExtractFilePath(DashboardPathAndFileName)
           + MakeSettingsFileName(ExtractName(DashboardPathAndFileName), SettingsFileName);
}

DashboardFileCalls::TMove DashboardFileCalls::ReplaceMove(TMove move)
{
    // Returns the previous function, so a caller can put it back later.
    return std::exchange(Move(), std::move(move));
}

TDashboardList::TFactory TDashboardList::SetFactory(TFactory factory)
{
    return std::exchange(Factory(), std::move(factory));
}

TDashboardList::TDashboardList(QString Folder) : FFolder(std::move(Folder)) {}

QString TDashboardList::Folder() const
{
    return FFolder.isEmpty() ? TSettings::GetSettingsDir() : IncludeTrailingPathDelimiter(FFolder);
}

TDashboard& TDashboardList::Add(const QString& FileName)
{
    std::unique_ptr<TDashboard> dashboard =
        Factory() ? Factory()(FileName, FFolder) : std::make_unique<TDashboard>(FileName, FFolder);
    // The handler is copied at this moment, so it must be set on the list before dashboards are
    // added; a later change does not reach them.
    dashboard->OnGetAutoSave = OnGetAutoSave;
    FItems.push_back(std::move(dashboard));
    // The list owns the object through a pointer, so this reference survives growth and sorting,
    // until the dashboard is removed or the list cleared.
    return *FItems.back();
}

TDashboard& TDashboardList::CreateNewDashboard(const QString& Name)
{
    // Starts without a file name, which SetName then builds from the folder; no file is written,
    // and the name is not checked for duplicates.
    TDashboard& dashboard = Add({});
    dashboard.SetName(Name);
    return dashboard;
}

void TDashboardList::Load(bool FullReload)
{
    // Without a full reload, dashboards already in the list stay as they are, even if their files
    // have gone.
    if (FullReload)
        Clear();
    const QString folder = Folder();
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.qvd")}, QDir::Files, QDir::Name);
    // The lookup ignores case, so of "Main.qvd" and "main.qvd" in one folder only the first listed
    // is added.
    for (const QString& file : files)
        if (!FindByName(TDashboard::ExtractName(file)))
            Add(folder + file);
    // Guarantees a floating dashboard after loading, even when it has no file yet.
    if (!FloatingDashboard())
        CreateNewDashboard(FloatingDashboardName());
    SortByName();
}

void TDashboardList::Clear()
{
    // One at a time, so a dashboard's windows never meet a half-freed list.
    while (!FItems.empty()) {
        std::unique_ptr<TDashboard> last = std::move(FItems.back());
        FItems.pop_back();
    }
}

void TDashboardList::SortByName()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
        return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
    });
}

void TDashboardList::Remove(const TDashboard& Dashboard)
{
    // Matched by address, not by name; a dashboard from elsewhere is ignored. After a match the
    // caller's reference is dangling once this returns.
    const auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& item) { return item.get() == &Dashboard; });
    if (it == FItems.end())
        return;
    // Out of the list before it is freed, so its window never meets it half removed.
    std::unique_ptr<TDashboard> taken = std::move(*it);
    FItems.erase(it);
}

TDashboard* TDashboardList::FindByName(QStringView Name) const
{
    for (const auto& dashboard : FItems)
        if (dashboard->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return dashboard.get();
    return nullptr;
}

TDashboard* TDashboardList::FloatingDashboard() const
{
    return FindByName(FloatingDashboardName());
}

bool TDashboardList::FloatingDashboardFileExists() const
{
    const TDashboard* floating = FloatingDashboard();
    return floating && floating->FileExists();
}

QString TDashboardList::GenerateUniqueName() const
{
    const QString base = QStringLiteral("Dashboard");
    QString name = base;
    // Tries "Dashboard", then "Dashboard 2", "Dashboard 3" and so on, against the names in the
    // list, not the files in the folder.
    for (int n = 2; FindByName(name); ++n)
        name = base + u' ' + QString::number(n);
    return name;
}

void TDashboardList::SaveVisible()
{
    // Saves visible dashboards whether modified or not; an exception from one stops the rest.
    for (const auto& dashboard : FItems)
        if (dashboard->Visible())
            dashboard->SaveFile();
}

QString TDashboardList::VisibleNames() const
{
    QStringList names;
    for (const auto& dashboard : FItems)
        if (dashboard->Visible() && !dashboard->IsFloatingDashboard())
            names.append(dashboard->Name());
    // The separator is a character that ValidUserDefinedName refuses in names.
    return names.join(u':');
}

bool TDashboardList::ValidUserDefinedName(const QString& Name, QString& ErrorMessage)
{
    // The checks run in order and the first to fail sets the message.
    if (Name.isEmpty()) {
        ErrorMessage = QStringLiteral("Please enter a dashboard name");
        return false;
    }
    if (Name == FloatingDashboardName()) {
        ErrorMessage = QStringLiteral("This dashboard name is for internal use only");
        return false;
    }
    // The characters no file name may hold on any system a dashboard is carried to,
    // wildcards among them.
    static const QString invalid = QStringLiteral("\"*/:<>?\\|");
    QString found;
    // Collects every offending character, repeats included: "a/b/c" reports "//".
    for (const QChar c : Name)
        if (c.unicode() < 32 || invalid.contains(c) || IsHiddenNameCharacter(c))
            found.append(c);
    if (!found.isEmpty()) {
        ErrorMessage =
            QStringLiteral("The dashboard name cannot contain the following characters: %1").arg(PrintableName(found));
        return false;
    }
    // On Unix such a file is hidden, and Load, which does not ask for hidden files, would not find
    // it again.
    if (Name.startsWith(u'.')) {
        ErrorMessage = QStringLiteral("The dashboard name cannot begin with a dot");
        return false;
    }
    if (!NameFitsItsFiles(Name)) {
        ErrorMessage = QStringLiteral("The dashboard name is too long");
        return false;
    }
    ErrorMessage.clear();
    return true;
}

bool TDashboardList::NameFitsItsFiles(const QString& Name)
{
    // Measured with a 27-character ending, longer than ".qvd" and than ".TimeMachines.dat.saving"
    // at 24, so a name that fits here leaves room for those too.
    return FitsSavedName(TDashboard::MakeSettingsFileName(Name, QStringLiteral("MTPASADUIDAvailability.dat")));
}

} // namespace qv
