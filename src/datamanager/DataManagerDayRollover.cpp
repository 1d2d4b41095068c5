// The market-day roll-over and the purges of old files.
#include "DataManager.h"

#include "Format.h"
#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

// Inserts keeping the list sorted and free of duplicates.
void AddSorted(QStringList& list, const QString& path)
{
    // The list must already be sorted, so it has to start empty and be filled only through here.
    // lower_bound stops at an equal path or at the place where the new one belongs, so the test
    // below drops a path already listed. BeginDay relies on that, because several purge rows can
    // match the same file.
    const auto at = std::lower_bound(list.begin(), list.end(), path);
    if (at == list.end() || *at != path)
        list.insert(at, path);
}

// "yyyymmdd" at text; false when the characters do not form a date.
bool ReadDate8(QStringView text, TDateTime& date)
{
    if (text.size() < 8)
        return false;
    // Checked one by one because toInt also accepts a sign or surrounding blanks, so a text such
    // as "2024+1 5" could otherwise pass as numbers.
    for (QChar c : text.left(8)) {
        if (!c.isDigit())
            return false;
    }
    return TryEncodeDate(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt(), date);
}

// One call of PurgeFiles, made by BeginDay for the live folder.
struct TPurgeRow
{
    // Also the text the date must directly follow in the name. When empty, the first "20" anywhere
    // in the name is taken as the start of the date.
    const char* Prefix;
    const char* Mask;
    // Files dated before FAESTDate minus this go. With FAESTDate at 10 June, 2 keeps 8 June and
    // drops 7 June, 0 keeps 10 June and drops 9 June, and -1 drops 10 June as well.
    int Days;
    // Needed where one family's prefix begins another's: "PUBLIC_P5MIN_*.csv" also matches the
    // sensitivities files, which have their own row.
    const char* Excluded;
    // True moves the old files to the archive folder instead of deleting them.
    bool Archive;
};

// The live folder's rows: every family's age limit in whole market days.
constexpr TPurgeRow LivePurgeRows[] = {
    {"", "*.zip", -1, "", false},
    {"BomWeather_", "*.csv", -1, "", false},
    {"BomTemp_Temperature_", "*.txt", -1, "", false},
    {"BomTemp_Forecast_", "*.txt", -1, "", false},
    {"GasUpdate_", "*.txt", -1, "", false},
    {"GshUpdate_", "*.txt", -1, "", false},
    {"PUBLIC_DISPATCHIS_", "*.csv", 2, "", false},
    {"PUBLIC_DISPATCHIS_", "*0000_*.csv", 1, "", false},
    {"PUBLIC_P5MIN_", "*.csv", 0, "PUBLIC_P5MIN_SENSITIVITIES_", false},
    {"PUBLIC_PREDISPATCHIS_", "*.csv", 0, "", false},
    {"PUBLIC_DISPATCHSCADA_", "*.csv", 2, "", false},
    {"PUBLIC_DISPATCHSCADA_", "*0000_*.csv", 1, "", false},
    {"PUBLIC_PRICE_REVISION_DISPATCH_", "*.csv", 2, "", false},
    {"PUBLIC_P5MIN_SENSITIVITIES_", "*.csv", 0, "", false},
    {"PUBLIC_PREDISPATCH_SENSITIVITIES_", "*.csv", 0, "", false},
    {"NEMITWEB1_MKTNOTICE_", "*.*", 7, "", true},
    {"PUBLIC_STPASA_", "*.csv", 0, "", false},
    {"PUBLIC_NETWORK_", "*.csv", 1, "", false},
    {"PUBLIC_MTPASA_", "*.csv", 8, "", false},
    {"PUBLIC_MTPASAREGIONAVAILABILITY_", "*.csv", 6, "", false},
};

// In this and the next two lists the date is looked for straight after the prefix, so the closing
// underscore is part of the match.
const char* const VicGasPrefixes[] = {
    "INT108_V4_SCHEDULED_RUN_LOG_", "INT126_V4_DFS_DATA_1_", "INT037B_V4_INDICATIVE_MKT_PRICE_1_",
    "INT235_V4_SCHED_SYSTEM_TOTAL_1_", "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_",
};
const char* const SttmPrefixes[] = {
    "INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_", "INT652_V1_EX_ANTE_SCHEDULE_QUANTITY_RPT_1_",
    "INT654_V1_PROVISIONAL_MARKET_PRICE_RPT_1_", "INT655_V1_PROVISIONAL_SCHEDULE_QUANTITY_RPT_1_",
    "INT657_V2_EX_POST_MARKET_DATA_RPT_1_",
};
const char* const GshPrefixes[] = {"PUBLIC_DAILYTRANSACTIONSUMMARY_", "PUBLIC_HISTORICALTRANSACTIONSUMMARY_"};

} // namespace

// Only announces the day, taken from FToday. The clearing in BeginDay counts from FAESTDate
// instead.
void TDataManager::NewDay()
{
    FOctopus->Broadcast(TNotificationType::ntNewDay,
                        TBroadcastData::Create(FormatDateTime(u"yyyymmdd", static_cast<TDateTime>(FToday))), false);
}

// Deletes nothing itself: it adds the absolute paths of outdated files to list, and the caller
// decides what happens to them. Subfolders are not searched.
void TDataManager::PurgeFiles(const QString& folder, const QString& prefix, const QString& mask, int days,
                              QStringList& list, const QString& excludedPrefix)
{
    // An unset folder would be the working folder or the root: nothing is purged there.
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // As on the original platform, "*.*" also takes names without a dot.
    const QString pattern = prefix + (mask.endsWith(QLatin1String("*.*")) ? mask.chopped(2) : mask);
    // Name filters in QDir ignore case by default, so the prefix tests below ignore it too.
    const QFileInfoList entries =
        dir.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // "20" is the start of the year, so the date is read from at + prefix.size(), not from the end
    // of the key.
    const QString key = prefix + QStringLiteral("20");
    const TDateTime limit = static_cast<TDateTime>(FAESTDate) - days;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The empty check matters: every name starts with an empty prefix, so without it all files
        // would be skipped.
        if (!excludedPrefix.isEmpty() && name.startsWith(excludedPrefix, Qt::CaseInsensitive))
            continue;
        TDateTime date = 0;
        const auto at = name.indexOf(key, 0, Qt::CaseInsensitive);
        if (at < 0) {
            // The file time carries a time of day, unlike a date from the name, but it is compared
            // with the same midnight limit. With a limit of 10 June, a file changed on 9 June at
            // 23:59 goes.
            date = FromQDateTime(entry.lastModified());
            GetLog()->Warn(QStringLiteral("Date not found in filename, using file age: filename=%s, age=%s"),
                           {name, FormatDateTime(u"dd/mm/yyyy hh:nn:ss", date)});
        } else if (!ReadDate8(QStringView(name).mid(at + prefix.size()), date)) {
            date = FromQDateTime(entry.lastModified());
            GetLog()->Warn(QStringLiteral("Error extracting date from filename, using file age: filename=%s, age=%s"),
                           {name, FormatDateTime(u"dd/mm/yyyy hh:nn:ss", date)});
        }
        if (date < limit)
            AddSorted(list, entry.absoluteFilePath());
    }
}

// Clears values held in memory first, then collects the outdated files of all folders, and only
// then deletes and archives.
void TDataManager::BeginDay()
{
    NewThread(QStringLiteral("New thread at start-up or new day"));

    const auto today = static_cast<TDateTime>(FAESTDate);
    if (FAvalanche)
        FAvalanche->ClearLiveBeforeDate(FAESTDate - 1);

    // These sources keep two days before today, while the forecast sources further down keep
    // nothing dated before today.
    for (TFileSource fs : {TFileSource::fsDispatchAndPD, TFileSource::fsDispatch, TFileSource::fsNetwork})
        FSeriesList->ClearValuesBeforeDate(fs, today - 2, false);
    for (TFileSource fs : {TFileSource::fsTradingPrice, TFileSource::fsOperationalDemand})
        FSeriesList->ClearValuesBeforeDate(fs, today - 2, true);
    for (TFileSource fs :
         {TFileSource::fsP5, TFileSource::fsP30, TFileSource::fsP5PriceSensitivities,
          TFileSource::fsP30PriceSensitivities, TFileSource::fsSTPASA, TFileSource::fsMTPASA,
          TFileSource::fsMTPASAregAvail, TFileSource::fsMTPASAdiff})
        FSeriesList->ClearValuesBeforeDate(fs, today, false);

    FLiveGenerators->ClearValuesBeforeDate(TFileSource::fsDispatchAndPD, today - 2);
    FLiveGenerators->ClearValuesBeforeDate(TFileSource::fsDispatch, today - 2);
    FLiveGenerators->ClearValuesBeforeDate(TFileSource::fsP5, today);
    FLiveGenerators->ClearValuesBeforeDate(TFileSource::fsP30, today);

    // Today's peak prices count in the month and quarter averages from the start, not
    // only once the history has come.
    SetWorkingDays();
    // What was said about waiting files may be said again once a day.
    FWaitingLogged.clear();
    FChanged = true;
    FCurrent->Notices().clear();
    FCurrent->Constraints().Clear();
    if (LiveDownloader)
        LiveDownloader->SetNextDispatchFileName(QString());

    // Both lists are filled before any file is touched, so a notice archived in this run is not
    // considered for the archive's own purge until a later one.
    QStringList toDelete;
    QStringList toArchive;
    PurgeFiles(FArchiveFolder, QString(), QStringLiteral("*.*"),
               FAppSettings->GetIntegerDefault(QStringLiteral("ArchiveRetention"), 730), toDelete);
    for (const TPurgeRow& row : LivePurgeRows) {
        PurgeFiles(FLiveFolder, QLatin1String(row.Prefix), QLatin1String(row.Mask), row.Days,
                   row.Archive ? toArchive : toDelete, QLatin1String(row.Excluded));
    }
    // Kept apart from toDelete so that the open log can be taken out before the lists are joined.
    QStringList logs;
    PurgeFiles(TSettings::GetAppLocal(), QString(), QStringLiteral("*.log"), 5, logs);
    // The file the log sink has open stays, whatever its name says.
    const QString openLog = Logger::OpenLogFileName();
    // QFileInfo compares the files meant, not the spelling of their paths. Without an open log
    // there is nothing to spare and all collected logs go.
    for (const QString& path : logs) {
        if (openLog.isEmpty() || QFileInfo(path) != QFileInfo(openLog))
            AddSorted(toDelete, path);
    }

    // Only successful removals count. A failure is skipped, and the file is found again at the
    // next roll-over; warnings and totals are logged only when there is a LiveDownloader.
    int deleted = 0;
    for (const QString& path : toDelete) {
        GetLog()->Debug(QStringLiteral("Deleting old file: ") + path);
        if (QFile::remove(path))
            ++deleted;
        else if (LiveDownloader)
            GetLog()->Warn(QStringLiteral("Failed to delete old file ") + path);
    }
    if (LiveDownloader && deleted > 0)
        GetLog()->Info(QString::number(deleted) + QStringLiteral(" old files deleted"));

    // Without an archive folder the notices stay where they are.
    int archived = 0;
    if (!FArchiveFolder.isEmpty()) {
        for (const QString& path : toArchive) {
            GetLog()->Debug(QStringLiteral("Archiving old file: ") + path);
            const QString target = QDir(FArchiveFolder).filePath(QFileInfo(path).fileName());
            // QFile::rename does not overwrite, so an earlier copy of the same name would keep the
            // notice in the live folder.
            if (QFileInfo::exists(target))
                QFile::remove(target);
            if (QFile::rename(path, target))
                ++archived;
            else if (LiveDownloader)
                GetLog()->Warn(QStringLiteral("Failed to archive old file ") + path);
        }
    }
    if (LiveDownloader && archived > 0)
        GetLog()->Info(QString::number(archived) + QStringLiteral(" old files archived"));
}

namespace {

// Taking the array by reference keeps its length N, which the range loop needs; a plain pointer
// would lose it.
template <std::size_t N>
QStringList GasPrefixList(const char* const (&prefixes)[N])
{
    QStringList list;
    for (const char* p : prefixes)
        list << QLatin1String(p);
    return list;
}

} // namespace

// With -1 day the limit is tomorrow, so files dated today go too. The summary is appended directly
// to the count and must therefore begin with a space.
void TDataManager::PurgeGasFiles(const QStringList& prefixes, const QString& summary)
{
    QStringList files;
    for (const QString& prefix : prefixes)
        PurgeFiles(FLiveFolder, prefix, QStringLiteral("*.csv"), -1, files);
    int deleted = 0;
    for (const QString& path : files) {
        if (QFile::remove(path))
            ++deleted;
        else if (LiveDownloader)
            GetLog()->Warn(QStringLiteral("Failed to delete old file ") + QFileInfo(path).fileName());
    }
    if (LiveDownloader && deleted > 0)
        GetLog()->Info(QString::number(deleted) + summary);
}

void TDataManager::PurgeOldVicGasFiles()
{
    PurgeGasFiles(GasPrefixList(VicGasPrefixes), QStringLiteral(" old Vicgas files deleted"));
}

void TDataManager::PurgeOldSttmFiles()
{
    PurgeGasFiles(GasPrefixList(SttmPrefixes), QStringLiteral(" old STTM gas files deleted"));
}

// Like the two methods above, this is not called from BeginDay, and the live purge rows there name
// none of these prefixes.
void TDataManager::PurgeOldGshFiles()
{
    PurgeGasFiles(GasPrefixList(GshPrefixes), QStringLiteral(" old GSH files deleted"));
}

} // namespace qv
