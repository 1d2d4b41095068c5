/*
 * Checks the data manager's gas bulletin board refresh, the tables derived from it and the MT PASA
 * DUID availability data sets against a cache that answers from canned lists. The fixture
 * registers that cache before it makes the data manager, so the fetches land in the canned class
 * and are recorded there. Some tests send a request and count the answering broadcasts; others put
 * lists straight into the results and call one build step through the test access class. Requests
 * may be served on threads of their own, so the counters are atomic, the bulletin board records
 * are locked and waits pump the event queue.
 */
#include "DataManagerTestSupport.h"
#include "GasTestAccess.h"

#include "Container.h"
#include "GasBBTestRecords.h"
#include "LogCapture.h"
#include "NEMMCODownloads.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace qv::test {
namespace gasbbrefresh {

const TDatePeriod Day = TDatePeriod::Create(2024, 3, 5, 1, 5);
// Midnight of the gas day. A TDateTime counts in days, so GasDay + 1 is the next gas day and now -
// 1 is a day ago.
const TDateTime GasDay = EncodeDate(2024, 3, 5);

// Serves canned bulletin board lists by variable (a blank record for the others) and
// canned MT PASA data sets, and records what it was asked.
class TCannedAvalanche final : public TDataManagerAvalanche
{
public:
    // Guards Asked, Cleared and the lookup in Lists, since refreshes can run on threads other than
    // the test's. The data set members below are used without it.
    std::mutex Lock;
    std::map<TVariable, QList<ITimeSeriesDatumPtr>> Lists;
    // Appended after the pause of a fetch, so with FetchMs set the order is that in which fetches
    // finish.
    std::vector<TVariable> Asked;
    std::vector<TSeriesFileSource> Cleared;

    // The answer to each GetDataSync call, whatever series, period or host was asked for.
    QList<ITimeSeriesDatumPtr> DataSets;
    bool FailDataSets = false;
    std::vector<THost> DataSetHosts;
    // Runs on the fetching thread in the middle of the fetch, so a test can look at what the data
    // manager has locked at that moment. Left empty, it is skipped.
    std::function<void()> DuringDataSetFetch;

    // A pause in each bulletin board fetch, and the most fetches seen running at once.
    int FetchMs = 0;
    // Raised before Lock is taken and lowered under it, hence atomic.
    std::atomic<int> Running{0};
    std::atomic<int> MostRunning{0};

    TDatumEnumerable GetGasBBDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec& spec, const TCancellationTokenPtr&,
                                      TAvalancheFetchOptionSet, const QString&) override
    {
        // Counted before the pause and before the lock. Counted under the lock, the number could
        // not pass 1 and an overlap would go unseen.
        const int running = ++Running;
        MostRunning = std::max(MostRunning.load(), running);
        // Sleeps without holding Lock, so a second fetch can enter during the pause and be
        // counted.
        if (FetchMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(FetchMs));
        std::lock_guard guard(Lock);
        --Running;
        Asked.push_back(spec.Variable);
        // A data set without a canned list answers one blank record: a refresh with an
        // empty answer fails and puts nothing in place.
        const auto canned = Lists.find(spec.Variable);
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(
            canned != Lists.end() ? canned->second : QList<ITimeSeriesDatumPtr>{BlankGasBBRecord(spec.Variable, Day)});
    }
    TDatumEnumerable GetDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec& spec, const TCancellationTokenPtr&,
                                 TAvalancheFetchOptionSet, const QString&) override
    {
        // Noted before anything can throw, so a fetch that fails still shows up as one fetch from
        // this host.
        DataSetHosts.push_back(spec.Host);
        if (DuringDataSetFetch)
            DuringDataSetFetch();
        if (FailDataSets)
            throw EFailureException(QStringLiteral("server down"));
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(DataSets);
    }
    void ClearFileSource(TSeriesFileSource source) override
    {
        std::lock_guard guard(Lock);
        Cleared.push_back(source);
    }
};

// Puts Day in front of the arguments and passes the rest on to the datum's constructor, so their
// order is the order that type declares.
template <class T, class... A>
ITimeSeriesDatumPtr Datum(A&&... args)
{
    return MakeDatum<T>(Day, std::forward<A>(args)...);
}

// The type text matters: the daily flow table treats STOR, PROD and COMPRESSOR facilities each in
// its own way.
ITimeSeriesDatumPtr Facility(int id, const char* name, const char* type)
{
    return Datum<TGasBBFacilityTimeSeriesDatum>(id, QString::fromLatin1(name), QString::fromLatin1(type), 0.0);
}

// An end of 0 means the summary does not expire; otherwise it counts until that time. The helper
// takes the point before the node, while the constructor wants the node first.
ITimeSeriesDatumPtr Summary(int facility, int point, int node, TDateTime end)
{
    return Datum<TGasBBFacilitySummaryTimeSeriesDatum>(
        facility, QStringLiteral("F"), QStringLiteral("PIPE"), QStringLiteral("Pipeline"), 0.0, end, 6, node, point,
        QStringLiteral("CP"), QStringLiteral("RECEIPT"), 1, QStringLiteral("NSW"), 9, QStringLiteral("L"),
        QStringLiteral("Zone"), 7, QStringLiteral("Co"), 0.0);
}

// A point of -1 makes a record of the facility as a whole; other values make a record of one
// connection point. The derived tables sort the two kinds apart.
ITimeSeriesDatumPtr Flow(int facility, int point, const char* direction, TDateTime day, double quantity)
{
    return Datum<TGasBBFlowActualTimeSeriesDatum>(facility, point, QString::fromLatin1(direction), day, quantity, 0.0,
                                                  0.0, QStringLiteral("OK"));
}

// The fixed text "F" after the type becomes part of the key of the outlook table, as the keyed
// table test shows.
ITimeSeriesDatumPtr Outlook(int facility, const char* type, int receipt, int delivery, TDateTime day, double quantity)
{
    return Datum<TGasBBShortTermCapacityOutlookTimeSeriesDatum>(day, facility, 0.0, QString::fromLatin1(type),
                                                                QStringLiteral("F"), receipt, delivery, quantity,
                                                                QString(), QString());
}

template <class I>
TGasBBList<I> ListOf(const QList<ITimeSeriesDatumPtr>& items)
{
    auto list = std::make_shared<QList<TDatumPtr<I>>>();
    for (const auto& item : items)
        list->append(DatumCast<I>(item));
    return list;
}

// Owns the canned cache, the log capture, the data manager and the subscriptions. SetUp also gives
// the manager a small network and a facility list, which the derived tables use to decide what to
// keep and how to name it.
class GasBBRefreshTest : public DataManagerFixture
{
protected:
    void SetUp() override
    {
        DataManagerFixture::SetUp();
        Canned = std::make_shared<TCannedAvalanche>();
        // Registered before Make, so that the data manager finds the canned cache whenever it
        // looks IAvalanche up.
        TContainer::Global().RegisterInstance<IAvalanche>(Canned);
        Log = std::make_unique<TLogCapture>();
        // The data set test counts a line logged at Debug, so the level is lowered to that.
        Log->SetLevel(TLogLevel::Debug);
        Dm = Make();
        // Region 0: facility 100 on a named node, 200 on a line without a name.
        auto network = std::make_shared<TGasNetwork>();
        TGasNetRegion& region = *network->Regions(0);
        region.Nodes().Add(std::make_unique<TGasNetNode>(1, TGasNetNodeType::gntPlant, 0, 0, 10, 10, 0, 0,
                                                         QStringLiteral("Pipe A"), 100, 0, QStringView()));
        region.Nodes().Add(std::make_unique<TGasNetNode>(2, TGasNetNodeType::gntCity, 50, 0, 10, 10, 0, 0,
                                                         QStringLiteral("City"), 0, 0, QStringView()));
        // The empty name is deliberate: with no name on the network, an outlook of facility 200
        // must take "BB Two" from the static data below.
        region.Lines().Add(std::make_unique<TGasNetLine>(&region.Nodes(), 1, 1, 2, TGasNetLineType::gltPipeline,
                                                         QString(), 200, 0, 0, 0, QStringView()));
        Dm->GasNetwork().SetNetwork(network);
        // Facilities 300 and 999, used in the tests, are left out here and from the network, so
        // their records should be dropped. 700 has a type for which no daily flows are built.
        Results().StaticData().SetFacilities(ListOf<IGasBBFacilityTimeSeriesDatum>(
            {Facility(100, "BB One", "PIPE"), Facility(200, "BB Two", "PIPE"), Facility(400, "Store", "STOR"),
             Facility(500, "Field", "PROD"), Facility(600, "Booster", "COMPRESSOR"), Facility(700, "Plant", "BBGPG")}));
    }
    // The subscriptions go first because their handlers write into Counts. The log goes after the
    // data manager, so lines written while the manager is torn down still have a capture to land
    // in.
    void TearDown() override
    {
        Refs.clear();
        Dm.reset();
        Log.reset();
        DataManagerFixture::TearDown();
    }

    TGasBBAPIResults& Results() { return Dm->GasBBResults(); }
    // Subscribes to kind and returns its running count. Call it before the action to be counted,
    // and once per kind: a second call would add a second handler on the same counter, and each
    // broadcast would count twice.
    std::atomic<int>& Count(TNotificationType kind)
    {
        auto& counter = Counts[kind];
        Refs.push_back(Hub->RegisterNotify(
            {kind}, [&counter](TNotificationType, const IBroadcastDataPtr&) { ++counter; }, QStringLiteral("test"), 0,
            false));
        return counter;
    }

    std::shared_ptr<TCannedAvalanche> Canned;
    std::unique_ptr<TLogCapture> Log;
    std::unique_ptr<TDataManager> Dm;
    // A std::map because its elements stay in place when others are added: the handlers and the
    // tests hold references to the counters.
    std::map<TNotificationType, std::atomic<int>> Counts;
    std::vector<TNotifierReference> Refs;
};

// Polls done until it holds or ms have passed, and returns false on a timeout. The condition is
// tested before the first sleep, so one that already holds returns at once. Call it on the test's
// thread, where the queued broadcasts are to be handled.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // Broadcasts from the delivery threads reach the test's subscriptions queued.
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

// ---- Asking for a refresh --------------------------------------------------------------------

TEST_F(GasBBRefreshTest, UpdateAsksOnlyInRunningOrWithAKnownState)
{
    struct Case
    {
        // Written to the fixture's RunMode before the update is asked for.
        TRunMode mode;
        bool known;
        // Requests expected of each kind; the wait below therefore looks for twice this number in
        // total.
        int expected;
    };
    // The serials are set along the way and not cleared, so the row that needs an unknown state
    // has to come first.
    const Case cases[] = {{TRunMode::StartUp, false, 0}, {TRunMode::StartUp, true, 1}, {TRunMode::Running, false, 1}};
    auto& staticAsks = Count(TNotificationType::ntGasBBStaticDataUpdate);
    auto& dynamicAsks = Count(TNotificationType::ntGasBBDynamicDataUpdate);
    for (const Case& c : cases) {
        // The subscriptions last for the whole test, so the counts start again for each row.
        staticAsks = 0;
        dynamicAsks = 0;
        RunMode = c.mode;
        if (c.known) {
            Results().StaticData().SetStateCurrentSerial(QStringLiteral("202403051000"));
            Results().DynamicData().SetStateCurrentSerial(QStringLiteral("202403051000"));
        }
        // Holds in start-up too, so the zero in the first row comes from the run mode and the
        // unknown state, not from there being nothing to refresh.
        ASSERT_TRUE(Dm->GasBBDataNeedRefresh());
        Dm->UpdateGasBBData();
        // The requests come on threads of their own.
        WaitFor([&] { return staticAsks + dynamicAsks == 2 * c.expected; }, 2000);
        QThread::msleep(50);
        EXPECT_EQ(staticAsks, c.expected) << static_cast<int>(c.mode) << c.known;
        EXPECT_EQ(dynamicAsks, c.expected) << static_cast<int>(c.mode) << c.known;
    }
}

TEST_F(GasBBRefreshTest, ADynamicRefreshRefreshesTheStaticDataFirstAndOnce)
{
    // The count is read straight after Broadcast returns, with no wait: the test relies on the
    // whole refresh running inside that call.
    auto& available = Count(TNotificationType::ntGasBBDynamicDataAvailable);
    // These three lists fit together: a flow at point 7 of facility 100, and a summary that ties
    // the point to node 70. They give the single flow found under key 7 below.
    Canned->Lists[TVariable::GasBBFlowActual] = {Flow(100, 7, "RECEIPT", GasDay, 5)};
    Canned->Lists[TVariable::GasBBFacilitySummary] = {Summary(100, 7, 70, 0)};
    Canned->Lists[TVariable::GasBBFacility] = {Facility(100, "BB One", "PIPE")};
    Hub->Broadcast(TNotificationType::ntGasBBDynamicDataUpdate, TBroadcastData::Create(QStringLiteral("202403051000")),
                   false);
    EXPECT_EQ(available, 1);
    // One clearing of each source, static before dynamic: the request named only the dynamic data,
    // so the static refresh was started by it and ran once.
    const std::vector<TSeriesFileSource> cleared = {TSeriesFileSource::RESTGasBBStatic,
                                                    TSeriesFileSource::RESTGasBBDynamic};
    EXPECT_EQ(Canned->Cleared, cleared);
    using V = TVariable;
    // The comparison is exact in order and number, so a data set fetched twice or left out fails
    // the test.
    const std::vector<TVariable> asked = {V::GasBBFacilityType,        V::GasBBState,
                                          V::GasBBLocation,            V::GasBBFacility,
                                          V::GasBBFacilitySummary,     V::GasBBNamePlateRating,
                                          V::GasBBStorageActual,       V::GasBBFlowActual,
                                          V::GasBBNominationsForecast, V::GasBBShortTermCapacityOutlook};
    EXPECT_EQ(Canned->Asked, asked);
    EXPECT_FALSE(Dm->IsUpdatingGasBBData());
    // The derived tables are read under the results' lock, as a refresh can replace them from
    // another thread.
    std::lock_guard lock(Results().LockCS());
    ASSERT_TRUE(Results().ConnectionPointFlows);
    // value() gives an empty list for an absent key, so a size of 1 also proves that the key is
    // there.
    EXPECT_EQ(Results().ConnectionPointFlows->value(7).size(), 1);
    EXPECT_TRUE(Results().LastDataUpdated);
}

TEST_F(GasBBRefreshTest, RefreshesDeliveredOnTheirOwnThreadsRunOneAtATime)
{
    auto& staticDone = Count(TNotificationType::ntGasBBStaticDataAvailable);
    auto& dynamicDone = Count(TNotificationType::ntGasBBDynamicDataAvailable);
    // Draws out each fetch, so that a static and a dynamic refresh running side by side would be
    // caught overlapping.
    Canned->FetchMs = 5;
    RunMode = TRunMode::Running;
    Dm->UpdateGasBBData();
    // Exactly one of each is wanted. A static refresh repeated by the dynamic request would take
    // the count to 2, and the wait would time out if it got there first.
    EXPECT_TRUE(WaitFor([&] { return staticDone == 1 && dynamicDone == 1; }, 5000));
    // Waited for separately, since the last broadcast can be seen before the refresh has marked
    // itself finished.
    EXPECT_TRUE(WaitFor([&] { return !Dm->IsUpdatingGasBBData(); }, 2000));
    EXPECT_EQ(Canned->MostRunning, 1);
}

// ---- Derived tables --------------------------------------------------------------------------

TEST_F(GasBBRefreshTest, KeyedTablesKeepTheLaterRecordAndOnlyFacilitiesOfTheNetwork)
{
    // Five records leave three entries. The first two share a key and the 20 replaces the 10, the
    // next day and facility 200 have keys of their own, and facility 300 is not in the network.
    Results().DynamicData().SetShortTermCapOutlooks(ListOf<IGasBBShortTermCapacityOutlookTimeSeriesDatum>(
        {Outlook(100, "FIRM", 1, 2, GasDay, 10), Outlook(100, "FIRM", 1, 2, GasDay, 20),
         Outlook(100, "FIRM", 1, 2, GasDay + 1, 30), Outlook(200, "FIRM", 1, 2, GasDay, 40),
         Outlook(300, "FIRM", 1, 2, GasDay, 50)}));
    Results().DynamicData().SetStorageActuals(ListOf<IGasBBStorageActualTimeSeriesDatum>(
        {Datum<TGasBBStorageActualTimeSeriesDatum>(GasDay, 100, 0.0, 3.5, 0.0),
         Datum<TGasBBStorageActualTimeSeriesDatum>(GasDay, 999, 0.0, 1.0, 0.0)}));
    Results().DynamicData().SetNominationsForecasts(ListOf<IGasBBNominationsForecastTimeSeriesDatum>(
        {Datum<TGasBBNominationsForecastTimeSeriesDatum>(GasDay, 200, 55, 0.0, 1.0, 2.0, 3.0, 4.0, QString(), 0.0)}));
    // An old table is emptied first.
    Results().ShortTermCapacityOutlooks.insert(QStringLiteral("stale"), {});
    TDataManagerGasTestAccess::BuildShortTermCapacityOutlooks(*Dm);
    TDataManagerGasTestAccess::BuildStorageActuals(*Dm);
    TDataManagerGasTestAccess::BuildNominationsForecasts(*Dm);

    const auto& outlooks = Results().ShortTermCapacityOutlooks;
    EXPECT_EQ(outlooks.size(), 3);
    // The key runs together facility, type, the text "F", receipt, delivery and day: 100, FIRM, F,
    // 1, 2, 2024/03/05.
    const auto kept = outlooks.value(QStringLiteral("100FIRMF122024/03/05"));
    EXPECT_DOUBLE_EQ(kept.FlowValue, 20);
    EXPECT_EQ(kept.PipelineAbbrev, QStringLiteral("Pipe A"));
    EXPECT_EQ(kept.FlowUnits, QStringLiteral("TJ"));
    EXPECT_EQ(kept.FlowType, QStringLiteral("FIRM"));
    EXPECT_EQ(kept.ReceiptLocation, 1);
    // The line of facility 200 has no name in the network, so the name comes from the static
    // facility list.
    EXPECT_EQ(outlooks.value(QStringLiteral("200FIRMF122024/03/05")).PipelineAbbrev, QStringLiteral("BB Two"));

    ASSERT_EQ(Results().StorageActuals.size(), 1);
    EXPECT_DOUBLE_EQ(Results().StorageActuals.value(QStringLiteral("1002024/03/05")).FlowValue, 3.5);
    ASSERT_EQ(Results().NominationsForecasts.size(), 1);
    // The key starts with 55, then has facility 200 and the day, though the constructor takes the
    // facility before the 55.
    const auto nomination = Results().NominationsForecasts.value(QStringLiteral("552002024/03/05"));
    EXPECT_DOUBLE_EQ(nomination.Supply, 2);
    EXPECT_DOUBLE_EQ(nomination.TransferOut, 4);
    EXPECT_EQ(nomination.FacilityID, 200);
}

TEST_F(GasBBRefreshTest, ConnectionPointFlowsLeaveOutFacilityRecordsAndExpiredSummaries)
{
    // The two dated summaries end a day before and a day after this time, one to be dropped as
    // expired and one to be kept.
    const TDateTime now = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    // Two flows share point 7 though their facilities differ. The one with point -1 belongs to a
    // whole facility and must not appear under any point.
    Results().DynamicData().SetFlowActuals(ListOf<IGasBBFlowActualTimeSeriesDatum>(
        {Flow(100, 7, "RECEIPT", GasDay, 5), Flow(100, -1, "DELIVERY", GasDay, 6), Flow(200, 7, "DELIVERY", GasDay, 8)}));
    Results().StaticData().SetFacilitySummaries(ListOf<IGasBBFacilitySummaryTimeSeriesDatum>(
        {Summary(100, 7, 70, 0), Summary(200, 8, 80, now - 1), Summary(201, 7, 71, now + 1), Summary(100, 9, 70, 0)}));
    TDataManagerGasTestAccess::BuildConnectionPointFlows(*Dm);

    std::lock_guard lock(Results().LockCS());
    const auto& flows = *Results().ConnectionPointFlows;
    EXPECT_EQ(flows.keys(), QList<std::int32_t>{7});
    ASSERT_EQ(flows.value(7).size(), 2);
    // Flows of a point stay in the order of the source list, so facility 200's 8 comes second.
    EXPECT_DOUBLE_EQ(flows.value(7)[1].Quantity, 8);
    // Point 7 is in two live summaries, with nodes 70 and 71, and the first one stands. Point 8 is
    // missing because its only summary has expired.
    const TConnectionPointNodes nodes = {{7, 70}, {9, 70}};
    EXPECT_EQ(*Results().ConnectionPointNodes, nodes);
    // Node 70 appears in two summaries of facility 100 and lists it once. Node 71 is kept here
    // although point 7 maps to node 70.
    const TNodeFacilities facilities = {{70, {100}}, {71, {201}}};
    EXPECT_EQ(*Results().NodeFacilities, facilities);
    // No other build step was called, so building the connection point flows also leaves the daily
    // flow table in place.
    ASSERT_TRUE(Results().FacilityDailyFlowValues);
    EXPECT_TRUE(Results().LastDataUpdated);
}

TEST_F(GasBBRefreshTest, FacilityDailyFlowsByFacilityType)
{
    struct TFlow
    {
        int facility, point;
        const char* direction;
        // Days after GasDay, as in TEntry below.
        int day;
        double quantity;
    };
    struct TEntry
    {
        int day;
        double in, out, receipt, delivery;
    };
    struct Case
    {
        const char* name;
        std::vector<TFlow> flows;
        int facility;
        // Whether the table has a key for the facility at all. It can be true with no entries, as
        // for facility 700.
        bool listed;
        std::vector<TEntry> entries;
    };
    // Storage merges a day's receipt and delivery into one entry: 3 and 4 give {3, 4}. Production
    // adds an entry per record, and its receipt leaves only zeros, so the same day appears twice.
    // A compressor puts its 7 into both transfer in and transfer out.
    const Case cases[] = {
        {"storage receipt and delivery of one day",
         {{400, -1, "RECEIPT", 0, 3}, {400, -1, "DELIVERY", 0, 4}, {400, -1, "DELIVERY", 1, 5}},
         400, true, {{0, 0, 0, 3, 4}, {1, 0, 0, 0, 5}}},
        {"storage delivery only", {{400, -1, "DELIVERY", 0, 4}}, 400, true, {{0, 0, 0, 0, 4}}},
        {"production receipt then delivery", {{500, -1, "RECEIPT", 0, 3}, {500, -1, "DELIVERY", 0, 4}}, 500, true,
         {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 4}}},
        {"compressor", {{600, -1, "COMPRESSED", 1, 7}}, 600, true, {{1, 7, 7, 0, 0}}},
        {"compressor other direction left out", {{600, -1, "COMPRESSED", 0, 7}, {600, -1, "RECEIPT", 1, 2}}, 600, true,
         {{0, 7, 7, 0, 0}}},
        {"connection point record", {{400, 3, "DELIVERY", 0, 4}}, 400, false, {}},
        {"facility not in the static data", {{999, -1, "DELIVERY", 0, 4}}, 999, false, {}},
        {"other facility type", {{700, -1, "DELIVERY", 0, 4}}, 700, true, {}},
        {"no records", {}, 400, false, {}},
    };
    for (const Case& c : cases) {
        QList<ITimeSeriesDatumPtr> flows;
        for (const TFlow& f : c.flows)
            flows << Flow(f.facility, f.point, f.direction, GasDay + f.day, f.quantity);
        // Replaces the list of the row before, so each build starts from this row's records alone.
        Results().DynamicData().SetFlowActuals(ListOf<IGasBBFlowActualTimeSeriesDatum>(flows));
        TDataManagerGasTestAccess::BuildFacilityDailyFlows(*Dm);
        const TFacilityDailyFlowValues& table = *Results().FacilityDailyFlowValues;
        EXPECT_EQ(table.contains(c.facility), c.listed) << c.name;
        const QList<TDailyFlowValues> list = table.value(c.facility);
        // Stops the test on a wrong size, because the loop below indexes the list by the expected
        // entries.
        ASSERT_EQ(list.size(), static_cast<qsizetype>(c.entries.size())) << c.name;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const TDailyFlowValues& v = list[static_cast<qsizetype>(i)];
            const TEntry& e = c.entries[i];
            EXPECT_DOUBLE_EQ(v.GasDate, GasDay + e.day) << c.name << i;
            EXPECT_DOUBLE_EQ(v.TransferIn, e.in) << c.name << i;
            EXPECT_DOUBLE_EQ(v.TransferOut, e.out) << c.name << i;
            EXPECT_DOUBLE_EQ(v.Receipt, e.receipt) << c.name << i;
            EXPECT_DOUBLE_EQ(v.Delivery, e.delivery) << c.name << i;
            EXPECT_DOUBLE_EQ(v.Flow, 0) << c.name << i;
        }
    }
}

// ---- MT PASA DUID availability data sets -----------------------------------------------------

TEST_F(GasBBRefreshTest, DataSetRefreshFollowsTheHostAndTheTwoMinuteRule)
{
    auto& available = Count(TNotificationType::ntMTPASADUIDAvailAvailable);
    const TDateTime t0 = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    // An hour before t0, and the same in each fetch, so only the first one brings news.
    const TDateTime published = EncodeDateTime(2024, 3, 5, 9, 0, 0, 0);
    Canned->DataSets = {MakeDatum<TFloatTimeSeriesDatum>(0.0, TDatePeriod::CreateFromTimeEnding(published, 5))};
    // Stands in this table for a request whose payload names no host.
    constexpr THost None = THost::hUnknown;
    struct Case
    {
        int seconds;
        THost from;
        bool fail;
        bool fetches;
        // The host recorded after the row; in a row that fetches it is also the host that was
        // asked.
        THost hostAfter;
        // A running total, as the counter is not reset between rows. It stays at 1 because later
        // fetches bring the same data set.
        int broadcasts;
    };
    // The rows build on each other and cannot be reordered. At 60 s another server asks too soon:
    // nothing is fetched, yet the recorded host changes to hRandomAppServer. At 200 s the same
    // server asks again only 10 s later and is served.
    const Case cases[] = {
        {0, THost::hAppServer1, false, true, THost::hRandomAppServer, 1},   // first: any server
        {10, THost::hAppServer2, false, true, THost::hAppServer2, 1},       // the time was never set
        {60, THost::hAppServer1, false, false, THost::hRandomAppServer, 1}, // the other server, < 120 s
        {100, None, false, false, THost::hRandomAppServer, 1},              // no host, nothing pending
        {190, THost::hAppServer1, false, true, THost::hAppServer1, 1},      // 130 s after the last
        {200, THost::hAppServer1, true, true, THost::hAppServer1, 1},       // same host; the fetch fails
        {210, None, false, true, THost::hAppServer1, 1},                    // the failure left it pending
    };
    for (const Case& c : cases) {
        // Seconds become a fraction of a day: 60 s is 60 / 86400.
        SetMarketNow(t0 + c.seconds / 86400.0);
        Canned->DataSetHosts.clear();
        Canned->FailDataSets = c.fail;
        const IBroadcastDataPtr payload = c.from == None ? TBroadcastData::Create(QStringLiteral("x"))
                                                         : THostBroadcastData::Create(QStringLiteral("x"), c.from);
        TDataManagerGasTestAccess::UpdateMTPASADUIDAvailDataSets(*Dm, payload);
        auto& sets = Dm->MTPASADUIDAvailDataSets();
        EXPECT_EQ(Canned->DataSetHosts.size(), c.fetches ? 1u : 0u) << c.seconds;
        if (c.fetches && !Canned->DataSetHosts.empty()) {
            EXPECT_EQ(Canned->DataSetHosts[0], c.hostAfter) << c.seconds;
        }
        EXPECT_EQ(sets.LatestRefreshHost(), c.hostAfter) << c.seconds;
        // Only the failed fetch leaves a refresh pending, and that is why the next row fetches
        // without naming a host.
        EXPECT_EQ(sets.NeedRefresh(), c.fail) << c.seconds;
        EXPECT_EQ(available, c.broadcasts) << c.seconds;
    }
    // The time of a data set is the end of its period, here 09:00.
    EXPECT_DOUBLE_EQ(Dm->MTPASADUIDAvailDataSets().LatestDataSet(), published);
    // Four fetches succeed in the table, but the line is logged once, as the data set is new only
    // the first time.
    EXPECT_EQ(Log->Count(TLogLevel::Debug, QStringLiteral("Have new MTPASA DUID Availability dataset: 05/03/2024 09:00")),
              1);
    EXPECT_EQ(Log->Count(TLogLevel::Error, QStringLiteral("Failed to retrieve MTPASA DUID Availability datasets from ")),
              1);
}

TEST_F(GasBBRefreshTest, AReaderOfTheDataSetsIsNotHeldUpByASlowFetch)
{
    Count(TNotificationType::ntMTPASADUIDAvailAvailable);
    std::promise<void> readerDone;
    std::future<void> readerDoneFuture = readerDone.get_future();
    bool readDuringFetch = false;
    std::thread reader;
    // The fetch waits inside this hook while a second thread takes and releases the data sets'
    // lock. If the lock were held across the fetch, the reader could not finish within the wait
    // and readDuringFetch would stay false.
    Canned->DuringDataSetFetch = [&] {
        reader = std::thread([&] {
            auto& sets = Dm->MTPASADUIDAvailDataSets();
            sets.Lock();
            sets.Unlock();
            readerDone.set_value();
        });
        // The wait has a limit so that a held lock fails the test instead of hanging it: the fetch
        // then goes on, and the reader can finish once the lock is released.
        readDuringFetch = readerDoneFuture.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    };
    TDataManagerGasTestAccess::UpdateMTPASADUIDAvailDataSets(
        *Dm, THostBroadcastData::Create(QStringLiteral("x"), THost::hAppServer1));
    // The thread exists only if the fetch took place; joining a thread that was not started
    // throws.
    reader.join();
    EXPECT_TRUE(readDuringFetch);
}

} // namespace gasbbrefresh
} // namespace qv::test
