/*
 * Feeds small gas reports to the data manager's loaders and checks the schedules, trade lists,
 * broadcasts and log lines they leave. A test writes a file into the live folder and calls one
 * loader directly, so the order of loading is its own choice. That order matters for the Victorian
 * reports: INT108 and INT126 supply run mappings and demand figures, INT037B makes schedules from
 * them, and INT235TD only fills schedules that exist. The STTM reports meet in schedules keyed by
 * hub and gas date, where rules decide which price may replace which. The supply hub reports fill
 * trade lists and daily schedules by product location.
 */
#include "DataManagerGasReports.h"
#include "DataManagerTestSupport.h"
#include "GasTestAccess.h"

#include "ExceptionMessage.h"
#include "GeneratedMarketDay.h"
#include "LogCapture.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "support/MarketFileWriter.h"
#include "support/UserLocaleScope.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace qv::test {
namespace gasloaders {

using L = TDataManagerGasTestAccess::TLoader;

// The last day of a month, so the cases about the following day also cross into July.
const TDateTime GasDay = EncodeDate(2019, 6, 30);

// Holds a data manager with its log captured and the sources of the gas broadcasts recorded. The
// helpers write a report, load it and look up the resulting schedules and locations.
class GasLoadersTest : public DataManagerFixture
{
protected:
    void SetUp() override
    {
        DataManagerFixture::SetUp();
        // Started before Make, so lines logged while the data manager is built are captured as
        // well.
        Log = std::make_unique<TLogCapture>();
        Dm = Make();
        // The handler keeps this fixture's pointer, so the subscription must not outlive the
        // fixture; TearDown drops it first.
        GasRef = Hub->RegisterNotify(
            {TNotificationType::ntGasAvailable},
            [this](TNotificationType, const IBroadcastDataPtr& data) { GasBroadcasts << data->GetSource(); },
            QStringLiteral("test"), 0, false);
    }
    void TearDown() override
    {
        GasRef.reset();
        Dm.reset();
        Log.reset();
        DataManagerFixture::TearDown();
    }

    // A report file of these lines in the live folder.
    QString Write(const QString& name, const QStringList& lines)
    {
        // Ends each line with CR LF, the last one too. The returned path is what loader messages
        // and broadcasts are compared with.
        return Touch(LiveFolder, name, lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }
    // An exception from the loader passes through to the test, so a bad file fails it unless the
    // test catches the message itself.
    void Load(L loader, const QString& name, const QStringList& lines)
    {
        TDataManagerGasTestAccess::Load(*Dm, loader, Write(name, lines));
    }
    // The result of Find is dereferenced unchecked, so code must be a market the data manager
    // holds.
    TGasMarket& Market(const char* code) { return *Dm->Current().GasMarkets().Find(QLatin1String(code)); }
    // Null when the market has no schedule of that key.
    TGasSchedule* Schedule(const char* code, const QString& key)
    {
        auto& schedules = Market(code).GasSchedules();
        const auto it = schedules.find(key);
        return it == schedules.end() ? nullptr : it->second.get();
    }
    // Matches the name exactly and returns null when the schedule has no such location. The
    // pointer leads into the schedule, so use it before loading again.
    const TGasLocation* Location(const TGasSchedule& s, const QString& name)
    {
        for (int i = 0; i < s.GasLocations().Count(); ++i)
            if (s.GasLocations()[i].Location == name)
                return &s.GasLocations()[i];
        return nullptr;
    }

    // INT108 runs for groups G1 .. G5 (transmission T1 .. T5) and the demand versions.
    void LoadRuns()
    {
        // A mapping is keyed by group and schedule type, so "G1OS" and "G1MS" are two entries. G3
        // names version V9, which the INT126 file below does not have.
        Load(L::Gas108, "INT108_V4_SCHEDULED_RUN_LOG_1.CSV",
             {"transmission_group_id,schedule_type_id,transmission_id,forecast_demand_version",
              "G1,OS,T1,V1", "G2,OS,T2,V2", "G3,OS,T3,V9", "G4,OS,T4,V1", "G5,OS,T5,V1", "G1,MS,T9,V1"});
        // V2 has no number and gives a demand of 0. V1 comes twice and the first stands: the tests
        // expect 12.5, not 99.
        Load(L::Gas126, "INT126_V4_DFS_DATA_1_1.CSV", {"dfs_version,dfs_edd", "V1,12.5", "V2,", "V1,99"});
    }

    void ExpectInt235AsAWalkPerSchedule(const QStringList& ids, unsigned seed, int rowCount);

    std::unique_ptr<TLogCapture> Log;
    std::unique_ptr<TDataManager> Dm;
    TNotifierReference GasRef;
    QStringList GasBroadcasts;
};

// The rows below follow this column order. approval_datetime decides the gas hour, and
// current_date becomes the schedule's LastUpdated.
const char* const Header037 =
    "demand_type_name,price_value_gst_ex,transmission_group_id,gas_date,transmission_id,approval_datetime,current_date";
// day_in_advance ends up as the schedule's PriceSrc, such as "D+0".
const char* const Header235 = "gas_date,transmission_id,data_type,id,value,day_in_advance,current_date";

// ---- Report dates --------------------------------------------------------------------------

TEST(GasReportDates, ReadsTheFixedFormsOnly)
{
    struct Case
    {
        const char* text;
        bool ok;
        TDateTime expected;
    };
    // Day first with a month name or slashes, or year first with slashes; a time is optional but
    // must have seconds. Outer spaces and the case of the month do not matter. Text after the
    // date, hour 24 and days the month lacks are refused; "06/30/2019" fails because 30 would be
    // the month.
    const Case cases[] = {
        {"30 Jun 2019 14:04:20", true, EncodeDateTime(2019, 6, 30, 14, 4, 20, 0)},
        {"1 Jul 2019", true, EncodeDate(2019, 7, 1)},
        {"01 JUL 2019", true, EncodeDate(2019, 7, 1)},
        {" 30 Jun 2019 ", true, GasDay},
        {"30/06/2019", true, GasDay},
        {"30/06/2019 23:59:59", true, EncodeDateTime(2019, 6, 30, 23, 59, 59, 0)},
        {"2019/06/30 05:42:00", true, EncodeDateTime(2019, 6, 30, 5, 42, 0, 0)},
        {"2019/06/30", true, GasDay},
        {"30 Juni 2019", false, 0},
        {"30. Jun. 2019", false, 0},
        {"2019-06-30", false, 0},
        {"06/30/2019", false, 0},
        {"31/02/2019", false, 0},
        {"30 Jun 2019 24:00:00", false, 0},
        {"30 Jun 2019 14:04", false, 0},
        {"30 Jun 2019x", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a reader that returned true without setting it
        // would be caught.
        TDateTime value = -1;
        EXPECT_EQ(GasReports::TryReadReportDate(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
        }
    }
}

TEST_F(GasLoadersTest, ABadDateNamesTheFileTheColumnAndTheText)
{
    // The date uses dashes, a form the report date reader refuses, while the rest of the row is
    // good.
    const QString file = Write("INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_1.CSV",
                               {"hub_identifier,gas_date,ex_ante_market_price,report_datetime",
                                "ADL,2019-06-30,5.1,29 Jun 2019 10:00:00"});
    const QString message = RaisedMessage([&] { TDataManagerGasTestAccess::Load(*Dm, L::Gas651, file); });
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\"gas_date\""))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\"2019-06-30\""))) << message.toStdString();
    // The failure comes before the announcement, so a file with a bad date tells nobody of new gas
    // data.
    EXPECT_TRUE(GasBroadcasts.isEmpty());
}

// ---- VicGas ---------------------------------------------------------------------------------

TEST_F(GasLoadersTest, Int037BeforeAnyInt108WarnsPerRowThenFailsAtTheFirstSensitivityRow)
{
    // With no mappings, each Normal row is skipped with a warning and makes no schedule. A
    // sensitivity row belongs to the schedule made before it; here there is none, and that fails
    // the whole file.
    const QString file = Write("INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV",
                               {Header037, "Normal,5.5,G1,30 Jun 2019,T1,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00",
                                "Normal,5.6,G2,30 Jun 2019,T2,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00",
                                "90% Demand,4.0,G2,30 Jun 2019,T2,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00"});
    const QString message = RaisedMessage([&] { TDataManagerGasTestAccess::Load(*Dm, L::Gas037, file); });
    EXPECT_TRUE(message.contains(file + QStringLiteral(" appears to be an invalid 037 file."))) << message.toStdString();
    // The key in the message is the group followed by the schedule type OS.
    EXPECT_EQ(Log->Count(TLogLevel::Warn, QStringLiteral("Transmission group and schedule type=G1OS not found in "
                                                         "INT108 file. Skipping row.")),
              1);
    EXPECT_EQ(Log->Count(TLogLevel::Warn, QStringLiteral("=G2OS not found")), 1);
    EXPECT_TRUE(Market("VIC1").GasSchedules().empty());
}

TEST_F(GasLoadersTest, Int108KeepsTheFirstMappingOfAGroupAndType)
{
    LoadRuns();
    // Offers another transmission id and demand version for G1OS, which is already mapped by
    // LoadRuns.
    Load(L::Gas108, "INT108_V4_SCHEDULED_RUN_LOG_2.CSV",
         {"transmission_group_id,schedule_type_id,transmission_id,forecast_demand_version", "G1,OS,T7,V7"});
    EXPECT_EQ(TDataManagerGasTestAccess::F108(*Dm).at(QStringLiteral("G1OS")).trans_id, QStringLiteral("T1"));
    Load(L::Gas037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV",
         {Header037, "Normal,5.5,G1,30 Jun 2019,T1,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00"});
    // The key of a Victorian schedule is the gas date as written in the report, followed by the
    // transmission id.
    EXPECT_NE(Schedule("VIC1", QStringLiteral("30 Jun 2019T1")), nullptr);
    EXPECT_EQ(Schedule("VIC1", QStringLiteral("30 Jun 2019T7")), nullptr);
}

TEST_F(GasLoadersTest, Int037SetsTheGasHourFromTheApprovalTime)
{
    LoadRuns();
    struct Case
    {
        const char* approval;
        // Hours after the gas day's midnight. The schedule stores them as a fraction of a day, so
        // 6 becomes 6 / 24 = 0.25.
        double gasHours;
    };
    // The approval time is taken up to the next full hour: 05:42 gives 6, 00:00:01 gives 1 and
    // 23:15 gives 24. An approval on the day before, or none, gives 0.
    const Case cases[] = {
        {"30 Jun 2019 05:42:00", 6},
        {"29 Jun 2019 22:10:00", 0}, // approved the day before: midnight
        {"30 Jun 2019 23:15:00", 24}, // 24:00, midnight of the next day
        {"30 Jun 2019 00:00:01", 1},
        {"", 0},
    };
    for (const Case& c : cases) {
        // Each turn loads the same schedule again, so the hour must be replaced and not kept from
        // the row before.
        Load(L::Gas037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV",
             {Header037,
              QStringLiteral("Normal,5.5,G1,30 Jun 2019,T1,%1,30 Jun 2019 06:01:00").arg(QLatin1String(c.approval))});
        const TGasSchedule* s = Schedule("VIC1", QStringLiteral("30 Jun 2019T1"));
        ASSERT_NE(s, nullptr);
        // The tolerance is in days: 1e-9 is less than a tenth of a millisecond.
        EXPECT_NEAR(s->GasHour, c.gasHours / 24, 1e-9) << c.approval;
        // For hour 24 this is midnight of 1 July, while GasDate stays on 30 June.
        EXPECT_NEAR(s->AlertTimeStamp, GasDay + c.gasHours / 24, 1e-9) << c.approval;
        EXPECT_DOUBLE_EQ(s->GasDate, GasDay);
    }
}

TEST_F(GasLoadersTest, Int037FillsPricesSensitivitiesAndDemand)
{
    LoadRuns();
    // Sensitivity rows go to the schedule made last, whatever group they name. G8 has no mapping,
    // so its Normal row is skipped and its 110% price of 8.5 lands on T3. "Extreme" is neither 90%
    // nor 110% and changes nothing; a price of "x" or an empty one becomes NaN.
    Load(L::Gas037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV",
         {Header037,
          "Normal,5.5,G1,30 Jun 2019,T1,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00",
          "90% Demand,4.25,G1,30 Jun 2019,T1,,",
          "110% demand,7.75,G1,30 Jun 2019,T1,,",
          "Normal,x,G2,30 Jun 2019,T2,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00",
          "Extreme,1,G2,30 Jun 2019,T2,,",
          "90%,,G2,30 Jun 2019,T2,,",
          "Normal,6,G3,30 Jun 2019,T3,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00",
          "Normal,6,G8,30 Jun 2019,T8,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00",
          "110%,8.5,G8,30 Jun 2019,T8,,"});
    struct Case
    {
        const char* key;
        double price, price90, price110, edd;
    };
    const Case cases[] = {
        {"30 Jun 2019T1", 5.5, 4.25, 7.75, 12.5},
        {"30 Jun 2019T2", NaN, NaN, NaN, 0},   // EDD of a version without a number: 0
        {"30 Jun 2019T3", 6, NaN, 8.5, 0},     // unknown version: 0; G8's sensitivity lands on T3
    };
    // NaN does not equal itself, so two NaNs are matched explicitly.
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for (const Case& c : cases) {
        const TGasSchedule* s = Schedule("VIC1", QLatin1String(c.key));
        ASSERT_NE(s, nullptr) << c.key;
        EXPECT_TRUE(same(s->Price, c.price)) << c.key << " " << s->Price;
        EXPECT_TRUE(same(s->Price90, c.price90)) << c.key << " " << s->Price90;
        EXPECT_TRUE(same(s->Price110, c.price110)) << c.key << " " << s->Price110;
        EXPECT_DOUBLE_EQ(s->EDD, c.edd) << c.key;
        EXPECT_EQ(s->LastSource, QStringLiteral("INT037"));
        // Comes from the Normal row. The sensitivity rows leave current_date empty and do not
        // disturb it.
        EXPECT_DOUBLE_EQ(s->LastUpdated, EncodeDateTime(2019, 6, 30, 6, 1, 0, 0));
    }
    EXPECT_EQ(Market("VIC1").GasSchedules().size(), 3u);
    // None of the three Victorian loaders used here announces gas data.
    EXPECT_TRUE(GasBroadcasts.isEmpty());
}

TEST_F(GasLoadersTest, Int235FillsEachScheduleAsItsOwnWalkWould)
{
    LoadRuns();
    // The five schedules have to exist before INT235TD is loaded, as that report makes none of its
    // own.
    QStringList rows037 = {Header037};
    for (int g = 1; g <= 5; ++g)
        rows037 << QStringLiteral("Normal,5,G%1,30 Jun 2019,T%1,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00").arg(g);
    Load(L::Gas037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV", rows037);

    // Rows of the five schedules interleaved, with rows of schedules INT037B did not make.
    Load(L::Gas235, "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_201906300610.CSV",
         {Header235,
          "30 Jun 2019,T1,UNCTLD WDLS,U1,10,D+0,30 Jun 2019 06:10:00",
          "30 Jun 2019,T2,INJECTIONS,30000001PC,100,D+1,30 Jun 2019 06:10:00",
          "30 Jun 2019,T1,UNCTLD WDLS,u1,10,D+0,30 Jun 2019 06:10:00",      // repeated id: once
          "30 Jun 2019,T1,UNCTLD WDLS,U2,2.5,D+0,30 Jun 2019 06:11:00",
          "30 Jun 2019,T9,UNCTLD WDLS,U1,77,D+0,bad date",                    // no schedule: ignored
          "29 Jun 2019,T1,INJECTIONS,30000001PC,77,D+0,30 Jun 2019 06:10:00",
          "30 Jun 2019,T3,UNCTLD WDLS,U1,,D+2,30 Jun 2019 06:10:00",          // empty value: NaN
          "30 Jun 2019,T4,CTLD WDLS,99999999XX,4,D+3,30 Jun 2019 06:10:00",   // unknown id: its own name
          "30 Jun 2019,T2,CTLD WDLS,30000001PC,40,D+1,30 Jun 2019 06:12:00",
          "30 Jun 2019,T2,INJECTIONS,30000154PC,1,D+1,30 Jun 2019 06:12:00",
          "30 Jun 2019,T2,INJECTIONS,30000156PC,2,D+1,30 Jun 2019 06:12:00", // same location: later wins
          "30 Jun 2019,T5,LINEPACK,30000001PC,9,D+4,30 Jun 2019 06:13:00",    // no flow: only the source
          "30 Jun 2019,T5,INJECTIONS,?,9,D+4,30 Jun 2019 06:13:00"});

    // The reference is read again after the second load below, so it relies on the schedule object
    // staying in place when another file is loaded.
    const TGasSchedule& s1 = *Schedule("VIC1", QStringLiteral("30 Jun 2019T1"));
    // 10 + 2.5: the row with "u1" repeats U1 but for case and is not added again.
    EXPECT_DOUBLE_EQ(s1.UncontrolledWdls, 12.5);
    // Uncontrolled withdrawals go into the total alone and make no location.
    EXPECT_EQ(s1.GasLocations().Count(), 0);
    EXPECT_EQ(s1.PriceSrc, QStringLiteral("D+0"));
    // The time of the schedule's last row in the file, 06:11, not that of its first.
    EXPECT_DOUBLE_EQ(s1.LastUpdated, EncodeDateTime(2019, 6, 30, 6, 11, 0, 0));

    const TGasSchedule& s2 = *Schedule("VIC1", QStringLiteral("30 Jun 2019T2"));
    EXPECT_DOUBLE_EQ(s2.UncontrolledWdls, 0);
    // Four rows give two locations. Longford takes an injection and a withdrawal from two rows,
    // and the two other ids are both IONA.
    ASSERT_EQ(s2.GasLocations().Count(), 2);
    EXPECT_DOUBLE_EQ(Location(s2, QStringLiteral("Longford"))->Inj, 100);
    EXPECT_DOUBLE_EQ(Location(s2, QStringLiteral("Longford"))->Wdl, 40);
    // The later row replaces the 1 with 2; values of one location are not added up.
    EXPECT_DOUBLE_EQ(Location(s2, QStringLiteral("IONA"))->Inj, 2);
    // A side no row has given stays NaN, which tells it apart from a quantity of 0.
    EXPECT_TRUE(std::isnan(Location(s2, QStringLiteral("IONA"))->Wdl));

    // An empty value counts as NaN, and adding it makes the whole total NaN.
    EXPECT_TRUE(std::isnan(Schedule("VIC1", QStringLiteral("30 Jun 2019T3"))->UncontrolledWdls));
    const TGasSchedule& s4 = *Schedule("VIC1", QStringLiteral("30 Jun 2019T4"));
    ASSERT_NE(Location(s4, QStringLiteral("99999999XX")), nullptr);
    EXPECT_DOUBLE_EQ(Location(s4, QStringLiteral("99999999XX"))->Wdl, 4);
    const TGasSchedule& s5 = *Schedule("VIC1", QStringLiteral("30 Jun 2019T5"));
    // LINEPACK has no flow direction and the id "?" names no place, so neither makes a location.
    // The two rows still set the source and time.
    EXPECT_EQ(s5.GasLocations().Count(), 0);
    EXPECT_EQ(s5.PriceSrc, QStringLiteral("D+4"));
    // The rows for T9 and for 29 June match no schedule and have not created one.
    EXPECT_EQ(Market("VIC1").GasSchedules().size(), 5u);

    // A second file starts the uncontrolled withdrawals again.
    Load(L::Gas235, "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_201906300710.CSV",
         {Header235, "30 Jun 2019,T1,UNCTLD WDLS,U1,3,D+0,30 Jun 2019 07:10:00"});
    // The total starts from 0 with each file; carried over, it would be 12.5 + 3 = 15.5.
    EXPECT_DOUBLE_EQ(s1.UncontrolledWdls, 3);
    // T3 has no row in the second file, yet its NaN is cleared too: the restart covers schedules
    // the file does not mention.
    EXPECT_DOUBLE_EQ(Schedule("VIC1", QStringLiteral("30 Jun 2019T3"))->UncontrolledWdls, 0);
}

// INT235TD rows of schedules T1 .. T5 (and T9, which INT037B did not make) over the
// given ids, at random: each schedule ends as a walk over the whole file for it alone
// would leave it.
void GasLoadersTest::ExpectInt235AsAWalkPerSchedule(const QStringList& ids, unsigned seed, int rowCount)
{
    // Run mappings, then prices, then quantities: each load needs what the one before it has left.
    LoadRuns();
    QStringList rows037 = {Header037};
    for (int g = 1; g <= 5; ++g)
        rows037 << QStringLiteral("Normal,5,G%1,30 Jun 2019,T%1,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00").arg(g);
    Load(L::Gas037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV", rows037);

    // The fields of one line as generated, so the expected walk need not read the file back.
    struct TRow
    {
        QString Key, Type, ID, Value, Day, Time;
    };
    const QStringList types = {"UNCTLD WDLS", "CTLD WDLS", "INJECTIONS", "LINEPACK"};
    // T9 has no schedule, so its lines only test that they are passed over.
    const QStringList runs = {"T1", "T2", "T3", "T4", "T5", "T9"};
    // A fixed seed gives the same file in each run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<TRow> rows;
    QStringList lines = {Header235};
    for (int i = 0; i < rowCount; ++i) {
        // Values are quarters from 0 to 249.75, which a double holds exactly, so sums can be
        // compared with ==. About one in ten is empty and stands for NaN. The braces make the
        // random draws happen from left to right.
        TRow r{runs[random() % runs.size()], types[random() % types.size()], ids[random() % ids.size()],
               random() % 10 == 0 ? QString() : QString::number(random() % 1000 / 4.0),
               QStringLiteral("D+%1").arg(random() % 3), QStringLiteral("30 Jun 2019 06:%1:00").arg(10 + random() % 3)};
        rows.push_back(r);
        lines << QStringLiteral("30 Jun 2019,%1,%2,%3,%4,%5,%6").arg(r.Key, r.Type, r.ID, r.Value, r.Day, r.Time);
    }
    Load(L::Gas235, "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_201906300610.CSV", lines);

    // Two ids share IONA, so a later row of either one replaces what the other left. Ids not
    // listed keep their own text as the location.
    const std::map<QString, QString> locations = {
        {"30000001PC", "Longford"}, {"30000154PC", "IONA"}, {"30000156PC", "IONA"}};
    // The first five runs only: T9 has no schedule, and the lookup below dereferences its result.
    for (const QString& run : runs.mid(0, 5)) {
        // The walk of one schedule over the whole file.
        double unctld = 0;
        // Ids already added to the total, compared without case, as the loader must do.
        QStringList seen;
        // Filled through the same AddOrUpdate that the schedules' location type offers, so what is
        // tested is which updates the loader makes and in what order.
        TGasLocations expected;
        QString day, time;
        for (const TRow& r : rows) {
            if (r.Key != run)
                continue;
            const double value = r.Value.isEmpty() ? NaN : r.Value.toDouble();
            if (r.Type == u"UNCTLD WDLS") {
                if (!seen.contains(r.ID, Qt::CaseInsensitive)) {
                    unctld += value;
                    seen << r.ID;
                }
            } else {
                const QString flow = r.Type == u"CTLD WDLS" ? "W" : r.Type == u"INJECTIONS" ? "I" : "";
                const auto l = locations.find(r.ID);
                const QString location = l == locations.end() ? r.ID : l->second;
                if (location != u"?" && !flow.isEmpty())
                    expected.AddOrUpdate(location, flow, value);
            }
            // Taken from each row of the run, also from those that add no quantity, so the last
            // row decides.
            day = r.Day;
            time = r.Time;
        }
        const TGasSchedule& s = *Schedule("VIC1", QStringLiteral("30 Jun 2019") + run);
        EXPECT_TRUE(std::isnan(unctld) ? std::isnan(s.UncontrolledWdls) : s.UncontrolledWdls == unctld) << run.toStdString();
        EXPECT_EQ(s.PriceSrc, day) << run.toStdString();
        EXPECT_DOUBLE_EQ(s.LastUpdated, GasReports::ReadReportDate(time, {}, {})) << run.toStdString();
        ASSERT_EQ(s.GasLocations().Count(), expected.Count()) << run.toStdString();
        // Compared by position, so the locations must also stand in the order in which the walk
        // first met them.
        for (int i = 0; i < expected.Count(); ++i) {
            const TGasLocation& a = s.GasLocations()[i];
            const TGasLocation& e = expected[i];
            EXPECT_EQ(a.Location, e.Location) << run.toStdString();
            EXPECT_TRUE((std::isnan(a.Inj) && std::isnan(e.Inj)) || a.Inj == e.Inj) << run.toStdString();
            EXPECT_TRUE((std::isnan(a.Wdl) && std::isnan(e.Wdl)) || a.Wdl == e.Wdl) << run.toStdString();
        }
    }
}

TEST_F(GasLoadersTest, Int235MatchesAWalkPerScheduleOverAMixedFile)
{
    // 300 rows over few ids make repeats common, and "U1" beside "u1" tests the case rule.
    ExpectInt235AsAWalkPerSchedule({"30000001PC", "30000154PC", "30000156PC", "U1", "u1", "U2", "?"}, 235, 300);
}

TEST_F(GasLoadersTest, Int235MatchesAWalkPerScheduleOverAFileOfManyIds)
{
    // More ids than the loader numbers densely, some equal but for case.
    QStringList ids = {"30000001PC", "30000156PC", "?"};
    // Every third number also gets a lower-case twin. The other turns append an empty string,
    // which is removed below.
    for (int i = 0; i < 120; ++i)
        ids << QStringLiteral("Z%1").arg(i) << (i % 3 == 0 ? QStringLiteral("z%1").arg(i) : QString());
    // Leaves 3 + 120 + 40 = 163 ids. An empty id left in would add a kind of row this test is not
    // about.
    ids.removeAll(QString());
    ExpectInt235AsAWalkPerSchedule(ids, 236, 4000);
}

// ---- STTM ----------------------------------------------------------------------------------

const char* const Header651 = "hub_identifier,gas_date,ex_ante_market_price,report_datetime";
// provisional_schedule_type, such as D-1 or D-2, becomes the schedule's PriceSrc.
const char* const Header654 = "gas_date,hub_identifier,provisional_price,provisional_schedule_type,report_datetime";
const char* const Header655 = "gas_date,hub_identifier,flow_direction,facility_identifier,provisional_qty,"
                              "price_taker_bid_provisional_qty,report_datetime";

TEST_F(GasLoadersTest, Int651MapsTheThreeHubsExactly)
{
    // Only ADL, BRI and SYD in capitals are taken. The VIC row carries an unreadable date and
    // still does no harm, so the hub is judged before the date is read.
    const QString file = Write("INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_201906291200.CSV",
                               {Header651, "ADL,30 Jun 2019,5.1,29 Jun 2019 12:00:00",
                                "BRI,30 Jun 2019,6.2,29 Jun 2019 12:00:00", "SYD,30 Jun 2019,x,29 Jun 2019 12:00:00",
                                "adl,30 Jun 2019,9,29 Jun 2019 12:00:00", "MEL,30 Jun 2019,9,29 Jun 2019 12:00:00",
                                "VIC,30 Jun 2019,9,not a date"});
    TDataManagerGasTestAccess::Load(*Dm, L::Gas651, file);
    struct Case
    {
        const char* market;
        const char* key;
        double price;
    };
    // The key is the hub followed by the gas date as written; the hub also decides the market the
    // schedule goes to.
    const Case cases[] = {{"SA1", "ADL30 Jun 2019", 5.1}, {"QLD1", "BRI30 Jun 2019", 6.2}, {"NSW1", "SYD30 Jun 2019", NaN}};
    for (const Case& c : cases) {
        const TGasSchedule* s = Schedule(c.market, QLatin1String(c.key));
        ASSERT_NE(s, nullptr) << c.key;
        EXPECT_EQ(Market(c.market).GasSchedules().size(), 1u) << c.market;
        EXPECT_EQ(s->ID, QLatin1String(c.key));
        EXPECT_TRUE(std::isnan(c.price) ? std::isnan(s->Price) : s->Price == c.price) << c.key;
        EXPECT_EQ(s->PriceSrc, QStringLiteral("ex ante"));
        EXPECT_EQ(s->LastSource, QStringLiteral("INT651"));
        EXPECT_DOUBLE_EQ(s->GasDate, GasDay);
        // STTM schedules have no gas hour, so the alert time is the gas day's midnight.
        EXPECT_DOUBLE_EQ(s->AlertTimeStamp, GasDay);
        EXPECT_DOUBLE_EQ(s->LastUpdated, EncodeDateTime(2019, 6, 29, 12, 0, 0, 0));
    }
    // One broadcast for the whole file, with its full path as the source.
    EXPECT_EQ(GasBroadcasts, QStringList{file});
}

TEST_F(GasLoadersTest, ProvisionalPricesKeepExAnteAndD2Prices)
{
    // Set to the day before the gas day, as provisional reports ignore gas days that have begun.
    SetMarketNow(EncodeDateTime(2019, 6, 29, 10, 0, 0, 0));
    Load(L::Gas651, "INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_1.CSV", {Header651, "ADL,30 Jun 2019,5.1,29 Jun 2019 08:00:00"});
    // The ADL price meets an ex ante price and is ignored. SYD gets a D-2 price first, which the
    // later D-1 row may not replace, so 3.3 stays and not 4.4. BRI has no earlier price and takes
    // its D-1.
    Load(L::Gas654, "INT654_V1_PROVISIONAL_MARKET_PRICE_RPT_1_1.CSV",
         {Header654, "30 Jun 2019,ADL,7.7,D-1,29 Jun 2019 09:00:00", "30 Jun 2019,SYD,3.3,D-2,29 Jun 2019 09:00:00",
          "30 Jun 2019,SYD,4.4,D-1,29 Jun 2019 09:30:00", "30 Jun 2019,BRI,2.2,D-1,29 Jun 2019 09:30:00"});
    struct Case
    {
        const char* market;
        const char* key;
        double price;
        const char* source;
        const char* last;
    };
    const Case cases[] = {
        {"SA1", "ADL30 Jun 2019", 5.1, "ex ante", "INT651"},
        {"NSW1", "SYD30 Jun 2019", 3.3, "D-2", "INT654"},
        {"QLD1", "BRI30 Jun 2019", 2.2, "D-1", "INT654"},
    };
    for (const Case& c : cases) {
        const TGasSchedule* s = Schedule(c.market, QLatin1String(c.key));
        ASSERT_NE(s, nullptr) << c.key;
        EXPECT_DOUBLE_EQ(s->Price, c.price) << c.key;
        EXPECT_EQ(s->PriceSrc, QLatin1String(c.source)) << c.key;
        EXPECT_EQ(s->LastSource, QLatin1String(c.last)) << c.key;
    }
}

TEST_F(GasLoadersTest, ProvisionalReportsSkipGasDaysWhoseMidnightHasPassed)
{
    struct Case
    {
        TDateTime now;
        bool todayTaken;
    };
    // A gas day counts until its midnight has passed.
    const Case cases[] = {{EncodeDateTime(2019, 6, 29, 23, 59, 0, 0), true}, {EncodeDateTime(2019, 6, 30, 0, 1, 0, 0), false},
                          {EncodeDateTime(2019, 6, 30, 23, 0, 0, 0), false}};
    for (const Case& c : cases) {
        // Empties all markets, so a schedule found below was made in this turn.
        for (const auto& market : Dm->Current().GasMarkets())
            market->GasSchedules().clear();
        SetMarketNow(c.now);
        // Each file has one gas day that may have begun and one, 1 July, that is still ahead in
        // all three cases. The second shows that a skipped row does not end the file.
        Load(L::Gas654, "INT654_V1_PROVISIONAL_MARKET_PRICE_RPT_1_1.CSV",
             {Header654, "30 Jun 2019,ADL,7.7,D-1,29 Jun 2019 09:00:00", "1 Jul 2019,ADL,8.8,D-1,30 Jun 2019 09:00:00"});
        Load(L::Gas655, "INT655_V1_PROVISIONAL_SCHEDULE_QUANTITY_RPT_1_1.CSV",
             {Header655, "30 Jun 2019,BRI,T,F1,1,2,29 Jun 2019 09:00:00", "1 Jul 2019,BRI,T,F1,3,4,30 Jun 2019 09:00:00"});
        // The midnight meant is the one the gas day starts with: at 23:59 on the 29th the 30th is
        // still taken, a minute past midnight it is not.
        EXPECT_EQ(Schedule("SA1", QStringLiteral("ADL30 Jun 2019")) != nullptr, c.todayTaken) << c.now;
        EXPECT_EQ(Schedule("QLD1", QStringLiteral("BRI30 Jun 2019")) != nullptr, c.todayTaken) << c.now;
        ASSERT_NE(Schedule("SA1", QStringLiteral("ADL1 Jul 2019")), nullptr);
        EXPECT_DOUBLE_EQ(Schedule("SA1", QStringLiteral("ADL1 Jul 2019"))->Price, 8.8);
        const TGasSchedule* q = Schedule("QLD1", QStringLiteral("BRI1 Jul 2019"));
        ASSERT_NE(q, nullptr);
        // The provisional quantity and the price taker quantity are added: 3 + 4 = 7. Direction T
        // makes it an injection.
        EXPECT_DOUBLE_EQ(Location(*q, QStringLiteral("F1"))->Inj, 7);
        EXPECT_EQ(q->LastSource, QStringLiteral("INT655"));
    }
}

TEST_F(GasLoadersTest, Int652FlowsAndInt657ExPostPrice)
{
    Load(L::Gas651, "INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_1.CSV", {Header651, "SYD,30 Jun 2019,5.1,29 Jun 2019 08:00:00"});
    // Direction T is an injection, and anything else here, an empty one included, a withdrawal.
    // The two quantities are added, with empty or unreadable ones as 0: EGP gets 10 + 2.5 = 12.5,
    // USR 0 and MSP 4. The lower-case hub is ignored, so EGP's 99 does not count.
    Load(L::Gas652, "INT652_V1_EX_ANTE_SCHEDULE_QUANTITY_RPT_1_1.CSV",
         {"gas_date,hub_identifier,flow_direction,facility_identifier,scheduled_qty,price_taker_bid_qty,report_datetime",
          "30 Jun 2019,SYD,T,EGP,10,2.5,29 Jun 2019 08:30:00", "30 Jun 2019,SYD,F,USR,,,29 Jun 2019 08:30:00",
          "30 Jun 2019,SYD,,MSP,4,x,29 Jun 2019 08:30:00", "30 Jun 2019,syd,T,EGP,99,0,29 Jun 2019 08:30:00"});
    Load(L::Gas657, "INT657_V2_EX_POST_MARKET_DATA_RPT_1_1.CSV",
         {"hub_identifier,gas_date,ex_post_imbalance_price,report_datetime", "SYD,30 Jun 2019,6.6,1 Jul 2019 08:00:00"});
    const TGasSchedule& s = *Schedule("NSW1", QStringLiteral("SYD30 Jun 2019"));
    struct Case
    {
        const char* facility;
        double inj, wdl;
    };
    const Case cases[] = {{"EGP", 12.5, NaN}, {"USR", NaN, 0}, {"MSP", NaN, 4}};
    ASSERT_EQ(s.GasLocations().Count(), 3);
    for (const Case& c : cases) {
        const TGasLocation* l = Location(s, QLatin1String(c.facility));
        ASSERT_NE(l, nullptr) << c.facility;
        EXPECT_TRUE(std::isnan(c.inj) ? std::isnan(l->Inj) : l->Inj == c.inj) << c.facility;
        EXPECT_TRUE(std::isnan(c.wdl) ? std::isnan(l->Wdl) : l->Wdl == c.wdl) << c.facility;
    }
    EXPECT_DOUBLE_EQ(s.Price, 5.1);
    // The ex post price is kept in Price90, so the ex ante price in Price survives, though the
    // source text changes to "ex post".
    EXPECT_DOUBLE_EQ(s.Price90, 6.6);
    EXPECT_EQ(s.PriceSrc, QStringLiteral("ex post"));
    EXPECT_EQ(s.LastSource, QStringLiteral("INT657"));
    // One broadcast for each of the three files.
    EXPECT_EQ(GasBroadcasts.size(), 3);
}

// ---- Gas supply hub ---------------------------------------------------------------------------

// A daily transaction summary of these rows (cells after the section's four).
TMarketFileWriter DailyFile(const TRows& rows)
{
    // Returned before it is written, so the test chooses the folder and the name.
    TMarketFileWriter file(QStringLiteral("DAILYTRANSACTIONSUMMARY"));
    file.Section(QStringLiteral("GSH"), QStringLiteral("TRANSACTION_SUMMARY"),
                 {"PRODUCT_LOCATION", "CURRENTDATE", "LOW_PRICE", "HIGH_PRICE", "VOLUME_WEIGHTED_AVERAGE_PRICE",
                  "TOTAL_QUANTITY", "TOTAL_NUMBER_OF_TRADES", "FROM_GAS_DATE", "TO_GAS_DATE"},
                 rows);
    return file;
}

const QString DailyName = QStringLiteral("PUBLIC_DAILYTRANSACTIONSUMMARY_201906300600.CSV");

TEST_F(GasLoadersTest, GshDailyFillsTradeListsAndStopsAtAFractionalQuantity)
{
    // A leftover list in a market the file does not mention: the load must clear the trades of
    // that market as well.
    Market("QGP1").GSH()[QStringLiteral("old")].push_back({});
    // The first WAL row is whole, XYZ matches no market and is passed over, and the third row is
    // kept with its empty prices as NaN. The quantity 12.5 is not a whole number and ends the
    // reading, so the good row after it is not taken.
    const QString file = DailyFile({{"WAL", "2019/06/30", "8.5", "9.5", "9.1", "300", "3", "2019/07/01", "2019/07/31"},
                                    {"XYZ", "2019/06/30", "1", "1", "1", "1", "1", "2019/07/01", "2019/07/01"},
                                    {"WAL", "2019/06/30", "", "", "", "10", "1", "2019/07/02", "2019/07/02"},
                                    {"WAL", "2019/06/30", "8", "8", "8", "12.5", "1", "2019/07/03", "2019/07/03"},
                                    {"WAL", "2019/06/30", "8", "8", "8", "20", "1", "2019/07/04", "2019/07/04"}})
                             .Write(LiveFolder, DailyName);
    TDataManagerGasTestAccess::Load(*Dm, L::GshDaily, file);
    EXPECT_TRUE(Market("QGP1").GSH().empty());
    // Indexing would create an empty list for a missing date, so the size check below is what
    // proves the trades are there.
    const TGSHtransactions& trades = Market("WAL1").GSH()[QStringLiteral("2019/06/30")];
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_DOUBLE_EQ(trades[0].Price, 9.1);
    EXPECT_EQ(trades[0].Quantity, 300);
    EXPECT_EQ(trades[0].Trades, 3);
    // First and last gas date of the contract as day/month, joined by a dash.
    EXPECT_EQ(trades[0].ContractDates, QStringLiteral("01/07-31/07"));
    EXPECT_TRUE(std::isnan(trades[1].Low));
    // The failed row does not raise: the loader logs it at Info, despite the wording, and returns
    // normally.
    EXPECT_EQ(Log->Count(TLogLevel::Info, QStringLiteral("ERROR: Processing ") + file + u' '), 1);
    // The file is announced even though its reading stopped early.
    EXPECT_EQ(GasBroadcasts, QStringList{file});
}

TEST_F(GasLoadersTest, GshHistoricalFillsOneSchedulePerGasDay)
{
    TMarketFileWriter report(QStringLiteral("HISTORICALTRANSACTIONSUMMARY"));
    // Two rows, one for a location without a market; that one must be passed over without failing
    // the file.
    report.Section(QStringLiteral("GSH"), QStringLiteral("HISTORICAL_SUMMARY"),
                   {"PRODUCT_LOCATION", "GAS_DATE", "VOLUME_WEIGHTED_AVERAGE_PRICE", "ROLLING_WEIGHTED_AVERAGE_PRICE",
                    "LASTCHANGED", "TOTAL_QUANTITY"},
                   {{"WAL", "2019/06/29", "9.25", "9.5", "2019/06/30 05:00:00", "1200"},
                    {"NOWHERE", "2019/06/29", "1", "1", "2019/06/30 05:00:00", "1"}});
    const QString file = report.Write(LiveFolder, QStringLiteral("PUBLIC_HISTORICALTRANSACTIONSUMMARY_20190630.CSV"));
    TDataManagerGasTestAccess::Load(*Dm, L::GshHistorical, file);
    // The key keeps the date as the report writes it, while GasDateText below holds it in the day,
    // month name, year form.
    const TGasSchedule* s = Schedule("WAL1", QStringLiteral("2019/06/29"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GasDateText, QStringLiteral("29 Jun 2019"));
    EXPECT_DOUBLE_EQ(s->GasDate, EncodeDate(2019, 6, 29));
    EXPECT_DOUBLE_EQ(s->Price, 9.25);
    // Price90 holds the rolling average here, not a demand sensitivity as in the Victorian
    // schedules.
    EXPECT_DOUBLE_EQ(s->Price90, 9.5);
    EXPECT_DOUBLE_EQ(s->AlertSourceGenTime, EncodeDateTime(2019, 6, 30, 5, 0, 0, 0));
    EXPECT_EQ(s->LastSource, QStringLiteral("daily"));
    // The day's total quantity is stored as a withdrawal at a location named after the product
    // location.
    EXPECT_DOUBLE_EQ(Location(*s, QStringLiteral("WAL"))->Wdl, 1200);
    EXPECT_EQ(GasBroadcasts, QStringList{file});
}

TEST_F(GasLoadersTest, AGermanLocaleReadsTheSameValues)
{
    // In force until the test ends, over the loads and the checks. German writes a decimal comma,
    // so a loader that read numbers by the user's locale would not get 5.5 from "5.5".
    const TUserLocaleScope german(TUserLocaleScope::German());
    LoadRuns();
    Load(L::Gas037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_201906300600.CSV",
         {Header037, "Normal,5.5,G1,30 Jun 2019,T1,30 Jun 2019 05:42:00,30 Jun 2019 06:01:00"});
    Load(L::Gas651, "INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_1.CSV", {Header651, "ADL,30 Jun 2019,5.1,29 Jun 2019 08:00:00"});
    TDataManagerGasTestAccess::Load(
        *Dm, L::GshDaily,
        DailyFile({{"WAL", "2019/06/30", "8.5", "9.5", "9.1", "300", "3", "2019/07/01", "2019/07/31"}})
            .Write(LiveFolder, DailyName));
    const TGasSchedule& vic = *Schedule("VIC1", QStringLiteral("30 Jun 2019T1"));
    EXPECT_DOUBLE_EQ(vic.Price, 5.5);
    EXPECT_DOUBLE_EQ(vic.EDD, 12.5);
    // Also shows that the English month name and the approval time were read: 05:42 gives hour 6.
    EXPECT_DOUBLE_EQ(vic.AlertTimeStamp, GasDay + 6.0 / 24);
    EXPECT_DOUBLE_EQ(Schedule("SA1", QStringLiteral("ADL30 Jun 2019"))->Price, 5.1);
    const TGSHtransactions& trades = Market("WAL1").GSH()[QStringLiteral("2019/06/30")];
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_DOUBLE_EQ(trades[0].Low, 8.5);
    EXPECT_EQ(trades[0].ContractDates, QStringLiteral("01/07-31/07"));
}


// The local peers publish the generated day's VicGas reports; the live download keeps
// no gas report under 250 bytes, and what it keeps must load into the day's schedules.
TEST_F(GasLoadersTest, TheGeneratedDaysGasReportsPassTheDownloadFloorAndLoad)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
    // The gas hours of the day's five schedules, and also the number of price reports expected.
    const int hours[] = {6, 10, 14, 18, 22};
    int priceReports = 0;
    for (const auto& [at, files] : replay::GeneratedGasReports(day)) {
        for (const replay::TArrival& f : files) {
            const bool runLog = f.Name.startsWith(QLatin1String("INT108_"));
            // Only run logs and price reports are of interest; other generated files are passed
            // over.
            if (!runLog && !f.Name.startsWith(QLatin1String("INT037B_")))
                continue;
            SCOPED_TRACE(f.Name.toStdString());
            EXPECT_GT(f.Bytes.size(), 300); // well clear of the floor
            // Loaded in the order generated. A run log has to come before the price report that
            // uses its mappings, or the warning counted below would appear.
            TDataManagerGasTestAccess::Load(*Dm, runLog ? L::Gas108 : L::Gas037, Touch(LiveFolder, f.Name, f.Bytes));
            priceReports += runLog ? 0 : 1;
        }
    }
    EXPECT_EQ(priceReports, 5);
    // Each group in the price reports was mapped by a run log loaded earlier.
    EXPECT_EQ(Log->Count(TLogLevel::Warn, QStringLiteral("not found in INT108 file")), 0);
    // The day's last price report restates every schedule of the gas day.
    ASSERT_EQ(Market("VIC1").GasSchedules().size(), std::size(hours));
    for (const int h : hours) {
        SCOPED_TRACE(h);
        // The run id in the key is 1000 plus the hour, so the schedule of 6 o'clock is "05 Mar
        // 2024" followed by 1006.
        const TGasSchedule* s = Schedule("VIC1", QStringLiteral("05 Mar 2024") + QString::number(1000 + h));
        ASSERT_NE(s, nullptr);
        // The generated price grows with the hour: 11.6 for hour 6 and 13.2 for hour 22.
        EXPECT_DOUBLE_EQ(s->Price, 11 + h / 10.0);
        EXPECT_GT(s->Price110, s->Price);
        EXPECT_LT(s->Price90, s->Price);
        // Approved in the hour before it starts.
        EXPECT_NEAR(s->GasHour, h / 24.0, 1e-9);
        // 22:00 for the early schedules too, as the last report wrote all five again.
        EXPECT_DOUBLE_EQ(s->LastUpdated, EncodeDateTime(2024, 3, 5, 22, 0, 0, 0));
    }
}

} // namespace gasloaders
} // namespace qv::test
