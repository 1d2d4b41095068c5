// The downloads of the product's own files that are not needed to start: the regional
// holidays, the generic-constraint database and its latest invocations, historical bid
// archives and qv2 day files on request, and the morning checks that start them.
#include "DataManagerServerFiles.h"

#include "DateTimeCore.h"
#include "Exception.h"
#include "Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

namespace qv {

// Defined with the essential files.
namespace serverdownloads {

// Folder on the server for the holidays, the constraint archives and the essential files; bids and
// qv2 files have paths of their own.
const QString ServerDataFolder = QStringLiteral("/Data/");
const QString HolidaysFile = QStringLiteral("Holidays.dat");
const QString GenConArchive = QStringLiteral("GenConDB2.zip");
const QString GenConFile = QStringLiteral("GenConDB.csv");
const QString InvocationsArchive = QStringLiteral("GCLatest.zip");
// Between the invocations' download and their extraction.
constexpr int InvocationsPauseMs = 1000;
// The longest the morning checks wait for one essential file's download.
constexpr int MorningFileWaitMs = 30000;

// Judges by the suffix alone, in either case; whether the content reads as an archive is found out
// by ExtractServerArchive.
bool IsZip(const QString& fileName)
{
    return QFileInfo(fileName).suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0;
}

} // namespace serverdownloads

void TDataManager::DownloadHolidays()
{
    CheckConfigurationChangeAllowed();
    // Only a completed download stamps HolidaysUpdate, the key StartAutoUpdates compares with
    // today. A failed one has no callback, so the key keeps its old date.
    StartServerDownload(serverdownloads::ServerDataFolder, TSettings::GetAppLocal(), serverdownloads::HolidaysFile,
                        [this] {
                            // The holidays are read from the file whenever they are needed.
                            FAppSettings->SetAsString(QStringLiteral("HolidaysUpdate"), serverfiles::DateKey(Date()));
                            GetLog()->Info(QStringLiteral("Downloaded Holidays.dat"));
                            FOctopus->Broadcast(TNotificationType::ntHolidaysDownloaded, nullptr, false);
                        },
                        {});
}

void TDataManager::DownloadGenConDB()
{
    CheckConfigurationChangeAllowed();
    // The database and the invocations are two separate downloads. They can end in either order,
    // and a failure of one does not hold up the other.
    StartServerDownload(serverdownloads::ServerDataFolder, TSettings::GetAppLocal(), serverdownloads::GenConArchive,
                        [this] { ApplyGenConArchive(); }, {});
    StartServerDownload(serverdownloads::ServerDataFolder, TSettings::GetAppLocal(),
                        serverdownloads::InvocationsArchive, [this] {
                            // A timer, so that the UI thread never sleeps through the pause.
                            const std::weak_ptr<const bool> alive = FAlive;
                            QTimer::singleShot(serverdownloads::InvocationsPauseMs, FThreadEvents.get(),
                                               [this, alive] {
                                                   // The token is tested before the member: once the
                                                   // data manager is gone, reading FDestroying through
                                                   // this would touch freed memory.
                                                   if (alive.lock() && !FDestroying)
                                                       ApplyLatestInvocations();
                                               });
                        },
                        {});
}

// Extracts the archive twice: into a staging folder to prove that the database reads, then into
// the local folder. The reader in use is exchanged only after both have worked, so a failure at
// any step leaves the running database as it was. The staging folder is removed when its object
// goes out of scope.
void TDataManager::ApplyGenConArchive()
{
    const QString local = TSettings::GetAppLocal();
    try {
        // The new database is read from a staged copy first: one that does not read
        // must not replace the file the next start loads.
        QTemporaryDir staging(QDir(local).filePath(QStringLiteral(".gencon-XXXXXX")));
        if (!staging.isValid())
            throw EInOutError(QStringLiteral("Cannot make a staging folder in ") + local + QStringLiteral(": ") +
                              staging.errorString());
        // ExtractServerArchive has logged the reason by the time it returns false, so there is
        // nothing to add here.
        if (!ExtractServerArchive(serverdownloads::GenConArchive, staging.path()))
            return;
        TGenConReaderPtr database =
            TGenConReader::FromFile(QDir(staging.path()).filePath(serverdownloads::GenConFile));
        if (!ExtractServerArchive(serverdownloads::GenConArchive, local))
            return;
        FGCDatabase->SetReader(std::move(database));
        // Stamped after the new reader is in place; any earlier exit leaves the old date, and the
        // morning check finds the constraints due.
        FAppSettings->SetAsString(QStringLiteral("GenConUpdate"), serverfiles::DateKey(Date()));
        GetLog()->Info(QStringLiteral("Loaded GenConDB.csv"));
        FOctopus->Broadcast(TNotificationType::ntGenConDBDownloaded, nullptr, false);
    } catch (const std::exception&) {
        GetLog()->Error(QStringLiteral("Failed to update generic constraints database: ") +
                        ExceptionMessage(std::current_exception()));
    }
}

// Called from the timer that DownloadGenConDB sets. The new download time is set after the
// extraction, so a look-up that reads again finds the new file.
void TDataManager::ApplyLatestInvocations()
{
    try {
        if (!ExtractServerArchive(serverdownloads::InvocationsArchive, TSettings::GetAppLocal()))
            return;
        // Read again at the next look-up.
        FInvokedConstraints->SetLastDownload(Now());
        FOctopus->Broadcast(TNotificationType::ntInvokedContraintsDownloaded, nullptr, false);
    } catch (const std::exception&) {
        GetLog()->Error(QStringLiteral("Error unzipping %1: %2")
                            .arg(serverdownloads::InvocationsArchive, ExceptionMessage(std::current_exception())));
    }
}

// Bid archives are data and not configuration, so the test setting that forbids configuration
// changes does not stop them. StartServerDownload wraps both callbacks, and neither runs once the
// data manager is being destroyed.
void TDataManager::DownloadYestbid(const QString& ZipFileName, TThreadProcedure Success, TThreadProcedure Failure)
{
    StartServerDownload(QStringLiteral("/Data/Historical/YestBid/"), FAppSettings->GetDataFolderPath(TDataFolder::fdYestbid),
                        ZipFileName, std::move(Success), std::move(Failure));
}

void TDataManager::DownloadQV2(const QString& FileName, TThreadProcedure Callback)
{
    // No failure callback is passed: Callback runs after a completed download and a failed one
    // calls nothing.
    StartServerDownload(QStringLiteral("/Data/qv2/"), FAppSettings->GetDataFolderPath(TDataFolder::fdTimeseries),
                        FileName, std::move(Callback), {});
}

// ---- The morning checks -------------------------------------------------------------------

void TDataManager::CheckAutoUpdates()
{
    // Every check would download configuration.
    if (!ConfigurationChangeAllowed())
        return;
    try {
        // Returns as soon as the first missing file's download has started; StartAutoUpdates
        // follows from a callback, or at once when no file is missing. If a mandatory file still
        // cannot be had, the checks do not start.
        EnsureEssentialFilesThen(0, [this] { StartAutoUpdates(); });
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("The morning checks could not start"), e);
    }
}

// The non-blocking counterpart of EnsureEssentialFiles. It starts the download for the first
// missing row, and the callback calls it again with the following row until Next can run.
void TDataManager::EnsureEssentialFilesThen(std::size_t Row, TThreadProcedure Next)
{
    const std::vector<TEssentialFile>& rows = serverfiles::EssentialFiles();
    // Files already present are passed over. As one archive may serve several rows, the download
    // for Market.12.dat also brings the two network files, and the next call steps over them.
    while (Row < rows.size() && QFileInfo::exists(serverfiles::AppLocalFile(rows[Row].FileName)))
        ++Row;
    if (Row == rows.size()) {
        Next();
        return;
    }
    const TEssentialFile row = rows[Row];
    CheckConfigurationChangeAllowed();
    // The download's end or the longest wait, whichever comes first, goes on; once.
    auto resumed = std::make_shared<bool>(false);
    const auto resume = [this, resumed, row, Row, Next] {
        // Copies of this callback go to the download's success, its failure and the timer, and
        // share one flag. The exchange sets it and returns its former value, so the first caller
        // gets false and goes on, and later ones leave.
        if (std::exchange(*resumed, true))
            return;
        try {
            // A missing optional file does not hold up the rest. A missing mandatory one is
            // reported and ends the chain, without a call to Next.
            if (QFileInfo::exists(serverfiles::AppLocalFile(row.FileName)) || !row.Mandatory) {
                EnsureEssentialFilesThen(Row + 1, Next);
                return;
            }
            serverfiles::ReportMissingEssentialFile(GetLog(), row.FileName);
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("The morning checks stopped"), e);
        }
    };
    StartServerDownload(serverdownloads::ServerDataFolder, TSettings::GetAppLocal(), row.SourceFile,
                        [this, row, resume] {
                            // The archive must be unpacked before resume, which looks for the file
                            // that comes out of it. When the download ends after the timer, the
                            // unpacking still happens but the walk is not continued twice.
                            if (serverdownloads::IsZip(row.SourceFile) &&
                                QFileInfo::exists(serverfiles::AppLocalFile(row.SourceFile)))
                                ExtractServerArchive(row.SourceFile, TSettings::GetAppLocal());
                            resume();
                        },
                        resume);
    // Gone with the data manager, and the timer with it.
    QTimer::singleShot(serverdownloads::MorningFileWaitMs, FThreadEvents.get(), resume);
}

void TDataManager::StartAutoUpdates()
{
    const QString today = serverfiles::DateKey(CurrentAEST());
    // A check is due when its switch is on, which is the default, and its key holds anything but
    // today's date, an empty text included.
    const auto due = [this, &today](const char* autoKey, const char* dateKey) {
        return FAppSettings->GetBooleanDefault(QLatin1String(autoKey), true) &&
               FAppSettings->GetAsString(QLatin1String(dateKey)) != today;
    };
    // One check that fails leaves the others to run.
    const auto guarded = [this](const char* what, const std::function<void()>& check) {
        try {
            check();
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("The morning check of ") + QLatin1String(what) +
                                QStringLiteral(" failed"),
                            e);
        }
    };
    if (due("AutoUpdateHolidays", "HolidaysUpdate"))
        guarded("the holidays", [this] { DownloadHolidays(); });
    if (due("AutoUpdateGenCon", "GenConUpdate"))
        guarded("the generic constraints", [this] { DownloadGenConDB(); });
    // Deletions are looked at each time. The market key holds the date of the market file applied
    // last, so the market record is asked for on any day but that one; whether it is newer is
    // decided in ApplyUpdateRecord.
    const TDataUpdates kinds = due("AutoUpdateMarket", "MarketUpdateFileDate")
                                   ? TDataUpdates{TDataUpdate::duMarket, TDataUpdate::duDelete}
                                   : TDataUpdates{TDataUpdate::duDelete};
    guarded("the updates file",
            [this, kinds] { CheckAndProcessUpdatesFile(kinds, TDataUpdateDownload::dudDownloadIfStale); });
}

} // namespace qv
