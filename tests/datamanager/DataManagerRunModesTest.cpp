/*
 * Drives the data manager through market time by setting the clock and calling its tick, then
 * checks which download threads it makes, what it broadcasts and logs, which gas files it purges
 * and which announced files it queues. The threads are scripted fakes: one that is not silent
 * makes its pass and asks for an update step, which runs when the test thread serves events, moves
 * the run mode on and so leads to the next thread. A silent script breaks that chain, leaving only
 * the threads made by ticks or by the test itself. The first tick has to come before any feed call
 * that should have an effect, because it makes the thread whose queue those calls fill.
 */
#include "DataManagerTestSupport.h"

#include "DateTimeCore.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "ThreadDispatch.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::test {
namespace {

using NT = TNotificationType;
using Access = TDataManagerTestAccess;

// A whole number of days with no time part, so the casts to std::int32_t below give the date
// number exactly and Day - 1 or Day + 1 is the neighbouring date.
const TDateTime Day = EncodeDate(2024, 3, 5);

// Times are fractions of a day, so At(1, 6, 0) is 06:00 on 6 March 2024.
TDateTime At(int dayOffset, int h, int m, int s = 0) { return Day + dayOffset + EncodeTime(h, m, s, 0); }

class DataManagerRunModesTest : public DataManagerFixture
{
protected:
    // The clock is set before the tick, so the tick works with marketTime. Nothing here serves the
    // event loop, so update steps asked for by a thread stay pending until the test waits.
    void TickAt(TDataManager& dm, TDateTime marketTime)
    {
        SetMarketNow(marketTime);
        dm.RefreshMarketData();
    }
};

TEST_F(DataManagerRunModesTest, RunModeWalkStartsANewThreadPerStepInTheNewMode)
{
    TBroadcastLog broadcasts(*Hub);
    TLogCapture log;
    auto dm = MakeConnected();
    TickAt(*dm, At(0, 10, 0));
    // The count is tested first because Made[3] does not exist until the fourth thread has been
    // made. Waiting for that thread's pass as well lets the whole chain of update steps finish.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Threads.Count() == 4 && Threads.Made[3].Thread->PassesDone == 1; }));
    EXPECT_EQ(RunMode.load(), TRunMode::Running);

    const TRunMode modes[] = {TRunMode::StartUp, TRunMode::TodayDownloads, TRunMode::LastTwoDaysDownloads,
                              TRunMode::Running};
    // Only the recorded mode and folder are read for the earlier threads. Their Thread pointers
    // may dangle by now, since a replaced thread is released once it has ended. The folder is
    // passed on with a slash at its end.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Threads.Made[i].Mode, modes[i]) << i;
        EXPECT_EQ(Threads.Made[i].LiveFolder, LiveFolder + "/");
    }
    const auto waits = broadcasts.Of({NT::ntStartWaiting, NT::ntStopWaiting, NT::ntRunning});
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(waits[0].Kind, NT::ntStartWaiting);
    EXPECT_EQ(waits[0].Source, "Loading today's data files, please wait...");
    EXPECT_EQ(waits[1].Kind, NT::ntStartWaiting);
    EXPECT_EQ(waits[1].Source, "Loading previous day's data files, please wait...");
    EXPECT_EQ(waits[2].Kind, NT::ntStopWaiting);
    EXPECT_EQ(waits[2].Source, "");
    EXPECT_EQ(waits[3].Kind, NT::ntRunning);
    // The first tick's update and one after each of the four passes.
    EXPECT_EQ(GuiUpdates, 5);
    // The text in square brackets is the run mode when the line was logged, and the one in round
    // brackets comes with the reason of threads made after a mode change. The first thread has no
    // such addition.
    EXPECT_EQ(log.Count(TLogLevel::Info, "[StartUp] New thread at start-up or new day"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, "[TodayDownloads] New thread at start-up or new day (TodayDownloads)"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, "[Running] New thread at start-up or new day (Running)"), 1);

    // The configuration window sets the mode back; the next update step (here after a
    // refresh, on the thread) walks the modes again.
    RunMode = TRunMode::StartUp;
    broadcasts.Clear();
    // Taken before the refresh, so the check straight after it shows that no update step ran
    // before events were served.
    const int updates = GuiUpdates;
    dm->Refresh();
    EXPECT_EQ(GuiUpdates, updates) << "the refresh pass must not run on the calling thread";
    // Seven is the four threads so far plus three. The existing fourth thread makes the refresh
    // pass, and its update step moves StartUp straight on to TodayDownloads, so no new thread
    // starts in StartUp mode and Made[4] is already the one for today's downloads.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Threads.Count() == 7 && Threads.Made[6].Thread->PassesDone == 1; }));
    EXPECT_EQ(RunMode.load(), TRunMode::Running);
    EXPECT_EQ(Threads.Made[4].Mode, TRunMode::TodayDownloads);
    EXPECT_EQ(broadcasts.Of({NT::ntStartWaiting, NT::ntStopWaiting, NT::ntRunning}).size(), 4u);
}

TEST_F(DataManagerRunModesTest, ReplacedThreadsAreKeptUntilTheyEndThenReleased)
{
    // Silent threads ask for no update step, so the second thread below can only come from the
    // direct call to NewThread.
    Threads.Script.Silent = true;
    auto dm = MakeConnected();
    TickAt(*dm, At(0, 10, 0));
    ASSERT_EQ(Threads.Count(), 1);
    Access::NewThread(*dm, "test");
    EXPECT_EQ(Threads.Count(), 2);
    EXPECT_EQ(Access::Downloader(*dm), Threads.Made[1].Thread);
    EXPECT_EQ(Access::RetiredDownloaders(*dm), 1);
    // Freed by an event of its own once it has ended, not inside a tick.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Access::RetiredDownloaders(*dm) == 0; }));
    // Made is a record of every thread the factory has made, so its count stays at two although
    // the first thread has been freed.
    EXPECT_EQ(Threads.Count(), 2);
}

TEST_F(DataManagerRunModesTest, FirstTickAndMidnightTick)
{
    // Keeps the mode at StartUp and makes every counted GUI update one that a tick caused.
    Threads.Script.Silent = true;
    TBroadcastLog broadcasts(*Hub);
    auto dm = MakeConnected();

    TickAt(*dm, At(0, 10, 0));
    EXPECT_EQ(Access::Today(*dm), static_cast<std::int32_t>(Day));
    EXPECT_EQ(Threads.Count(), 1);
    EXPECT_EQ(Threads.Made[0].Mode, TRunMode::StartUp);
    EXPECT_EQ(GuiUpdates, 1);
    EXPECT_TRUE(Access::RecalculateQuarter(*dm));
    EXPECT_FALSE(Access::NewMorning(*dm));
    EXPECT_TRUE(broadcasts.Of({NT::ntNewDay}).empty());
    const auto periodic = broadcasts.Of({NT::ntPeriodic});
    ASSERT_EQ(periodic.size(), 1u);
    // The periodic broadcast carries the market time of the tick as year, month, day, hour, minute
    // and second: 10:00:00 on 5 March 2024.
    EXPECT_EQ(periodic[0].Source, "20240305100000");
    ASSERT_EQ(Avalanche->LiveClears.size(), 1u);
    // The date handed to the cache is 4 March, one day before the current day.
    EXPECT_EQ(Avalanche->LiveClears[0], static_cast<std::int32_t>(Day) - 1);

    // The start day never runs the morning checks, whatever the hour.
    Access::SetRecalculateQuarter(*dm, false);
    TickAt(*dm, At(0, 23, 59, 30));
    EXPECT_EQ(GuiUpdates, 1);
    EXPECT_FALSE(Access::RecalculateQuarter(*dm));

    // Read again rather than taken as one: the silent thread of 10:00 is far past the watchdog's
    // ten minutes at 23:59:30, so that tick has replaced it. At midnight the replacement is only
    // 30 seconds old, and the one extra thread is due to the new day.
    const int threadsBefore = Threads.Count();
    TickAt(*dm, At(1, 0, 0, 0));
    const auto newDays = broadcasts.Of({NT::ntNewDay});
    ASSERT_EQ(newDays.size(), 1u);
    EXPECT_EQ(newDays[0].Source, "20240306");
    EXPECT_EQ(GuiUpdates, 2);
    EXPECT_TRUE(Access::RecalculateQuarter(*dm));
    EXPECT_EQ(Threads.Count(), threadsBefore + 1) << "the new day replaces the thread";
    EXPECT_TRUE(Access::NewMorning(*dm));

    // The morning checks wait for the first tick after 06:00.
    for (TDateTime t : {At(1, 0, 0, 30), At(1, 5, 59, 30), At(1, 6, 0, 0)}) {
        TickAt(*dm, t);
        EXPECT_TRUE(Access::NewMorning(*dm)) << FormatDateTime(u"hh:nn:ss", t).toStdString();
    }
    TickAt(*dm, At(1, 6, 0, 30));
    EXPECT_FALSE(Access::NewMorning(*dm));
    EXPECT_EQ(broadcasts.Of({NT::ntNewDay}).size(), 1u);
}

// The hour is held between 0 and 23, so -5 acts as 0 and 99 as 23. The checks need a tick strictly
// later than that hour, which is why hour 0 runs at 00:00:30 and not at midnight.
TEST_F(DataManagerRunModesTest, NewDayDownloadHourIsClampedAndNeverRunsOnTheMidnightTick)
{
    Threads.Script.Silent = true;
    struct TCase
    {
        const char* Option;
        // The last tick at which the checks must still be pending. For hour 0 this is midnight
        // once more, so the same time is ticked twice.
        TDateTime StillWaiting;
        TDateTime Runs;
    };
    const TCase cases[] = {
        {"0", At(1, 0, 0, 0), At(1, 0, 0, 30)},
        {"-5", At(1, 0, 0, 0), At(1, 0, 0, 30)},
        {"99", At(1, 22, 59, 30), At(1, 23, 0, 30)},
        {"7", At(1, 7, 0, 0), At(1, 7, 0, 30)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Option);
        // Each case has an options folder of its own. The object is declared before dm and is
        // therefore destroyed after it, so the setting holds for the data manager's whole life.
        TTestOptions options(Root.path() + "/options-" + c.Option, {QString("NewDayDownloadHour=") + c.Option});
        TLogCapture log;
        auto dm = MakeConnected();
        TickAt(*dm, At(0, 10, 0));
        TickAt(*dm, At(1, 0, 0, 0));
        EXPECT_TRUE(Access::NewMorning(*dm));
        TickAt(*dm, c.StillWaiting);
        EXPECT_TRUE(Access::NewMorning(*dm));
        TickAt(*dm, c.Runs);
        EXPECT_FALSE(Access::NewMorning(*dm));
        // The rest of the tick still runs: the periodic broadcast and the watchdog.
        EXPECT_GE(log.Count(TLogLevel::Info, "TDataManager.RefreshMarketData"), 4);
    }
}

TEST_F(DataManagerRunModesTest, WatchdogReplacesASilentThreadAfterTenMinutes)
{
    Threads.Script.Silent = true;
    TLogCapture log;
    auto dm = MakeConnected();
    TickAt(*dm, At(0, 10, 0));
    ASSERT_EQ(Threads.Count(), 1);
    // The thread was made at 10:00:00, so its age is exactly ten minutes here and ten and a half
    // at the next tick, which is the first to exceed the limit.
    TickAt(*dm, At(0, 10, 10, 0));
    EXPECT_EQ(Threads.Count(), 1) << "ten minutes exactly is not yet too long";
    TickAt(*dm, At(0, 10, 10, 30));
    ASSERT_EQ(Threads.Count(), 2);
    EXPECT_EQ(Threads.Made[1].Mode, TRunMode::StartUp);
    // No update step has ever run with silent threads, so the last update is shown as 00:00:00 and
    // the ten minutes count from the making of the thread.
    EXPECT_EQ(log.Count(TLogLevel::Info, "[StartUp] Lack of response. Last update was 00:00:00"), 1);
    // The new thread has its own ten minutes.
    TickAt(*dm, At(0, 10, 20, 0));
    EXPECT_EQ(Threads.Count(), 2);
    TickAt(*dm, At(0, 10, 21, 0));
    EXPECT_EQ(Threads.Count(), 3);

    // A recent update step keeps the thread.
    dm->Current().LastUpdate = At(0, 10, 30, 0);
    TickAt(*dm, At(0, 10, 35, 0));
    EXPECT_EQ(Threads.Count(), 3);
}

TEST_F(DataManagerRunModesTest, WithoutFoldersNoThreadIsMadeAndNothingIsPurged)
{
    TLogCapture log;
    auto dm = Make();
    // An empty folder name means the working directory to Qt, so a purge run without a folder
    // would hit this old file. It lies outside the temporary root and has to be removed by the
    // test itself.
    const QString stale = Touch(QDir::currentPath(), "PUBLIC_DISPATCHIS_202001010000_1.csv");
    TickAt(*dm, At(0, 10, 0));
    EXPECT_EQ(Threads.Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(stale));
    QFile::remove(stale);
    EXPECT_GE(log.Count(TLogLevel::Warn, "No live data folder is set"), 1);
    dm->UpdateFolders(TDataFolders::FromBits(254));
    Threads.Script.Silent = true;
    TickAt(*dm, At(0, 10, 0, 30));
    EXPECT_EQ(Threads.Count(), 1);
    // Two log lines but one thread: the reason is also logged on the first tick, where the absence
    // of a live folder then keeps the thread from being made.
    EXPECT_EQ(log.Count(TLogLevel::Info, "[StartUp] New thread because none exists"), 2);
}

// Adds gas files to the tick tests, with one file name prefix for each of the three groups, so
// that a tick's purge can be read off from the files that are gone.
class GasPurgeTest : public DataManagerRunModesTest
{
protected:
    // One file of each gas group dated date, and one of each dated a week later.
    void WriteGasFiles(const QString& date)
    {
        for (const char* prefix : {"INT108_V4_SCHEDULED_RUN_LOG_", "INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_",
                                   "PUBLIC_DAILYTRANSACTIONSUMMARY_"}) {
            Touch(LiveFolder, QLatin1String(prefix) + date + "0600_1.csv");
            // The fixed date 31 December 2099 lies ahead of every market date used here, so a
            // purge by date has to leave this file alone.
            Touch(LiveFolder, QLatin1String(prefix) + "20991231" + "0600_1.csv");
        }
    }
    bool Has(const char* prefix, const QString& date)
    {
        return QFileInfo::exists(QDir(LiveFolder).filePath(QLatin1String(prefix) + date + "0600_1.csv"));
    }
    // Which groups lost today's file: VicGas, STTM, GSH as "VSG" letters.
    QString Purged(const QString& date)
    {
        // A missing file counts as purged, so WriteGasFiles must have run for the same date just
        // before the tick. The letters come in fixed order: "VSG" means all three are gone, "G"
        // only the last, and an empty text that nothing was purged.
        QString s;
        s += Has("INT108_V4_SCHEDULED_RUN_LOG_", date) ? "" : "V";
        s += Has("INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_", date) ? "" : "S";
        s += Has("PUBLIC_DAILYTRANSACTIONSUMMARY_", date) ? "" : "G";
        return s;
    }
};

// Purge times belong to the market day and include the exact minute: V at 06:00, S at 06:30 and
// again at 08:00, G at 17:30. A tick 30 seconds after a purge finds it done and deletes nothing.
// The first tick of a new data manager purges all three groups whatever the hour.
TEST_F(GasPurgeTest, EachGasDayPurgesItsGroupOnceAndTheFirstTickPurgesAll)
{
    Threads.Script.Silent = true;
    auto dm = MakeConnected();
    WriteGasFiles("20240305");
    TickAt(*dm, At(0, 10, 0));
    EXPECT_EQ(Purged("20240305"), "VSG");
    EXPECT_TRUE(Has("INT108_V4_SCHEDULED_RUN_LOG_", "20991231")) << "future-dated files stay";

    struct TStep
    {
        TDateTime Time;
        const char* Purged;
    };
    // The steps depend on their order, because the data manager remembers what it has purged. The
    // first step, at 17:00, also shows that the purge of the first tick is not repeated.
    const TStep steps[] = {
        {At(0, 17, 0), ""},      {At(0, 17, 30), "G"},   {At(0, 17, 30, 30), ""}, {At(1, 0, 0), ""},
        {At(1, 5, 59, 30), ""},  {At(1, 6, 0), "V"},     {At(1, 6, 0, 30), ""},   {At(1, 6, 29, 30), ""},
        {At(1, 6, 30), "S"},     {At(1, 7, 0), ""},      {At(1, 8, 0), "S"},      {At(1, 8, 0, 30), ""},
        {At(1, 17, 29, 30), ""}, {At(1, 17, 30), "G"},
    };
    for (const TStep& step : steps) {
        const QString date = FormatDateTime(u"yyyymmdd", step.Time);
        // The files are written anew before every tick, so each step is judged alone and an
        // unwanted second purge would show. From midnight on, the names carry the new date.
        WriteGasFiles(date);
        TickAt(*dm, step.Time);
        EXPECT_EQ(Purged(date), QLatin1String(step.Purged)) << FormatDateTime(u"dd hh:nn:ss", step.Time).toStdString();
    }
    EXPECT_EQ(dm->Current().VicGasDate, static_cast<std::int32_t>(Day) + 1);
    EXPECT_EQ(dm->Current().GshGasDate, static_cast<std::int32_t>(Day) + 1);
}

// ---- DataReady --------------------------------------------------------------------------

class DataReadyTest : public DataManagerRunModesTest
{
protected:
    // The tick at the end makes the thread that owns the queue; without it DataReady has nowhere
    // to put its files. The log capture starts before the data manager is made.
    void SetUp() override
    {
        DataManagerRunModesTest::SetUp();
        Threads.Script.Silent = true;
        Log = std::make_unique<TLogCapture>();
        Dm = MakeConnected();
        TickAt(*Dm, At(0, 10, 2, 30));
    }
    void TearDown() override
    {
        // The data manager goes first, while the log capture and the fixture's services still
        // exist. The clock offset is not part of the data manager, so it is put back to zero here
        // for the tests that follow.
        Dm.reset();
        Log.reset();
        ZuDateUtils::SetTimeOffset(0);
        DataManagerRunModesTest::TearDown();
    }
    // Empties the queue while reading it, so each call returns only what was queued since the last
    // one, in order. An entry reads lookup, file name and server digit, with "?" for a host that
    // is neither of the two servers.
    QStringList Queued()
    {
        QStringList out;
        while (auto f = Access::Downloader(*Dm)->FilesToProcess().Dequeue()) {
            out << f->Lookup + "|" + f->FileName + "|" +
                       (f->Host == THost::hAppServer2 ? "2" : f->Host == THost::hAppServer1 ? "1" : "?");
        }
        return out;
    }
    // Qt returns an empty object when the text holds no JSON object, so the cases whose argument
    // is an array, a text or null build their value directly.
    static QJsonValue Json(const char* text) { return QJsonDocument::fromJson(text).object(); }

    std::unique_ptr<TLogCapture> Log;
    std::unique_ptr<TDataManager> Dm;
};

TEST_F(DataReadyTest, QueuesPlainFilesOfKnownKindsAndSkipsTheRest)
{
    struct TCase
    {
        const char* Name;
        QJsonValue Args;
        QStringList Expected;
    };
    // Each entry in the list is judged alone: a bad one is skipped and those after it are still
    // queued. Only the integer 1 in OnServer2 selects server 2, while the text "1", the number 2
    // or no value at all gives server 1. A file name with a path, a blank or nothing but dots is
    // refused, as is an empty one.
    const TCase cases[] = {
        {"two kinds in list order",
         Json(R"({"list":["P5_Reports","DispatchIS_Reports"],
                  "P5_Reports":{"file":"PUBLIC_P5MIN_202403051005_1.zip","OnServer2":1},
                  "DispatchIS_Reports":{"file":"PUBLIC_DISPATCHIS_202403051005_1.zip"}})"),
         {"P5_Reports|PUBLIC_P5MIN_202403051005_1.zip|2", "DispatchIS_Reports|PUBLIC_DISPATCHIS_202403051005_1.zip|1"}},
        {"OnServer2 other than the integer 1",
         Json(R"({"list":["Network","Market_Notice"],"Network":{"file":"a.zip","OnServer2":"1"},
                  "Market_Notice":{"file":"b.zip","OnServer2":2}})"),
         {"Network|a.zip|1", "Market_Notice|b.zip|1"}},
        {"unknown kind", Json(R"({"list":["Nope","Network"],"Nope":{"file":"x.zip"},"Network":{"file":"n.zip"}})"),
         {"Network|n.zip|1"}},
        {"names that are no plain file names",
         Json(R"({"list":["P5_Reports","Network","Market_Notice","DispatchIS_Reports","Dispatch_SCADA"],
                  "P5_Reports":{"file":"../x.zip"},"Network":{"file":"a/b.zip"},"Market_Notice":{"file":"a b.zip"},
                  "DispatchIS_Reports":{"file":""},"Dispatch_SCADA":{"file":"..."}})"),
         {}},
        {"a kind without its object", Json(R"({"list":["Network"]})"), {}},
        {"entry of a kind that is no object",
         Json(R"({"list":["Network","P5_Reports"],"Network":5,"P5_Reports":{"file":"p.zip"}})"), {"P5_Reports|p.zip|1"}},
        {"list entry that is no text", Json(R"({"list":[7,"Network"],"Network":{"file":"n.zip"}})"), {"Network|n.zip|1"}},
        {"file that is no text", Json(R"({"list":["Network"],"Network":{"file":12}})"), {}},
        {"list that is no array", Json(R"({"list":"Network","Network":{"file":"n.zip"}})"), {}},
        {"no list", Json(R"({"Network":{"file":"n.zip"}})"), {}},
        {"argument that is an array", QJsonArray{"Network"}, {}},
        {"argument that is a text", QJsonValue("Network"), {}},
        {"argument that is null", QJsonValue(), {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Dm->DataReady(c.Args);
        EXPECT_EQ(Queued(), c.Expected);
    }
    // One log capture serves all the cases, so this is a total over the whole table.
    EXPECT_GE(Log->Count(TLogLevel::Warn, "DataReady: skipped"), 13);
}

TEST_F(DataReadyTest, WithAClockOffsetDispatchAndScadaNameTheIntervalEnd)
{
    // Market time stays 10:02:30 with a one-hour offset.
    ZuDateUtils::SetTimeOffset(1.0 / 24);
    SetMarketNow(At(0, 10, 2, 30) + 1.0 / 24);
    // The tolerance is in days and comes to less than a tenth of a millisecond; it only absorbs
    // floating-point rounding.
    ASSERT_NEAR(ZuDateUtils::AESTNow(), At(0, 10, 2, 30), 1e-9);
    // With an offset, the announced names of the two dispatch kinds are replaced by one built from
    // the end of the current five-minute interval: 10:02:30 gives 1005. OnServer2 still selects
    // the server, and P5_Reports is not queued at all.
    Dm->DataReady(Json(R"({"list":["DispatchIS_Reports","Dispatch_SCADA","P5_Reports"],
                           "DispatchIS_Reports":{"file":"ignored.zip","OnServer2":1},
                           "Dispatch_SCADA":{"file":"ignored.zip"},"P5_Reports":{"file":"p.zip"}})"));
    EXPECT_EQ(Queued(), (QStringList{"DispatchIS_Reports|PUBLIC_DISPATCHIS_202403051005.zip|2",
                                     "Dispatch_SCADA|PUBLIC_DISPATCHSCADA_202403051005.zip|1"}));
    // On a boundary the name is the end of the interval that starts there.
    SetMarketNow(At(0, 10, 5, 0) + 1.0 / 24);
    // The kind has no object of its own here. Without an offset that gets it skipped, but now the
    // name is built from the clock, so the file is queued, on server 1. At 10:05:00 the interval
    // ends at 10:10.
    Dm->DataReady(Json(R"({"list":["DispatchIS_Reports"]})"));
    EXPECT_EQ(Queued(), (QStringList{"DispatchIS_Reports|PUBLIC_DISPATCHIS_202403051010.zip|1"}));
}

TEST_F(DataManagerRunModesTest, FeedEventsWithoutAThreadDoNothing)
{
    // No tick has run, so there is no thread yet, and none of the four calls may make one.
    auto dm = MakeConnected();
    dm->DataReady(QJsonDocument::fromJson(R"({"list":["Network"],"Network":{"file":"n.zip"}})").object());
    dm->GotDispatchIS();
    dm->GotHeartBeat();
    dm->Refresh();
    EXPECT_EQ(Threads.Count(), 0);
}

// ---- No tick or update step inside another ---------------------------------------------

TEST_F(DataManagerRunModesTest, ATickOrUpdateStepStartedInsideAnotherIsCountedAndLogged)
{
    // Something inside the tick (here a subscriber of its periodic broadcast) either
    // ticks again or waits in a way that serves the thread's update step.
    const struct
    {
        const char* Name;
        // Left empty in the first case, which then checks that an ordinary tick stays at depth 1.
        std::function<void(TDataManager&)> InsideTheTick;
        const char* Logged;
    } cases[] = {
        {"nothing", {}, nullptr},
        {"a tick", [](TDataManager& dm) { dm.RefreshMarketData(); },
         "TDataManager: the tick started inside another tick or update step (depth 2)"},
        {"a wait that serves the update step",
         [this](TDataManager& dm) {
             TFakeLiveDownloadThread& thread = *Threads.Made.back().Thread;
             // Read before the refresh is asked for. A quick pass could otherwise end before the
             // count was taken, and the wait would then be for a pass that never comes.
             const int done = thread.PassesDone;
             dm.Refresh();
             ThreadDispatch::WaitUntil([&] { return thread.PassesDone > done; });
         },
         "TDataManager: the update step started inside another tick or update step (depth 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The run mode outlives each case's data manager and was left at Running by the case
        // before. Made is emptied too, so that the count of four and Made[3] below mean this
        // case's threads.
        RunMode = TRunMode::StartUp;
        Threads.Made.clear();
        TLogCapture log;
        auto dm = MakeConnected();
        TickAt(*dm, At(0, 10, 0));
        ASSERT_TRUE(ProcessEventsUntil([&] { return RunMode.load() == TRunMode::Running && Threads.Count() == 4 &&
                                                    Threads.Made[3].Thread->PassesDone == 1; }));
        EXPECT_EQ(dm->MaxTickDepth(), 1) << "the start-up walk runs each step on its own";

        bool inside = false;
        // Declared after dm, so this reference is destroyed before the data manager that the
        // callback uses.
        const TNotifierReference periodic = Hub->RegisterNotify(
            {NT::ntPeriodic},
            [&](NT, const IBroadcastDataPtr&) {
                // The exchange lets the action run once only. The nested tick broadcasts
                // ntPeriodic too, and without this guard each broadcast would start another tick
                // without end.
                if (!c.InsideTheTick || std::exchange(inside, true))
                    return;
                c.InsideTheTick(*dm);
            },
            QStringLiteral("nesting"), 0, false);
        TickAt(*dm, At(0, 10, 0, 30));
        EXPECT_EQ(dm->MaxTickDepth(), c.Logged ? 2 : 1);
        // Count matches part of a message, so this first total covers both kinds of nesting, and
        // the check after it shows that the single error was of the expected kind.
        EXPECT_EQ(log.Count(TLogLevel::Error, "started inside another tick or update step"), c.Logged ? 1 : 0);
        if (c.Logged) {
            EXPECT_EQ(log.Count(TLogLevel::Error, c.Logged), 1);
        }
    }
}

// ---- Destruction -------------------------------------------------------------------------

TEST_F(DataManagerRunModesTest, DestroyingWhileTheThreadIsMidPassIsClean)
{
    // The pause holds the pass open for 200 ms, so that the destruction below falls inside it,
    // before the pass reaches its update step.
    Threads.Script.PassMs = 200;
    Threads.Script.Files = {Touch(Root.path() + "/prepared", "PUBLIC_DISPATCHIS_202403051000_1.csv")};
    auto dm = MakeConnected();
    TickAt(*dm, At(0, 10, 0));
    ASSERT_EQ(Threads.Count(), 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Threads.Made[0].Thread->InPass.load(); }));
    // The data manager owns the thread, so Made[0].Thread must not be used after this.
    dm.reset();
    EXPECT_EQ(GuiUpdates, 1) << "no update step after destruction began";
    EXPECT_TRUE(QFileInfo::exists(QDir(LiveFolder).filePath("PUBLIC_DISPATCHIS_202403051000_1.csv")));
}

TEST_F(DataManagerRunModesTest, DestroyingWithAnUpdateStepWaitingIsClean)
{
    // Each thread asks for its update step at once; destruction comes before the event
    // loop runs them, so the requests meet a data manager that is going.
    auto dm = MakeConnected();
    TickAt(*dm, At(0, 10, 0));
    // A second thread shows that at least one update step has run and the chain is moving, so the
    // destruction comes in the middle of the walk.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Threads.Count() >= 2; }));
    // How many steps ran before depends on the machine's speed (a slow, instrumented
    // build runs more of them); none may run once destruction has begun.
    const int before = GuiUpdates;
    dm.reset();
    EXPECT_EQ(GuiUpdates, before) << "no update step during destruction";
    QElapsedTimer settle;
    settle.start();
    // Serves events for a further 100 ms, which gives a leftover queued step the chance to run.
    // The counter belongs to the fixture and can still be read after dm is gone.
    while (settle.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(GuiUpdates, before) << "no update step left queued for a destroyed data manager";
}

} // namespace
} // namespace qv::test
