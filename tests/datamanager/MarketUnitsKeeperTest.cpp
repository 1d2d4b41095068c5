// The market-unit refresh from the info server (the Api peer) and the market archive
// applied after it, end to end against the local HTTPS peers.
#include "DataManagerTestSupport.h"
#include "ServerFilesAccess.h"
#include "ServerFilesTestSupport.h"

#include "Container.h"
#include "LogCapture.h"
#include "MarketData.h"
#include "MultiserverDownload.h"
#include "NetworkDatabase.h"
#include "RESTDataSource.h"
#include "TestSupport.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"
#include "ThreadDispatch.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace qv::test {
namespace marketunitskeeper {

using namespace serverfilestest;
using NT = TNotificationType;
using namespace std::chrono_literals;

// This path is both the route key and the key by which requests are counted, so a refresh shows up
// in the tests as a rise in the count for it.
const QString UnitsPath = QStringLiteral("/api/data/v1/duid-details");
const QString LossFactorsPath = QStringLiteral("/api/data/v1/loss-factor-history");

// STAN-1 is also in ArchiveUnitFile, while KOALA1 is not. The list carries no fuel type, so a fuel
// type found on a unit later must have come from a unit file.
const QByteArray ServerUnits = R"([
  {"DUID":"KOALA1","STATIONNAME":"Koala","PARTICIPANTNAME":"Koala Generation","UNITTYPE":"GENERATOR","REGIONID":"NSW1","MAXCAPACITY":700},
  {"DUID":"STAN-1","STATIONNAME":"Stanwell, Unit A","PARTICIPANTNAME":"Stanwell","UNITTYPE":"GENERATOR","REGIONID":"QLD1","MAXCAPACITY":365}
])";

// WOMBATWF1 is in this file but not in ServerUnits, which lets a test see that the file's own
// units were merged in. The quoted station name holds a comma, so a reader that splits on bare
// commas would shift every later column of STAN-1.
const QByteArray ArchiveUnitFile =
    "Participant,Station,DUID,Region,TYPE,Subtype,Schedule Type,Capacity,Loss Factor,ConnectionPtId,Fuel Type,"
    "Emissions Intensity Sent-Out,Thermal Efficiency,Auxiliaries,Notes\r\n"
    "Stanwell,\"Stanwell, Unit A\",STAN-1,QLD1,G,,Scheduled,365,0.98,QSTN1,Brown Coal,1.1,30,5,\r\n"
    "Wombat Wind,Wombat Wind Farm,WOMBATWF1,VIC1,G,,Semi-Scheduled,100,1,VWOM1,Wind,0,0,0,\r\n";

// The tests read two things back from here: the effective date, 15 March 2024, and the number of
// nodes, which is 2 for the two D,P rows.
const QByteArray GasNetworkHead =
    "E,Effective Date,15/03/2024\r\n"
    "I,Type,PlantType,ID,X,Y,Width,Height,LabelXIndent,LabelYIndent,Name,FacilityID,LocationID,FlowFormula\r\n"
    "D,P,PROD,1,100,200,40,20,5,-6,Moomba,520001,530001,S-D\r\n"
    "D,P,CITY,2,300,200,30,30,0,0,Adelaide,,,D\r\n"
    "I,Type,PipelineType,ID,StartPointID,EndPointID,Name,FacilityID,LocationID,LabelXIndent,LabelYIndent,FlowFormula\r\n";
// Built from GasNetworkHead during static initialization, so it must stay below it in this file.
const QByteArray GoodGasNetwork = GasNetworkHead + "D,L,PIPE,1,1,2,MAPS,540001,,3,4,-O+I\r\n";
// The end point is abc where the good row has 2. The head is the same in both, so the damage is
// met after valid points.
const QByteArray DamagedGasNetwork = GasNetworkHead + "D,L,PIPE,9,1,abc,N,,,0,0,\r\n";

// A file that cannot be opened fails the test but does not stop it; the caller then goes on with
// empty bytes.
QByteArray FixtureFile(const QString& relative)
{
    QFile file(qv::test::FixturesDir() + u'/' + relative);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return file.readAll();
}

// The marker text keeps an absent file apart from an empty one in comparisons.
QByteArray LocalBytes(const QString& name)
{
    QFile file(AppLocal(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The sign-in state is a singleton that outlasts the test, which is why TearDown calls this again
// with an empty token.
void SignIn(const QString& jwt)
{
    auto auth = std::make_unique<TAuth>();
    auth->JSONWebToken = jwt;
    TAuthState::Instance().SetAuth(auth);
}

// The info server's unit list as the test sets it. While held, each request that arrives
// waits on the peer's thread until let through or released (or a bound passes, so a
// broken test cannot hang).
class TUnitsReply
{
public:
    // The flag is read when a reply is built, after any wait. A request already held is therefore
    // answered with the latest value, not the one in force when it arrived.
    void Answer(bool ok)
    {
        std::lock_guard lock(FLock);
        FOk = ok;
    }
    // Requests are numbered from 0 in order of arrival. With 3 arrived, FAllowed becomes 3, so the
    // next one has index 3, fails index < FAllowed and waits.
    void Hold()
    {
        std::lock_guard lock(FLock);
        FHolding = true;
        FAllowed = FArrived;
    }
    // Lets the next requests through by number, whether or not they have arrived. After a Hold
    // with none arrived, Let(1) passes request 0 and still holds request 1.
    void Let(int count)
    {
        {
            std::lock_guard lock(FLock);
            FAllowed += count;
        }
        FChanged.notify_all();
    }
    // Opens the gate for held and later requests alike. Several peer threads may be waiting, so
    // all of them are woken.
    void Release()
    {
        {
            std::lock_guard lock(FLock);
            FHolding = false;
        }
        FChanged.notify_all();
    }
    // The number is taken under the lock, so two requests cannot share one. The wait gives the
    // lock up while it sleeps, which is what allows Let and Release to get in from the test's
    // thread.
    TPeerReply Reply()
    {
        std::unique_lock lock(FLock);
        const int index = FArrived++;
        FChanged.wait_for(lock, 20s, [&] { return !FHolding || index < FAllowed; });
        return FOk ? TPeerReply::Ok(ServerUnits) : TPeerReply::WithStatus(404);
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOk = true;
    bool FHolding = false;
    int FArrived = 0;
    int FAllowed = 0;
};

// Adds the market services, a signed-in user and a controllable unit list to the server fixture.
// Derived tests prepare settings and files first and then call MakeOnTestClock, since Dm does not
// exist before that.
class MarketUnitsFixture : public ServerFilesFixture
{
protected:
    void SetUp() override
    {
        ServerFilesFixture::SetUp();
        // TearDown does not unregister the downloader, so it may still be there from an earlier
        // test. The two market services below are unregistered each time and can be registered
        // without asking.
        if (!TContainer::Global().IsRegistered<IQVServerDownloader>())
            RegisterMultiserverDownload(TContainer::Global());
        TRESTEndpoint::SetCommandLine({QStringLiteral("quorvane")});
        SignIn(QStringLiteral("JWT-35"));
        const QString cache = Root.path() + QStringLiteral("/Cache");
        QDir().mkpath(cache);
        Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdCache), cache);
        RegisterMarketData(TContainer::Global());
        RegisterMarketDataLoader(TContainer::Global());
        TPeer& api = SharedPeers().Api();
        // The peer is shared between tests. Clearing its log makes the request counts start at 0,
        // which checks such as UnitRequests() == 1 rely on.
        api.ClearRoutes();
        api.ClearLog();
        // The route holds its own reference to the reply object, so a request still being answered
        // on the peer's thread does not depend on the fixture's member.
        api.Route(UnitsPath, [units = Units](const TPeerRequest&) { return units->Reply(); });
        api.ServeBody(LossFactorsPath, "[]");
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Market.12.dat"), FixtureFile("market/Market.12.dat"));
        QFile::remove(AppLocal(QStringLiteral("IgnoredDUIDs.dat")));
        // One day before the 06/03/2024 that ServeUpdate announces, so that the served archive
        // counts as newer.
        Settings->SetAsString(QStringLiteral("MarketUpdateFileDate"), QStringLiteral("20240305"));
    }
    // The order matters. A held request has to be released first or the keeper's run could not
    // end; the run and the pool's tasks must be finished before the routes and services they use
    // are taken away.
    void TearDown() override
    {
        Units->Release();
        if (Dm) {
            EXPECT_TRUE(ProcessEventsUntil([this] { return !Keeper().IsRunning(); }));
        }
        ThreadDispatch::TaskPool()->waitForDone();
        SharedPeers().Api().ClearRoutes();
        TContainer::Global().Unregister<IMarketDataLoader>(QStringLiteral("MarketDataLoader"));
        TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
        SignIn({});
        ServerFilesFixture::TearDown();
    }

    // The data manager, its refresh keeper on the test's clock.
    void MakeOnTestClock()
    {
        // The data manager comes first because Keeper() dereferences it. The broadcast log is made
        // anew, so counts start at 0 for each data manager. The clock reads Now through the
        // fixture, so a test moves time by assigning to Now.
        Dm = Make();
        Broadcasts = std::make_unique<TBroadcastLog>(*Hub);
        Keeper().FClock = [this] { return Now; };
    }
    TTaskKeeper& Keeper() { return TDataManagerTestAccess::MarketKeeper(*Dm); }
    static IMarketDataPtr Registry() { return ServiceLocator::GetService<IMarketData>(QStringLiteral("MarketData")); }
    static int UnitRequests() { return SharedPeers().Api().RequestCount(UnitsPath); }
    // A run finishes through the event loop, so it has to be pumped here. A failed assertion
    // leaves this helper, not the calling test.
    void AwaitRunEnd() { ASSERT_TRUE(ProcessEventsUntil([this] { return !Keeper().IsRunning(); })); }
    std::size_t BroadcastsOf(NT kind) const { return Broadcasts->Of({kind}).size(); }

    std::shared_ptr<TUnitsReply> Units = std::make_shared<TUnitsReply>();
    // Starts an hour past the clock's epoch, so a default-constructed time point lies in the past
    // and does not equal the present.
    std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::time_point{} + 1h;
    std::unique_ptr<TBroadcastLog> Broadcasts;
};

// ---- The keeper's schedule ---------------------------------------------------------------

enum class TCall : std::uint8_t { Tick, MarketAvailable, Forced };

// AtSeconds counts from the start of the case, not from the step before. ServerAnswers sets the
// reply for a request made in this step, and Fetches says whether one is expected.
struct TKeeperStep
{
    int AtSeconds;
    TCall Call;
    bool ServerAnswers;
    bool Fetches;
};

// The two switches come last with defaults, so most cases can leave them out. A case that turns
// off the second must spell out both.
struct TKeeperCase
{
    const char* Name;
    std::vector<TKeeperStep> Steps;
    bool AutoUpdate = true;
    bool AllowedByTestOptions = true;
};

class MarketUnitsKeeperTest : public MarketUnitsFixture
{
};

// Each case gets a fresh data manager and walks through its steps on the test's clock, without
// real waiting. Whether a run took place is judged by requests reaching the peer.
TEST_F(MarketUnitsKeeperTest, RunsFollowTheTriggersAndWaits)
{
    using C = TCall;
    // In the second case the trigger at 10 s is too early but is remembered: the plain tick at
    // 1800 s runs because of it, and the tick at 1801 s finds it used up. In the third, failed
    // starts at 0 and 300 s make the next run due at 600 s, so 599 s does nothing. In the fourth,
    // the failure at 1800 s is retried at 1800 + 300 = 2100 s.
    const std::vector<TKeeperCase> cases = {
        {"the first tick runs; after a success only a trigger runs again",
         {{0, C::Tick, true, true}, {1, C::Tick, true, false}, {4000, C::Tick, true, false}, {4001, C::MarketAvailable, true, true}}},
        {"a trigger after a success waits 1800 s from the last start",
         {{0, C::Tick, true, true}, {10, C::MarketAvailable, true, false}, {1799, C::Tick, true, false},
          {1800, C::Tick, true, true}, {1801, C::Tick, true, false}}},
        {"a failed run is retried 300 s after its start, and again after a further failure",
         {{0, C::Tick, false, true}, {299, C::Tick, false, false}, {300, C::Tick, false, true}, {599, C::Tick, true, false},
          {600, C::Tick, true, true}, {900, C::Tick, true, false}}},
        {"a list from the server's cache counts as a failure while updates are automatic",
         {{0, C::Tick, true, true}, {1800, C::MarketAvailable, false, true}, {2099, C::Tick, true, false},
          {2100, C::Tick, true, true}, {2400, C::Tick, true, false}}},
        {"a forced refresh runs at once, whatever the waits",
         {{0, C::Tick, true, true}, {1, C::Forced, true, true}, {2, C::Forced, false, true}}},
        {"without automatic updates a trigger after the first success does nothing, a forced refresh still runs",
         {{0, C::Tick, true, true}, {1800, C::MarketAvailable, true, false}, {5000, C::MarketAvailable, true, false},
          {5001, C::Forced, true, true}},
         false},
        {"the test option keeps every call from the server",
         {{0, C::Tick, true, false}, {1, C::MarketAvailable, true, false}, {2, C::Forced, true, false}, {4000, C::Tick, true, false}},
         true, false},
    };
    for (const TKeeperCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case begins with an empty cache folder, so it cannot draw on a list that an earlier
        // case left there.
        QDir(Settings->GetDataFolderPath(TDataFolder::fdCache)).removeRecursively();
        QDir().mkpath(Settings->GetDataFolderPath(TDataFolder::fdCache));
        Settings->SetAsString(QStringLiteral("AutoUpdateMarket"), c.AutoUpdate ? QStringLiteral("1") : QStringLiteral("0"));
        SharedPeers().WriteTestSettings({}, c.AllowedByTestOptions ? std::map<QString, QString>{}
                                                                   : std::map<QString, QString>{{"AllowMarketDataFromInfoServer", "0"}});
        MakeOnTestClock();
        // Now is not set back between cases; each one measures its steps from where the previous
        // case stopped.
        const auto start = Now;
        for (const TKeeperStep& step : c.Steps) {
            SCOPED_TRACE(step.AtSeconds);
            Now = start + std::chrono::seconds(step.AtSeconds);
            Units->Answer(step.ServerAnswers);
            // The peer's log runs on through all cases, so the step compares the count before and
            // after instead of expecting a fixed total.
            const int before = UnitRequests();
            if (step.Call == C::Tick)
                Dm->LoadMarketUnits(false);
            else if (step.Call == C::MarketAvailable)
                Hub->Broadcast(NT::ntMarketAvailable, nullptr, false);
            else
                Dm->LoadMarketUnits(true);
            // The request comes from work in the background. The count is settled, and the next
            // step's waits are meaningful, once the run has ended.
            AwaitRunEnd();
            EXPECT_EQ(UnitRequests() > before, step.Fetches);
        }
        // Without this, the next Make() would build a second data manager while the old one still
        // exists.
        Dm.reset();
    }
}

// ---- One refresh ---------------------------------------------------------------------------

TEST_F(MarketUnitsKeeperTest, TheTickDoesNotWaitAndTheNewUnitsGoInPlaceWhole)
{
    // SetUp removes the ignore list, so this test has to supply it for KOALA1 to come out as
    // ignored.
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("IgnoredDUIDs.dat"), FixtureFile("market/IgnoredDUIDs.dat"));
    MakeOnTestClock();
    // OLD1 is neither in the server's list nor meant to be in the file, so its disappearance shows
    // that the units were replaced and not merely added to.
    Registry()->AddUnit(QStringLiteral("OLD1"));
    Units->Hold();

    Dm->LoadMarketUnits(false);
    ASSERT_TRUE(ProcessEventsUntil([] { return UnitRequests() == 1; }));
    // The server has not answered: the run is open, the old units are in place.
    EXPECT_TRUE(Keeper().IsRunning());
    EXPECT_TRUE(Registry()->GetUnit(QStringLiteral("OLD1")));
    // A second tick while a run is open must not start another. The proof comes after the release,
    // where the request count is still 1.
    Dm->LoadMarketUnits(false);
    EXPECT_EQ(BroadcastsOf(NT::ntMarketUpdated), 0u);
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("MarketUpdate")), QString());

    Units->Release();
    AwaitRunEnd();
    EXPECT_EQ(UnitRequests(), 1);
    EXPECT_FALSE(Registry()->GetUnit(QStringLiteral("OLD1")));
    // The server's units with the file's names, the file's own units, the ignore list.
    ASSERT_TRUE(Registry()->GetUnit(QStringLiteral("STAN-1")));
    ASSERT_TRUE(Registry()->GetUnit(QStringLiteral("KOALA1")));
    EXPECT_EQ(Registry()->GetUnit(QStringLiteral("KOALA1"))->Station(), QStringLiteral("Koala"));
    EXPECT_TRUE(Registry()->GetUnit(QStringLiteral("KOALA1"))->Ignored());
    EXPECT_TRUE(Registry()->GetUnit(QStringLiteral("POSSUM1")));
    EXPECT_EQ(SharedPeers().Api().RequestCount(LossFactorsPath), 3);
    // The same value that SetUp stored as MarketUpdateFileDate. It was empty while the run was
    // open, so it is written with the finished refresh.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("MarketUpdate")), QStringLiteral("20240305"));
    EXPECT_EQ(BroadcastsOf(NT::ntMarketUpdated), 1u);
    EXPECT_FALSE(Keeper().NeverSucceeded());

    // A unit file that does not read: the run fails and the units stay as they were.
    const TMarketUnitPtr kept = Registry()->GetUnit(QStringLiteral("KOALA1"));
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Market.12.dat"),
                  "Participant,Station,Region,TYPE,Subtype,Schedule Type,Capacity,Loss Factor,ConnectionPtId,Fuel Type,"
                  "Emissions Intensity Sent-Out,Thermal Efficiency,Auxiliaries,Notes\r\n"
                  "A,B,NSW1,G,,Scheduled,1,1,X,Wind,0,0,0,no DUID column\r\n");
    TLogCapture log;
    // Forced, because the test's clock has not moved and a plain tick after a success would do
    // nothing.
    Dm->LoadMarketUnits(true);
    AwaitRunEnd();
    // Compares the objects, not their contents: a rebuilt unit with equal values would fail here
    // too.
    EXPECT_EQ(Registry()->GetUnit(QStringLiteral("KOALA1")), kept);
    EXPECT_FALSE(Registry()->GetUnit(QStringLiteral("OLD1")));
    EXPECT_EQ(BroadcastsOf(NT::ntMarketUpdated), 1u);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("The market units were not refreshed")), 1);
    EXPECT_TRUE(Keeper().IsPending());
}

// With no loader the run ends inside the call, so the keeper can be checked without pumping
// events. It stays pending and is due again once 300 s have passed.
TEST_F(MarketUnitsKeeperTest, WithoutTheLoaderServiceTheRunFailsAndIsRetried)
{
    TContainer::Global().Unregister<IMarketDataLoader>(QStringLiteral("MarketDataLoader"));
    MakeOnTestClock();
    TLogCapture log;
    Dm->LoadMarketUnits(false);
    EXPECT_FALSE(Keeper().IsRunning());
    EXPECT_TRUE(Keeper().IsPending());
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("The market units were not refreshed")), 1);
    Now += 300s;
    EXPECT_TRUE(Keeper().IsRunDue());
}

// ---- The market archive --------------------------------------------------------------------

class MarketArchiveTest : public MarketUnitsFixture
{
protected:
    // The date and text of the update line are what the tests later find in the settings, as
    // 20240306 and New units. Without the archive the list still announces the update. An existing
    // Market.zip is not removed here; the caller has to do that.
    void ServeUpdate(const QByteArray& gasNetwork, bool withArchive = true)
    {
        WriteTestFile(Served.path(), QStringLiteral("QuorvaneUpdates11.dat"), "M,06/03/2024,New units\r\n");
        if (withArchive)
            WriteTestFile(Served.path(), QStringLiteral("Market.zip"),
                          MakeZip({{"Market.12.dat", ArchiveUnitFile},
                                   {"network.13.dat", FixtureFile("network/network.13.dat")},
                                   {"gas.network.2.dat", gasNetwork}}));
    }
    // A download may go to either server, so the two counts are added.
    static int ArchiveRequests()
    {
        return SharedPeers().Server1().RequestCount(QStringLiteral("/Data/Market.zip")) +
               SharedPeers().Server2().RequestCount(QStringLiteral("/Data/Market.zip"));
    }
    QString Setting(const char* key) const { return Settings->GetAsString(QLatin1String(key)); }
    // The marker means that the network has no STAN-1 generator, which the tests take as the sign
    // that the archive's network is not loaded yet.
    QString StanwellFuel() const
    {
        const TNetGenerator* g = Dm->Network().Network()->Generators().FindByDUID(u"STAN-1");
        return g ? g->FuelType() : QStringLiteral("<none>");
    }
};

// Holding the unit list splits the work in two: what happens before the refresh, and what must
// wait for it. Both halves are checked against the same data manager.
TEST_F(MarketArchiveTest, ANewerArchiveIsAppliedOnceItsUnitsAreInPlace)
{
    ServeUpdate(GoodGasNetwork);
    MakeOnTestClock();
    Registry()->AddUnit(QStringLiteral("OLD1"));
    Units->Hold();
    TLogCapture log;

    Dm->CheckAndProcessUpdatesFile({TDataUpdate::duMarket}, TDataUpdateDownload::dudForceDownload);
    ASSERT_TRUE(ProcessEventsUntil([] { return UnitRequests() == 1; }));
    // Extracted; the rest waits for the units.
    EXPECT_EQ(LocalBytes(QStringLiteral("Market.12.dat")), ArchiveUnitFile);
    // The stored date stays old until the rest has been applied, so an interrupted update does not
    // pass for a finished one.
    EXPECT_EQ(Setting("MarketUpdateFileDate"), QStringLiteral("20240305"));
    EXPECT_EQ(StanwellFuel(), QStringLiteral("<none>"));
    EXPECT_EQ(BroadcastsOf(NT::ntGasBBNetworkUpdate), 0u);

    Units->Release();
    ASSERT_TRUE(ProcessEventsUntil([this] { return BroadcastsOf(NT::ntGasBBNetworkUpdate) == 1; }));
    // Units before gas network: the log keeps the order of arrival, so the positions can be
    // compared.
    const auto order = Broadcasts->Of({NT::ntMarketUpdated, NT::ntGasBBNetworkUpdate});
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].Kind, NT::ntMarketUpdated);
    EXPECT_FALSE(Registry()->GetUnit(QStringLiteral("OLD1")));
    EXPECT_TRUE(Registry()->GetUnit(QStringLiteral("WOMBATWF1")));
    // The network was loaded over the new units: the archive's fuel type.
    EXPECT_EQ(StanwellFuel(), QStringLiteral("Brown Coal"));
    const TGasNetworkPtr gas = Dm->GasNetwork().Network();
    EXPECT_EQ(gas->LastEditedDate(), EncodeDate(2024, 3, 15));
    EXPECT_EQ(gas->Regions(0)->Nodes().Count(), 2);
    EXPECT_EQ(Setting("MarketUpdateFileDate"), QStringLiteral("20240306"));
    EXPECT_EQ(Setting("MarketUpdateMessage"), QStringLiteral("New units"));
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Downloaded and processed Market.zip")), 1);
    EXPECT_EQ(ArchiveRequests(), 1);
}

TEST_F(MarketArchiveTest, AnArchiveArrivingDuringARefreshWaitsForTheRefreshAfterIt)
{
    ServeUpdate(GoodGasNetwork);
    MakeOnTestClock();
    Units->Hold();
    Dm->LoadMarketUnits(false);
    ASSERT_TRUE(ProcessEventsUntil([] { return UnitRequests() == 1; }));

    Dm->CheckAndProcessUpdatesFile({TDataUpdate::duMarket}, TDataUpdateDownload::dudForceDownload);
    // The download job is over while the refresh is still held, so from here on the archive is
    // waiting for units and no longer for the network.
    ASSERT_TRUE(ProcessEventsUntil([] { return ArchiveRequests() == 1 && OneJobThreads::Count() == 0; }));
    EXPECT_EQ(LocalBytes(QStringLiteral("Market.12.dat")), ArchiveUnitFile);

    // The open refresh ends and the forced one follows; the archive waits for that one.
    Units->Let(1);
    ASSERT_TRUE(ProcessEventsUntil([] { return UnitRequests() == 2; }));
    // Request 1 is held, since Let(1) allowed request 0 alone. The first refresh has announced its
    // units, yet the archive must not be applied on the strength of it: that run began before the
    // new unit file was extracted.
    EXPECT_EQ(BroadcastsOf(NT::ntMarketUpdated), 1u);
    EXPECT_TRUE(Keeper().IsRunning());
    EXPECT_EQ(BroadcastsOf(NT::ntGasBBNetworkUpdate), 0u);
    EXPECT_EQ(Setting("MarketUpdateFileDate"), QStringLiteral("20240305"));

    Units->Release();
    ASSERT_TRUE(ProcessEventsUntil([this] { return BroadcastsOf(NT::ntGasBBNetworkUpdate) == 1; }));
    EXPECT_EQ(BroadcastsOf(NT::ntMarketUpdated), 2u);
    EXPECT_EQ(Setting("MarketUpdateFileDate"), QStringLiteral("20240306"));
    EXPECT_EQ(StanwellFuel(), QStringLiteral("Brown Coal"));
    // The open refresh and the forced one; applying the archive starts no third.
    EXPECT_EQ(UnitRequests(), 2);
}

TEST_F(MarketArchiveTest, FailuresOnTheWay)
{
    // The last four flags are the expected effects, each checked on its own, because a failure in
    // one part must not undo or block the others.
    struct TCase
    {
        const char* Name;
        bool ServeArchive;
        bool ServerAnswers;
        QByteArray GasNetwork;
        bool SettingsCopied, NetworkLoaded, GasNetworkLoaded, UnitsReplaced;
    };
    const std::vector<TCase> cases = {
        {"no archive on the servers: nothing changes", false, true, GoodGasNetwork, false, false, false, false},
        {"the info server fails: the archive still applies, over the old units", true, false, GoodGasNetwork, true, true,
         true, false},
        {"a damaged gas network: logged, the gas network stays", true, true, DamagedGasNetwork, true, true, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // ServeUpdate only writes files, so the archive is removed here to make the first case
        // hold in whatever place it stands in the list.
        QFile::remove(Served.filePath(QStringLiteral("Market.zip")));
        Settings->SetAsString(QStringLiteral("MarketUpdateFileDate"), QStringLiteral("20240305"));
        Settings->SetAsString(QStringLiteral("MarketUpdateMessage"), QString());
        ServeUpdate(c.GasNetwork, c.ServeArchive);
        Units->Answer(c.ServerAnswers);
        MakeOnTestClock();
        // The registry is a shared service and keeps the units of the previous case, so it is
        // reduced to OLD1 alone.
        Registry()->Clear();
        Registry()->AddUnit(QStringLiteral("OLD1"));
        const TGasNetworkPtr gasBefore = Dm->GasNetwork().Network();
        TLogCapture log;
        const int archiveRequests = ArchiveRequests();

        Dm->CheckAndProcessUpdatesFile({TDataUpdate::duMarket}, TDataUpdateDownload::dudForceDownload);
        // The new request has to be seen first. Before the download begins there are no jobs and
        // no run, and the other two conditions would already be true. A server without the archive
        // is still asked, so the first case ends as well.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return ArchiveRequests() > archiveRequests && OneJobThreads::Count() == 0 && !Keeper().IsRunning();
        }));

        EXPECT_EQ(Setting("MarketUpdateFileDate"), c.SettingsCopied ? QStringLiteral("20240306") : QStringLiteral("20240305"));
        EXPECT_EQ(StanwellFuel() != QStringLiteral("<none>"), c.NetworkLoaded);
        EXPECT_EQ(Dm->GasNetwork().Network() != gasBefore, c.GasNetworkLoaded);
        EXPECT_EQ(BroadcastsOf(NT::ntGasBBNetworkUpdate), c.GasNetworkLoaded ? 1u : 0u);
        EXPECT_EQ(!Registry()->GetUnit(QStringLiteral("OLD1")), c.UnitsReplaced);
        EXPECT_EQ(BroadcastsOf(NT::ntMarketUpdated), c.UnitsReplaced ? 1u : 0u);
        // Expected in the damaged case alone, where the settings are copied but the gas network is
        // not loaded. Without an archive there is nothing to apply, and with a failing info server
        // everything applies.
        EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("Failed to apply Market.zip")),
                  c.SettingsCopied && !c.GasNetworkLoaded ? 1 : 0);
        Dm.reset();
    }
}

} // namespace marketunitskeeper
} // namespace qv::test
