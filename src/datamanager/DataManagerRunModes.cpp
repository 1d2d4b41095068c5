// The tick, the run modes, the live-download thread and the feed's events.
#include "DataManager.h"

#include "Format.h"
#include "Logger.h"
#include "TestSettings.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Times are counted in days: 1440 minutes divided by 144 is 10 minutes.
constexpr double TenMinutes = 1.0 / 144;

// The whole part of a time is its day and the fraction its time of day, so 45000.75 (18:00) gives
// 45000.
std::int32_t MarketDateOf(TDateTime t) { return static_cast<std::int32_t>(std::floor(t)); }

} // namespace

namespace DataManager {

// Hands the values collected by NewThread to the thread's own Create call. The caller owns the
// thread that comes back.
std::unique_ptr<TLiveDownloadThread> DefaultLiveDownloader(const TLiveDownloaderParams& p)
{
    return TDownloadThread::Create<TLiveDownloadThread>(false, p.ExtendedLive, p.LiveFolder, p.LocalFolder,
                                                        p.StartUpMode, p.RefreshNotifier, p.SourceData,
                                                        p.UpdateMethod);
}

} // namespace DataManager

// Neither the tick nor the update step may start while one of them runs: that would
// mean a wait inside one served the events of the other.
class TDataManager::TTickScope
{
public:
    TTickScope(TDataManager& owner, const char* entry) : FOwner(owner)
    {
        // The depth goes up before anything else, so the destructor can lower it on every path.
        // Nesting is reported, not prevented, and just when it is deeper than before: the first
        // nesting to 2 is logged, later ones to 2 are silent, and one to 3 is logged again.
        if (++FOwner.FTickDepth <= FOwner.FMaxTickDepth)
            return;
        FOwner.FMaxTickDepth = FOwner.FTickDepth;
        if (FOwner.FTickDepth > 1)
            FOwner.GetLog()->Error(QStringLiteral("TDataManager: ") + QLatin1String(entry) +
                                   QStringLiteral(" started inside another tick or update step (depth ") +
                                   QString::number(FOwner.FTickDepth) + u')');
    }
    ~TTickScope() { --FOwner.FTickDepth; }
    // A copy would lower the depth a second time when it is destroyed.
    TTickScope(const TTickScope&) = delete;
    TTickScope& operator=(const TTickScope&) = delete;

private:
    TDataManager& FOwner;
};

// One tick brings the day state up to date first, then announces itself, purges old gas files,
// does the morning check and at last looks after the download thread. The update step is separate:
// the download thread gets AdvanceRunMode as its callback.
void TDataManager::RefreshMarketData()
{
    const TTickScope scope(*this, "the tick");
    GetLog()->Info(QStringLiteral("TDataManager.RefreshMarketData"));
    // Read once, so that the market date, the gas days and the morning check of this tick are
    // judged by the same moment.
    const TDateTime now = ZuDateUtils::AESTNow();
    FAESTDate = MarketDateOf(now);

    // Zero means that no tick has run yet. The first tick begins the day but does not set
    // FNewMorning or call NewDay, so a start in the afternoon does not set off the morning check.
    if (FToday == 0) {
        FToday = FAESTDate;
        BeginDay();
        if (UpdateAll)
            UpdateAll();
        // Picked up by AdvanceRunMode once the mode has left StartUp.
        RecalculateCurrentQuarterPrices = true;
    } else if (FToday < FAESTDate) {
        // Just a later date begins a new day; if the clock goes back, FToday stays as it is.
        FToday = FAESTDate;
        FNewMorning = true;
        FHaveWaitedForNetwork = false;
        BeginDay();
        if (UpdateAll)
            UpdateAll();
        RecalculateCurrentQuarterPrices = true;
        NewDay();
    }

    BroadcastPeriodic();

    // Each gas market's day starts at its own hour; the first tick purges them all.
    struct TGasDay
    {
        // Hours after midnight with a decimal part, so 6.5 is 06:30.
        double StartHours;
        // Pointers to members let one loop serve all the markets: where the current gas date is
        // published, where the last one seen is kept, and which purge to run.
        std::int32_t TCurrentPeriod::*Snapshot;
        std::int32_t TDataManager::*Marker;
        void (TDataManager::*Purge)();
    };
    static constexpr TGasDay GasDays[] = {
        {6, &TCurrentPeriod::VicGasDate, &TDataManager::FLastVicGasDate, &TDataManager::PurgeOldVicGasFiles},
        {6.5, &TCurrentPeriod::SydAdlGasDate, &TDataManager::FLastSydAdlGasDate, &TDataManager::PurgeOldSttmFiles},
        {8, &TCurrentPeriod::BriGasDate, &TDataManager::FLastBriGasDate, &TDataManager::PurgeOldSttmFiles},
        {17.5, &TCurrentPeriod::GshGasDate, &TDataManager::FLastGshGasDate, &TDataManager::PurgeOldGshFiles},
    };
    for (const TGasDay& day : GasDays) {
        // Moving the clock back by the start hour makes the date change at that hour. For a 6
        // o'clock start, 05:00 still gives yesterday and 07:00 gives today.
        const std::int32_t gasDate = MarketDateOf(now - day.StartHours / 24);
        if (gasDate > this->*day.Marker) {
            // Set before the purge, so a purge that throws is not repeated on every tick of the
            // same gas day.
            this->*day.Marker = gasDate;
            (this->*day.Purge)();
        }
        (*FCurrent).*day.Snapshot = gasDate;
    }

    // An hour outside the day is taken as its nearest end, so the morning checks
    // still run once a day.
    const int hour = static_cast<int>(
        std::clamp<std::int64_t>(TTestSettings::GetValue<std::int64_t>(QStringLiteral("Options"),
                                                                        QStringLiteral("NewDayDownloadHour"), 6),
                                 0, 23));
    if (FNewMorning) {
        // The check needs a tick before it: the first tick of a new day just sets
        // FHaveWaitedForNetwork. With hour 6 it then runs at the first tick after 06:00, and
        // clearing FNewMorning first keeps it to one run.
        if (FHaveWaitedForNetwork && now > FToday + hour / 24.0) {
            FNewMorning = false;
            CheckAutoUpdates();
        }
        FHaveWaitedForNetwork = true;
    }

    CheckLiveDownloader();
}

void TDataManager::BroadcastPeriodic()
{
    // In these format strings nn stands for minutes, because mm is the month.
    FOctopus->Broadcast(TNotificationType::ntPeriodic,
                        TBroadcastData::Create(FormatDateTime(u"yyyymmddhhnnss", ZuDateUtils::AESTNow())), false);
}

// Acts as the watchdog of the download thread, called at the end of each tick. It also retries
// when NewThread could not create a thread earlier.
void TDataManager::CheckLiveDownloader()
{
    if (!LiveDownloader) {
        NewThread(QStringLiteral("New thread because none exists"));
        return;
    }
    const TDateTime limit = ZuDateUtils::AESTNow() - TenMinutes;
    // Both times must be more than ten minutes old. A thread created at 09:00 with its last update
    // at 09:55 is kept at 10:00 and replaced at 10:06. The creation time gives a new thread its
    // own ten minutes, even though the last update is still the old one.
    if (limit > LiveDownloader->Created() && limit > FCurrent->LastUpdate) {
        NewThread(QStringLiteral("Lack of response. Last update was ") +
                  FormatDateTime(u"hh:nn:ss", FCurrent->LastUpdate));
    }
}

// Retires the current thread, if there is one, and starts another in the present run mode. Both
// the watchdog and the update step call it, so it may be running on behalf of the very thread it
// replaces.
void TDataManager::NewThread(const QString& reason)
{
    const TRunMode mode = RunMode.load();
    if (!reason.isEmpty())
        GetLog()->Info(QStringLiteral("[") + QuorvaneConstants::RunModeName(mode) + QStringLiteral("] ") + reason);
    if (LiveDownloader) {
        // The old thread may be the one whose update step is running now: it is told to
        // end and kept until it has, never waited for here.
        try {
            LiveDownloader->WakeUpAndTerminate();
        } catch (const std::exception& e) {
            // The error is logged and the thread is retired all the same.
            GetLog()->Error(QStringLiteral("Error Terminate Live Downloader thread"), e);
        }
        // ReleaseEndedThreads looks just in this list. The move also leaves LiveDownloader null,
        // which the next tick sees if no new thread is made below.
        FRetiredDownloaders.push_back(std::move(LiveDownloader));
        // In case it ended before it was replaced.
        QueueReleaseEndedThreads();
    }
    if (FLiveFolder.isEmpty()) {
        GetLog()->Warn(QStringLiteral("No live data folder is set; the live download waits for one"));
        return;
    }
    TLiveDownloaderParams params;
    params.ExtendedLive = FAppSettings->GetExtendedLive();
    params.LiveFolder = FLiveFolder + u'/';
    params.LocalFolder = TSettings::GetAppLocal() + u'/';
    params.StartUpMode = mode;
    params.RefreshNotifier = FOctopus;
    params.SourceData = FSourceData;
    // The thread calls back into this manager, which therefore has to outlive it.
    params.UpdateMethod = [this] { AdvanceRunMode(); };
    try {
        LiveDownloader = FLiveDownloaderFactory(params);
        // The factory may return null; the next tick then finds no thread and tries again.
        if (LiveDownloader) {
            // The queued connection runs the release in the thread FThreadEvents belongs to, not
            // in the one that is ending. Qt drops the connection when FThreadEvents is destroyed.
            QObject::connect(LiveDownloader.get(), &QThread::finished, FThreadEvents.get(),
                             [this] { ReleaseEndedThreads(); }, Qt::QueuedConnection);
        }
    } catch (const std::exception& e) {
        // The watchdog tries again at the next tick.
        GetLog()->Error(QStringLiteral("Error creating Live Downloader thread"), e);
        // Also discards a thread that was created before the exception, so the next tick starts
        // over without the ten-minute wait.
        LiveDownloader.reset();
    }
}

void TDataManager::ReleaseEndedThreads()
{
    // Taken out first: the joins below may serve an update step that replaces a thread.
    std::vector<std::unique_ptr<TLiveDownloadThread>> ended;
    for (auto it = FRetiredDownloaders.begin(); it != FRetiredDownloaders.end();) {
        // A thread that is still running stays in the list; its own finished signal brings another
        // call here.
        if ((*it)->isFinished()) {
            ended.push_back(std::move(*it));
            // erase returns the next position, so the iterator moves on by itself in the other
            // branch alone.
            it = FRetiredDownloaders.erase(it);
        } else {
            ++it;
        }
    }
    // Destroys the ended threads after the walk is over. A NewThread call served meanwhile can add
    // to FRetiredDownloaders without upsetting an iterator.
    ended.clear();
}

// Posts the release to the event loop instead of running it here, so NewThread can finish before
// any thread object is destroyed.
void TDataManager::QueueReleaseEndedThreads()
{
    QMetaObject::invokeMethod(FThreadEvents.get(), [this] { ReleaseEndedThreads(); }, Qt::QueuedConnection);
}

// The update step: optional extras, then a pass over the live files, then at most one move of the
// run mode, and last the general update.
void TDataManager::AdvanceRunMode()
{
    if (FDestroying || QCoreApplication::closingDown())
        return;
    const TTickScope scope(*this, "the update step");
    // Read once: the switch below works on the mode this step began in, although step changes
    // RunMode, so one call cannot move two modes.
    const TRunMode mode = RunMode.load();
    // In StartUp both extras are left out, and the first step goes straight to the live files.
    if (mode != TRunMode::StartUp) {
        // A failure to start the history fetch must not stop the run-mode walk or the
        // pass: the flag stays set, so a later step tries again.
        if (RecalculateCurrentQuarterPrices) {
            try {
                LoadAndCalculateQuarterToDatePrices();
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Error loading the quarter-to-date prices"), e);
            }
        }
        if (!FLiveFolder.isEmpty()) {
            const QString weather = QDir(FLiveFolder).filePath(QStringLiteral("zu_weather_obs.bom"));
            if (QFile::exists(weather))
                UpdateWeatherObs(weather);
        }
    }

    // Comes before the switch, so the files fetched in the current mode are loaded before the mode
    // moves on and the thread is replaced.
    LoadDataFromLiveFiles();

    using NT = TNotificationType;
    // The mode is set before the new thread is made, so that it starts in the new mode.
    const auto step = [this](TRunMode next, NT kind, const QString& text) {
        RunMode = next;
        // An empty text is sent as null data, as happens with ntStopWaiting.
        FOctopus->Broadcast(kind, text.isEmpty() ? nullptr : TBroadcastData::Create(text), false);
        NewThread(QStringLiteral("New thread at start-up or new day (") + QuorvaneConstants::RunModeName(next) +
                  u')');
    };
    // The walk is StartUp, TodayDownloads, LastTwoDaysDownloads, Running. Three steps lead to
    // Running, which stays as it is and keeps its thread.
    switch (mode) {
    case TRunMode::StartUp:
        step(TRunMode::TodayDownloads, NT::ntStartWaiting, QStringLiteral("Loading today's data files, please wait..."));
        break;
    case TRunMode::TodayDownloads:
        step(TRunMode::LastTwoDaysDownloads, NT::ntStartWaiting,
             QStringLiteral("Loading previous day's data files, please wait..."));
        break;
    case TRunMode::LastTwoDaysDownloads:
        step(TRunMode::Running, NT::ntStopWaiting, QString());
        FOctopus->Broadcast(NT::ntRunning, nullptr, false);
        break;
    case TRunMode::Running:
        break;
    }

    if (UpdateAll)
        UpdateAll();
}

// Passes the wish on and returns; without a download thread nothing happens.
void TDataManager::Refresh()
{
    // The pass runs on the thread, at its next round.
    if (LiveDownloader)
        LiveDownloader->ManualRefresh();
}

// The feed events are just passed on. One that arrives while there is no download thread, for
// instance because no live folder is set, is dropped.
void TDataManager::GotDispatchIS()
{
    if (LiveDownloader)
        LiveDownloader->GotDispatchIS();
}

void TDataManager::GotHeartBeat()
{
    if (LiveDownloader)
        LiveDownloader->GotHeartbeat();
}

namespace DataManager {

// Turns one event into download entries. The argument is an object with a "list" of report kinds
// and, under each kind's own name, an object with "file" and "OnServer2". A wrong outer shape
// gives an empty result, while a wrong entry is skipped with a reason and the others still count.
std::vector<TFileToProcess> AnnouncedFiles(const QJsonValue& Args, const std::function<bool(const QString&)>& IsKnownKind,
                                           const QString& Boundary, const std::function<void(const QString&)>& Skipped)
{
    std::vector<TFileToProcess> files;
    // Skipped may be an empty function; IsKnownKind is called without such a test and must be set.
    const auto skip = [&](const QString& why) {
        if (Skipped)
            Skipped(QStringLiteral("DataReady: skipped ") + why);
    };
    if (!Args.isObject()) {
        skip(QStringLiteral("an event whose argument is not an object"));
        return files;
    }
    const QJsonObject args = Args.toObject();
    const QJsonValue list = args.value(QStringLiteral("list"));
    if (!list.isArray()) {
        skip(QStringLiteral("an event without a \"list\" array"));
        return files;
    }
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isString()) {
            skip(QStringLiteral("a \"list\" entry that is not a text"));
            continue;
        }
        const QString kind = item.toString();
        if (!IsKnownKind(kind)) {
            skip(QStringLiteral("the unknown report kind ") + kind);
            continue;
        }
        const QJsonValue memberValue = args.value(kind);
        // A kind without an entry of its own passes here and reads as an empty object. That is
        // enough when Boundary supplies the name; otherwise the file name stays empty and is
        // refused below.
        if (!memberValue.isUndefined() && !memberValue.isObject()) {
            skip(kind + QStringLiteral(", whose entry is not an object"));
            continue;
        }
        const QJsonObject member = memberValue.toObject();
        TFileToProcess file;
        file.Lookup = kind;
        const QJsonValue server2 = member.value(QStringLiteral("OnServer2"));
        // Just the number 1 selects the second server. A missing value, true or the text "1" means
        // the first.
        file.Host = server2.isDouble() && server2.toDouble() == 1 ? THost::hAppServer2 : THost::hAppServer1;
        // A boundary replaces the names from the event. It gives names to the two dispatch kinds
        // alone, so other kinds keep an empty name and are skipped below.
        if (Boundary.isEmpty())
            file.FileName = member.value(QStringLiteral("file")).toString();
        else if (kind == QLatin1String("DispatchIS_Reports"))
            file.FileName = QStringLiteral("PUBLIC_DISPATCHIS_") + Boundary + QStringLiteral(".zip");
        else if (kind == QLatin1String("Dispatch_SCADA"))
            file.FileName = QStringLiteral("PUBLIC_DISPATCHSCADA_") + Boundary + QStringLiteral(".zip");
        // Tests names from the event and names built from the boundary alike.
        if (!IsPlainReportName(file.FileName)) {
            skip(kind + QStringLiteral(", whose file is not a plain file name: ") + file.FileName);
            continue;
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Accepts ASCII letters, digits, underscore, hyphen and dot. Slashes, backslashes and colons are
// refused, so a name cannot carry a folder or drive, and two dots in a row are refused anywhere,
// even in "a..b.zip".
bool IsPlainReportName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
               || c == u'-' || c == u'.';
    });
}

} // namespace DataManager

void TDataManager::DataReady(const QJsonValue& Args)
{
    if (!LiveDownloader)
        return;
    // With a test offset on the clock, dispatch and SCADA are named by the end of the
    // current five-minute interval.
    QString boundary;
    if (ZuDateUtils::TimeOffset() != 0) {
        const TDateTime now = ZuDateUtils::AESTNow();
        const TDateTime midnight = std::floor(now);
        // Counts the full five-minute intervals since midnight. At 10:07:30 that is 36450 / 300 =
        // 121.5, so n is 121 and the end is 300 * 121 + 300 = 36600 seconds, or 10:10. The small
        // addition keeps a time right on a boundary from falling into the interval before through
        // rounding.
        const auto n = static_cast<std::int64_t>(std::floor((now - midnight) * 86400.0 / 300.0 + 1e-9));
        // In the last interval of the day n is 287 and the end is 86400 seconds, so the name
        // carries the next date at 00:00.
        boundary = FormatDateTime(u"yyyymmddhhnn", midnight + static_cast<double>(300 * n + 300) / 86400.0);
    }
    // A kind is known if it is in the general list or is one of the four that have an entry of
    // their own in the source data.
    const auto known = [this](const QString& kind) {
        return FSourceData->GeneralFiles.FindByLookup(kind) != nullptr || kind == FSourceData->DispatchISFile().Lookup
               || kind == FSourceData->DispatchScadaFile().Lookup || kind == FSourceData->MarketNoticeFile().Lookup
               || kind == FSourceData->VICGasQty().Lookup;
    };
    const auto warn = [this](const QString& text) { GetLog()->Warn(text); };
    // The entries go to the download thread's queue in the order of the event; nothing is
    // downloaded in this call.
    for (TFileToProcess& file : DataManager::AnnouncedFiles(Args, known, boundary, warn))
        LiveDownloader->FilesToProcess().Enqueue(std::move(file));
}

} // namespace qv
