// The product's own files from the application servers: the essential files, the
// market configuration archive, the help videos and the updates file whose records
// announce new ones.
#include "DataManager.h"

#include "AusDates.h"
#include "DateTimeCore.h"
#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "StringList.h"
#include "TestSettings.h"
#include "ThreadDispatch.h"
#include "ZuCompression.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"
#include "ZuMarketDateTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>

namespace qv {

namespace serverfiles {

const QString UpdatesFileName = QStringLiteral("QuorvaneUpdates11.dat");
const QString DataWebFolder = QStringLiteral("/Data/");
constexpr int UpdatesFileStaleSeconds = 600;

QString AppLocalFile(const QString& name) { return QDir(TSettings::GetAppLocal()).filePath(name); }

QString DateKey(TDateTime date) { return FormatDateTime(u"yyyymmdd", date); }

// The first ten characters as a day-first date, whatever the user's locale; 0 when
// they do not read.
TDateTime UpdateRecordDate(const QString& data)
{
    return std::floor(AusDates::StrToAusDateDef(QStringView(data).left(10).trimmed(), 0));
}

// "yyyymmdd", optionally followed by "hh", "nn" and "ss": the date part, or nothing
// when the text is not such a date and time.
std::optional<TIntDate> TransitionDate(const QString& data)
{
    const QString text = data.trimmed();
    if (text.size() < 8 || text.size() > 14 || text.size() % 2 != 0)
        return std::nullopt;
    for (QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
    }
    const auto part = [&text](int from, int length, int fallback) {
        return text.size() >= from + length ? QStringView(text).mid(from, length).toInt() : fallback;
    };
    TDateTime date = 0;
    if (!TryEncodeDate(part(0, 4, 0), part(4, 2, 0), part(6, 2, 0), date))
        return std::nullopt;
    if (part(8, 2, 0) > 23 || part(10, 2, 0) > 59 || part(12, 2, 0) > 59)
        return std::nullopt;
    return static_cast<TIntDate>(date);
}

} // namespace serverfiles

// ---- Server downloads --------------------------------------------------------------------

void TDataManager::StartServerDownload(const QString& webFolder, const QString& localFolder, const QString& fileName,
                                       TThreadProcedure success, TThreadProcedure failure)
{
    const std::weak_ptr<const bool> alive = FAlive;
    const auto guarded = [this, alive](TThreadProcedure proc) -> TThreadProcedure {
        if (!proc)
            return {};
        return [this, alive, proc = std::move(proc)] {
            if (alive.lock() && !FDestroying)
                proc();
        };
    };
    if (FServerDownloader) {
        FServerDownloader(webFolder, localFolder, fileName, guarded(std::move(success)), guarded(std::move(failure)));
        return;
    }
    TFileDownloadThread::Run(THost::hRandomAppServer, webFolder, localFolder, fileName, guarded(std::move(success)),
                             guarded(std::move(failure)));
}

bool TDataManager::ConfigurationChangeAllowed() { return !TTestSettings::NeverUpdateConfiguration(); }

void TDataManager::CheckConfigurationChangeAllowed()
{
    if (!ConfigurationChangeAllowed())
        throw Exception(QStringLiteral("Test Setting prevents changing configuration"));
}

// ---- Essential files and configuration ----------------------------------------------------

namespace serverfiles {

const std::vector<TEssentialFile>& EssentialFiles()
{
    static const std::vector<TEssentialFile> files = {
        {QStringLiteral("Holidays.dat"), QStringLiteral("Holidays.dat"), true},
        {QStringLiteral("Market.12.dat"), QStringLiteral("Market.zip"), true},
        {QStringLiteral("network.13.dat"), QStringLiteral("Market.zip"), true},
        {QStringLiteral("gas.network.2.dat"), QStringLiteral("Market.zip"), true},
        {QStringLiteral("Videos.dat"), QStringLiteral("Videos.dat"), false},
    };
    return files;
}

// The longest wait for one essential file's download.
constexpr int EssentialFileWaitMs = 30000;

TDataManager::TInformationPrompt& Prompt()
{
    static TDataManager::TInformationPrompt prompt;
    return prompt;
}

// The entry names of an archive; false when it does not read as one.
bool ArchiveEntries(const QString& fileName, QStringList& names)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool ok = count >= 0;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        ok = raw != nullptr;
        if (ok)
            names << QString::fromUtf8(raw);
    }
    zip_discard(archive);
    return ok;
}

} // namespace serverfiles

void TDataManager::SetInformationPrompt(TInformationPrompt Prompt) { serverfiles::Prompt() = std::move(Prompt); }

const TDataManager::TInformationPrompt& TDataManager::InformationPrompt() { return serverfiles::Prompt(); }

bool TDataManager::ExtractServerArchive(const QString& ArchiveName, const QString& Folder)
{
    const QString archive = serverfiles::AppLocalFile(ArchiveName);
    QStringList names;
    if (!serverfiles::ArchiveEntries(archive, names)) {
        GetLog()->Error(ArchiveName + QStringLiteral(" is not a valid zip file."));
        return false;
    }
    for (const QString& name : names) {
        if (!ZuCompression::IsSafeEntryName(name)) {
            GetLog()->Error(QStringLiteral("Refused ") + ArchiveName + QStringLiteral(": its entry \"") + name +
                            QStringLiteral("\" is absolute or leaves the folder; nothing was extracted"));
            return false;
        }
    }
    // Staged beside the targets, so that the moves stay on one file system.
    QDir().mkpath(Folder);
    QTemporaryDir staging(QDir(Folder).filePath(QStringLiteral(".extract-XXXXXX")));
    if (!staging.isValid() || !ZuCompression::UnzipFile(archive, staging.path())) {
        GetLog()->Error(ArchiveName + QStringLiteral(" could not be extracted whole; nothing was replaced"));
        return false;
    }
    QDirIterator it(staging.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString staged = it.next();
        const QString target = QDir(Folder).filePath(QDir(staging.path()).relativeFilePath(staged));
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(target).constData()).parent_path(),
                                            error);
        std::filesystem::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData(), error);
        if (error) {
            GetLog()->Error(QStringLiteral("Could not move ") + target + QStringLiteral(" of ") + ArchiveName +
                            QStringLiteral(" into place: ") + QString::fromStdString(error.message()));
            return false;
        }
    }
    return true;
}

bool TDataManager::EnsureEssentialFiles()
{
    for (const TEssentialFile& row : serverfiles::EssentialFiles()) {
        if (EnsureHave(row.FileName, row.SourceFile, row.Mandatory))
            continue;
        GetLog()->Error(QStringLiteral("Failed to ensure essential file: ") + row.FileName);
        const QString caption = QStringLiteral("Quorvane\u00AE");
        const QString text = QStringLiteral("Cannot start without file: ") + row.FileName + QStringLiteral(".\r\n") +
                             QStringLiteral("Please check your network connection and restart Quorvane.\r\n") +
                             QStringLiteral("If you are still having issues please contact Brannock support.");
        if (serverfiles::Prompt())
            serverfiles::Prompt()(caption, text);
        else
            GetLog()->Error(text);
        return false;
    }
    return true;
}

bool TDataManager::EnsureHave(const QString& FileName, const QString& SourceFile, bool Mandatory)
{
    const QString target = serverfiles::AppLocalFile(FileName);
    if (QFileInfo::exists(target))
        return true;
    CheckConfigurationChangeAllowed();
    // Only the download's own completion is served while this waits: no timer, tick or
    // hub callback runs inside it.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const QString source = SourceFile;
    StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), SourceFile,
                        [this, ended, source] {
                            if (QFileInfo::exists(serverfiles::AppLocalFile(source)) &&
                                QFileInfo(source).suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0)
                                ExtractServerArchive(source, TSettings::GetAppLocal());
                            ended->store(true);
                            ThreadDispatch::WakeWaiters();
                        },
                        [ended] {
                            ended->store(true);
                            ThreadDispatch::WakeWaiters();
                        });
    const QDeadlineTimer bound(serverfiles::EssentialFileWaitMs);
    ThreadDispatch::WaitUntil([&] { return ended->load() || bound.hasExpired() || QCoreApplication::closingDown(); });
    if (QCoreApplication::closingDown())
        return false;
    return QFileInfo::exists(target) || !Mandatory;
}

void TDataManager::DownloadHolidays() {}
void TDataManager::DownloadGenConDB() {}

void TDataManager::DownloadMarketFile()
{
    CheckConfigurationChangeAllowed();
    StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), QStringLiteral("Market.zip"), [this] {
        // A completion runs from the event loop: nothing may escape it.
        try {
            GetLog()->Info(QStringLiteral("Extracting and loading market files from Market.zip"));
            if (!ExtractServerArchive(QStringLiteral("Market.zip"), TSettings::GetAppLocal()))
                return;
            LoadMarketUnits(true);
            FAppSettings->SetAsString(QStringLiteral("MarketUpdateFileDate"),
                                      FAppSettings->GetAsString(QStringLiteral("NewMarketUpdateFileDate")));
            FAppSettings->SetAsString(QStringLiteral("MarketUpdateMessage"),
                                      FAppSettings->GetAsString(QStringLiteral("NewMarketUpdateMessage")));
            RefreshNetwork();
            FOctopus->Broadcast(TNotificationType::ntGasBBNetworkUpdate, nullptr, false);
            GetLog()->Info(QStringLiteral("Downloaded and processed Market.zip"));
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Failed to apply Market.zip"), e);
        }
    }, {});
}

void TDataManager::DownloadAvailableVideos()
{
    StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), QStringLiteral("Videos.dat"),
                        [this] { ProcessVideoFile(); }, {});
}

void TDataManager::DownloadYestbid(const QString&, TThreadProcedure, TThreadProcedure) {}
void TDataManager::DownloadQV2(const QString&, TThreadProcedure) {}

void TDataManager::ProcessVideoFile()
{
    QFile file(serverfiles::AppLocalFile(QStringLiteral("Videos.dat")));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        GetLog()->Error(QStringLiteral("Cannot read ") + file.fileName() + QStringLiteral(": ") + file.errorString());
        return;
    }
    GetLog()->Info(QStringLiteral("Downloaded Videos.dat"));
    FVideos.clear();
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        TStringList fields;
        // Names hold blanks ("Getting started"): only commas separate.
        fields.SetStrictDelimiter(true);
        fields.SetCommaText(QString(raw).remove(u'\r'));
        // A line without a link names no video.
        if (fields.Count() < 2)
            continue;
        FVideos.push_back(TVideo{fields[0], fields[1]});
    }
}

void TDataManager::CheckAutoUpdates() {}
void TDataManager::LoadMarketUnits(bool) {}
void TDataManager::RefreshNetwork()
{
    const QString fileName = serverfiles::AppLocalFile(QStringLiteral("network.13.dat"));
    if (!QFileInfo::exists(fileName))
        throw EUserFriendlyException(QStringLiteral("network.13.dat is missing, please restart Quorvane."));
    const std::shared_ptr<TNetwork> network = TNetwork::FromFile(fileName);
    network->AddMarketUnitDetails();
    FNetwork->SetNetwork(network);
}

bool TDataManager::IsGasNetworkValid(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto fields = [&file] {
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        return line.split(u',');
    };
    if (fields().first().trimmed() != QStringLiteral("E"))
        return false;
    const QStringList second = fields();
    return second.first().trimmed() == QStringLiteral("I") && second.size() == 14;
}

// ---- Updates file ---------------------------------------------------------------------------

void TDataManager::CheckAndProcessUpdatesFile(TDataUpdates DataUpdates, TDataUpdateDownload Download)
{
    FDataUpdates |= DataUpdates;
    const TDateTime now = ZuDateUtils::AESTNow();
    const bool stale = std::llround((now - FLastDataUpdateDownload) * SecsPerDay) >= serverfiles::UpdatesFileStaleSeconds;
    const bool download = Download == TDataUpdateDownload::dudForceDownload ||
                          (Download == TDataUpdateDownload::dudDownloadIfStale && stale);
    if (ConfigurationChangeAllowed() && download) {
        CheckConfigurationChangeAllowed();
        FLastDataUpdateDownload = now;
        FDataUpdateDownloading = true;
        try {
            // A failed download must not block the local copy for good.
            StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), serverfiles::UpdatesFileName,
                                [this] { ProcessUpdatesFile(); }, [this] { FDataUpdateDownloading = false; });
        } catch (...) {
            FDataUpdateDownloading = false;
            throw;
        }
    } else if (!FDataUpdateDownloading) {
        ProcessUpdatesFile();
    }
}

void TDataManager::ProcessUpdatesFile()
{
    const TDataUpdates pending = FDataUpdates;
    FDataUpdateDownloading = false;
    QFile file(serverfiles::AppLocalFile(serverfiles::UpdatesFileName));
    if (!file.exists()) {
        GetLog()->Info(QStringLiteral("Update file does not exist"));
    } else {
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw EInOutError(QStringLiteral("Cannot read ") + file.fileName() + QStringLiteral(": ") +
                                  file.errorString());
            for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
                QString line = raw;
                if (line.endsWith(u'\r'))
                    line.chop(1);
                if (line.trimmed().isEmpty() || line.startsWith(QStringLiteral("//")))
                    continue;
                ApplyUpdateRecord(line, pending);
            }
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Error processing update file"), e);
        }
    }
    // Kinds asked for while the walk ran stay pending.
    FDataUpdates = TDataUpdates::FromBits(FDataUpdates.Bits() & ~pending.Bits());
}

void TDataManager::ApplyUpdateRecord(const QString& line, TDataUpdates pending)
{
    using DU = TDataUpdate;
    const auto anyOf = [pending](DU a, DU b) { return pending.Contains(a) || pending.Contains(b); };
    const QChar type = line.at(0);
    const QString data = line.mid(2);
    if (type == u'5') {
        if (!anyOf(DU::duAll, DU::duInit))
            return;
        const std::optional<TIntDate> date = serverfiles::TransitionDate(data);
        if (!date) {
            GetLog()->Warn(QStringLiteral("Skipped the 5MS transition date update: \"") + data +
                           QStringLiteral("\" is no date yyyymmdd[hh[nn[ss]]]"));
            return;
        }
        GetLog()->Info(QStringLiteral("Processing 5MS transition date update"));
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, QString(), QString(), *date);
        return;
    }
    // Everything else changes the configuration.
    if (!ConfigurationChangeAllowed())
        return;
    if (type == u'M') {
        if (!anyOf(DU::duAll, DU::duMarket))
            return;
        const QString date = serverfiles::DateKey(serverfiles::UpdateRecordDate(data));
        FAppSettings->SetAsString(QStringLiteral("NewMarketUpdateFileDate"), date);
        if (date.compare(FAppSettings->GetAsString(QStringLiteral("MarketUpdateFileDate"))) > 0) {
            FAppSettings->SetAsString(QStringLiteral("NewMarketUpdateMessage"), data.mid(11));
            GetLog()->Info(QStringLiteral("Processing market update"));
            DownloadMarketFile();
        }
    } else if (type == u'R') {
        if (!anyOf(DU::duAll, DU::duDelete))
            return;
        const QString previous = FAppSettings->GetAsString(QStringLiteral("PriceRevisionsUpdate"));
        if (data == previous)
            return;
        GetLog()->Info(QStringLiteral("Processing price revision (QV2) update"));
        if (!previous.isEmpty() && data.startsWith(previous, Qt::CaseInsensitive))
            DeleteQv2Files(data.mid(previous.size() + 1));
        else
            DeleteQv2Files(data);
        FAppSettings->SetAsString(QStringLiteral("PriceRevisionsUpdate"), data);
    } else if (type == u'V') {
        // Announced videos arrive with the start-up request too.
        if (!anyOf(DU::duAll, DU::duInit))
            return;
        if (serverfiles::DateKey(serverfiles::UpdateRecordDate(data)).compare(FAppSettings->GetAsString(QStringLiteral("VideosUpdate"))) > 0) {
            GetLog()->Info(QStringLiteral("Processing videos update"));
            DownloadAvailableVideos();
            FAppSettings->SetAsString(QStringLiteral("VideosUpdate"), serverfiles::DateKey(Date()));
        }
    } else if (type == u'D') {
        if (anyOf(DU::duAll, DU::duDelete))
            ProcessDataFilesUpdate(line);
    }
}

} // namespace qv
