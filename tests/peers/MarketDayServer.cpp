/*
 * Plays generated market days through local peers: a folder of fixture and model files, routes for
 * the market's files, and a socket feed that announces arrivals. The constructor fills the folder,
 * sets the routes, loads the days and publishes what is due; later Advance calls publish what has
 * come due since. Publish records arrivals in the shared TState under its lock and only then sends
 * the feed events, so an announced file can already be fetched. Route handlers capture shared
 * pointers to that state rather than the server object, and cache the history and bid files they
 * make on request.
 */
#include "MarketDayServer.h"

#include "AccountServerPeer.h"
#include "DamLevelsFile.h"
#include "MarketModel.h"
#include "ModelHistory.h"
#include "ModelForwardPrices.h"
#include "ModelREST.h"
#include "RESTApiPeer.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"
#include "WeatherObservations.h"

#include "DateTimeCore.h"
#include "Format.h"
#include "NEMMCODownloads.h"
#include "ZuVersionInfo.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <deque>
#include <mutex>
#include <utility>
#include <stdexcept>

namespace qv::test {

namespace {

// Throws when the file cannot be opened, so a missing fixture stops the set-up instead of being
// served as an empty file.
QByteArray ReadFixture(const QString& name)
{
    QFile f(QDir(FixturesDir()).filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the fixture " + name.toStdString());
    return f.readAll();
}

// QSaveFile writes to a temporary file and renames it on commit, so a request served meanwhile
// sees the old content or the new, not half a file. A short write or failed commit throws.
void WriteWhole(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QSaveFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error("cannot write " + f.fileName().toStdString());
}

// A family of the day's files: the header's name for it, how its file names start,
// and where below "/Data/Quorvane/" the server keeps them.
struct TFamily
{
    const char* Lookup;
    const char* Prefix;
    // Joined directly in front of the file name, so it is either empty or ends with a slash.
    const char* SubFolder;
    // Arrivals bring plain content. With this set the name's extension becomes .zip and the
    // content is wrapped when it is requested; otherwise name and bytes are served as they are.
    bool Zipped;
    bool ShortName; // also served by the interval's name without its sequence
};

// The dispatch family first: the header's first line carries its time.
constexpr TFamily Families[] = {
    {"DispatchIS_Reports", "PUBLIC_DISPATCHIS_", "", true, true},
    {"Dispatch_SCADA", "PUBLIC_DISPATCHSCADA_", "", true, true},
    {"PreDispatchIS_Reports", "PUBLIC_PREDISPATCHIS_", "", true, false},
    {"VicGas_ScheduledRunLog", "INT108_V4_SCHEDULED_RUN_LOG_", "VicGas/", false, false},
    {"VicGas_IndicativeMarketPrice", "INT037B_V4_INDICATIVE_MKT_PRICE_1_", "VicGas/", false, false},
    {"Market_Notice", "NEMITWEB1_MKTNOTICE_", "", false, false},
    {"P5_Reports", "PUBLIC_P5MIN_", "", true, false},
};

// Returns a pointer into Families itself, so callers can tell families apart by address, as
// Publish does with &Families[0], [1] and [5]; reordering the table changes what those mean. No
// prefix in the table begins another, so at most one can match. Null means the name is of no
// served family.
const TFamily* FamilyOf(const QString& name)
{
    for (const TFamily& f : Families)
        if (name.startsWith(QLatin1String(f.Prefix)))
            return &f;
    return nullptr;
}

// Cuts at the last dot only, so earlier dots in a name survive.
QString BaseName(const QString& name) { return name.left(name.lastIndexOf(u'.')); }

// "hh:nn AM" of a market time, as the header and the operator's index show it.
QString ClockText(TDateTime t)
{
    // Rounds to the nearest minute, and the remainder turns a round-up to 1440 into midnight:
    // 23:59:45 is 1439.75 minutes, rounds to 1440, becomes 0 and shows as "12:00 AM". Noon is 720
    // minutes, hour 12, and shows as "12:00 PM".
    const int minutes = static_cast<int>(std::lround((t - std::floor(t)) * 1440)) % 1440;
    const int hour = minutes / 60;
    return QString::asprintf("%02d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, minutes % 60, hour < 12 ? "AM" : "PM");
}

// The most files a dispatch or SCADA batch keeps: at one file every five minutes, the last hour.
constexpr int BatchIntervals = 12;

} // namespace

// Writes the files served below "/Data/" that do not change as the market day advances.
// moreUpdates is added to the end of the updates fixture alone. Any file that cannot be read or
// written throws, leaving those already written in place.
void FillServedFolder(const QString& folder, const QByteArray& moreUpdates)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    for (const char* name : {"Holidays.dat", "Videos.dat", "QuorvaneUpdates11.dat"}) {
        const QString n = QLatin1String(name);
        QByteArray content = ReadFixture(QStringLiteral("replay/served/") + n);
        if (n == QLatin1String("QuorvaneUpdates11.dat"))
            content += moreUpdates;
        WriteWhole(folder, n, content);
    }
    WriteWhole(folder, QStringLiteral("Market.zip"),
               MakeStoredZip({{"Market.12.dat", replay::MarketUnitsFile()},
                              {"network.13.dat", replay::NetworkFile()},
                              {"gas.network.2.dat", ReadFixture(QStringLiteral("replay/gas.network.2.dat"))}}));
    WriteWhole(folder, QStringLiteral("GenConDB2.zip"), MakeStoredZip({{"GenConDB.csv", replay::GenericConstraintDatabase()}}));
    WriteWhole(folder, QStringLiteral("GCLatest.zip"), MakeStoredZip({{"GCLatest.txt", replay::ConstraintInvocations()}}));
    // The dam levels window's list, as last updated yesterday.
    WriteWhole(folder, QStringLiteral("DamLevels.dat"), DamLevelsFile(QDate::currentDate().addDays(-1)));
    // What the Tests page downloads to time the application server.
    const QString qv2 = QDir(folder).filePath(QStringLiteral("qv2"));
    if (!QDir().mkpath(qv2))
        throw std::runtime_error("cannot make " + qv2.toStdString());
    // 24 bytes repeated 64 times, 1536 bytes in all. TState::History reads this file back by the
    // same name.
    WriteWhole(qv2, QStringLiteral("Zuqv2"), QByteArray("Quorvane qv2 test file\r\n").repeated(64));
    // The version check finds the program current.
    WriteWhole(folder, QStringLiteral("QuorvaneVersion.dat"),
               TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion).toUtf8() + "\r\n");
}

TAccountServerPeer::TKeptUser TMarketDayServer::LocalUser()
{
    // Builds one alert rule as JSON. An empty value leaves the "value" key out altogether, as for
    // the market notice rule; otherwise it is stored as a number, so "-50" becomes -50.
    const auto rule = [](const char* type, const char* item, const char* value, const char* action, const char* day,
                         const char* from, const char* to) {
        QJsonObject object{{"type", type}, {"item", item}, {"action", action}, {"day", day},
                           {"from", from}, {"to", to},     {"active", "Y"}};
        if (*value)
            object.insert(QStringLiteral("value"), QString::fromLatin1(value).toDouble());
        return object;
    };
    TAccountServerPeer::TKeptUser user;
    user.Email = QStringLiteral("local@example.com");
    user.UserID = QStringLiteral("U-LOCAL");
    user.Token = QLatin1String(kToken);
    // The same web token the constructor gives the REST routes, so a session of this user matches
    // what they expect.
    user.WebToken = QLatin1String(kWebToken);
    user.User = QJsonObject{{"name", "Local Demonstration"}, {"email", "local@example.com"},
                            {"emailAlert", "alerts@example.com"}, {"mobile", "61412345678"},
                            {"smsEnabled", 1}, {"emailEnabled", 1}, {"pushNotificationEnabled", 0}};
    user.Alerts = QJsonArray{rule("High Spot Price", "NSW1", "300", "SE", "7 days", "0:00", "24:00"),
                             rule("Low Spot Price", "SA1", "-50", "E", "Mon-Fri", "7:00", "22:00"),
                             rule("Market Notice", "*", "", "E", "7 days", "0:00", "24:00")};
    return user;
}

// What the peers' threads read: written on the main thread under the lock.
struct TMarketDayServer::TState
{
    // One arrival as published. Bytes stay unzipped even for zipped families, because Serve and
    // Batch each wrap them in a zip of their own.
    struct TFile
    {
        QString Name; // as the operator names it
        QByteArray Bytes;
        bool Zipped = false;
        // The generated day the file came from, as a whole number; LoadDays removes files by
        // comparing it with the day it drops.
        TDateTime Day = 0;
    };
    struct TNewest
    {
        QString Name; // as the header names it
        QString Time;
    };

    // Guards every field below. It is not recursive, so code holding it must not call
    // NewestPublished or another method that takes it. It is mutable, like the two caches, because
    // the handlers see the state as const.
    mutable std::mutex Lock;
    std::map<QString, TFile> Files; // by path below "/Data/Quorvane/"
    std::map<QString, TNewest> Newest; // by family
    std::map<QString, std::deque<QString>> Batches; // the paths of each batch stream's files
    QByteArray Header;
    // Zero until a dispatch file is published; until then Ended refuses every day, so no history
    // or bid file is made.
    TDateTime NewestInterval = 0;
    // The weather observations of the newest half hour, by their file's name.
    QString WeatherName;
    QByteArray WeatherFile;
    mutable std::map<TDateTime, QByteArray> HistoryFiles; // by trading day
    mutable std::map<TDateTime, QByteArray> BidFiles;     // zipped, by trading day

    TPeerReply Serve(const QString& relative) const
    {
        std::lock_guard lock(Lock);
        const auto found = Files.find(relative);
        if (found == Files.end())
            return TPeerReply::WithStatus(404);
        const TFile& f = found->second;
        // The zip is made anew for each request, and its entry carries the operator's name even
        // when the request used the short one.
        return TPeerReply::Ok(f.Zipped ? MakeStoredZip({{f.Name.toUtf8(), f.Bytes}}) : f.Bytes);
    }
    // The day files of the last 30 trading days that have ended, made from the model
    // when first asked for; the Tests page's file from the served folder.
    TPeerReply History(const QString& name, const QString& served) const
    {
        if (name == QLatin1String("Zuqv2")) {
            QFile f(QDir(served).filePath(QStringLiteral("qv2/Zuqv2")));
            return f.open(QIODevice::ReadOnly) ? TPeerReply::Ok(f.readAll()) : TPeerReply::WithStatus(404);
        }
        const TDateTime day = replay::QV2DayOfName(name);
        {
            std::lock_guard lock(Lock);
            if (const auto kept = HistoryFiles.find(day); kept != HistoryFiles.end())
                return TPeerReply::Ok(kept->second);
        }
        // Checked with the lock released, since NewestPublished takes it itself. With the newest
        // interval at 05:00 of day N, days N-31 to N-1 pass; at 03:00, day N-1 is still running
        // and the last to pass is N-2. The extra second in Ended absorbs rounding in the fractions
        // of a day.
        if (!Ended(day, NewestPublished()))
            return TPeerReply::WithStatus(404);
        // Made without the lock, so other requests and Publish need not wait for it. Two requests
        // for the same new day may both make it; the later one just replaces the entry.
        const QByteArray bytes = replay::QV2DayFile(day);
        std::lock_guard lock(Lock);
        // The map is ordered by day, so the first entry is the oldest. At most 31 days pass Ended
        // at any one time, so 40 entries hold the whole window and only days that have left it
        // need to go.
        if (HistoryFiles.size() >= 40)
            HistoryFiles.erase(HistoryFiles.begin());
        HistoryFiles[day] = bytes;
        return TPeerReply::Ok(bytes);
    }
    // Whether the trading day ended by the newest interval, within the month kept.
    bool Ended(TDateTime day, TDateTime newest) const
    {
        // A trading day ends at 04:00 of the next.
        return day > 0 && day + 1 + 4.0 / 24 <= newest + 1.0 / 86400 && day >= std::floor(newest) - 31;
    }
    TDateTime NewestPublished() const
    {
        std::lock_guard lock(Lock);
        return NewestInterval;
    }
    // Yesterday's bids of each of the last month's ended trading days, zipped as the
    // program's bid views fetch and unzip them.
    TPeerReply YesterdaysBids(const QString& name) const
    {
        // The pattern is anchored at both ends and asks for exactly eight digits, so the fixed
        // cuts below are in range: 20250310 gives 2025, 03 and 10. Digits that make no real date,
        // such as 20250230, get a 404 from the isValid check.
        static const QRegularExpression named(QStringLiteral("^PUBLIC_YESTBID_(\\d{8})\\.zip$"));
        const QRegularExpressionMatch m = named.match(name);
        if (!m.hasMatch())
            return TPeerReply::WithStatus(404);
        const QString digits = m.captured(1);
        const QDate date(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.right(2).toInt());
        if (!date.isValid())
            return TPeerReply::WithStatus(404);
        const TDateTime day = EncodeDate(date.year(), date.month(), date.day());
        {
            std::lock_guard lock(Lock);
            if (const auto kept = BidFiles.find(day); kept != BidFiles.end())
                return TPeerReply::Ok(kept->second);
        }
        if (!Ended(day, NewestPublished()))
            return TPeerReply::WithStatus(404);
        const QByteArray zip =
            MakeStoredZip({{YestbidFileName(day, QStringLiteral(".csv")).toUtf8(), replay::YesterdaysBids(day)}});
        std::lock_guard lock(Lock);
        // Only four days are kept. The entry with the earliest trading day goes, not the one least
        // recently asked for, and it goes before the insertion so that the new file is not the one
        // dropped.
        if (BidFiles.size() >= 4)
            BidFiles.erase(BidFiles.begin());
        BidFiles[day] = zip;
        return TPeerReply::Ok(zip);
    }
    TPeerReply Batch(const QString& stream) const
    {
        // Names and contents are gathered under the lock and zipped after it is released;
        // QByteArray shares its data, so the copies are cheap. A stream with nothing published yet
        // gives an empty zip with status 200.
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        {
            std::lock_guard lock(Lock);
            const auto paths = Batches.find(stream);
            if (paths != Batches.end())
                for (const QString& path : paths->second)
                    if (const auto f = Files.find(path); f != Files.end())
                        entries.emplace_back(f->second.Name.toUtf8(), f->second.Bytes);
        }
        return TPeerReply::Ok(MakeStoredZip(entries));
    }
};

// With holdSeconds above zero, the newest dispatch arrival due at marketNow is held back that
// long, so a client can start up and then see a new interval come in. The kit and the feed are
// kept by reference and must outlive this object.
TMarketDayServer::TMarketDayServer(TPeerKit& kit, TSocketIOFeedPeer& feed, const QString& served, TDateTime marketNow,
                                   int holdSeconds, quint16 timePort)
    : FKit(kit), FFeed(feed), FState(std::make_shared<TState>()), FTime(timePort)
{
    FillServedFolder(served, LinuxPackageRecord());
    const std::shared_ptr<const TState> state = FState;
    // Both servers answer from the one state, so a client that changes from one to the other sees
    // the same files.
    for (TPeer* server : {&kit.Server1(), &kit.Server2()}) {
        server->ServeFolder(QStringLiteral("/Data/"), served);
        server->Route(QStringLiteral("/Data/ZuLatest.txt"), [state](const TPeerRequest&) {
            std::lock_guard lock(state->Lock);
            return TPeerReply::Ok(state->Header);
        });
        server->RoutePrefix(QStringLiteral("/Data/Quorvane/"), [state](const TPeerRequest& r) {
            // sizeof counts the literal's closing zero, so one less is the prefix length: 16 - 1 =
            // 15 characters are cut, leaving the path that keys Files.
            return state->Serve(r.Path.mid(static_cast<qsizetype>(sizeof "/Data/Quorvane/") - 1));
        });
        server->RoutePrefix(QStringLiteral("/Data/qv2/"), [state, served](const TPeerRequest& r) {
            return state->History(r.Path.mid(static_cast<qsizetype>(sizeof "/Data/qv2/") - 1), served);
        });
        server->RoutePrefix(QStringLiteral("/Data/Historical/YestBid/"), [state](const TPeerRequest& r) {
            return state->YesterdaysBids(r.Path.mid(static_cast<qsizetype>(sizeof "/Data/Historical/YestBid/") - 1));
        });
        server->RoutePrefix(QStringLiteral("/Data/BomWeather/"), [state](const TPeerRequest& r) {
            std::lock_guard lock(state->Lock);
            // The empty check matters before the first dispatch arrival: with no name the suffix
            // would be a lone slash, and any path ending in one would match.
            if (state->WeatherName.isEmpty() || !r.Path.endsWith(u'/' + state->WeatherName))
                return TPeerReply::WithStatus(404);
            return TPeerReply::Ok(state->WeatherFile);
        });
        for (const char* stream : {"/batch/dispatchis", "/batch/dispatchscada", "/batch/marketnotice"})
            server->Route(QLatin1String(stream), [state, stream = QString::fromLatin1(stream)](const TPeerRequest&) {
                return state->Batch(stream);
            });
    }
    TAccountServerPeer account(kit.Registration());
    account.Script(QStringLiteral("discover.htm"), R"({"found":1,"status":1})");
    account.Keep({LocalUser()});
    account.Script(QStringLiteral("register.htm"), R"({"ok":1})");
    account.Script(QStringLiteral("reset.htm"), "{}");
    ServeCannedREST(kit, QLatin1String(kWebToken), {}, QByteArray("[]"));
    // Asked through a callback rather than passed as a value, so the model routes can follow the
    // day as Advance moves it on.
    ServeModelREST(kit, QLatin1String(kWebToken), [state] {
        std::lock_guard lock(state->Lock);
        return state->NewestInterval;
    });
    ServeModelForwardPrices(kit, QLatin1String(kWebToken), [state] {
        std::lock_guard lock(state->Lock);
        return state->NewestInterval;
    });
    kit.Api().Route(QStringLiteral("/ping"), [](const TPeerRequest&) { return TPeerReply::Ok("pong"); });

    feed.SetGreeting({QStringLiteral("5:::{\"name\":\"services_list\",\"args\":[[\"dispatch_is\",\"zudelta\"]]}")});
    // A heartbeat every ten seconds; "2::" is the Socket.IO heartbeat packet and "5:::" starts an
    // event. The timer is a member, so the connection that uses this ends with the object.
    FHeartbeat.setInterval(10000);
    QObject::connect(&FHeartbeat, &QTimer::timeout, [this] { FFeed.Send(QStringLiteral("2::")); });
    FHeartbeat.start();

    // Must come before the search for the held arrival, which goes through FDays.
    LoadDays(marketNow);
    if (holdSeconds > 0) {
        // Days and times run in ascending order, so the last match left in FHeld is the newest
        // dispatch arrival not after marketNow. Only the first file of each arrival is looked at.
        for (const auto& [day, schedule] : FDays)
            for (const auto& [at, files] : *schedule)
                if (at <= marketNow && FamilyOf(files.front().Name) == &Families[0])
                    FHeld = at;
        FHeldUntil = marketNow + holdSeconds / 86400.0;
    }
    // Publishes the backlog, which the operator's index below needs to find its newest files.
    Advance(marketNow);

    // The next-day offers of the trading day before the one under way, published the
    // morning after it ends.
    const TDateTime current = std::floor(marketNow - 4.0 / 24 - 1.0 / 86400);
    // The trading day under way starts at 04:00, and the offers of the one before appear at 04:30.
    // At 04:20 on the 10th current is the 10th, but the newest offers are still those of the 8th;
    // from 04:30 they are those of the 9th.
    const TDateTime tradingDay = marketNow >= current + 4.5 / 24 ? current - 1 : current - 2;
    // Made when first asked for: a day of every unit's periods takes a while.
    const QString offers = QStringLiteral("PUBLIC_NEXT_DAY_OFFER_ENERGY_") + FormatDateTime(u"yyyymmdd", tradingDay)
                           + QStringLiteral("_0000000400000001");
    // Lists the file by name with no content; the route set at the end of the constructor supplies
    // the bytes.
    kit.SetOperatorFolder(QStringLiteral("Next_Day_Offer_Energy"), QStringLiteral("04:30 AM"),
                          {{offers + QStringLiteral(".zip"), {}}});

    // The operator's index shows the dispatch and SCADA folders, each with its newest file.
    std::lock_guard lock(FState->Lock);
    for (const TFamily* family : {&Families[0], &Families[1]}) {
        const auto newest = FState->Newest.find(QLatin1String(family->Lookup));
        if (newest == FState->Newest.end())
            continue;
        // Finds the file by its served name alone, which works because these two families have no
        // subfolder; at() would throw for one that has.
        const TState::TFile& f = FState->Files.at(newest->second.Name);
        kit.SetOperatorFolder(QLatin1String(family->Lookup), newest->second.Time,
                              {{newest->second.Name, MakeStoredZip({{f.Name.toUtf8(), f.Bytes}})}});
    }
    // After the folders: each one set serves its files again.
    auto made = std::make_shared<std::pair<std::once_flag, QByteArray>>();
    kit.MarketOperator().Route(QStringLiteral("/REPORTS/CURRENT/Next_Day_Offer_Energy/") + offers + QStringLiteral(".zip"),
                               [made, offers, tradingDay](const TPeerRequest&) {
                                   // Concurrent first requests wait for a single making of the
                                   // file, and later ones reuse it. If making it throws, the flag
                                   // stays unset and the next request tries again. The handler's
                                   // shared pointer keeps flag and bytes alive.
                                   std::call_once(made->first, [&] {
                                       made->second = MakeStoredZip(
                                           {{(offers + QStringLiteral(".CSV")).toUtf8(), replay::NextDayOffers(tradingDay)}});
                                   });
                                   return TPeerReply::Ok(made->second);
                               });
}

TMarketDayServer::~TMarketDayServer() = default;

// Keeps FDays at today and the two days before. The lookup ahead of the emplace avoids asking for
// a day already held. FDays itself needs no lock, because no route handler reads it.
void TMarketDayServer::LoadDays(TDateTime marketNow)
{
    // The interval ending at midnight belongs to the day before.
    const TDateTime today = std::floor(marketNow - 1.0 / 86400);
    // The operator keeps more than two days of dispatch files: a start early in the
    // day still finds those of the day before yesterday.
    for (const TDateTime day : {today - 2, today - 1, today})
        if (FDays.find(day) == FDays.end())
            FDays.emplace(day, replay::KeptGeneratedDay(day));
    // Drops a day's schedule together with its served files. Comparing the days for equality is
    // exact, as both come from floor and are whole numbers.
    while (!FDays.empty() && FDays.begin()->first < today - 2) {
        const TDateTime gone = FDays.begin()->first;
        FDays.erase(FDays.begin());
        std::lock_guard lock(FState->Lock);
        std::erase_if(FState->Files, [gone](const auto& f) { return f.second.Day == gone; });
    }
}

// Publishes, in time order, each loaded arrival after FPublishedUpTo and not after marketNow.
// Repeating a call with the same or an earlier time publishes nothing more.
void TMarketDayServer::Advance(TDateTime marketNow)
{
    LoadDays(marketNow);
    for (const auto& [day, schedule] : FDays) {
        // upper_bound starts strictly after the last published time, so that arrival is not sent
        // twice.
        for (auto it = schedule->upper_bound(FPublishedUpTo); it != schedule->end() && it->first <= marketNow; ++it) {
            // Returns rather than skips, so nothing later overtakes the held arrival.
            // FPublishedUpTo has not moved past it, so the first call at or after FHeldUntil
            // resumes there. The equality is exact because FHeld was copied from a schedule key.
            if (it->first == FHeld && marketNow < FHeldUntil)
                return;
            Publish(it->first, it->second);
            FPublishedUpTo = it->first;
        }
    }
}

void TMarketDayServer::Publish(TDateTime at, const std::vector<replay::TArrival>& files)
{
    QJsonObject delta{{QStringLiteral("list"), QJsonArray()}};
    QJsonArray lookups;
    bool dispatch = false;
    {
        std::lock_guard lock(FState->Lock);
        // Arrivals come 30 seconds after their interval ends, and one second more puts midnight in
        // the day it closes: 00:00:30 on the 11th becomes 23:59:59 on the 10th.
        const TDateTime day = std::floor(at - 1.0 / 86400 - 30.0 / 86400);
        for (const replay::TArrival& a : files) {
            const TFamily* family = FamilyOf(a.Name);
            if (!family)
                continue;
            const QString served = family->Zipped ? BaseName(a.Name) + QStringLiteral(".zip") : a.Name;
            const QString path = QLatin1String(family->SubFolder) + served;
            FState->Files[path] = {a.Name, a.Bytes, family->Zipped, day};
            if (family->ShortName) {
                // Keeps the prefix and the twelve characters after it, the interval's time, and
                // drops the sequence. The second entry has the same Day, so both names are removed
                // together.
                const QString shortName =
                    a.Name.left(static_cast<qsizetype>(qstrlen(family->Prefix)) + 12) + QStringLiteral(".zip");
                FState->Files[shortName] = {a.Name, a.Bytes, true, day};
            }
            // A later file of the same family replaces the earlier one, within an arrival too.
            FState->Newest[QLatin1String(family->Lookup)] = {served, ClockText(at)};
            const char* stream = family == &Families[0]   ? "/batch/dispatchis"
                                 : family == &Families[1] ? "/batch/dispatchscada"
                                 : family == &Families[5] ? "/batch/marketnotice"
                                                          : nullptr;
            if (stream) {
                std::deque<QString>& batch = FState->Batches[QLatin1String(stream)];
                batch.push_back(path);
                // Dispatch and SCADA batches drop their oldest path when a thirteenth is added.
                // Notices are exempt, since they do not come one to an interval.
                if (family != &Families[5] && batch.size() > BatchIntervals)
                    batch.pop_front();
            }
            if (family == &Families[0]) {
                dispatch = true;
                FState->NewestInterval = at - 30.0 / 86400;
                // The bureau's observations of each half hour come with its first interval.
                const QString weather = WeatherObservationsName(FState->NewestInterval);
                // The name changes only with the half hour, so the file is made once for each and
                // not at all six of its intervals.
                if (weather != FState->WeatherName) {
                    FState->WeatherName = weather;
                    FState->WeatherFile = WeatherObservationsFile(FState->NewestInterval);
                    FState->Newest[QStringLiteral("BomWeather")] = {weather, ClockText(at)};
                }
            }
            lookups.append(QLatin1String(family->Lookup));
            delta.insert(QLatin1String(family->Lookup), QJsonObject{{QStringLiteral("file"), served}});
        }
        // Rebuilt whole from Newest, so families absent from this arrival keep their last line.
        // Following the order of Families, not of arrival, keeps dispatch on the first line. Each
        // line is time, file name and family name, ended by a carriage return and line feed.
        QByteArray header;
        for (const TFamily& f : Families) {
            const auto newest = FState->Newest.find(QLatin1String(f.Lookup));
            if (newest != FState->Newest.end())
                header += (newest->second.Time + u' ' + newest->second.Name + u' ' + QLatin1String(f.Lookup)).toLatin1()
                          + "\r\n";
        }
        // The weather has no row in Families, so the loop above does not reach it and its line is
        // added last.
        if (const auto weather = FState->Newest.find(QStringLiteral("BomWeather")); weather != FState->Newest.end())
            header += (weather->second.Time + u' ' + weather->second.Name + QStringLiteral(" BomWeather")).toLatin1() +
                      "\r\n";
        FState->Header = header;
    }
    delta.insert(QStringLiteral("list"), lookups);
    // Sent after the lock is released and the header rebuilt, so a client that reacts at once
    // reads the new state.
    if (dispatch)
        FFeed.Send(QStringLiteral("5:::{\"name\":\"dispatch_is\",\"args\":[]}"));
    // An arrival with no known family changes no files and sends no event.
    if (!lookups.isEmpty()) {
        const QJsonObject event{{QStringLiteral("name"), QStringLiteral("zudelta")},
                                {QStringLiteral("args"), QJsonArray{QJsonObject{{QStringLiteral("list"), QJsonArray()}}, delta}}};
        FFeed.Send(QStringLiteral("5:::") + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    }
}

void TMarketDayServer::WriteTestSettings(const std::map<QString, QString>& options)
{
    // Both feed settings name the same peer, so a client that switches feeds comes back to this
    // one.
    FKit.WriteTestSettings({{QStringLiteral("Feed1"), FFeed.HostPort()},
                            {QStringLiteral("Feed2"), FFeed.HostPort()},
                            {QStringLiteral("NTP"), QStringLiteral("127.0.0.1:%1").arg(FTime.Port())}},
                           options);
}

TDateTime TMarketDayServer::NewestInterval() const
{
    std::lock_guard lock(FState->Lock);
    return FState->NewestInterval;
}

// Returns a copy taken under the lock, the same text that "/Data/ZuLatest.txt" serves; it is empty
// until something is published.
QByteArray TMarketDayServer::ZuLatest() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Header;
}

} // namespace qv::test
