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
#include <vector>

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

// The engine's steps one match of a "D" record's expression may take. The server
// sends the expressions: one with nested repeats (such as "(a+)+$") backtracks for
// about a tenth of a second over a long name at the engine's own limit, which a line
// of many expressions over a full folder multiplies into minutes on the UI thread. A
// file name is short, so a sound expression needs a small part of this.
constexpr int DataFilesMatchLimit = 100000;

// The expression as compiled: an empty match is no match, and each match stops at the
// step limit (it then reads as no match, so the file stays). The limit goes after the
// expression's own start-of-pattern settings, where the last one counts, so that an
// expression cannot lift it again.
QString LimitedExpression(const QString& pattern)
{
    static const QRegularExpression startSetting(QStringLiteral(
        R"(\(\*(?:LIMIT_(?:MATCH|DEPTH|HEAP|RECURSION)=\d+|UTF|UTF16|UCP|NOTEMPTY|NOTEMPTY_ATSTART|NO_AUTO_POSSESS)"
        R"(|NO_DOTSTAR_ANCHOR|NO_JIT|NO_START_OPT|CR|LF|CRLF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE)\))"));
    qsizetype at = 0;
    for (;;) {
        const auto setting =
            startSetting.match(pattern, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!setting.hasMatch())
            break;
        at = setting.capturedEnd(0);
    }
    return QStringLiteral("(*NOTEMPTY)") + pattern.left(at) + QStringLiteral("(*LIMIT_MATCH=%1)").arg(DataFilesMatchLimit) +
           pattern.mid(at);
}

// Whether the expression (made by LimitedExpression) matches a non-empty part of name:
// one search, whatever the name.
bool MatchesSomewhere(const QRegularExpression& expression, const QString& name)
{
    const QRegularExpressionMatch match = expression.match(name);
    return match.hasMatch() && match.capturedLength(0) > 0;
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
        // Listed once for the line: each entry is then tried against the expressions in
        // turn until one takes it.
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot);
        std::vector<bool> done(static_cast<std::size_t>(entries.size()), false);
        for (int i = 3; i < fields.Count(); ++i) {
            const QString pattern = fields[i];
            if (pattern.isEmpty())
                continue;
            const QRegularExpression expression(LimitedExpression(pattern));
            if (!expression.isValid()) {
                throw Exception(QStringLiteral("Invalid data files expression \"") + pattern +
                                QStringLiteral("\": ") + expression.errorString());
            }
            for (qsizetype e = 0; e < entries.size(); ++e) {
                const QFileInfo& entry = entries[e];
                const QString name = entry.fileName();
                if (done[static_cast<std::size_t>(e)] || !MatchesSomewhere(expression, name))
                    continue;
                if (!entry.isFile() || entry.isSymLink()) {
                    GetLog()->Warn(QStringLiteral("Could not auto delete data file: ") + name);
                    continue;
                }
                if (QFile::remove(entry.absoluteFilePath())) {
                    done[static_cast<std::size_t>(e)] = true;
                    GetLog()->Info(QStringLiteral("Deleted data file: ") + name);
                } else {
                    GetLog()->Warn(QStringLiteral("Could not auto delete data file: ") + name);
                }
            }
        }
    }
    FAppSettings->SetAsString(QStringLiteral("DataUpdate"), key);
}

} // namespace qv
