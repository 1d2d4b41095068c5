/*
 * Drives the InfoServer list client and the market-data loader against a fake REST peer, with a
 * fixed clock and a fresh settings and cache folder for each test. A test hands the peer canned
 * replies through Serve, puts an aged file in the cache where it needs one, makes a call, then
 * checks the list, its source flags, the cache file, the log and the requests the peer received.
 * The request ID ties these together: it names the cache file, so a helper that builds it
 * differently would prepare a file the client does not read. The loader fixture builds on the list
 * fixture and adds the settings that steer year ranges and updating. Clock, token and settings are
 * process-wide, so TearDown puts them back before the next test.
 */
#include "InfoServer.h"
#include "MarketData.h"

#include "AtomicFile.h"
#include "Container.h"
#include "DataProtection.h"
#include "SecretStore.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "RESTApiPeer.h"
#include "Session.h"
#include "TestSupport.h"
#include "Settings.h"
#include "ZuDateUtils.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace qv::test::infoserver {

namespace {

const QString DetailsPath = "/api/data/v1/duid-details";
const QString LossPath = "/api/data/v1/loss-factor-history";
const QString ChangedPath = "/api/data/v1/data-lastchanged";

QByteArray FixtureBytes(const QString& name)
{
    // A missing fixture is reported with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The caller then goes on with empty bytes.
    QFile file(qv::test::FixturesDir() + QStringLiteral("/market/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

void SetInfoToken(const QString& jwt)
{
    auto auth = std::make_unique<TAuth>();
    auth->JSONWebToken = jwt;
    TAuthState::Instance().SetAuth(auth);
}

// The ID of the list request the second GetList overload makes.
template <class T>
QString ListID(const QString& endpoint)
{
    // Endpoint and columns must match what GetList sends, since both go into the request. The
    // serial can stay empty because it does not change the ID.
    TInfoRequest request(endpoint, {});
    request.SetResponseColumns(TRttiUtils::GetFieldNames(T::StaticClassInfo()));
    request.BuildURL();
    return request.ID();
}

QString ReadText(const QString& path)
{
    // A file that cannot be opened gives a null string, which compares equal to an empty one.
    // Tests that care whether the file is gone ask QFile::exists instead.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Writes a cache file last written hoursAgo hours ago.
void PutCache(const QString& id, const QByteArray& text, int hoursAgo)
{
    // The age is set through the modification time, counted back from the real clock and not from
    // the instant pinned in SetUp. The time is changed after the save, as writing would reset it.
    // An ASSERT failing here leaves only this helper, and the calling test runs on.
    const QString path = TInfoServer::CacheFileName(id);
    SaveFileAtomically(path, text);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600LL * hoursAgo), QFileDevice::FileModificationTime));
}

// Base for the tests below. It gives each one an empty cache folder, its own settings and a token
// that matches the one the peer is given.
class InfoServerTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        // The container outlives a single test and TearDown leaves this registration in place, so
        // from the second test on it is already there.
        if (!TContainer::Global().IsRegistered<IQVServerDownloader>())
            RegisterMultiserverDownload(TContainer::Global());
        TRESTEndpoint::SetCommandLine({"quorvane"});
        // Must be the same token that Serve passes to ServeCannedREST.
        SetInfoToken("JWT-29");
        // 12:00 market time on 3 June 2025.
        ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2025, 6, 3, 2, 0, 0, 0));
        // TestHome may hold folders from an earlier test, so settings and cache are both removed
        // before use. Otherwise an old cache file could answer a download that is meant to fail.
        const QString settingsDir = TestHome() + QStringLiteral("/info-settings");
        QDir(settingsDir).removeRecursively();
        // The secret store lives in memory, so the settings need no secret store of the platform.
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        FSettings = std::make_shared<TSettings>(
            TSettings::TOptions{settingsDir, settingsDir + QStringLiteral("/bin"), settingsDir + QStringLiteral("/share"), protection});
        const QString cache = TestHome() + QStringLiteral("/info-cache");
        QDir(cache).removeRecursively();
        ForceDirectories(cache);
        // The cache path goes into the settings before they are registered, so code that resolves
        // the cache folder through the session finds this one.
        FSettings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdCache), cache);
        TContainer::Global().RegisterInstance<ISettings>(FSettings);
    }
    void TearDown() override
    {
        // Undoes SetUp in the derived class first and leaves the peer to the base class last.
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        SetInfoToken({});
        TContainer::Global().Unregister<ISettings>();
        Session::Finalize();
        PeerTest::TearDown();
    }
    std::shared_ptr<TSettings> FSettings;
    // Sets the body for each listed path. An empty map leaves no path with a reply, which is how
    // the tests make a download fail.
    void Serve(const std::map<QString, QByteArray>& bodies) { ServeCannedREST(Peers(), "JWT-29", bodies); }
    // Counts requests in the peer's log. Call ClearLog first when only the requests from some
    // point on matter.
    int Asked(const QString& path) { return Peers().Api().RequestCount(path); }
    static void ClearCache()
    {
        // Needed before testing a total failure, because a list saved earlier in the same test
        // would otherwise serve as the fallback.
        QDir cache(Session::GetSettings()->GetDataFolderPath(TDataFolder::fdCache));
        for (const QString& name : cache.entryList(QDir::Files))
            ASSERT_TRUE(cache.remove(name));
    }

    // Freshness is the greatest cache age in hours. It decides whether CacheBeforeAPI may skip the
    // download, and AnyAge and NeverCache are its special values.
    static IInfoResponsePtr<TRestDUIDDetailsRecord> Details(TServerSourcePriority priority, std::int32_t freshness)
    {
        return TInfoServer::GetList<TRestDUIDDetailsRecord>("duid-details", {}, priority, freshness, {}, {});
    }
};

// The DUID CACHED1 is in none of the canned replies, so seeing it proves that the list came from
// the cache file.
const QByteArray OneUnit = R"([{"DUID":"CACHED1","MAXCAPACITY":10}])";

} // namespace

TEST_F(InfoServerTest, DownloadedListsAreCachedAndFailedDownloadsFallBackToTheCache)
{
    const QString id = ListID<TRestDUIDDetailsRecord>("duid-details");
    const QString file = TInfoServer::CacheFileName(id);
    EXPECT_EQ(QFileInfo(file).fileName(), id + ".dat");
    EXPECT_EQ(id.size(), 32);

    Serve({{DetailsPath, "[]"}});
    // An empty array is a valid list: it is returned and cached like a longer one, and is not
    // taken for a failure.
    auto response = Details(TServerSourcePriority::APIBeforeCache, 0);
    EXPECT_TRUE(response->GetData().empty());
    // The two flags name the source. LoadedFromAPI means downloaded just now, while
    // LoadedFromServer means read from the cache file of an earlier download.
    EXPECT_TRUE(response->GetLoadedFromAPI());
    EXPECT_FALSE(response->GetLoadedFromServer());
    EXPECT_EQ(ReadText(file), "[]");
    // The query asks for every field of the record, the serial is not in the ID.
    EXPECT_TRUE(Peers().Api().Requests().back().Query.endsWith(
        "responseColumns=DUID,NAME,UNITTYPE,START_DATE,END_DATE,REGIONID,PARTICIPANTID,PARTICIPANTNAME,STATIONID,"
        "STATIONNAME,CONNECTIONPOINTID,DISPATCHTYPE,DISPATCHSUBTYPE,SCHEDULE_TYPE,PRIMARYLOSSFACTOR,"
        "SECONDARYLOSSFACTOR,MAXCAPACITY,CO2E_EMISSIONS_FACTOR,CO2E_ENERGY_SOURCE,INTERCONNECTORID"));

    // A failed download takes the cache of any age.
    Serve({});
    // The file is 9600 hours old and the freshness is 0, so CacheBeforeAPI would reject it. As a
    // fallback it is still accepted.
    PutCache(id, OneUnit, 24 * 400);
    response = Details(TServerSourcePriority::APIBeforeCache, 0);
    ASSERT_EQ(response->GetData().size(), 1u);
    EXPECT_EQ(response->GetData()[0].DUID, "CACHED1");
    EXPECT_FALSE(response->GetLoadedFromAPI());
    EXPECT_TRUE(response->GetLoadedFromServer());

    // Freshness -1 writes nothing.
    Serve({{DetailsPath, R"([{"DUID":"NEW"}])"}});
    response = Details(TServerSourcePriority::APIBeforeCache, TInfoRequest::NeverCache);
    EXPECT_EQ(response->GetData()[0].DUID, "NEW");
    EXPECT_EQ(ReadText(file), OneUnit);
}

// A fresh install: the cache folder is not there until the first list is saved in it.
TEST_F(InfoServerTest, TheFirstSaveMakesTheCacheFolder)
{
    const QString id = ListID<TRestDUIDDetailsRecord>("duid-details");
    const QString file = TInfoServer::CacheFileName(id);
    // SetUp has already made the folder, so it is taken away again here.
    ASSERT_TRUE(QDir(QFileInfo(file).absolutePath()).removeRecursively());
    TLogCapture log;
    Serve({{DetailsPath, "[]"}});
    EXPECT_TRUE(Details(TServerSourcePriority::APIBeforeCache, 0)->GetLoadedFromAPI());
    EXPECT_EQ(ReadText(file), "[]");
    // The returned list alone would prove nothing, since a failed save is logged and the list is
    // handed on regardless. The file text and the log show that the save worked.
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to save data to cache"), 0);
}

TEST_F(InfoServerTest, CacheBeforeAPIHonoursTheFreshness)
{
    const QString id = ListID<TRestDUIDDetailsRecord>("duid-details");
    TLogCapture log;
    // The message about an old file is logged at Debug level, so the capture has to reach down
    // that far.
    log.SetLevel(TLogLevel::Debug);
    PutCache(id, OneUnit, 25);

    Serve({{DetailsPath, R"([{"DUID":"FRESH"}])"}});
    // The file is 25 hours old against a limit of 24, so it is passed over and one request goes
    // out.
    auto response = Details(TServerSourcePriority::CacheBeforeAPI, 24);
    EXPECT_EQ(log.Count(TLogLevel::Debug, "Cache file is too old: "), 1);
    EXPECT_EQ(Asked(DetailsPath), 1);
    EXPECT_TRUE(response->GetLoadedFromAPI());
    EXPECT_EQ(response->GetData()[0].DUID, "FRESH");

    // Too old, and the download fails: the old file after all.
    PutCache(id, OneUnit, 25);
    // The file had to be put back above, because the successful download replaced both its text
    // and its time.
    Serve({});
    response = Details(TServerSourcePriority::CacheBeforeAPI, 24);
    EXPECT_TRUE(response->GetLoadedFromServer());
    EXPECT_EQ(response->GetData()[0].DUID, "CACHED1");

    // Fresh enough, or any age: no download at all.
    Peers().Api().ClearLog();
    PutCache(id, OneUnit, 23);
    EXPECT_TRUE(Details(TServerSourcePriority::CacheBeforeAPI, 24)->GetLoadedFromServer());
    PutCache(id, OneUnit, 24 * 1000);
    EXPECT_TRUE(Details(TServerSourcePriority::CacheBeforeAPI, TInfoRequest::AnyAge)->GetLoadedFromServer());
    // The peer has no replies at this point, so an attempted download would also end in the cache
    // with the same flag. Only the request count shows that none was tried.
    EXPECT_EQ(Asked(DetailsPath), 0);
    // Freshness 0 never counts as fresh.
    PutCache(id, OneUnit, 0);
    Serve({{DetailsPath, "[]"}});
    EXPECT_TRUE(Details(TServerSourcePriority::CacheBeforeAPI, 0)->GetLoadedFromAPI());
}

TEST_F(InfoServerTest, InvalidRepliesAreNotCachedAndInvalidCacheFilesAreDeleted)
{
    const QString id = ListID<TRestDUIDDetailsRecord>("duid-details");
    const QString file = TInfoServer::CacheFileName(id);
    TLogCapture log;
    PutCache(id, OneUnit, 1);
    // Four ways to be invalid: an object where an array is expected, an array of numbers, JSON cut
    // off in the middle, and no JSON at all. Each must fall back to the cache and leave the good
    // file as it was.
    for (const QByteArray& reply : {QByteArray(R"({"DUID":"X"})"), QByteArray("[1,2]"), QByteArray("[{\"DUID\":"),
                                   QByteArray("<html></html>")}) {
        Serve({{DetailsPath, reply}});
        const auto response = Details(TServerSourcePriority::APIBeforeCache, 0);
        EXPECT_TRUE(response->GetLoadedFromServer()) << reply.toStdString();
        EXPECT_EQ(ReadText(file), OneUnit) << reply.toStdString();
    }
    EXPECT_EQ(log.Count(TLogLevel::Error, "Invalid data for list of TRestDUIDDetails from InfoServer URL /api/data/v1/duid-details?"), 4);

    // A cache holding "<html>": logged, deleted, then the download.
    PutCache(id, "<html>", 1);
    Serve({{DetailsPath, R"([{"DUID":"DL"}])"}});
    EXPECT_TRUE(Details(TServerSourcePriority::CacheBeforeAPI, TInfoRequest::AnyAge)->GetLoadedFromAPI());
    EXPECT_EQ(log.Count(TLogLevel::Error, "Invalid data for list of TRestDUIDDetails from cache file with ID " + id + ", data: <html>"), 1);

    // Neither source: the cache file goes and the failure names the record class.
    PutCache(id, "<html>", 1);
    Serve({});
    // With both sources gone the call throws and returns no empty list, so a caller can tell
    // failure from a list without records.
    EXPECT_EQ(MessageOf<EDataFailure>([] { Details(TServerSourcePriority::APIBeforeCache, 0); }),
              "Load list of TRestDUIDDetails from API and cache failed");
    EXPECT_FALSE(QFile::exists(file));
    // The capture spans the whole test, so a count of 1 also shows that the four invalid replies
    // were logged as invalid data and not as failed downloads.
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download list of TRestDUIDDetails from InfoServer URL "), 1);
}

TEST_F(InfoServerTest, CacheWritesAreWholeAndAFailedWriteKeepsTheList)
{
    const QString id = ListID<TRestDUIDDetailsRecord>("duid-details");
    const QString file = TInfoServer::CacheFileName(id);
    // A disk that fails: the list is still handed on, the old file stays whole.
    PutCache(id, OneUnit, 1);
    // Only the sync step is made to fail, with a disk error. The cached file was put in place
    // before the swap, so its own write is not affected.
    AtomicFileCalls::TCalls failing;
    failing.Sync = [](int) { errno = EIO; return -1; };
    const AtomicFileCalls::TCalls previous = AtomicFileCalls::Replace(failing);
    TLogCapture log;
    Serve({{DetailsPath, R"([{"DUID":"A"},{"DUID":"B"}])"}});
    const auto response = Details(TServerSourcePriority::APIBeforeCache, 0);
    // Restored before the threads below start, as their writes have to succeed.
    AtomicFileCalls::Replace(previous);
    EXPECT_EQ(response->GetData().size(), 2u);
    EXPECT_EQ(ReadText(file), OneUnit);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to save data to cache: " + file), 1);

    // Threads writing and reading one list: every read is one whole reply.
    const QString big = "[" + QString(R"({"DUID":"U"},)").repeated(2000) + R"({"DUID":"END"}])";
    // The list being written is 26016 characters long: 2000 items of 13, the opening bracket, and
    // 15 for the last item with the closing bracket. A reader that met a half-written file would
    // see a shorter text.
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!stop) {
            QString text;
            // Two texts are allowed: the new list, and OneUnit from before the first write. A read
            // that returns false is not counted as torn.
            if (TInfoServer::ReadCacheFile(id, TInfoRequest::AnyAge, text) && text != big && text != OneUnit)
                ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 30; ++i)
                EXPECT_EQ(TInfoServer::WriteCacheFile(id, big), file);
        });
    for (std::thread& writer : writers)
        writer.join();
    // Set only after both writers have joined, so the reader keeps running during all 60 writes.
    // It must be joined before its counter is judged.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(ReadText(file), big);
}

TEST_F(InfoServerTest, MembersMapByNameIgnoringCaseWithTheDateRules)
{
    // One record covers several rules: names match in either case, null leaves a date at 0, an
    // unknown member is skipped, the text "12.5" becomes a number and the number 7 becomes text.
    const auto list = InfoServerJSON::JSONToList<TRestDUIDDetailsRecord>(
        R"([{"duid":"X1","START_DATE":null,"Other":5,"MaxCapacity":"12.5","NAME":7}])");
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ((*list)[0].DUID, "X1");
    EXPECT_EQ((*list)[0].START_DATE, 0);
    EXPECT_EQ((*list)[0].MAXCAPACITY, 12.5);
    EXPECT_EQ((*list)[0].NAME, "7");
    const auto empty = InfoServerJSON::JSONToList<TRestDUIDDetailsRecord>("[]");
    // The result is optional-like: an empty array gives a list with no records, while invalid
    // input gives no list. One element that is not an object, as in the next check, rejects the
    // whole list.
    EXPECT_TRUE(empty && empty->empty());
    EXPECT_FALSE(InfoServerJSON::JSONToList<TRestDUIDDetailsRecord>("[{},3]"));
    EXPECT_FALSE(InfoServerJSON::JSONToList<TRestDUIDDetailsRecord>("{}"));

    // A TDateTime counts days, with the time as the fraction, so 10:30 is 10.5 / 24 = 0.4375.
    const TDateTime midnight = EncodeDate(2024, 3, 1);
    // A text with an offset is converted to UTC: 10:30+10:00 becomes 00:30, and 01:00-0230 becomes
    // 03:30. Without an offset the time is taken as written. 24:00:00 means the next midnight, but
    // one second more is invalid.
    const std::vector<std::pair<QString, std::optional<double>>> dates = {
        {"2024-03-01", midnight},
        {"2024-03-01T10:30:00", midnight + 10.5 / 24},
        {"2024-03-01T10:30:00.5", midnight + (10.5 * 3600 + 0.5) / 86400},
        {"2024-03-01T10:30:00Z", midnight + 10.5 / 24},
        {"2024-03-01T10:30:00+10:00", midnight + 0.5 / 24},
        {"2024-03-01T01:00:00-0230", midnight + 3.5 / 24},
        {"2024-03-01T24:00:00", midnight + 1},
        {"2024-03-01T24:00:01", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"01/03/2024", std::nullopt},
        {"2024-03-01T25:00:00", std::nullopt},
    };
    for (const auto& [text, expected] : dates) {
        const std::optional<double> value = InfoServerJSON::DateTimeOf(QJsonValue(text));
        // ASSERT, because the value is dereferenced below.
        ASSERT_EQ(value.has_value(), expected.has_value()) << text.toStdString();
        if (expected) {
            // The tolerance of 1e-8 days is just under a millisecond, fine enough to notice a lost
            // half second, which is about 5.8e-6 days.
            EXPECT_NEAR(*value, *expected, 1e-8) << text.toStdString();
        }
    }
    const auto changed = InfoServerJSON::JSONToList<TRestLastChanged>(R"([{"LASTCHANGED":"2024-03-01T24:00:00"}])");
    EXPECT_EQ((*changed)[0].LASTCHANGED, midnight + 1);
}

TEST_F(InfoServerTest, CheckDataChangeFindsTheLastLaterRecord)
{
    Serve({{ChangedPath, R"([{"TABLEGROUP":"MMS","TABLENAME":"DUDETAIL","LASTCHANGED":"2024-03-01T10:00:00"},
                              {"TABLEGROUP":"MMS","TABLENAME":"LOSS","LASTCHANGED":"2024-03-02T10:00:00"},
                              {"TABLEGROUP":"mms","TABLENAME":"LOSS","LASTCHANGED":"2024-03-09T10:00:00"}])"}});
    TLogCapture log;
    // 42 is a marker: the output must stay untouched when no change is found.
    TDateTime changed = 42;
    // The record of 9 March is later than 3 March, but its group is written "mms". The result is
    // false because the group is compared with regard to case.
    EXPECT_FALSE(TInfoServer::CheckDataChange(EncodeDate(2024, 3, 3), changed, "MMS", {}));
    EXPECT_EQ(changed, 42);
    EXPECT_EQ(log.Count(TLogLevel::Info, "Checked changes of table group MMS since 03/03/2024 00:00:00 - No change"), 1);
    // With no table name the whole group counts. Records of 1 and 2 March at 10:00 both lie after
    // the limit, and the one further down the list is reported.
    EXPECT_TRUE(TInfoServer::CheckDataChange(EncodeDate(2024, 3, 1), changed, "MMS", {}));
    EXPECT_EQ(changed, EncodeDateTime(2024, 3, 2, 10, 0, 0, 0));
    // A table name narrows the search to the DUDETAIL record, and the log then speaks of a table
    // instead of a table group.
    EXPECT_TRUE(TInfoServer::CheckDataChange(EncodeDate(2024, 3, 1), changed, "MMS", "DUDETAIL"));
    EXPECT_EQ(log.Count(TLogLevel::Info, "Checked changes of table DUDETAIL since 01/03/2024 00:00:00 - Change detected at 01/03/2024 10:00:00"), 1);
    EXPECT_TRUE(Peers().Api().Requests().back().Query.endsWith("responseColumns=TABLEGROUP,TABLENAME,LASTCHANGED"));
    // Nothing is cached for it, so a failure has no fallback.
    Serve({});
    EXPECT_EQ(MessageOf<EDataFailure>([&] { TInfoServer::CheckDataChange(0, changed, "MMS", {}); }),
              "Load list of TRestLastChanged from API and cache failed");
}

TEST_F(InfoServerTest, RequestParametersAreOrderedByNameWithResponseColumnsLast)
{
    TInfoRequest request("loss-factor-history", {});
    EXPECT_FALSE(request.HasParam());
    EXPECT_TRUE(request.GetParam("startDate").isNull());
    // The columns are set before the parameters, so their place at the end of the URL does not
    // come from the order of the calls.
    request.SetResponseColumns(TRttiUtils::GetFieldNames(TRestLossFactor::StaticClassInfo()));
    request.SetParam("startDate", "2024-01-01");
    request.SetParam("endDate", "2024-12-31");
    request.SetParam("note", "a b&c");
    request.SetParam("at", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_TRUE(request.HasParam());
    EXPECT_EQ(request.BuildURL(),
              "/api/data/v1/loss-factor-history?at=2024-03-01T00:00:00&endDate=2024-12-31&note=a%20b%26c&startDate=2024-01-01"
              "&responseColumns=DUID,START_DATE,END_DATE,TRANSMISSIONLOSSFACTOR,SECONDARY_TLF,DISTRIBUTIONLOSSFACTOR");
    // The same parameters set in another order give the same identifier.
    TInfoRequest other("loss-factor-history", "serial-1");
    other.SetResponseColumns(request.ResponseColumns());
    other.SetParam("at", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    other.SetParam("note", "a b&c");
    other.SetParam("endDate", "2024-12-31");
    other.SetParam("startDate", "2024-01-01");
    other.BuildURL();
    EXPECT_EQ(other.ID(), request.ID());
    // Equal IDs with different URLs mean that requests differing only in the serial share one
    // cache file.
    EXPECT_NE(other.URL(), request.URL());
}

// ---- The market-data loader ------------------------------------------------------------

namespace {

// Adds the loader's two settings to the list fixture: the years whose loss factors were already
// loaded, and whether market data updates automatically.
class MarketDataLoaderTest : public InfoServerTest
{
protected:
    void SetUp() override
    {
        InfoServerTest::SetUp();
        Session::GetSettings()->SetAsString("LossFactorLoadedYears", {});
        Session::GetSettings()->Delete("AutoUpdateMarket");
    }
    void TearDown() override
    {
        // Has to come before the base TearDown, which unregisters the settings.
        Session::GetSettings()->Delete("AutoUpdateMarket");
        InfoServerTest::TearDown();
    }
    // The date ranges asked for, in order.
    std::vector<QString> Ranges()
    {
        // Reads the peer's log, so a range answered from its cache file does not appear here.
        std::vector<QString> ranges;
        for (const TPeerRequest& request : Peers().Api().Requests())
            if (request.Path == LossPath)
                ranges.push_back(request.QueryValue("startDate") + ".." + request.QueryValue("endDate"));
        return ranges;
    }
    QString Years() { return Session::GetSettings()->GetAsString("LossFactorLoadedYears"); }
    static std::size_t UnitCount(const IMarketData& data) { return data.MarketUnits()->ToList().size(); }
};

} // namespace

TEST_F(MarketDataLoaderTest, LossFactorRangesByYear)
{
    Serve({{LossPath, "[]"}});
    TMarketData data;
    TMarketDataLoader loader;
    // With no years stored, the two before the current one are assumed. The first range runs from
    // day zero of TDateTime to the end of 2023, then 2024 has its own, and the last covers 2025
    // and the year after.
    loader.LoadLossFactors(data, {}, false);
    EXPECT_EQ(Ranges(), (std::vector<QString>{"1899-12-30..2023-12-31", "2024-01-01..2024-12-31", "2025-01-01..2026-12-31"}));
    EXPECT_EQ(Years(), "2023,2024");

    // A year on: the earlier ranges come from their cache files.
    Peers().Api().ClearLog();
    ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2026, 6, 3, 2, 0, 0, 0));
    // 2025 is now a finished year, so it gets a range of its own and joins the stored years. The
    // open range moves on to 2026 and 2027. Both have new dates and hence no cache file yet.
    loader.LoadLossFactors(data, {}, false);
    EXPECT_EQ(Ranges(), (std::vector<QString>{"2025-01-01..2025-12-31", "2026-01-01..2027-12-31"}));
    EXPECT_EQ(Years(), "2023,2024,2025");

    // A non-numeric item makes no range and stays.
    Peers().Api().ClearLog();
    Session::GetSettings()->SetAsString("LossFactorLoadedYears", "old,2024");
    // The last argument forces the download, so 2025 is asked for again although the previous step
    // cached it.
    loader.LoadLossFactors(data, {}, true);
    EXPECT_EQ(Ranges(), (std::vector<QString>{"1899-12-30..2024-12-31", "2025-01-01..2025-12-31", "2026-01-01..2027-12-31"}));
    EXPECT_EQ(Years(), "old,2024,2025");

    // A failed range is logged and the others still load; the year is still kept.
    Peers().Api().ClearLog();
    Serve({});
    // Without this the ranges cached above would stand in for the failed downloads and no error
    // would be logged.
    ClearCache();
    TLogCapture log;
    Session::GetSettings()->SetAsString("LossFactorLoadedYears", {});
    TMarketDataLoader logged;
    logged.LoadLossFactors(data, {}, true);
    const std::vector<QString> asked = Ranges();
    // Compared as a set, so neither the order of the failed requests nor a repeated one matters.
    EXPECT_EQ(std::set<QString>(asked.begin(), asked.end()),
              (std::set<QString>{"1899-12-30..2024-12-31", "2025-01-01..2025-12-31", "2026-01-01..2027-12-31"}));
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to load loss factors"), 3);
    EXPECT_EQ(Years(), "2024,2025");
}

TEST_F(MarketDataLoaderTest, LossFactorsGoToKnownUnitsOnly)
{
    Serve({{LossPath, R"([{"DUID":"KOALA1","START_DATE":"2024-07-01T00:00:00","END_DATE":"2025-06-30T00:00:00",
                           "TRANSMISSIONLOSSFACTOR":0.95,"SECONDARY_TLF":0.9,"DISTRIBUTIONLOSSFACTOR":1.01},
                          {"DUID":"GHOST","START_DATE":"2024-07-01T00:00:00","END_DATE":"2025-06-30T00:00:00",
                           "TRANSMISSIONLOSSFACTOR":0.5}])"}});
    TMarketData data;
    // Added by hand, since loading loss factors creates no units.
    data.AddUnit("KOALA1");
    TLogCapture log;
    TMarketDataLoader loader;
    loader.LoadLossFactors(data, {}, false);
    const auto factors = data.GetUnit("KOALA1")->LossFactors();
    ASSERT_FALSE(factors.empty());
    EXPECT_FALSE(data.GetUnit("GHOST"));
    // The peer gives the same two records for each of the three ranges. The count is of records
    // received, so GHOST is included although no unit takes it.
    EXPECT_EQ(log.Count(TLogLevel::Info, "Loaded 2 loss factors from API"), 3);
    // 1 August 2024 lies within the period, and the expected factor is transmission times
    // distribution, 0.95 * 1.01 = 0.9595. The secondary factor of 0.9 plays no part for generation
    // here.
    EXPECT_NEAR(data.GetUnit("KOALA1")->LossFactor(EncodeDate(2024, 8, 1), TPowerFlowDirection::Generation, false),
                0.95 * 1.01, 1e-9);
}

TEST_F(MarketDataLoaderTest, UnitListFromServerOrCache)
{
    const QByteArray fixture = FixtureBytes("duid-details.json");
    // The expected number of units is taken from the fixture itself. This holds as long as it
    // names each DUID once, because repeated ones merge into one unit.
    const auto records = InfoServerJSON::JSONToList<TRestDUIDDetailsRecord>(QString::fromUtf8(fixture));
    ASSERT_TRUE(records && !records->empty());
    TMarketData data;
    data.AddUnit("OLD");
    TMarketDataLoader loader;
    // Starts as true so that the failed load can be seen to set it to false.
    bool fresh = true;
    {
        // Unreachable, no cache: false and the registry as it was.
        TLogCapture log;
        TMarketDataLoader logged;
        EXPECT_FALSE(logged.LoadFromServer(data, {}, false, fresh));
        EXPECT_FALSE(fresh);
        EXPECT_TRUE(data.GetUnit("OLD"));
        EXPECT_EQ(UnitCount(data), 1u);
        int loaderErrors = 0;
        // Counts by logger name, because the failed download is also logged as an error by the
        // list client.
        for (const TLogMessage& line : log.Lines())
            loaderErrors += line.FLogLevel == TLogLevel::Error && line.FName == "TMarketDataLoader" ? 1 : 0;
        EXPECT_EQ(loaderErrors, 1);
        EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to load DUID details from server"), 1);
    }
    Serve({{DetailsPath, fixture}});
    EXPECT_TRUE(loader.LoadFromServer(data, {}, false, fresh));
    EXPECT_TRUE(fresh);
    // A loaded list replaces the registry's units and is not merged with them.
    EXPECT_FALSE(data.GetUnit("OLD"));
    EXPECT_EQ(UnitCount(data), records->size());
    EXPECT_EQ(data.GetUnit("KOALA1")->Capacity(), 700);

    // Not updating automatically: the cache, without a request.
    Session::GetSettings()->SetAsString("AutoUpdateMarket", "0");
    Peers().Api().ClearLog();
    TLogCapture log;
    TMarketDataLoader cached;
    EXPECT_TRUE(cached.LoadFromServer(data, {}, false, fresh));
    // Success and freshness are separate: the load returns true, but fresh stays reserved for a
    // list downloaded just now.
    EXPECT_FALSE(fresh);
    EXPECT_EQ(Asked(DetailsPath), 0);
    EXPECT_EQ(log.Count(TLogLevel::Info, QString("Loaded %1 DUIDs from server cache").arg(records->size())), 1);
    // Forced: downloaded after all.
    EXPECT_TRUE(cached.LoadFromServer(data, {}, true, fresh));
    EXPECT_TRUE(fresh);
}

TEST_F(MarketDataLoaderTest, ADUIDNamedTwiceIsOneUnitAndIgnoreLinesMatchWhole)
{
    Serve({{DetailsPath, R"([{"DUID":"TWICE","NAME":"First","UNITTYPE":"GENERATOR"},{"DUID":"TWICE","NAME":"Second","UNITTYPE":"LOAD"},
                                 {"DUID":"B 1","UNITTYPE":"GENERATOR"}])"}});
    TMarketData data;
    TMarketDataLoader loader;
    bool fresh = false;
    ASSERT_TRUE(loader.LoadFromServer(data, {}, true, fresh));
    EXPECT_EQ(UnitCount(data), 2u);
    // The later record wins in full, both name and unit type, so three records leave two units.
    EXPECT_EQ(data.GetUnit("TWICE")->Name(), "Second");
    EXPECT_TRUE(data.GetUnit("TWICE")->IsLoad());

    const QString ignore = QDir(TestHome()).filePath("IgnoredDUIDs.dat");
    // The lines are not trimmed: " TWICE" with its leading space matches nothing, while "B 1"
    // matches with the space inside it. Both line endings are accepted, and an unknown DUID is
    // passed over.
    SaveFileAtomically(ignore, " TWICE\r\nB 1\r\nNOSUCH\n");
    loader.IgnoreDUIDs(data, ignore);
    EXPECT_FALSE(data.GetUnit("TWICE")->Ignored());
    EXPECT_TRUE(data.GetUnit("B 1")->Ignored());
    EXPECT_THROW(loader.IgnoreDUIDs(data, ignore + ".missing"), EInOutError);
}

TEST_F(MarketDataLoaderTest, ReadersKeepTheirUnitsWhileARefreshReplacesTheRegistry)
{
    const QByteArray fixture = FixtureBytes("duid-details.json");
    Serve({{DetailsPath, fixture}});
    TMarketData registry;
    TMarketDataLoader loader;
    bool fresh = false;
    const auto refill = [&] {
        RefillMarketData(registry, [&](IMarketData& freshData) {
            // LoadFromServer reports a missing list by returning false. Throwing is what tells
            // RefillMarketData to drop the new data and keep the old.
            if (!loader.LoadFromServer(freshData, {}, true, fresh))
                throw EDataFailure("no unit list");
        });
    };
    refill();
    const std::size_t count = UnitCount(registry);
    // Held across the refreshes, as a caller in the middle of its work would do.
    const TMarketUnitPtr held = registry.GetUnit("KOALA1");
    ASSERT_TRUE(held);
    std::atomic<bool> stop = false;
    std::atomic<int> partial = 0;
    std::thread reader([&] {
        while (!stop)
            if (UnitCount(registry) != count || !registry.GetUnit("KOALA1"))
                ++partial;
    });
    for (int i = 0; i < 5; ++i)
        refill();
    // A refresh that gets no list, or a list with a record that does not assign, keeps
    // the previous units.
    Serve({});
    ClearCache();
    EXPECT_THROW(refill(), EDataFailure);
    Serve({{DetailsPath, R"([{"DUID":"KOALA1","UNITTYPE":"GENERATOR"},{"DUID":"BAD","UNITTYPE":"SPACESHIP"}])"}});
    {
        TLogCapture log;
        TMarketDataLoader logged;
        // No check of the result is needed, as the unknown unit type makes the load itself throw
        // after logging. KOALA1 stands before the bad record, so a partly filled list must not
        // reach the registry either.
        EXPECT_THROW(RefillMarketData(registry, [&](IMarketData& freshData) { logged.LoadFromServer(freshData, {}, true, fresh); }),
                     Exception);
        EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to load DUID details from server"), 1);
    }
    // The reader also runs through both failed refreshes, so they too must never show it a partial
    // registry.
    stop = true;
    reader.join();
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(UnitCount(registry), count);
    EXPECT_EQ(held->Capacity(), 700);
    // A refresh makes new unit objects. The held one stays usable with its old values, and whoever
    // wants current data has to fetch the unit again.
    EXPECT_NE(registry.GetUnit("KOALA1"), held);
}

} // namespace qv::test::infoserver
