// The product's own files from the application servers: the essential files, the
// market configuration archive, the help videos and the updates file whose records
// announce new ones.
#include "DataManagerServerFiles.h"

#include "AusDates.h"
#include "Container.h"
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
#include "ZuNemMarket.h"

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
#include <mutex>
#include <optional>
#include <utility>

namespace qv {

namespace serverfiles {

const QString UpdatesFileName = QStringLiteral("QuorvaneUpdates11.dat");
const QString DataWebFolder = QStringLiteral("/Data/");
// Ten minutes: a copy downloaded less than that ago is used again unless a download is forced.
constexpr int UpdatesFileStaleSeconds = 600;

QString AppLocalFile(const QString& name) { return QDir(TSettings::GetAppLocal()).filePath(name); }

// Year, month and day in this order make text comparison agree with date order: "20240309" sorts
// before "20240310". The update records rely on it.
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
    // What passes has 8, 10, 12 or 14 characters: the date alone or with whole pairs for hour,
    // minute and second.
    const QString text = data.trimmed();
    if (text.size() < 8 || text.size() > 14 || text.size() % 2 != 0)
        return std::nullopt;
    // Digits are checked one by one because toInt by itself would also accept a sign or blanks.
    for (QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
    }
    // Reads one number, or gives the fallback when the text ends before it. For "2021100107" the
    // hour is 7, and the minute at position 10 falls back to 0.
    const auto part = [&text](int from, int length, int fallback) {
        return text.size() >= from + length ? QStringView(text).mid(from, length).toInt() : fallback;
    };
    TDateTime date = 0;
    // Refuses dates the calendar does not have, such as 20210230.
    if (!TryEncodeDate(part(0, 4, 0), part(4, 2, 0), part(6, 2, 0), date))
        return std::nullopt;
    // The time is checked although it is dropped afterwards, so "2021100124" is refused as a whole
    // for its hour of 24.
    if (part(8, 2, 0) > 23 || part(10, 2, 0) > 59 || part(12, 2, 0) > 59)
        return std::nullopt;
    return static_cast<TIntDate>(date);
}

} // namespace serverfiles

// ---- Server downloads --------------------------------------------------------------------

void TDataManager::StartServerDownload(const QString& webFolder, const QString& localFolder, const QString& fileName,
                                       TThreadProcedure success, TThreadProcedure failure)
{
    // A weak reference to a token the data manager owns. The callbacks hold it to learn whether
    // the object behind this still exists when the download ends.
    const std::weak_ptr<const bool> alive = FAlive;
    // An empty callback stays empty instead of being wrapped, so the downloader can still tell
    // that none was given.
    const auto guarded = [this, alive](TThreadProcedure proc) -> TThreadProcedure {
        if (!proc)
            return {};
        return [this, alive, proc = std::move(proc)] {
            if (alive.lock() && !FDestroying)
                proc();
        };
    };
    // A downloader that has been set takes the place of the download thread. It gets the same
    // folders and the same guarded callbacks, but no host.
    if (FServerDownloader) {
        FServerDownloader(webFolder, localFolder, fileName, guarded(std::move(success)), guarded(std::move(failure)));
        return;
    }
    TFileDownloadThread::Run(THost::hRandomAppServer, webFolder, localFolder, fileName, guarded(std::move(success)),
                             guarded(std::move(failure)));
}

bool TDataManager::ConfigurationChangeAllowed() { return !TTestSettings::NeverUpdateConfiguration(); }

// The throwing form, for methods that must not go on. Callers that would rather do nothing ask
// ConfigurationChangeAllowed first.
void TDataManager::CheckConfigurationChangeAllowed()
{
    if (!ConfigurationChangeAllowed())
        throw Exception(QStringLiteral("Test Setting prevents changing configuration"));
}

// ---- Essential files and configuration ----------------------------------------------------

namespace serverfiles {

// Each row holds the file that must exist, the file to download for it and whether the program can
// do without it. Three rows share Market.zip, so fetching it for the first missing one usually
// settles the others. The list is built once and the reference stays valid.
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

// One prompt for the whole program, made at the first use and empty until SetInformationPrompt
// fills it.
TDataManager::TInformationPrompt& Prompt()
{
    static TDataManager::TInformationPrompt prompt;
    return prompt;
}

// The entry names of an archive; false when it does not read as one.
void ReportMissingEssentialFile(const ILoggerPtr& log, const QString& FileName)
{
    // The log gets the file's name in any case. The longer text goes to the prompt, or to the log
    // as well when no prompt has been set.
    log->Error(QStringLiteral("Failed to ensure essential file: ") + FileName);
    const QString caption = QStringLiteral("Quorvane\u00AE");
    const QString text = QStringLiteral("Cannot start without file: ") + FileName + QStringLiteral(".\r\n") +
                         QStringLiteral("Please check your network connection and restart Quorvane.\r\n") +
                         QStringLiteral("If you are still having issues please contact Brannock support.");
    if (Prompt())
        Prompt()(caption, text);
    else
        log->Error(text);
}

bool ArchiveEntries(const QString& fileName, QStringList& names)
{
    int error = 0;
    // The consistency check makes a damaged archive fail here, before anything is unpacked.
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool ok = count >= 0;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        // With this flag libzip hands the name over as UTF-8, which is why it is converted with
        // fromUtf8. A null name makes the whole archive count as unreadable.
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        ok = raw != nullptr;
        if (ok)
            names << QString::fromUtf8(raw);
    }
    // Closes the archive without writing anything back to it.
    zip_discard(archive);
    return ok;
}

} // namespace serverfiles

void TDataManager::SetInformationPrompt(TInformationPrompt Prompt) { serverfiles::Prompt() = std::move(Prompt); }

const TDataManager::TInformationPrompt& TDataManager::InformationPrompt() { return serverfiles::Prompt(); }

// Works in three stages: all entry names are checked, the archive is unpacked into a staging
// folder, and the files are moved over their targets. A failure in the first two stages leaves the
// files in Folder as they were. Each false return has been logged here, so callers need not do it
// again.
bool TDataManager::ExtractServerArchive(const QString& ArchiveName, const QString& Folder)
{
    const QString archive = serverfiles::AppLocalFile(ArchiveName);
    QStringList names;
    if (!serverfiles::ArchiveEntries(archive, names)) {
        GetLog()->Error(ArchiveName + QStringLiteral(" is not a valid zip file."));
        return false;
    }
    // The whole list is gone through before unpacking starts, so one refused name keeps out the
    // entries before it too.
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
    bool extracted = false;
    QString reason;
    try {
        // An invalid staging folder and an archive that does not unpack end the same way; a
        // refusal by the unzipper adds its reason to the log line below.
        extracted = staging.isValid() && ZuCompression::UnzipFile(archive, staging.path());
    } catch (const ZuCompression::EZipRefused& e) {
        reason = QStringLiteral(": ") + e.Message();
    }
    if (!extracted) {
        GetLog()->Error(ArchiveName + QStringLiteral(" could not be extracted whole; nothing was replaced") + reason);
        return false;
    }
    // Hidden files are asked for explicitly, since the iterator would otherwise leave them in
    // staging. Folders are not listed themselves, so an empty one in the archive is not carried
    // over.
    QDirIterator it(staging.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString staged = it.next();
        // The path below staging is repeated below Folder: "a/b.dat" in staging becomes "a/b.dat"
        // in Folder.
        const QString target = QDir(Folder).filePath(QDir(staging.path()).relativeFilePath(staged));
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(target).constData()).parent_path(),
                                            error);
        // The rename replaces a target that exists, which QFile::rename would refuse to do. It
        // also sets the error code anew, so a parent folder that could not be made shows up here
        // as a failed move.
        std::filesystem::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData(), error);
        if (error) {
            GetLog()->Error(QStringLiteral("Could not move ") + target + QStringLiteral(" of ") + ArchiveName +
                            QStringLiteral(" into place: ") + QString::fromStdString(error.message()));
            // The moves are made file by file: those done before this one stay in place.
            return false;
        }
    }
    return true;
}

// The blocking form of the check. It stops at the first row that cannot be satisfied, so one
// missing file is reported and not several.
bool TDataManager::EnsureEssentialFiles()
{
    for (const TEssentialFile& row : serverfiles::EssentialFiles()) {
        if (EnsureHave(row.FileName, row.SourceFile, row.Mandatory))
            continue;
        serverfiles::ReportMissingEssentialFile(GetLog(), row.FileName);
        return false;
    }
    return true;
}

// Waits for the download, for at most EssentialFileWaitMs. A file that exists is accepted without
// a look at its age or content.
bool TDataManager::EnsureHave(const QString& FileName, const QString& SourceFile, bool Mandatory)
{
    const QString target = serverfiles::AppLocalFile(FileName);
    if (QFileInfo::exists(target))
        return true;
    CheckConfigurationChangeAllowed();
    // Only the download's own completion is served while this waits: no timer, tick or
    // hub callback runs inside it.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The callbacks can run after the wait has given up and this method has returned. They
    // therefore hold a copy of the name and share the flag, instead of referring to locals.
    const QString source = SourceFile;
    StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), SourceFile,
                        [this, ended, source] {
                            if (QFileInfo::exists(serverfiles::AppLocalFile(source)) &&
                                QFileInfo(source).suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0)
                                ExtractServerArchive(source, TSettings::GetAppLocal());
                            // Set after the unpacking, because the waiting code looks for the
                            // target as soon as it sees the flag.
                            ended->store(true);
                            ThreadDispatch::WakeWaiters();
                        },
                        [ended] {
                            // A failure ends the wait at once instead of letting it run to its
                            // bound.
                            ended->store(true);
                            ThreadDispatch::WakeWaiters();
                        });
    const QDeadlineTimer bound(serverfiles::EssentialFileWaitMs);
    // Ends on the download's completion, after 30 seconds or when the application closes,
    // whichever is first.
    ThreadDispatch::WaitUntil([&] { return ended->load() || bound.hasExpired() || QCoreApplication::closingDown(); });
    // While the application closes, even an optional file counts as not had, which stops the
    // start-up.
    if (QCoreApplication::closingDown())
        return false;
    // The file on disk decides, not the way the wait ended: an archive that arrived without the
    // wanted file still fails a mandatory row.
    return QFileInfo::exists(target) || !Mandatory;
}

void TDataManager::DownloadMarketFile()
{
    CheckConfigurationChangeAllowed();
    StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), QStringLiteral("Market.zip"), [this] {
        // A completion runs from the event loop: nothing may escape it.
        const auto applying = [this](const std::function<void()>& step) {
            try {
                step();
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Failed to apply Market.zip"), e);
            }
        };
        // Stays false when the step throws, since the guard swallows the exception; nothing is
        // then loaded from the old files.
        bool extracted = false;
        applying([&] {
            GetLog()->Info(QStringLiteral("Extracting and loading market files from Market.zip"));
            extracted = ExtractServerArchive(QStringLiteral("Market.zip"), TSettings::GetAppLocal());
        });
        if (!extracted)
            return;
        // The networks take their units' details as they load: they follow the new units.
        LoadMarketUnitsThen(true, [this, applying] {
            // Guarded again, as this part runs later, when the first guard has long returned. It
            // also runs when the refresh of the units has failed, because EndMarketUnitsRun calls
            // its waiting callbacks either way.
            applying([this] {
                // ApplyUpdateRecord stored the announced date and message under the "New" keys.
                // They become the applied ones only here, so an archive that could not be
                // extracted leaves the older date and the record still counts as newer.
                FAppSettings->SetAsString(QStringLiteral("MarketUpdateFileDate"),
                                          FAppSettings->GetAsString(QStringLiteral("NewMarketUpdateFileDate")));
                FAppSettings->SetAsString(QStringLiteral("MarketUpdateMessage"),
                                          FAppSettings->GetAsString(QStringLiteral("NewMarketUpdateMessage")));
                RefreshNetwork();
                ReloadGasNetwork();
                FOctopus->Broadcast(TNotificationType::ntGasBBNetworkUpdate, nullptr, false);
                GetLog()->Info(QStringLiteral("Downloaded and processed Market.zip"));
            });
        });
    }, {});
}

void TDataManager::ReloadGasNetwork()
{
    // Under the lock of the network in use: whoever is working with it finishes before
    // the new one takes its place. Views keep the one they hold.
    const TGasNetworkPtr current = FGasNetwork->Network();
    // Locals are destroyed in reverse order, so the lock is released before current lets go of the
    // old network. Without that reference, the reload could free the mutex while it is held.
    std::lock_guard lock(*current);
    FGasNetwork->Reload(serverfiles::AppLocalFile(QStringLiteral("gas.network.2.dat")));
}

void TDataManager::DownloadAvailableVideos()
{
    // The list is read again only after a completed download; after a failed one the present
    // videos stay.
    StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), QStringLiteral("Videos.dat"),
                        [this] { ProcessVideoFile(); }, {});
}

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
    // Emptied only once the file is open, so a missing or unreadable file leaves the list as it
    // was.
    FVideos.clear();
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        TStringList fields;
        // Names hold blanks ("Getting started"): only commas separate.
        fields.SetStrictDelimiter(true);
        // The carriage return is taken off first, or it would stay at the end of the last field
        // when lines end in CR LF.
        fields.SetCommaText(QString(raw).remove(u'\r'));
        // A line without a link names no video.
        if (fields.Count() < 2)
            continue;
        FVideos.push_back(TVideo{fields[0], fields[1]});
    }
}


// ---- Market units from the info server ---------------------------------------------------

namespace serverfiles {

// One refresh of the market units: built in a registry of its own, put in place at the end.
struct TMarketUnitsRun
{
    // The run is shared by the steps of LoadMarketUnitsThen, which use it one after the other,
    // partly on the pool and partly in the completions. As no two steps overlap, it needs no lock.
    std::shared_ptr<IMarketDataLoader> Loader;
    std::shared_ptr<IMarketData> Target;
    // Filled step by step and copied into Target by Replace at the end, so users of Target do not
    // meet a half-built set.
    std::shared_ptr<TMarketData> Fresh = std::make_shared<TMarketData>();
    QString CacheSerial;
    bool Force = false;
    bool AutoUpdate = true;
    // Whether the server step delivered a list at all; without one the run ends as failed.
    bool Loaded = false;
    // Filled in by the server step: false for a list that came from the server's cache.
    bool IsFresh = false;
};

} // namespace serverfiles

// Runs work on a pool thread and then done through the dispatch queue, handing it the exception
// that work threw, or null. Only done is guarded against the end of the data manager, so work must
// not use the data manager itself; the callers here give it nothing but their shared run.
void TDataManager::RunInBackground(std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    // Without an application there is no event loop to come back to.
    if (!QCoreApplication::instance()) {
        // Both parts run one after the other on the calling thread, and done has been called when
        // the method returns.
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
        return;
    }
    const std::weak_ptr<const bool> alive = FAlive;
    auto finished = [this, alive, done = std::move(done)](std::exception_ptr error) {
        // Tested when the queued call runs, not when it is queued, as the data manager may go in
        // between.
        if (alive.lock() && !FDestroying)
            done(error);
    };
    ThreadDispatch::RunPooled([work = std::move(work), finished = std::move(finished)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        ThreadDispatch::Queue([finished = std::move(finished), error] { finished(error); });
    });
}

void TDataManager::LoadMarketUnits(bool ForceUpdate) { LoadMarketUnitsThen(ForceUpdate, {}); }

// Starts a refresh, joins one that is running or finds that none is needed. In all three cases
// then is called sooner or later, as long as the data manager lives, and it is not told whether
// the units were renewed.
void TDataManager::LoadMarketUnitsThen(bool ForceUpdate, TThreadProcedure then)
{
    TTaskKeeper& keeper = FLoadMarketDataFromServerKeeper;
    const bool autoUpdate = FAppSettings->GetBooleanDefault(QStringLiteral("AutoUpdateMarket"), true);
    // The first call of all and a forced one trigger the keeper; other calls go by what it says is
    // due.
    if (keeper.NeverTriggered() || ForceUpdate)
        keeper.Trigger();
    if (keeper.IsRunning()) {
        // One refresh at a time: a forced one follows the open run.
        if (ForceUpdate)
            FMarketUnitsForceQueued = true;
        // An unforced caller is content with the run that is open. A forced one wants data newer
        // than that run may bring, so its callback waits for the run that follows.
        if (then)
            (ForceUpdate ? FMarketUnitsQueuedWaiting : FMarketUnitsWaiting).push_back(std::move(then));
        return;
    }
    // With automatic updates off, the units are still fetched until one run has succeeded; after
    // that only a forced call refreshes them.
    const bool due = ForceUpdate || (keeper.IsRunDue() && (autoUpdate || keeper.NeverSucceeded()));
    // The test setting also stops a forced refresh. The callback is then run right away, so the
    // caller's work goes on with the units there are.
    if (!TTestSettings::AllowMarketDataFromInfoServer() || !due) {
        if (then)
            then();
        return;
    }
    if (then)
        FMarketUnitsWaiting.push_back(std::move(then));
    // From here on each path has to end in EndMarketUnitsRun. Otherwise the keeper would go on
    // counting the run as open, and later callers would queue up behind it.
    keeper.RunStarted();

    auto run = std::make_shared<serverfiles::TMarketUnitsRun>();
    // Copied into the run, so that the pool thread does not read a member of the data manager.
    run->CacheSerial = FMarketAPIServerCacheSerial;
    run->Force = ForceUpdate;
    run->AutoUpdate = autoUpdate;
    const auto failed = [this](const std::exception& e) {
        GetLog()->Warn(QStringLiteral("The market units were not refreshed"), e);
        EndMarketUnitsRun(false);
    };
    try {
        run->Loader = ServiceLocator::GetService<IMarketDataLoader>(QStringLiteral("MarketDataLoader"));
        run->Target = ServiceLocator::GetService<IMarketData>(QStringLiteral("MarketData"));
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    // The server's reply and the loss factors are awaited on the pool; the unit file is
    // read here, where the market archive is extracted, and the new set goes in place here.
    RunInBackground(
        [run] { run->Loaded = run->Loader->LoadFromServer(*run->Fresh, run->CacheSerial, run->Force, run->IsFresh); },
        [this, run, failed](std::exception_ptr error) {
            // Rethrowing the exception carried over from the pool lets one handler deal with it
            // and with errors of the file.
            try {
                if (error)
                    std::rethrow_exception(error);
                // No list and no exception: the run ends as failed, without a warning.
                if (!run->Loaded) {
                    EndMarketUnitsRun(false);
                    return;
                }
                // The file is applied on top of the server's list in the same registry, and the
                // loss factors come after both.
                run->Loader->LoadFromFile(*run->Fresh, serverfiles::AppLocalFile(QStringLiteral("Market.12.dat")));
            } catch (const std::exception& e) {
                failed(e);
                return;
            }
            RunInBackground(
                [run] { run->Loader->LoadLossFactors(*run->Fresh, run->CacheSerial, run->Force); },
                [this, run, failed](std::exception_ptr error) {
                    try {
                        if (error)
                            std::rethrow_exception(error);
                        // An optional file; when it is missing no unit is ignored.
                        const QString ignored = serverfiles::AppLocalFile(QStringLiteral("IgnoredDUIDs.dat"));
                        if (QFileInfo::exists(ignored))
                            run->Loader->IgnoreDUIDs(*run->Fresh, ignored);
                        // The one step that changes the units in use. A failure before it leaves
                        // the former set untouched.
                        run->Target->Replace(*run->Fresh);
                        FAppSettings->SetAsString(QStringLiteral("MarketUpdate"),
                                                  serverfiles::DateKey(std::floor(CurrentAEST())));
                    } catch (const std::exception& e) {
                        failed(e);
                        return;
                    }
                    // Has a handler of its own: the new units are in place by now, so a listener
                    // that throws is logged and does not turn the run into a failed one.
                    try {
                        FOctopus->Broadcast(TNotificationType::ntMarketUpdated, nullptr, false);
                    } catch (const std::exception& e) {
                        GetLog()->Error(QStringLiteral("Failed to announce the new market units"), e);
                    }
                    // Only a fresh list counts while updates are automatic: one from the
                    // server's cache is tried again after the retry wait.
                    EndMarketUnitsRun(run->IsFresh || run->Force || !run->AutoUpdate);
                });
        });
}

// The keeper is told first, because the next call of LoadMarketUnitsThen asks it whether a run is
// open.
void TDataManager::EndMarketUnitsRun(bool succeeded)
{
    if (succeeded)
        FLoadMarketDataFromServerKeeper.RunSucceeded();
    else
        FLoadMarketDataFromServerKeeper.RunFailed();
    // Taken out of the member before anything is called: a callback may itself ask for the units
    // and add to the list while it is being walked.
    const std::vector<TThreadProcedure> waiting = std::exchange(FMarketUnitsWaiting, {});
    // However many forced calls came in during the run, one further run follows. Three of them
    // lead to one refresh, at whose end their three callbacks are called in order.
    if (std::exchange(FMarketUnitsForceQueued, false)) {
        std::vector<TThreadProcedure> queued = std::exchange(FMarketUnitsQueuedWaiting, {});
        LoadMarketUnitsThen(true, queued.empty() ? TThreadProcedure() : TThreadProcedure([queued] {
            for (const TThreadProcedure& proc : queued)
                proc();
        }));
    }
    // These belong to the run that has ended, so they are called now, even when a further run has
    // just been started.
    for (const TThreadProcedure& proc : waiting)
        proc();
}

void TDataManager::RefreshNetwork()
{
    const QString fileName = serverfiles::AppLocalFile(QStringLiteral("network.13.dat"));
    if (!QFileInfo::exists(fileName))
        throw EUserFriendlyException(QStringLiteral("network.13.dat is missing, please restart Quorvane."));
    // The network is built and given its unit details before it is handed over, so no one sees it
    // without them. The market units therefore have to be loaded before this is called.
    const std::shared_ptr<TNetwork> network = TNetwork::FromFile(fileName);
    network->AddMarketUnitDetails();
    FNetwork->SetNetwork(network);
}

// Looks at the first two lines alone: the first must begin with the field "E", the second with "I"
// and have exactly 14 fields.
bool TDataManager::IsGasNetworkValid(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Each call reads the next line, so the order of the calls matters. Splitting an empty line
    // still gives one empty field, which makes first() valid even at the end of the file.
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
    // Requests add up here until ProcessUpdatesFile has dealt with them, so one made during a
    // download is served by that download's completion.
    FDataUpdates |= DataUpdates;
    const TDateTime now = ZuDateUtils::AESTNow();
    // The age is rounded to whole seconds: 599.6 seconds count as 600 and are stale, 599.4 are
    // not.
    const bool stale = std::llround((now - FLastDataUpdateDownload) * SecsPerDay) >= serverfiles::UpdatesFileStaleSeconds;
    const bool download = Download == TDataUpdateDownload::dudForceDownload ||
                          (Download == TDataUpdateDownload::dudDownloadIfStale && stale);
    if (ConfigurationChangeAllowed() && download) {
        CheckConfigurationChangeAllowed();
        // Stamped at the start and not at the end, so after a failure, too, the next attempt that
        // goes by age waits out the ten minutes.
        FLastDataUpdateDownload = now;
        FDataUpdateDownloading = true;
        try {
            // A failed download must not block the local copy for good.
            StartServerDownload(serverfiles::DataWebFolder, TSettings::GetAppLocal(), serverfiles::UpdatesFileName,
                                [this] { ProcessUpdatesFile(); }, [this] { FDataUpdateDownloading = false; });
        } catch (...) {
            // When the start itself throws, no callback will come to clear the flag, and later
            // calls would go on waiting for a download that does not exist.
            FDataUpdateDownloading = false;
            throw;
        }
    } else if (!FDataUpdateDownloading) {
        // Reads the local copy when no download is wanted or allowed. While one is running nothing
        // is done here, as its completion processes the newer file.
        ProcessUpdatesFile();
    }
}

void TDataManager::ProcessUpdatesFile()
{
    // A snapshot, so that all records of this walk are judged by the same kinds even if a record's
    // handling leads to new requests.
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
                // Blank lines and comments are skipped; ApplyUpdateRecord relies on that, since it
                // reads the first character without a test.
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
    // The deletions the walk queued run off the UI thread: a record's expressions over a
    // full folder can take seconds.
    StartDataFilesRun();
}

// The first character is the record's type, the second a separator that is skipped, and the rest
// its data. A record is acted on only if one of the pending kinds asks for its type; unknown types
// are ignored. Types 5 and L are handled before the test for configuration changes and so work
// when those are forbidden.
void TDataManager::ApplyUpdateRecord(const QString& line, TDataUpdates pending)
{
    using DU = TDataUpdate;
    const auto anyOf = [pending](DU a, DU b) { return pending.Contains(a) || pending.Contains(b); };
    const QChar type = line.at(0);
    const QString data = line.mid(2);
    if (type == u'5') {
        if (!anyOf(DU::duAll, DU::duInit))
            return;
        // The whole record is skipped when the text does not read, so the transition date in use
        // stays.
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
    if (type == u'L') {
        // The package the update window offers on Linux; the Windows installers'
        // names stay the fallback.
        if (!anyOf(DU::duAll, DU::duInit))
            return;
        const QString package = data.trimmed();
        // The name must be a bare file name; one with a path is logged and the former setting
        // kept.
        if (!TDownloadThread::IsPlainFileName(package)) {
            GetLog()->Warn(QStringLiteral("Skipped the Linux package update: \"") + data +
                           QStringLiteral("\" is no file name"));
            return;
        }
        FAppSettings->SetAsString(QString::fromLatin1(cLinuxPackage), package);
        return;
    }
    // Everything else changes the configuration.
    if (!ConfigurationChangeAllowed())
        return;
    if (type == u'M') {
        if (!anyOf(DU::duAll, DU::duMarket))
            return;
        // Stored even when it is not newer. DownloadMarketFile copies it to MarketUpdateFileDate
        // later, so it has to be set before that call.
        const QString date = serverfiles::DateKey(serverfiles::UpdateRecordDate(data));
        FAppSettings->SetAsString(QStringLiteral("NewMarketUpdateFileDate"), date);
        // An equal date is not newer, so the same record does not download the archive twice once
        // it has been applied.
        if (date.compare(FAppSettings->GetAsString(QStringLiteral("MarketUpdateFileDate"))) > 0) {
            // The date fills positions 0 to 9 of the data and a separator position 10, so the
            // message begins at 11.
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
        // When the new text merely extends the one handled before, only the added part is worked
        // on. With "A,B" before and "A,B,C" now, mid(4) gives "C". Any other change has the full
        // text processed.
        if (!previous.isEmpty() && data.startsWith(previous, Qt::CaseInsensitive))
            DeleteQv2Files(data.mid(previous.size() + 1));
        else
            DeleteQv2Files(data);
        // Recorded after the deletions, so that an exception from them leaves the record to be
        // handled again.
        FAppSettings->SetAsString(QStringLiteral("PriceRevisionsUpdate"), data);
    } else if (type == u'V') {
        // Announced videos arrive with the start-up request too.
        if (!anyOf(DU::duAll, DU::duInit))
            return;
        if (serverfiles::DateKey(serverfiles::UpdateRecordDate(data)).compare(FAppSettings->GetAsString(QStringLiteral("VideosUpdate"))) > 0) {
            GetLog()->Info(QStringLiteral("Processing videos update"));
            DownloadAvailableVideos();
            // Holds the day of the request and not the record's own date; a record dated up to
            // that day starts no further download.
            FAppSettings->SetAsString(QStringLiteral("VideosUpdate"), serverfiles::DateKey(Date()));
        }
    } else if (type == u'D') {
        // Passes on the whole line, type included. The deletions it queues are started by
        // StartDataFilesRun after the walk.
        if (anyOf(DU::duAll, DU::duDelete))
            ProcessDataFilesUpdate(line);
    }
}

} // namespace qv
