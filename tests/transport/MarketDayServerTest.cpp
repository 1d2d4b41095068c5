// The live market day on the local peers, met by the live download as the program runs
// it: the newest published interval's prices land, a held-back interval lands once it
// is published, and the header keeps the form the program reads as days roll on.
#include "MarketDayServer.h"

#include "DataManagerStandIn.h"
#include "DateTimeCore.h"
#include "Format.h"
#include "LiveDownloadThread.h"
#include "LogCapture.h"
#include "MarketModel.h"
#include "NEMMCODownloads.h"
#include "PeerFixture.h"
#include "SocketIOFeedPeer.h"
#include "TestSupport.h"
#include "TestProgram.h"
#include "ThreadDispatch.h"
#include "ZuCompression.h"
#include "GeneratedMarketDay.h"
#include "RestApiDefs.h"
#include "ZuDateUtils.h"
#include "ZuJSON.h"
#include "ZuSimpleHTTP.h"
#include "ZuFileStreamEx.h"
#include "ZuQuorvaneFile.h"
#include "ZuVersionInfo.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

// The label is tied to the suite by its name, so a suite that is renamed or added needs its own
// line here with the same spelling as in its TEST_F.
QV_SUITE_LABELS(MarketDayServerTest, "slow");
QV_SUITE_LABELS(MarketDayServerModelTest, "slow");

using namespace qv;
using namespace qv::test;

namespace {

// The fixed calendar day of the tests. Times are doubles counting days, so a moment is written as
// Day plus a number of minutes times Min, and the names and dates spelled out as 20240305 further
// down must change with it.
const TDateTime Day = EncodeDate(2024, 3, 5);
constexpr TDateTime Min = 1.0 / 1440;

// In this format "nn" is minutes, since "mm" is the month: 10:30 on Day gives 202403051030, the
// stamp that the file names carry.
QString Stamp(TDateTime t) { return FormatDateTime(u"yyyymmddhhnn", t); }

// Market time runs ten hours ahead of UTC and the program's clock is fixed in UTC, so 10:37 on Day
// is set as 00:37 UTC of the same date.
void SetMarketNow(TDateTime t) { ZuDateUtils::SetFixedUTCNow(IncHour(t, -10)); }

// Each test gets fresh folders, peers and feed, while the download pauses and the fixed clock are
// static and outlive a test. SetUp therefore shortens the pauses to milliseconds, and TearDown
// must put back everything that SetUp or a test has changed, or the next suite in the same process
// would run with it.
class MarketDayServerTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        TDownloadThread::SetTryPauseMs(10);
        TLiveDownloadThread::TTimings t;
        t.RoundSleepMs = 1;
        t.RestMs = 2;
        t.ErrorPauseMs = 20;
        t.WaitCheckMs = 20;
        t.ZipRetryMs = 5;
        TLiveDownloadThread::SetTimings(t);
        // Both folders must exist before a test starts a download into them. An ASSERT in SetUp
        // also keeps the test body from running when they can't be made.
        ASSERT_TRUE(QDir().mkpath(Live()));
        ASSERT_TRUE(QDir().mkpath(App()));
    }
    void TearDown() override
    {
        // The threads are shut down first, while the short pauses, the fixed clock and the peers
        // are still in place. In the other order a job still running would see the real time or
        // wait the long pauses.
        OneJobThreads::ShutDown();
        TLiveDownloadThread::SetTimings({});
        TDownloadThread::SetTryPauseMs(2000);
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        PeerTest::TearDown();
    }
    // Live and App end in a slash because file names are appended to them directly, as
    // LiveDispatch does. Served has none.
    QString Live() const { return FRoot.filePath("Live") + "/"; }
    QString App() const { return FRoot.filePath("App") + "/"; }
    QString Served() const { return FRoot.filePath("served"); }

    // The dispatch file of the interval ending at t in the live folder, empty when absent.
    QString LiveDispatch(TDateTime t) const
    {
        // The part of the name after the interval's stamp isn't known to the tests, so a wildcard
        // stands for it. Should several files match, the first by name is taken.
        const QStringList found = QDir(Live()).entryList({"PUBLIC_DISPATCHIS_" + Stamp(t) + "_*.CSV"}, QDir::Files);
        return found.isEmpty() ? QString() : Live() + found.front();
    }

    // The folder is deleted with its contents when the fixture is destroyed, which comes after
    // TearDown has shut down the threads that write into it.
    QTemporaryDir FRoot;
    TSocketIOFeedPeer FFeed;
};

// The regions' RRP of a dispatch file's price rows.
std::map<QString, double> RegionPrices(const QString& path)
{
    QFile f(path);
    std::map<QString, double> prices;
    // An unreadable or absent file gives an empty map, so an empty path from LiveDispatch shows up
    // as a wrong region count in ExpectGeneratedPrices.
    if (!f.open(QIODevice::ReadOnly))
        return prices;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        // The size check comes first because field 9, the price, is read below; the empty piece
        // after the last line break fails it too. Field 6 is the region, and a later row for the
        // same region replaces the earlier one.
        if (fields.size() > 9 && fields[0] == "D" && fields[1] == "DISPATCH" && fields[2] == "PRICE")
            prices[QString::fromLatin1(fields[6])] = fields[9].toDouble();
    }
    return prices;
}

void ExpectGeneratedPrices(const QString& path, TDateTime intervalEnd)
{
    SCOPED_TRACE(path.toStdString());
    const std::map<QString, double> prices = RegionPrices(path);
    // A failed ASSERT leaves this helper only, and the calling test goes on. Stopping here on a
    // wrong count keeps the loop from looking up regions in an empty map, where at() would throw.
    ASSERT_EQ(prices.size(), 5u);
    for (int r = 0; r < replay::RegionCount; ++r)
        EXPECT_NEAR(prices.at(QLatin1String(replay::RegionID(r))), replay::GeneratedDispatchPrice(intervalEnd, r), 1e-3)
            << replay::RegionID(r);
}

} // namespace

TEST_F(MarketDayServerTest, TheLiveDownloadGetsTheNewestIntervalThenTheHeldOneOncePublished)
{
    // 10:37: the 10:35 interval (out at 10:35:30) is held back for a minute.
    const TDateTime start = Day + 10 * 60 * Min + 37 * Min;
    // Two minutes after 10:35 the 10:35 interval would normally be the newest. With the hold it is
    // the 10:30 one, and held, five minutes later, is the interval waited for.
    const TDateTime newest = Day + 10 * 60 * Min + 30 * Min;
    const TDateTime held = newest + 5 * Min;
    SetMarketNow(start);
    // The hold of 60 seconds counts from the server's start, not from the interval's own release:
    // 10:35:30 plus a minute is already past at 10:37, yet the interval stays back until 10:38.
    TMarketDayServer day(Peers(), FFeed, Served(), start, 60);
    day.WriteTestSettings();
    EXPECT_DOUBLE_EQ(day.NewestInterval(), newest);

    // Declared before the manager so that the capture is running when the download starts and
    // outlives the manager, which is destroyed first.
    TLogCapture log;
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running);
    manager.NewThread("test");
    // Both conditions are needed: the file shows that the download saved the interval, the count
    // that the manager was told of it. The download works on other threads, so the test keeps
    // processing events while it waits.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !LiveDispatch(newest).isEmpty() && manager.Updates() >= 1; }));
    ExpectGeneratedPrices(LiveDispatch(newest), newest);
    // The 10:00 gas schedule's reports land with them: none is refused as too short.
    const QString gasStamp = "202403051000_20240305100000.csv";
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return QFile::exists(Live() + "INT108_V4_SCHEDULED_RUN_LOG_1_" + gasStamp)
               && QFile::exists(Live() + "INT037B_V4_INDICATIVE_MKT_PRICE_1_" + gasStamp);
    }));
    EXPECT_FALSE(QDir(Live()).entryList({"PUBLIC_DISPATCHSCADA_" + Stamp(newest) + "_*.CSV"}, QDir::Files).isEmpty());
    // Checked only once the 10:30 interval has landed. Before that the folder would lack the held
    // file whether or not it was being held back.
    EXPECT_TRUE(LiveDispatch(held).isEmpty());
    // The earlier intervals of the day were back-filled from the same server.
    ExpectGeneratedPrices(LiveDispatch(Day + 5 * Min), Day + 5 * Min);

    // Still held 59 seconds on; published at a minute.
    day.Advance(start + 59.0 / 86400);
    EXPECT_DOUBLE_EQ(day.NewestInterval(), newest);
    const TDateTime later = start + 1 * Min;
    // The program and the server keep separate clocks: this one drives the program, Advance drives
    // the server. Both go to 10:38 before the refresh, so the interval is already published when
    // the download looks again.
    SetMarketNow(later);
    day.Advance(later);
    EXPECT_DOUBLE_EQ(day.NewestInterval(), held);
    manager.Refresh();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !LiveDispatch(held).isEmpty(); }));
    ExpectGeneratedPrices(LiveDispatch(held), held);
    // Differing prices show that the second file holds an interval of its own and not the 10:30
    // figures under a new name.
    EXPECT_NE(RegionPrices(LiveDispatch(held)), RegionPrices(LiveDispatch(newest))) << "the prices tick";
    // Lines logged at any moment of the test count, so a file that was refused once and fetched
    // well on a later round still fails here.
    for (const TLogMessage& line : log.Lines())
        for (const char* refused : {"Empty file downloaded", "Failed to save downloaded file"})
            EXPECT_FALSE(line.FMsg.contains(QLatin1String(refused))) << line.FMsg.toStdString();
}

TEST_F(MarketDayServerTest, TheHeaderNamesTheNewestFileOfEachFamilyAsDaysRollOn)
{
    // One step of the server's clock, with the interval that the header must then name.
    struct TCase
    {
        const char* Name;
        TDateTime Now;
        TDateTime Dispatch; // the newest dispatch interval's end
    };
    // In time order: market time only goes forward.
    const TCase cases[] = {
        {"just before they are", Day + 10 * 60 * Min + 35.4 * Min, Day + 10 * 60 * Min + 30 * Min},
        {"just after an interval's files are out", Day + 10 * 60 * Min + 35.5 * Min, Day + 10 * 60 * Min + 35 * Min},
        {"the interval ending at midnight", Day + 1 + 1 * Min, Day + 1},
        {"the next day's first", Day + 1 + 6 * Min, Day + 1 + 5 * Min},
        {"an afternoon two days on", Day + 2 + 14 * 60 * Min + 1 * Min, Day + 2 + 14 * 60 * Min},
    };
    // The start at 06:00 lies before the first case, since the server is only moved forward. No
    // hold is given, so intervals come out at their usual moment.
    TMarketDayServer day(Peers(), FFeed, Served(), Day + 6 * 60 * Min);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        day.Advance(c.Now);
        // A file set comes out 30 seconds after its interval ends: 35.4 minutes past the hour is
        // 10:35:24, six seconds early, so 10:30 is still the newest, while 35.5 is 10:35:30 and
        // gives 10:35. The tolerance of 1e-6 days, about 0.09 seconds, absorbs the rounding of the
        // summed fractions.
        EXPECT_NEAR(day.NewestInterval(), c.Dispatch, 1e-6);
        const QString header = QString::fromLatin1(day.ZuLatest());
        // What the reception probe and the live download read of it.
        EXPECT_EQ(header.indexOf("PUBLIC"), 9);
        EXPECT_GE(header.size(), 250);
        // The program's own parser is run on the header, so a change of form that it can't read
        // fails here even if the text still looks right.
        EXPECT_NEAR(TLiveDownloadThread::ZuLatestTime(header), c.Dispatch, 1e-6);
        const QString stamp = Stamp(c.Dispatch);
        // Without the multiline option "^" matches at the very start only, so the dispatch file
        // must be the header's first row. The hour has two digits, which makes the time, the AM or
        // PM and their spaces the nine characters expected before the name.
        EXPECT_TRUE(header.contains(QRegularExpression("^\\d\\d:\\d\\d [AP]M PUBLIC_DISPATCHIS_" + stamp
                                                       + "_\\d{16}\\.zip DispatchIS_Reports\r\n")))
            << header.toStdString();
        EXPECT_TRUE(header.contains(" PUBLIC_DISPATCHSCADA_" + stamp + "_")) << header.toStdString();
        for (const char* family : {"PreDispatchIS_Reports", "VicGas_IndicativeMarketPrice", "Market_Notice"})
            EXPECT_TRUE(header.contains(QString(" ") + family + "\r\n")) << family;
    }
}

TEST_F(MarketDayServerTest, TheStartUpStreamsAreNeverShorterThanTheDownloadTakes)
{
    // Just after midnight the streams hold only the day before's files.
    TMarketDayServer day(Peers(), FFeed, Served(), Day + 1 * Min);
    TSimpleHTTP http("test");
    // A single attempt lets a failed request show at once instead of after repeated tries.
    http.SetDownloadMaxAttempts(1);
    // Going from 00:01 to 10:37 keeps the server's clock moving forward. At 00:01 no interval of
    // the new day has ended yet, which is when the streams have the least to offer.
    for (const TDateTime now : {Day + 1 * Min, Day + 10 * 60 * Min + 37 * Min}) {
        SCOPED_TRACE(FormatDateTime(u"hh:nn", now).toStdString());
        day.Advance(now);
        for (const char* stream : {"/batch/dispatchis", "/batch/dispatchscada", "/batch/marketnotice"}) {
            SCOPED_TRACE(stream);
            QByteArray body;
            QBuffer sink(&body);
            sink.open(QIODevice::WriteOnly);
            http.DownloadToStream(Peers().Server1().Url(stream), sink, THTTPAuthorization::haNone, {});
            // The live download refuses a stream under 10,000 bytes.
            EXPECT_GE(body.size(), 10000);
            if (QLatin1String(stream) != QLatin1String("/batch/marketnotice"))
                continue;
            // Yesterday's notices and today's each have a number of their own.
            std::set<QString> names, numbers;
            const QRegularExpression notice("NEMITWEB1_MKTNOTICE_\\d{8}\\.R(\\d+)");
            // The body is turned into text byte for byte as Latin-1, so that the names can be
            // searched whatever else the stream holds.
            for (auto it = notice.globalMatch(QString::fromLatin1(body)); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                names.insert(m.captured(0));
                numbers.insert(m.captured(1));
            }
            EXPECT_GE(names.size(), 6u);
            // Sets drop repeats, so a name that occurs twice in the stream does no harm. Were
            // numbering to restart each day, 20240304.R1 and 20240305.R1 would be two names with
            // one number, and the sizes would differ.
            EXPECT_EQ(numbers.size(), names.size());
        }
    }
}

TEST_F(MarketDayServerTest, EveryPeerAnswersWhatTheProgramAsks)
{
    const TDateTime start = Day + 10 * 60 * Min + 37 * Min;
    TMarketDayServer day(Peers(), FFeed, Served(), start);
    const QString bearer = QLatin1String(TMarketDayServer::kWebToken);
    QFile holidays(QDir(FixturesDir()).filePath("replay/served/Holidays.dat"));
    ASSERT_TRUE(holidays.open(QIODevice::ReadOnly));
    // The 10:30 predispatch run as the generated day has it.
    QByteArray predispatch;
    QString predispatchName;
    // The generated day is grouped by arrival time, so every group is searched for the name with
    // the 10:30 stamp. The bytes found are what the server's zip must unpack to.
    for (const auto& [at, files] : *replay::KeptGeneratedDay(Day))
        for (const replay::TArrival& f : files)
            if (f.Name.startsWith("PUBLIC_PREDISPATCHIS_" + Stamp(Day + 10 * 60 * Min + 30 * Min))) {
                predispatch = f.Bytes;
                predispatchName = f.Name;
            }
    ASSERT_FALSE(predispatch.isEmpty());
    // The four characters cut off are the extension with its dot; the server offers the same file
    // under the same name as a zip.
    const QString predispatchZip = predispatchName.left(predispatchName.size() - 4) + ".zip";

    // One request to one peer. The peer is held by reference, so the table can mix the
    // registration, API and data servers in a single loop.
    struct TCase
    {
        const char* Name;
        TPeer& Peer;
        QString Path;
        bool WithBearer;
        // The body, or the first entry of the zip when Zipped; a null text: refused.
        QByteArray Expected;
        bool Zipped = false;
    };
    // A {} as the expected body makes a null byte array, the mark for a refusal, as for the API
    // without its token and the 10:40 interval asked for at 10:37. An empty answer would have to
    // be written as "" to be told apart from it.
    const TCase cases[] = {
        {"any address is known", Peers().Registration(), "/be/discover.htm?email=who%40where.test", false,
         R"({"found":1,"status":1})"},
        {"any key signs in", Peers().Registration(), "/be/login.htm?email=who%40where.test&password=anything", false,
         R"({"jsonwebtoken":"JWT-LOCAL","token":"TK-LOCAL","userid":"U-LOCAL"})"},
        {"the user's data", Peers().Registration(), "/be/userdata.htm?token=TK-LOCAL&target=U-LOCAL", false,
         R"({"user":{"email":"local@example.com","emailAlert":"alerts@example.com","emailEnabled":1,)"
         R"("mobile":"61412345678","name":"Local Demonstration","pushNotificationEnabled":0,"smsEnabled":1}})"},
        {"the user's alert rules", Peers().Registration(), "/be/getalerts.htm?token=TK-LOCAL", false,
         R"({"alerts":[{"action":"SE","active":"Y","day":"7 days","from":"0:00","item":"NSW1","to":"24:00",)"
         R"("type":"High Spot Price","value":300},{"action":"E","active":"Y","day":"Mon-Fri","from":"7:00",)"
         R"("item":"SA1","to":"22:00","type":"Low Spot Price","value":-50},{"action":"E","active":"Y",)"
         R"("day":"7 days","from":"0:00","item":"*","to":"24:00","type":"Market Notice"}],"count":3})"},
        {"the program's own version", Peers().Server1(), "/Data/QuorvaneVersion.dat", false,
         TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion).toUtf8() + "\r\n"},
        {"the API with the web token", Peers().Api(), "/api/data/v1/bid-summary?regionId=NSW1", true, "[]"},
        {"the API's ping", Peers().Api(), "/ping", false, "pong"},
        {"the API without it", Peers().Api(), "/api/data/v1/trading-summary?regionId=NSW1", false, {}},
        {"the servers' data requests", Peers().Server1(), "/api/v2/get/data?var=temperature", true, "[]"},
        {"an essential file", Peers().Server2(), "/Data/Holidays.dat", false, holidays.readAll()},
        {"a published file by its full name", Peers().Server1(), "/Data/Quorvane/" + predispatchZip, false,
         predispatch, true},
        {"an interval still to come is not served", Peers().Server1(),
         "/Data/Quorvane/PUBLIC_DISPATCHIS_" + Stamp(Day + 10 * 60 * Min + 40 * Min) + ".zip", false, {}},
    };
    TSimpleHTTP http("test");
    http.SetDownloadMaxAttempts(1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray body;
        QBuffer sink(&body);
        sink.open(QIODevice::WriteOnly);
        bool refused = false;
        // Only a bad HTTP response counts as a refusal. Any other exception leaves the loop and
        // fails the test, so a broken connection can't pass for a refused request.
        try {
            http.DownloadToStream(c.Peer.Url(c.Path), sink,
                                  c.WithBearer ? THTTPAuthorization::haBearer : THTTPAuthorization::haNone, bearer);
        } catch (const EHTTPBadResponse&) {
            refused = true;
        }
        if (c.Expected.isNull()) {
            EXPECT_TRUE(refused);
            continue;
        }
        ASSERT_FALSE(refused);
        // A zipped answer is compared by its unpacked content, as the archive adds headers and
        // compression of its own to the file's bytes.
        EXPECT_EQ(c.Zipped ? FirstZipEntry(body) : body, c.Expected);
    }
}

// What the peers serve from the market model beyond the live files, a suite of its own:
// each test makes three generated days.
namespace {
// TEST_F names the suite after the class, so an empty subclass is enough for a separate suite with
// its own label and the same SetUp and TearDown.
class MarketDayServerModelTest : public MarketDayServerTest
{
};
} // namespace

// The API's answers come from the same model as the files: the units, and the regions'
// half-hour means up to the newest published interval, none to come.
TEST_F(MarketDayServerModelTest, TheAPIAnswersFromTheModelUpToMarketTime)
{
    const TDateTime now = Day + 10 * 60 * Min + 37 * Min;
    TMarketDayServer day(Peers(), FFeed, Served(), now);
    const QString bearer = QLatin1String(TMarketDayServer::kWebToken);
    TSimpleHTTP http("test");
    http.SetDownloadMaxAttempts(1);
    // Each call sends the web token and parses the answer. A body that isn't a JSON array comes
    // back as an empty array, so the callers check the size before they look at records.
    const auto get = [&](const QString& path) {
        QByteArray body;
        QBuffer sink(&body);
        sink.open(QIODevice::WriteOnly);
        http.DownloadToStream(Peers().Api().Url(path), sink, THTTPAuthorization::haBearer, bearer);
        return QJsonDocument::fromJson(body).array();
    };
    EXPECT_EQ(get("/api/data/v1/duid-details").size(), static_cast<qsizetype>(replay::Fleet().size()));

    const QJsonArray halfHours = get("/api/data/v1/trading-summary-30?regionId=SA1&startDate=2024-03-05T00:30:00"
                                     "&endDate=2024-03-06T00:00:00");
    // The range asked for has 48 half hours, but at 10:37 only the 21 that have ended are given:
    // 10.5 hours at two an hour.
    ASSERT_EQ(halfHours.size(), 21) << "00:30 to 10:30";
    const auto model = replay::ModelDay(Day);
    for (const QJsonValue& v : halfHours) {
        const QJsonObject r = v.toObject();
        EXPECT_EQ(r["REGIONID"].toString(), "SA1");
        const TDateTime end = ZuDateUtils::ISOToDateTime(r["SETTLEMENTDATE"].toString() + ".000");
        // Interval i of the model ends (i + 1) times five minutes after midnight. For the half
        // hour ending 00:30, (end - Day) * 288 is 6, so last is 5 and the mean is taken over
        // intervals 0 to 5. The rounding matters because the product of day fractions may fall
        // just under the whole number. Region 2 is SA1.
        const int last = static_cast<int>(std::lround((end - Day) * 288)) - 1;
        double sum = 0;
        for (int i = last - 5; i <= last; ++i)
            sum += model->Intervals[static_cast<std::size_t>(i)].Price[2];
        EXPECT_NEAR(r["RRP"].toDouble(), sum / 6, 0.01) << r["SETTLEMENTDATE"].toString().toStdString();
    }
    for (const char* path : {"data/v1/dispatch-summary", "data/v1/trading-summary", "mms/v1/dispatch-price",
                             "data/v1/trading-price"}) {
        // No end date is given, so the records run up to the newest published interval, 10:35:
        // seven periods, with both ends counted.
        const QJsonArray records = get(QStringLiteral("/api/%1?regionId=QLD1&startDate=2024-03-05T10:05:00").arg(path));
        ASSERT_EQ(records.size(), 7) << path << ": 10:05 to 10:35 by five minutes";
        EXPECT_EQ(records.first()["SETTLEMENTDATE"].toString(), "2024-03-05T10:05:00")
            << path << ": the period ending at the start is the range's first";
    }
    const QJsonArray demand = get("/api/data/v1/operational-demand-actual?regionId=NSW1&startDate=2024-03-05T09:30:00");
    ASSERT_EQ(demand.size(), 3) << "09:30 to 10:30";
    EXPECT_EQ(demand.last()["INTERVAL_DATETIME"].toString(), "2024-03-05T10:30:00");
    EXPECT_GT(demand.last()["OPERATIONAL_DEMAND"].toDouble(), 3000);
    // Beyond the last week (days the served files made already).
    const QJsonArray days = get("/api/data/v1/trading-summary-30?regionId=VIC1&startDate=2024-02-25T00:30:00"
                                "&endDate=2024-03-05T00:00:00");
    // From 25 February to 4 March is nine days, as 2024 has a 29 February. The half hour ending at
    // 00:00 on 5 March is the last of 4 March, which makes each day a full 48.
    ASSERT_EQ(days.size(), 9 * 48);
    EXPECT_EQ(days.first()["SETTLEMENTDATE"].toString(), "2024-02-25T00:30:00");

    // The half-hour pre-dispatch, read into the program's own REST records: the latest
    // summary is the 10:30 run's day ahead with demand; the price series gives each
    // half hour gone the forecast of the run just before it, those to come the 10:30 run's.
    const TDateTime run = Day + 10.5 / 24;
    const QJsonArray latest = get("/api/data/v1/latest-predispatch-summary?regionId=QLD1&startDate=2024-03-05T00:00:00"
                                  "&endDate=2024-03-07T00:00:00&intervention=0");
    // A day ahead of the 10:30 run goes from 11:00 to 10:30 on the next day, fewer half hours than
    // the requested range up to 7 March would hold.
    ASSERT_EQ(latest.size(), 48);
    for (const QJsonValue& v : latest) {
        TRestDataLatestPredispatchSummary record;
        ASSERT_GT(ZuJSON::ReadInto(v.toObject(), record), 0);
        EXPECT_EQ(record.REGIONID, "QLD1");
        const TDateTime t = record.GetDateTimeEnding();
        // The third argument is how far ahead the forecast looks: half an hour for the first
        // record at 11:00, a whole day for the last. Region 1 is QLD1.
        EXPECT_NEAR(record.RRP, replay::GeneratedForecastPrice(t, 1, t - run), 0.001) << record.DATETIME.toStdString();
        EXPECT_GT(record.DEMAND_AND_NONSCHEDGEN, 1000) << record.DATETIME.toStdString();
    }
    EXPECT_EQ(latest.first()["DATETIME"].toString(), "2024-03-05T11:00:00");
    const QJsonArray forecasts = get("/api/mms/v1/predispatch-price?regionId=SA1&startDate=2024-03-05T09:30:00"
                                     "&endDate=2024-03-05T12:00:00&intervention=0");
    ASSERT_EQ(forecasts.size(), 6) << "09:30 to 12:00";
    for (const QJsonValue& v : forecasts) {
        TRestElecPreDispatchPrice record;
        ASSERT_GT(ZuJSON::ReadInto(v.toObject(), record), 0);
        const TDateTime t = record.GetDateTimeEnding();
        // The run used is the 10:30 one or the one half an hour before t, whichever is earlier.
        // For 09:30 that is the 09:00 run, looking half an hour ahead; for 12:00 it is the 10:30
        // run, looking an hour and a half ahead.
        EXPECT_NEAR(record.RRP, replay::GeneratedForecastPrice(t, 2, t - std::min(run, t - 1.0 / 48)), 0.001)
            << record.DATETIME.toStdString();
    }

    // The application servers' data requests, as the program words them.
    const auto data = [&](const QString& query) {
        QByteArray body;
        QBuffer sink(&body);
        sink.open(QIODevice::WriteOnly);
        http.DownloadToStream(Peers().Server1().Url("/api/v2/get/data?" + query), sink, THTTPAuthorization::haBearer, bearer);
        return QJsonDocument::fromJson(body).array();
    };
    const QJsonArray setters = data("var=pricesetter&start=2024-03-05T10:00Z&end=2024-03-05T11:00Z&select=unit"
                                    "&select=increase&select=price&subject=SA1");
    // Here the period ending at the start, 10:00, is left out, unlike in the summaries above, and
    // the newest interval cuts the range off before 11:00.
    ASSERT_EQ(setters.size(), 7) << "10:05 to 10:35";
    std::map<QString, std::size_t> unitIndex;
    // The model keeps its figures per unit by position in the fleet, while the answers name units
    // by DUID, so this map leads from one to the other.
    for (std::size_t u = 0; u < replay::Fleet().size(); ++u)
        unitIndex[replay::Fleet()[u].DUID] = u;
    for (const QJsonValue& v : setters) {
        const QJsonObject r = v.toObject();
        const TDateTime end = ZuDateUtils::ISOToDateTime(r["date"].toString());
        const auto& iv = model->Intervals[static_cast<std::size_t>(std::lround((end - Day) * 288)) - 1];
        const QJsonArray units = r["setters"].toArray();
        ASSERT_FALSE(units.isEmpty()) << r["date"].toString().toStdString();
        double increase = 0;
        for (const QJsonValue& s : units) {
            const QString duid = s["unit"].toString();
            // The lookup must be checked before unitIndex[duid] is used: on a missing key that
            // operator adds an entry of 0, and the next line would then test the fleet's first
            // unit instead.
            ASSERT_TRUE(unitIndex.count(duid)) << duid.toStdString();
            EXPECT_TRUE(iv.Marginal[unitIndex[duid]]) << duid.toStdString() << " sets no price then";
            increase += s["increase"].toDouble();
        }
        // The units that set a price share one step of demand between them, so their increases
        // must add up to 1 within rounding.
        EXPECT_NEAR(increase, 1, 0.01);
    }
    const QJsonArray rooftop = data("var=rooftoppv&start=2024-03-05T00:00Z&end=2024-03-06T00:00Z&select=power"
                                    "&select=forecast_date&subject=QLD1");
    // Measured from 00:30 to 10:30, then the forecast of the two hours after it.
    ASSERT_EQ(rooftop.size(), 25) << "00:30 to 12:30";
    // An empty forecast date marks a measured value. Record i ends (i + 1) half hours after
    // midnight, so 20 is 10:30, the last one measured, and 21 to 24 are the forecasts for 11:00 to
    // 12:30.
    EXPECT_TRUE(rooftop[20]["forecast_date"].toString().isEmpty());
    EXPECT_EQ(rooftop[21]["date"].toString().left(16), "2024-03-05T11:00");
    EXPECT_FALSE(rooftop[24]["forecast_date"].toString().isEmpty());
    EXPECT_EQ(rooftop[5]["power"].toDouble(), 0) << "03:00";
    EXPECT_NEAR(rooftop[20]["power"].toDouble(), (model->Intervals[121].Rooftop[1] + model->Intervals[126].Rooftop[1]) / 2,
                0.2 * model->Intervals[126].Rooftop[1])
        << "10:30";
    // A floor for mid-morning output, so that the comparison above can't be met by zeros on both
    // sides.
    EXPECT_GT(rooftop[20]["power"].toDouble(), 100);
    // A variable with no data is answered with an empty list and not with a refusal, which would
    // throw out of the lambda.
    EXPECT_TRUE(data("var=temperature&start=2024-03-05T00:00Z&end=2024-03-06T00:00Z&subject=QLD1").isEmpty());
}

// A month of day files from the same model, ended days only.
TEST_F(MarketDayServerModelTest, TheDayFilesOfTheLastMonthComeFromTheModel)
{
    const TDateTime now = Day + 10 * 60 * Min + 37 * Min;
    TMarketDayServer day(Peers(), FFeed, Served(), now);
    TSimpleHTTP http("test");
    http.SetDownloadMaxAttempts(1);
    // Returns whether the server gave the file, so that served and refused names can be checked
    // alike. Errors other than a bad response still throw.
    const auto get = [&](const QString& name, QByteArray& body) {
        QBuffer sink(&body);
        sink.open(QIODevice::WriteOnly);
        try {
            http.DownloadToStream(Peers().Server1().Url("/Data/qv2/" + name), sink, THTTPAuthorization::haNone, {});
            return true;
        } catch (const EHTTPBadResponse&) {
            return false;
        }
    };
    QByteArray body;
    ASSERT_TRUE(get("N20240304.qv2", body));
    // The units of the model in a registry, as the program has them from the units file.
    const auto registry = std::make_shared<TMarketData>();
    // Units of type 'P' are registered as loads and the others as generators. The registry is
    // filled before the day file is read with it.
    for (const replay::TUnit& u : replay::Fleet())
        registry->AddUnit(u.DUID)->SetDispatchableUnitType(u.Type == 'P' ? TDispatchableUnitType::Load : TDispatchableUnitType::Generator);
    auto file = TQuorvaneFile::Create(static_cast<TIntDate>(EncodeDate(2024, 3, 4)), registry);
    TFileStreamEx stream(QStringLiteral("N20240304.qv2"), body);
    file->LoadFromStream(stream);
    std::array<double, 288> prices{};
    ASSERT_TRUE(file->GetSeries({TQV2RecordField::RegionPrice, QStringLiteral("SA1")}, prices));
    // Period 1 ends at 04:05, period 288 at 04:00 the next day.
    const auto first = replay::ModelDay(Day - 1);
    const auto second = replay::ModelDay(Day);
    // The trading day of 4 March starts at 04:00, so the file spans two model days. Period 1 ends
    // at 04:05, 49 intervals after midnight, which is index 48 of 4 March; period 288 ends at
    // 04:00, index 47 of 5 March.
    EXPECT_NEAR(prices[0], first->Intervals[48].Price[2], 0.01);
    EXPECT_NEAR(prices[287], second->Intervals[47].Price[2], 0.01);
    std::array<double, 288> targets{};
    ASSERT_TRUE(file->GetSeries({TQV2RecordField::UnitTarget, replay::Fleet()[0].DUID}, targets));
    // Element 100 is period 101, which ends 505 minutes after 04:00, at 12:25. That is the 149th
    // interval of the calendar day, index 148.
    EXPECT_NEAR(targets[100], first->Intervals[148].Target[0], 0.5);

    // From here only the yes or no counts. Opening the buffer for writing doesn't empty the byte
    // array, so body is no longer a clean copy of one file after these calls.
    for (const char* name : {"N20240204.qv2", "Zuqv2"})
        EXPECT_TRUE(get(QLatin1String(name), body)) << name;
    for (const char* name : {"N20240305.qv2", "N20240101.qv2", "N2024.qv2"})
        EXPECT_FALSE(get(QLatin1String(name), body)) << name << ": not ended, too old or no day";
}

// The next-day offers: each unit's day offer and re-bids, whole, the footer counting
// its lines, each period's bands within its availability and the re-bids the model's.
// Yesterday's bids of the ended trading days, zipped as the bid views unzip them (the
// program's readers read both: tests/views/bids_core/ServedBidFilesTest.cpp).
TEST_F(MarketDayServerModelTest, TheBidFilesAreTheModelsBidsWhole)
{
    // At 10:37 the operator's folder holds the offers of the trading day of the day before.
    TMarketDayServer day(Peers(), FFeed, Served(), Day + 10 * 60 * Min + 37 * Min);
    QByteArray zip;
    QBuffer sink(&zip);
    sink.open(QIODevice::WriteOnly);
    TSimpleHTTP http("test");
    // Both files are made when first asked for: slow under the sanitizers on a busy machine.
    http.SetTimeOut(180000);
    http.DownloadToStream(Peers().MarketOperator().Url("/REPORTS/CURRENT/Next_Day_Offer_Energy/PUBLIC_NEXT_DAY_OFFER_ENERGY_"
                                                       "20240304_0000000400000001.zip"),
                          sink, THTTPAuthorization::haNone, {});
    const QByteArray file = FirstZipEntry(zip);
    const QList<QByteArray> lines = file.split('\n');
    ASSERT_GE(lines.size(), 3);
    // The text ends with a line break, so the split leaves an empty last piece: a file of three
    // lines gives four pieces, with the footer at index 2 and a count of 3. The footer counts
    // itself.
    EXPECT_EQ(lines[lines.size() - 2].trimmed(), "C,\"END OF REPORT\"," + QByteArray::number(lines.size() - 1));
    std::map<QByteArray, int> offers; // by DUID
    std::set<QByteArray> reasons;
    qsizetype maxAvail = -1, firstBand = -1;
    int periods = 0;
    for (const QByteArray& raw : lines) {
        const QList<QByteArray> c = raw.trimmed().split(',');
        // Skips the empty last piece and the footer, which has three fields, so that c[2] can be
        // read below.
        if (c.size() < 4)
            continue;
        // The heading row gives the columns for the data rows after it, so it has to come before
        // them. Only the first band is looked up, as the others follow it side by side.
        if (c[0] == "I" && c[2] == "BIDOFFERPERIOD") {
            maxAvail = c.indexOf("MAXAVAIL");
            firstBand = c.indexOf("BANDAVAIL1");
        }
        if (c[0] == "D" && c[2] == "BIDDAYOFFER") {
            // Counts the day offers of each unit. The first is the offer for the day and each
            // further one a re-bid, hence the count less one below.
            ++offers[c[5]];
            reasons.insert(c[12]);
        }
        if (c[0] == "D" && c[2] == "BIDOFFERPERIOD") {
            ++periods;
            double sum = 0;
            for (int b = 0; b < replay::BandCount; ++b)
                sum += c[firstBand + b].toDouble();
            // The bands of a period must add up to its availability. The tolerance allows 0.1 for
            // each band, as their separate roundings can add up.
            EXPECT_NEAR(sum, c[maxAvail].toDouble(), 0.1 * replay::BandCount) << raw.toStdString();
        }
    }
    EXPECT_EQ(offers.size(), replay::Fleet().size());
    int rebids = 0;
    for (const auto& [duid, count] : offers)
        rebids += count - 1;
    EXPECT_GT(rebids, 20);
    EXPECT_GT(reasons.size(), 3u);
    EXPECT_GE(periods, static_cast<int>(replay::Fleet().size()) * 288);

    // Saves to disk because the unzip works on a file. The file is closed when the lambda returns,
    // before the unzip opens it, and false means either that it couldn't be created or that the
    // server refused the name.
    const auto fetch = [&](const QString& name, const QString& into) {
        QFile sink(QDir(into).filePath(name));
        if (!sink.open(QIODevice::WriteOnly))
            return false;
        try {
            http.DownloadToStream(Peers().Server2().Url("/Data/Historical/YestBid/" + name), sink, THTTPAuthorization::haNone, {});
        } catch (const EHTTPBadResponse&) {
            return false;
        }
        return true;
    };
    http.SetDownloadMaxAttempts(1);
    const QString bids = FRoot.filePath("Yestbid");
    ASSERT_TRUE(QDir().mkpath(bids));
    ASSERT_TRUE(fetch("PUBLIC_YESTBID_20240304.zip", bids));
    ASSERT_TRUE(ZuCompression::UnzipFile(QDir(bids).filePath("PUBLIC_YESTBID_20240304.zip"), bids));
    QFile csv(QDir(bids).filePath(YestbidFileName(Day - 1, ".csv")));
    // Opening the file by the name that YestbidFileName builds shows that the entry inside the zip
    // is called what the program expects, not just that the zip unpacks.
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "the name the bid views open";
    const QByteArray first = csv.readLine();
    // Row-compressed: a row written plain leads with "N".
    EXPECT_TRUE(first.startsWith("N,I,Y,X,1,BIDTYPE,POSITION,SIZE")) << "the index leads: " << first.toStdString();
    // The 2024030 name has a digit too few, and 20241399 has eight digits but a month 13 and a day
    // 99, so the server has to check the date itself and not only its length.
    for (const char* name : {"PUBLIC_YESTBID_20240305.zip", "PUBLIC_YESTBID_20240201.zip", "PUBLIC_YESTBID_2024030.zip",
                             "PUBLIC_YESTBID_20241399.zip"})
        EXPECT_FALSE(fetch(QLatin1String(name), bids)) << name << ": not ended, too old or no day";
}
