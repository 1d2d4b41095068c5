// The checks before any window: the folders the program needs can be resolved, and the
// user may create, write and delete in the two the program writes.
#include "PriceBar.h"

#include "Settings.h"
#include "ZuGUICommon.h"
#include "ZuUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace qv {

namespace {

// A name no user file has, so that the test never opens, overwrites or deletes one.
QString ProbeName(const char* suffix)
{
    // Each call gives a new name, so the caller must keep the result to delete what it created.
    // With an empty suffix the name serves for a folder.
    return QStringLiteral("QuorvaneAccessTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QLatin1String(suffix);
}

// Returns ok unchanged, so that a check can be logged and returned in one expression. The folder
// replaces the %1 in whichever text is logged.
bool Logged(const ILoggerPtr& log, bool ok, const QString& okText, const QString& failText, const QString& folder)
{
    if (ok)
        log->Debug(okText.arg(folder));
    else
        log->Error(failText.arg(folder));
    return ok;
}

bool CreateFolder(const ILoggerPtr& log, const QString& folder)
{
    // mkpath also succeeds when the folder is already there. An empty path fails before mkpath is
    // tried, which is how an AppLocal that could not be determined ends up as a failure.
    return Logged(log, !folder.isEmpty() && QDir().mkpath(folder), QStringLiteral("OK permissions to create folder: %1"),
                  QStringLiteral("Insufficient permissions to create folder: %1"), folder);
}

// Creates the file, which must not exist yet; false when it could not be written whole.
bool CreateFile(const ILoggerPtr& log, const QString& folder, const QString& path)
{
    QFile file(path);
    const QByteArray text = "Quorvane folder access test\n";
    // NewOnly makes the open fail when the file exists. The flush brings out errors, such as a
    // full disk, that buffered writing would hold back.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(text) == text.size() &&
                    file.flush();
    file.close();
    // ok covers the open, the write and the flush; the error read after the close adds a failure
    // of the close itself.
    return Logged(log, ok && file.error() == QFileDevice::NoError,
                  QStringLiteral("OK permissions to create a file in folder: %1"),
                  QStringLiteral("Insufficient permissions to create a file in folder: %1"), folder);
}

bool DeleteFile(const ILoggerPtr& log, const QString& folder, const QString& path)
{
    return Logged(log, QFile::remove(path), QStringLiteral("OK permissions to delete a file in folder: %1"),
                  QStringLiteral("Insufficient permissions to delete a file in folder: %1"), folder);
}

} // namespace

TPriceBarForm::TFolderLocations TPriceBarForm::SystemFolderLocations()
{
    // A folder that cannot be found is passed on as an empty path, and CheckAppPermissions turns
    // that into a failure.
    TFolderLocations folders;
    const std::pair<int, const char*> special[] = {{SpecialFolder::LocalAppData, "Local AppData"},
                                                   {SpecialFolder::AppData, "Roaming AppData"},
                                                   {SpecialFolder::Personal, "My Documents"},
                                                   {SpecialFolder::CommonDocuments, "Public Documents"}};
    for (const auto& [id, name] : special)
        folders.Named.emplace_back(QLatin1String(name), TUtils::GetSystemPath(id | SpecialFolder::FlagCreate));
    try {
        folders.AppLocal = TSettings::GetAppLocal();
    } catch (const std::exception&) {
        // Reported by the folder test as a folder it cannot create.
    }
    folders.SharedData = TSettings::GetSharedDataFolder();
    return folders;
}

bool TPriceBarForm::CheckAppPermissions(const ILoggerPtr& log)
{
    return CheckAppPermissions(log, SystemFolderLocations());
}

// Goes through all the folders even after a failure, so that one message names them together: with
// two folders at fault the user sees one box with two lines. The named folders need only a path;
// the other two are tested by writing in them.
bool TPriceBarForm::CheckAppPermissions(const ILoggerPtr& log, const TFolderLocations& folders)
{
    bool result = true;
    QString failed;
    for (const auto& [name, path] : folders.Named) {
        if (path.isEmpty()) {
            log->Error(QStringLiteral("Failed to determine folder: %1").arg(name));
            failed += QStringLiteral("\r\n") + name;
            result = false;
        } else {
            log->Debug(QStringLiteral("Folder: %1 = %2").arg(name, path));
        }
    }
    for (const QString& folder : {folders.AppLocal, folders.SharedData}) {
        if (!CheckFolderAccess(log, folder)) {
            failed += QStringLiteral("\r\n") + folder;
            result = false;
        }
    }
    if (!result)
        ZuGUICommon::MessageBoxDlg(QStringLiteral("Quorvane requires read/write permission to these folders:\r\n") + failed +
                                       QStringLiteral("\r\n\r\nPlease discuss with your IT team or check your "
                                                      "anti-virus software."),
                                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    return result;
}

// Tries each right in turn and goes on after a failed file test, so the log shows which rights are
// missing. It stops early only when the folder or the subfolder could not be made, as the later
// steps need it.
bool TPriceBarForm::CheckFolderAccess(const ILoggerPtr& log, const QString& folder)
{
    if (!CreateFolder(log, folder))
        return false;
    bool ok = true;
    const QString file = QDir(folder).filePath(ProbeName(".txt"));
    if (CreateFile(log, folder, file))
        ok = DeleteFile(log, folder, file) && ok;
    else
        ok = false;

    const QString sub = QDir(folder).filePath(ProbeName(""));
    // mkdir, not mkpath: a folder that is already there was not made here.
    const bool made = Logged(log, QDir().mkdir(sub), QStringLiteral("OK permissions to create folder: %1"),
                             QStringLiteral("Insufficient permissions to create folder: %1"), sub);
    // Returning here also keeps the removal below away from a folder this test did not make.
    if (!made)
        return false;
    const QString subFile = QDir(sub).filePath(ProbeName(".txt"));
    const bool wrote = CreateFile(log, sub, subFile);
    // A failed write does not end the test, because the subfolder exists by now and must still be
    // removed.
    ok = wrote && ok;
    // Only what the test made: its file, then its folder.
    const bool removed = (!QFileInfo::exists(subFile) || QFile::remove(subFile)) && QDir().rmdir(sub);
    // rmdir removes only an empty folder, so its file had to go first. Logged stands before ok in
    // the expression, so the removal is logged even when an earlier step has failed.
    ok = Logged(log, removed, QStringLiteral("OK permissions to delete folder: %1"),
                QStringLiteral("Insufficient permissions to delete folder: %1"), sub) &&
         ok;
    return ok;
}

} // namespace qv
