// Data-file housekeeping: the stale lock file, revised qv2 day files and data files
// the updates file names for deletion.
#include "DataManager.h"

#include "AusDates.h"
#include "Exception.h"
#include "Logger.h"
#include "StringList.h"
#include "TestSettings.h"
#include "ZuQuorvaneFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace qv {

namespace {

// The folder a "D" record names: "Settings", or one folder name directly under the
// shared data folder. Empty when the name is refused.
QString DataFilesFolder(const QString& name)
{
    if (name == QLatin1String("Settings"))
        return TSettings::GetAppLocal();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/')
        || name.contains(u'\\') || QDir::isAbsolutePath(name) || name.contains(QChar(0)))
        return {};
    QString shared = TTestSettings::SharedDataFolder();
    if (shared.isEmpty())
        shared = TSettings::GetSharedDataFolder();
    if (shared.isEmpty())
        return {};
    const QString folder = QDir(shared).filePath(name);
    // A link must not lead the deletions out of the shared folder.
    const QString canonicalShared = QFileInfo(shared).canonicalFilePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && (canonicalShared.isEmpty() || !canonical.startsWith(canonicalShared + u'/')))
        return {};
    return folder;
}

// Whether the expression matches a non-empty part of name.
bool MatchesSomewhere(const QRegularExpression& expression, const QString& name)
{
    auto it = expression.globalMatch(name);
    while (it.hasNext()) {
        if (it.next().capturedLength(0) > 0)
            return true;
    }
    return false;
}

} // namespace

void TDataManager::ClearDownloadLock()
{
    const QString live = FAppSettings->GetDataFolderPath(TDataFolder::fdLive);
    if (live.isEmpty())
        return;
    QFile::remove(QDir(live).filePath(QLatin1String(TLiveDownloadThread::LockFileName)));
}

void TDataManager::DeleteQv2Files(const QString& fileDates)
{
    const QString folder = FAppSettings->GetDataFolderPath(TDataFolder::fdTimeseries);
    if (folder.isEmpty())
        return;
    for (const QString& item : fileDates.split(u',')) {
        const double date = std::floor(AusDates::StrToAusDateDef(item, 0));
        if (date == 0)
            continue;
        const QString name = TQuorvaneFile::FileName(folder, static_cast<TIntDate>(date));
        if (QFileInfo::exists(name))
            QFile::remove(name);
    }
}

void TDataManager::ProcessDataFilesUpdate(const QString& line)
{
    TStringList fields;
    fields.SetCommaText(line);
    if (fields.Count() <= 3)
        return;
    const QString key = fields[1];
    if (key.compare(FAppSettings->GetAsString(QStringLiteral("DataUpdate"))) <= 0)
        return;
    GetLog()->Info(QStringLiteral("Processing data files update"));

    const QString folderName = fields[2];
    const QString folder = DataFilesFolder(folderName);
    if (folder.isEmpty()) {
        GetLog()->Warn(QStringLiteral("Refused the data files folder \"") + folderName +
                       QStringLiteral("\": it must be Settings or one folder of the shared data folder"));
    } else if (QFileInfo(folder).isDir()) {
        GetLog()->Info(QStringLiteral("Deleting data files for ") + key + QStringLiteral(" in ") + folderName);
        const QDir dir(folder);
        for (int i = 3; i < fields.Count(); ++i) {
            const QString pattern = fields[i];
            if (pattern.isEmpty())
                continue;
            const QRegularExpression expression(pattern);
            if (!expression.isValid()) {
                throw Exception(QStringLiteral("Invalid data files expression \"") + pattern +
                                QStringLiteral("\": ") + expression.errorString());
            }
            const QFileInfoList entries =
                dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& entry : entries) {
                const QString name = entry.fileName();
                if (!MatchesSomewhere(expression, name))
                    continue;
                if (!entry.isFile() || entry.isSymLink()) {
                    GetLog()->Warn(QStringLiteral("Could not auto delete data file: ") + name);
                    continue;
                }
                if (QFile::remove(entry.absoluteFilePath()))
                    GetLog()->Info(QStringLiteral("Deleted data file: ") + name);
                else
                    GetLog()->Warn(QStringLiteral("Could not auto delete data file: ") + name);
            }
        }
    }
    FAppSettings->SetAsString(QStringLiteral("DataUpdate"), key);
}

} // namespace qv
