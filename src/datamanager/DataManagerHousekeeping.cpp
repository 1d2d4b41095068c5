// Data-file housekeeping: the stale lock file, revised qv2 day files and data files
// the updates file names for deletion.
#include "DataManager.h"

#include "AusDates.h"
#include "CancellationToken.h"
#include "Exception.h"
#include "Logger.h"
#include "StringList.h"
#include "TestSettings.h"
#include "ZuQuorvaneFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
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

namespace DataManager {

std::optional<TDataFilesRecord> ReadDataFilesRecord(const QString& line)
{
    TStringList fields;
    fields.SetCommaText(line);
    if (fields.Count() <= 3)
        return std::nullopt;
    TDataFilesRecord record;
    record.Key = fields[1];
    record.FolderName = fields[2];
    qsizetype chars = 0;
    for (int i = 3; i < fields.Count(); ++i) {
        const QString& pattern = fields[i];
        if (pattern.isEmpty())
            continue;
        chars += pattern.size();
        if (record.Expressions.size() < DataFilesExpressionCount && chars <= DataFilesExpressionChars)
            record.Expressions.append(pattern);
        else
            ++record.Skipped;
    }
    return record;
}

int DataFilesExpressionsOver(qsizetype entries)
{
    if (entries <= 0)
        return DataFilesExpressionCount;
    return static_cast<int>(std::min<qint64>(DataFilesExpressionCount, DataFilesMatchCount / entries));
}

void DeleteDataFiles(const TDataFilesRecord& record, const QString& folder, ILogger& log,
                     const TCancellationToken& cancel)
{
    // Listed once for the record: each entry is then tried against the expressions in
    // turn until one takes it.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const int tried = std::min<int>(static_cast<int>(record.Expressions.size()), DataFilesExpressionsOver(entries.size()));
    if (tried < record.Expressions.size())
        log.Warn(QStringLiteral("Data files update %1: %2 of its expressions skipped, since %3 entries of %4 allow "
                                "only %5")
                     .arg(record.Key)
                     .arg(record.Expressions.size() - tried)
                     .arg(entries.size())
                     .arg(record.FolderName)
                     .arg(tried));
    std::vector<bool> done(static_cast<std::size_t>(entries.size()), false);
    for (int i = 0; i < tried; ++i) {
        const QString& pattern = record.Expressions[i];
        const QRegularExpression expression(LimitedExpression(pattern));
        if (!expression.isValid()) {
            throw Exception(QStringLiteral("Invalid data files expression \"") + pattern + QStringLiteral("\": ") +
                            expression.errorString());
        }
        for (qsizetype e = 0; e < entries.size(); ++e) {
            cancel.ThrowIfSignalled();
            const QFileInfo& entry = entries[e];
            const QString name = entry.fileName();
            if (done[static_cast<std::size_t>(e)] || !MatchesSomewhere(expression, name))
                continue;
            if (!entry.isFile() || entry.isSymLink()) {
                log.Warn(QStringLiteral("Could not auto delete data file: ") + name);
                continue;
            }
            if (QFile::remove(entry.absoluteFilePath())) {
                done[static_cast<std::size_t>(e)] = true;
                log.Info(QStringLiteral("Deleted data file: ") + name);
            } else {
                log.Warn(QStringLiteral("Could not auto delete data file: ") + name);
            }
        }
    }
}

} // namespace DataManager

void TDataManager::ProcessDataFilesUpdate(const QString& line)
{
    const std::optional<DataManager::TDataFilesRecord> record = DataManager::ReadDataFilesRecord(line);
    if (!record)
        return;
    // Compared with the key of the last record queued, so that each record of a file
    // applies in turn before any key is stored.
    const QString applied = FDataFilesKeyAhead.isEmpty() ? FAppSettings->GetAsString(QStringLiteral("DataUpdate"))
                                                         : FDataFilesKeyAhead;
    if (record->Key.compare(applied) <= 0)
        return;
    GetLog()->Info(QStringLiteral("Processing data files update"));
    if (record->Skipped > 0)
        GetLog()->Warn(QStringLiteral("Data files update %1: %2 expressions beyond the first %3, or beyond %4 characters, "
                                      "skipped")
                           .arg(record->Key)
                           .arg(record->Skipped)
                           .arg(DataManager::DataFilesExpressionCount)
                           .arg(DataManager::DataFilesExpressionChars));

    QString folder = DataFilesFolder(record->FolderName);
    if (folder.isEmpty()) {
        GetLog()->Warn(QStringLiteral("Refused the data files folder \"") + record->FolderName +
                       QStringLiteral("\": it must be Settings or one folder of the shared data folder"));
    } else if (!QFileInfo(folder).isDir()) {
        folder.clear();
    } else {
        GetLog()->Info(QStringLiteral("Deleting data files for ") + record->Key + QStringLiteral(" in ") +
                       record->FolderName);
    }
    FDataFilesQueue.push_back({*record, folder});
    FDataFilesKeyAhead = record->Key;
}

void TDataManager::StartDataFilesRun()
{
    if (FDataFilesRunning || FDataFilesQueue.empty())
        return;
    FDataFilesRunning = true;
    auto run = std::make_shared<std::vector<TQueuedDataFiles>>(std::move(FDataFilesQueue));
    FDataFilesQueue.clear();
    // How many records the worker got through; their keys are stored on the UI thread.
    auto through = std::make_shared<std::size_t>(0);
    const ILoggerPtr log = GetLog();
    const TCancellationTokenPtr cancel = FDataFilesCancel;
    RunInBackground(
        [run, through, log, cancel] {
            for (const TQueuedDataFiles& item : *run) {
                if (!item.Folder.isEmpty())
                    DataManager::DeleteDataFiles(item.Record, item.Folder, *log, *cancel);
                ++*through;
            }
        },
        [this, run, through](std::exception_ptr error) {
            FDataFilesRunning = false;
            FDataFilesError.clear();
            if (*through > 0)
                FAppSettings->SetAsString(QStringLiteral("DataUpdate"), (*run)[*through - 1].Record.Key);
            if (error) {
                // The failed record and those after it are read again from the next
                // updates file.
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    FDataFilesError = ExceptionMessage(error);
                    GetLog()->Error(QStringLiteral("Error processing update file"), e);
                }
                FDataFilesQueue.clear();
                FDataFilesKeyAhead.clear();
                return;
            }
            if (FDataFilesQueue.empty())
                FDataFilesKeyAhead.clear();
            StartDataFilesRun();
        });
}

} // namespace qv
