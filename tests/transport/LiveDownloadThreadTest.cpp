/*
 * Tests the thread that keeps a live folder filled with market files, from its schedule down to
 * single downloads. RunSteps runs chosen protected steps on a short-lived TStepThread and waits
 * for it; TDataManagerStandIn runs the whole loop while the test pumps events until an effect
 * shows. Both use the same Live and App folders and peers for the application servers and the
 * operator's site. The steps work on a TServerSourceData table whose NewFile marks say what is
 * still to be fetched. The fixture sets both clocks and shortens the pauses, and TearDown has to
 * undo these static settings after stopping the threads.
 */
#include "LiveDownloadThread.h"

#include "DataManagerStandIn.h"
#include "DateTimeCore.h"
#include "Format.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "TestSupport.h"
#include "ThreadDispatch.h"
#include "TransportTestSupport.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLockFile>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace livedl {

// Market time 10:37 on 1 January 2024.
const TDateTime MarketNow = EncodeDateTime(2024, 1, 1, 10, 37, 0, 0);

// The day is fixed at 1 January 2024: Stamp(10, 35) gives 202401011035.
QString Stamp(int hour, int minute) { return QString::asprintf("202401%02d%02d%02d", 1, hour, minute); }
// The name is 51 characters long (18 + 12 + 17 + 4), just over the 50 at which the operator's
// dispatch listing scan stops.
QString DispatchName(const QString& stamp) { return "PUBLIC_DISPATCHIS_" + stamp + "_0000000412345678.zip"; }
// The prefix has 21 characters, so the first 33 reach to the end of the stamp; a later test cuts
// names there.
QString ScadaName(const QString& stamp) { return "PUBLIC_DISPATCHSCADA_" + stamp + "_0000000412345679.zip"; }

// A header whose first line is the dispatch file (its time at characters 28 to 39),
// padded with further lines to a usable length.
QString ZuLatest(const QString& stamp, const QStringList& extraLines = {}, int minimumLength = 300)
{
    // The time and its blank take 9 characters and the prefix 18, which puts the stamp at index
    // 27, counted from zero. Tests that overwrite the stamp rely on this place.
    QString text = "10:35 AM " + DispatchName(stamp) + " DispatchIS_Reports\r\n" + "10:35 AM " + ScadaName(stamp) +
                   " Dispatch_SCADA\r\n";
    for (const QString& line : extraLines)
        text += line + "\r\n";
    // Both places marked %1 get the number, so each padding line has a file name and a lookup of
    // its own. A minimum length of 0 adds no padding.
    for (int i = 0; text.size() < minimumLength; ++i)
        text += QString("10:35 AM PADDING_%1.csv Padding%1\r\n").arg(i);
    return text;
}

// Cuts at the last dot. A name without a dot comes back whole, because left() with -1 returns the
// entire string.
QString BaseNameOf(const QString& name) { return name.left(name.lastIndexOf('.')); }

// The zip is stored uncompressed, so the padding makes the zip itself larger by that many bytes.
QByteArray ZipWithCsv(const QString& baseName, int padding = 0)
{
    return MakeStoredZip({{(baseName + ".CSV").toUtf8(), "C,x\r\n" + QByteArray(padding, 'x')}});
}

// Counts log lines that contain the text, not how often it occurs within a line.
int CountAnyLevel(TLogCapture& log, const QString& part)
{
    int count = 0;
    for (const TLogMessage& line : log.Lines())
        count += line.FMsg.contains(part) ? 1 : 0;
    return count;
}

// The hub's side: what was broadcast.
class TRecordingHub final : public IRefreshNotifier
{
public:
    struct TCall
    {
        TNotificationType Kind;
        QString Source;
        THost Host;
        bool Async;
    };
    // Hands back an empty reference: this hub records broadcasts and calls nobody.
    TNotifierReference RegisterNotify(const TNotificationTypes&, TOctopusCallbackProc, const QString&, int, bool) override
    {
        return {};
    }
    void UnregisterNotify(const TAbstractNotifierReference&) override {}
    void Broadcast(TNotificationType kind, const IBroadcastDataPtr& data, bool async) override
    {
        // Casting a null pointer, or data that names no host, gives null, and the call is then
        // recorded with hUnknown.
        const auto host = std::dynamic_pointer_cast<IHostBroadcastData>(data);
        // Broadcasts can come from a download thread while the test reads the list.
        std::lock_guard lock(FLock);
        FCalls.push_back({kind, data ? data->GetSource() : QString(), host ? host->GetHost() : THost::hUnknown, async});
    }
    QString CallbackIDs(TNotificationType) override { return "<none>"; }
    bool HasNotifyRegistration(TNotificationType) override { return true; }
    // Returns a copy taken under the lock, so the caller can walk through it while further
    // broadcasts arrive.
    std::vector<TCall> Calls()
    {
        std::lock_guard lock(FLock);
        return FCalls;
    }

private:
    std::mutex FLock;
    std::vector<TCall> FCalls;
};

// Runs one job on a live-download thread of its own, which ends with the job.
class TStepThread final : public TLiveDownloadThread
{
public:
    using TLiveDownloadThread::TLiveDownloadThread;
    // Done here because Job is destroyed before the base destructor runs, while Execute could
    // still be calling it.
    ~TStepThread() override { EndThread(); }
    // Set it between creating and starting the thread: Execute reads it once, without a lock.
    std::function<void(TStepThread&)> Job;

    using TLiveDownloadThread::BroadcastNotification;
    using TLiveDownloadThread::CheckMarketOperatorIndex;
    using TLiveDownloadThread::CheckServerHeader;
    using TLiveDownloadThread::DownloadAllDispatchIsFiles;
    using TLiveDownloadThread::DownloadAllDispatchScadaFiles;
    using TLiveDownloadThread::DownloadDamLevels;
    using TLiveDownloadThread::DownloadFilesFromZipStream;
    using TLiveDownloadThread::DownloadLatestElecFile;
    using TLiveDownloadThread::DownloadLatestGenCon;
    using TLiveDownloadThread::DownloadLatestMarketOperatorFile;
    using TLiveDownloadThread::DownloadMarketOperatorDispatchIS;
    using TLiveDownloadThread::DownloadMarketOperatorNotices;
    using TLiveDownloadThread::DownloadPass;
    using TLiveDownloadThread::DownloadWeatherObservations;
    using TLiveDownloadThread::ServerConnection;

protected:
    // Takes the place of the download loop, so nothing but the job's own steps runs.
    void Execute() override
    {
        if (Job)
            Job(*this);
    }
};

class LiveDownloadThreadTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        // Market time is ten hours ahead of UTC, so 10:37 on the market clock is 00:37 UTC.
        ZuDateUtils::SetFixedUTCNow(IncHour(MarketNow, -10));
        TDownloadThread::SetTryPauseMs(10);
        // Pauses of a few milliseconds let the loop go through many rounds within one test.
        TLiveDownloadThread::TTimings t;
        t.RoundSleepMs = 1;
        t.RestMs = 2;
        t.ErrorPauseMs = 20;
        t.WaitCheckMs = 20;
        t.ZipRetryMs = 5;
        TLiveDownloadThread::SetTimings(t);
        FLocalNow = EncodeDateTime(2024, 1, 1, 10, 37, 0, 0);
        // The thread may ask for the time while SetLocalNow changes it, hence the lock. The clock
        // also refers to this fixture, so it has to be taken away before the fixture goes.
        TLiveDownloadThread::SetLocalClock([this] {
            std::lock_guard lock(FClockLock);
            return FLocalNow;
        });
        ASSERT_TRUE(QDir().mkpath(Live()));
        ASSERT_TRUE(QDir().mkpath(App()));
    }
    void TearDown() override
    {
        // Stopped before the clocks and timings are reset, so that no thread sees them change or
        // calls a clock that is gone.
        OneJobThreads::ShutDown();
        TLiveDownloadThread::SetLocalClock({});
        TLiveDownloadThread::SetTimings({});
        TDownloadThread::SetTryPauseMs(2000);
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        PeerTest::TearDown();
    }
    void SetLocalNow(TDateTime value)
    {
        std::lock_guard lock(FClockLock);
        FLocalNow = value;
    }
    // File names are appended directly, so the path ends in a slash. A value put into FLive is
    // used as it is and needs its own.
    QString Live() const { return FLive.isEmpty() ? FRoot.filePath("Live") + "/" : FLive; }
    QString App() const { return FRoot.filePath("App") + "/"; }
    bool LiveHas(const QString& name) const { return QFileInfo::exists(Live() + name); }

    // Runs job on a thread of the given mode over the shared table, and waits for the
    // one-job threads it started.
    void RunSteps(TRunMode mode, const std::function<void(TStepThread&)>& job)
    {
        // FSources is shared, so marks set by one call are seen by the next although each call has
        // a new thread. The empty update method leaves out the update step.
        auto thread = TDownloadThread::Create<TStepThread>(true, false, Live(), App(), mode, FHub, FSources,
                                                           TLiveDownloadThread::TUpdateMethod{});
        thread->Job = job;
        thread->Start();
        // After the join the test can read the variables that the job wrote through references.
        thread->WaitFor();
        // A failed assertion here leaves RunSteps but not the test that called it.
        ASSERT_TRUE(ProcessEventsUntil([] { return OneJobThreads::Count() == 0; }));
    }

    // Serves a dispatch and a SCADA zip for every interval from 00:05 to the time.
    void ServeDay(TPeer& peer, int hour, int minute)
    {
        // Counts in minutes since midnight, in steps of five: up to 10:35 is 635 minutes, which
        // makes 127 intervals.
        for (int m = 5; m <= hour * 60 + minute; m += 5) {
            const QString stamp = Stamp(m / 60, m % 60);
            // The server keeps these files under a short name that ends after the stamp, while the
            // header and the local files carry a further number.
            peer.ServeBody("/Data/Quorvane/PUBLIC_DISPATCHIS_" + stamp + ".zip", ZipWithCsv("PUBLIC_DISPATCHIS_" + stamp));
            peer.ServeBody("/Data/Quorvane/PUBLIC_DISPATCHSCADA_" + stamp + ".zip",
                           ZipWithCsv("PUBLIC_DISPATCHSCADA_" + stamp));
        }
    }
    // Local CSV files for every interval from 00:05 to the time, but for the skipped.
    void FillLiveDay(const QString& prefix, int hour, int minute, const QStringList& skipped = {})
    {
        // The content is a single letter, since these files are there to be found by name, not to
        // be read.
        for (int m = 5; m <= hour * 60 + minute; m += 5) {
            const QString stamp = Stamp(m / 60, m % 60);
            if (!skipped.contains(stamp))
                SaveFileAtomically(Live() + prefix + stamp + "_0000000412345678.CSV", "x");
        }
    }
    int RequestsStartingWith(TPeer& peer, const QString& start)
    {
        int count = 0;
        for (const TPeerRequest& r : peer.Requests())
            count += r.Path.startsWith(start) ? 1 : 0;
        return count;
    }

    QTemporaryDir FRoot;
    QString FLive; // another live folder than the one in FRoot
    // A test that wants the header to count as unseen puts a new table here.
    std::shared_ptr<TServerSourceData> FSources = std::make_shared<TServerSourceData>();
    std::shared_ptr<TRecordingHub> FHub = std::make_shared<TRecordingHub>();
    std::mutex FClockLock;
    TDateTime FLocalNow = 0;
};

} // namespace livedl

using namespace livedl;

// ---- Scheduling --------------------------------------------------------------------

TEST(LiveDownloadScheduling, WhenARoundRunsAPass)
{
    const TDateTime now = EncodeDateTime(2024, 1, 1, 10, 0, 0, 0);
    auto ago = [now](int seconds) { return IncSecond(now, -seconds); };
    // A time of 0 stands for "none so far".
    struct TCase
    {
        const char* Name;
        int Queued;
        int Countdown;
        TDateTime Heartbeat;
        TDateTime Dispatch;
        bool Due;
    };
    // A queued entry decides first. Otherwise a heartbeat up to 30 s old means a live feed, and a
    // pass is due once the last announcement is over 315 s old. With a silent feed the countdown
    // decides, and it has to have reached 0.
    const TCase cases[] = {
        {"no heartbeat ever, countdown run out", 0, 0, 0, 0, true},
        {"no heartbeat ever, countdown running", 0, 5, 0, 0, false},
        {"a queued entry beats the countdown", 1, 29, ago(1), ago(1), true},
        {"feed alive, announcement 10 s old", 0, 0, ago(10), ago(10), false},
        {"feed alive, announcement 315 s old", 0, 0, ago(10), ago(315), false},
        {"feed alive, announcement 316 s old", 0, -1, ago(10), ago(316), true},
        {"heartbeat 30 s old still alive", 0, 0, ago(30), ago(20), false},
        {"heartbeat 31 s old: silent", 0, 0, ago(31), ago(20), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TLiveDownloadThread::PassDue(c.Queued, c.Countdown, now, c.Heartbeat, c.Dispatch), c.Due);
    }
}

TEST_F(LiveDownloadThreadTest, APassAtOnceThenEveryThirtiethRoundAndQueuedEntriesServedAtOnce)
{
    TPeer& one = Peers().Server1();
    one.ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    // With the day already complete on disk, a pass finds no dispatch or SCADA file to fetch.
    FillLiveDay("PUBLIC_DISPATCHIS_", 10, 35);
    FillLiveDay("PUBLIC_DISPATCHSCADA_", 10, 35);
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    manager.NewThread("test");
    // The second update needs a second pass, which the countdown brings because no heartbeat has
    // arrived yet.
    ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() >= 2; }));
    EXPECT_GE(one.RequestCount("/Data/ZuLatest.txt"), 2);

    // A live feed: heartbeats and fresh announcements hold the polls back.
    manager.GotHeartBeat();
    manager.GotDispatchIS();
    // Read before the announcement, so that the later comparison shows an update that followed it.
    const int updates = manager.Updates();
    // An announced file is served in the next round.
    one.ServeBody("/Data/Quorvane/PUBLIC_P5MIN_202401011040_20240101103520.zip",
                  ZipWithCsv("PUBLIC_P5MIN_202401011040_20240101103520"));
    // "list" names the lookups, and each lookup has an object of its own holding the file name.
    QJsonObject args{{"list", QJsonArray{"P5_Reports"}},
                     {"P5_Reports", QJsonObject{{"file", "PUBLIC_P5MIN_202401011040_20240101103520.zip"}}}};
    manager.DataReady(args);
    ASSERT_TRUE(ProcessEventsUntil([&] { return LiveHas("PUBLIC_P5MIN_202401011040_20240101103520.CSV"); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() > updates; }));
    // The feed stays alive: no further polls of the header while announcements are fresh.
    const int polls = one.RequestCount("/Data/ZuLatest.txt");
    SetLocalNow(IncSecond(EncodeDateTime(2024, 1, 1, 10, 37, 0, 0), 20));
    manager.GotHeartBeat();
    // Announcements 316 s old with a live heartbeat bring the poll back.
    SetLocalNow(IncSecond(EncodeDateTime(2024, 1, 1, 10, 37, 0, 0), 316));
    // The heartbeat is renewed at the new time. Without it the feed would count as silent, and the
    // poll would return for that reason instead of the old announcement.
    manager.GotHeartBeat();
    ASSERT_TRUE(ProcessEventsUntil([&] { return one.RequestCount("/Data/ZuLatest.txt") > polls; }));
}

TEST_F(LiveDownloadThreadTest, ManualRefreshRunsAPassOnTheThreadWithoutAnUpdate)
{
    TPeer& one = Peers().Server1();
    one.ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    FillLiveDay("PUBLIC_DISPATCHIS_", 10, 35);
    FillLiveDay("PUBLIC_DISPATCHSCADA_", 10, 35);
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    manager.NewThread({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() == 1; }));
    // The feed is alive, so only the refresh asks for a pass.
    manager.GotHeartBeat();
    manager.GotDispatchIS();
    const int polls = one.RequestCount("/Data/ZuLatest.txt");
    manager.Refresh();
    ASSERT_TRUE(ProcessEventsUntil([&] { return one.RequestCount("/Data/ZuLatest.txt") > polls; }));
    // The request came from the download thread, not from this one.
    EXPECT_TRUE(ThreadDispatch::IsMainThread());
    // Still the one from the first pass: a manual refresh fetches files but does not run the
    // update step.
    EXPECT_EQ(manager.Updates(), 1);
}

TEST_F(LiveDownloadThreadTest, BothHeaderChecksFailingKillsTheRound)
{
    TLogCapture log;
    // Neither server has a header and the operator's site has no folders set up. The option allows
    // that site, so the second check is really made and fails as well.
    Peers().WriteTestSettings({}, {{"AllowNemwebDataFiles", "1"}});
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    manager.NewThread({});
    ASSERT_TRUE(ProcessEventsUntil([&] {
        // Seeing the message twice shows that the loop goes on to another round after the first
        // failure.
        return CountAnyLevel(log, "ERROR in Dispatch Download Thread: Kill thread after (download) error(s)") >= 2;
    }));
    EXPECT_GE(CountAnyLevel(log, "ZuLatest.txt is empty or incomplete from " + Peers().Server1().HostPort()), 1);
    EXPECT_GE(CountAnyLevel(log, "ERROR: Downloading NemWeb header file"), 1);
}

TEST_F(LiveDownloadThreadTest, ARaisingUpdateStepIsLoggedByTheLoop)
{
    TLogCapture log;
    TPeer& one = Peers().Server1();
    one.ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    FillLiveDay("PUBLIC_DISPATCHIS_", 10, 35);
    FillLiveDay("PUBLIC_DISPATCHSCADA_", 10, 35);
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    // Thrown by the update step, after a pass that itself went well.
    manager.OnUpdate = [] { throw Exception("update broke"); };
    manager.NewThread({});
    // The loop catches the exception and logs it under the same heading as a failed download.
    ASSERT_TRUE(ProcessEventsUntil([&] { return CountAnyLevel(log, "ERROR in Dispatch Download Thread: update broke") >= 1; }));
}

// ---- The pass lock -----------------------------------------------------------------

TEST_F(LiveDownloadThreadTest, ALiveLockMakesTheLoopWaitThenUpdateWithoutAPass)
{
    TLogCapture log;
    // Stands for another downloader that is busy in the same live folder.
    auto held = std::make_unique<QLockFile>(Live() + TLiveDownloadThread::LockFileName);
    held->setStaleLockTime(0);
    ASSERT_TRUE(held->tryLock(0));
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    // -1 means that no update has happened yet, so the first update alone records the number.
    int headerRequestsAtUpdate = -1;
    manager.OnUpdate = [&] {
        if (headerRequestsAtUpdate < 0)
            headerRequestsAtUpdate = Peers().Server1().RequestCount("/Data/ZuLatest.txt") +
                                     Peers().Server2().RequestCount("/Data/ZuLatest.txt");
    };
    manager.NewThread({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return CountAnyLevel(log, "Gave up waiting for downloading to complete") >= 1; }));
    EXPECT_GE(CountAnyLevel(log, "Another process is currently downloading dispatch files"), 1);
    // Giving up the wait does not count as a finished download, so the update step is left out.
    EXPECT_EQ(manager.Updates(), 0);
    // Released while the loop waits for it: the wait ends with the update step.
    TLiveDownloadThread::TTimings t = TLiveDownloadThread::Timings();
    // A longer interval between looks at the lock leaves the test time to release it within one
    // wait.
    t.WaitCheckMs = 200;
    TLiveDownloadThread::SetTimings(t);
    const int seen = CountAnyLevel(log, "Another process is currently downloading dispatch files");
    // A new line in the log shows that another wait has begun; releasing earlier could fall
    // between two rounds.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return CountAnyLevel(log, "Another process is currently downloading dispatch files") > seen; }));
    // Destroying the lock object releases the lock and removes its file.
    held.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() >= 1; }));
    // The first update followed the other downloader's pass, not one of this thread.
    EXPECT_EQ(headerRequestsAtUpdate, 0);
}

TEST_F(LiveDownloadThreadTest, StaleLocksAreTakenOver)
{
    Peers().Server1().ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    FillLiveDay("PUBLIC_DISPATCHIS_", 10, 35);
    FillLiveDay("PUBLIC_DISPATCHSCADA_", 10, 35);
    const QString lock = Live() + TLiveDownloadThread::LockFileName;
    struct TCase
    {
        const char* Name;
        QByteArray Content;
        int AgeSeconds;
    };
    // The content follows QLockFile: process id, application name and host name, one to a line.
    // The first lock is stale at any age because its process does not run here. A process on
    // another host cannot be looked up, so the second depends on its age of 180 s.
    const TCase cases[] = {
        {"a dead process on this host", "2147483000\nqv\n" + QSysInfo::machineHostName().toUtf8() + "\n", 0},
        {"another host, three minutes old", "4242\nqv\nanother-host\n", 180},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Peers().Server1().ClearLog();
        SaveFileAtomically(lock, c.Content);
        QFile f(lock);
        // Qt can set the file time only while the file is open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.AgeSeconds), QFileDevice::FileModificationTime));
        f.close();
        TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
        manager.NewThread({});
        ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() >= 1; }));
        // A header request shows that the thread took the lock and made its own pass, instead of
        // just waiting for the other one.
        EXPECT_GE(Peers().Server1().RequestCount("/Data/ZuLatest.txt"), 1);
    }
    // The lock is gone after the last manager, so none of the threads left one behind.
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// ---- The header check --------------------------------------------------------------

TEST_F(LiveDownloadThreadTest, TheNewerUsableHeaderChoosesTheServer)
{
    struct TCase
    {
        const char* Name;
        QString One;
        QString Two;
        THost Chosen;
    };
    // Its dispatch time, 10:40, is later than the rival's 10:30, so it can lose through its length
    // alone.
    const QString short249 = ZuLatest(Stamp(10, 40), {}, 0).leftJustified(249, ' ', true);
    QString unreadable = ZuLatest(Stamp(10, 40));
    // Replaces the 12 characters of the stamp; "xx" stands where the month should be, and the
    // length stays the same.
    unreadable.replace(27, 12, "2024xx011040");
    const TCase cases[] = {
        {"10:35 beats 10:30", ZuLatest(Stamp(10, 35)), ZuLatest(Stamp(10, 30)), THost::hAppServer1},
        {"10:30 loses to 10:35", ZuLatest(Stamp(10, 30)), ZuLatest(Stamp(10, 35)), THost::hAppServer2},
        {"249 characters fail", short249, ZuLatest(Stamp(10, 30)), THost::hAppServer2},
        {"no dispatch file fails", QString(300, 'x'), ZuLatest(Stamp(10, 30)), THost::hAppServer2},
        {"an unreadable timestamp fails", unreadable, ZuLatest(Stamp(10, 30)), THost::hAppServer2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Peers().Server1().ServeBody("/Data/ZuLatest.txt", c.One.toLatin1());
        Peers().Server2().ServeBody("/Data/ZuLatest.txt", c.Two.toLatin1());
        // With a new table the dispatch entry counts as new in each case, whatever the case before
        // had recorded.
        FSources = std::make_shared<TServerSourceData>();
        bool result = false;
        THost chosen = THost::hUnknown;
        RunSteps(TRunMode::Running, [&](TStepThread& t) {
            result = t.CheckServerHeader();
            // Read inside the job, because the thread no longer exists once RunSteps returns.
            chosen = t.ServerConnection();
        });
        EXPECT_TRUE(result);
        EXPECT_EQ(chosen, c.Chosen);
        EXPECT_TRUE(FSources->DispatchISFile().NewFile());
        EXPECT_EQ(FSources->DispatchISFile().Host(), c.Chosen);
    }
}

TEST_F(LiveDownloadThreadTest, AnOverdueDispatchFileSwitchesAlsoAcrossMidnight)
{
    TLogCapture log;
    struct TCase
    {
        const char* Name;
        TDateTime Now;
        TDateTime LastSeen;
        bool Switch;
    };
    const TDateTime day = EncodeDate(2024, 1, 1);
    // Five minutes is an ordinary interval and seven is too long. In the last case 00:02 less
    // 23:55 is seven minutes only if the date counts; the times of day alone would give a negative
    // span.
    const TCase cases[] = {
        {"5 minutes", day + EncodeTime(10, 40, 0, 0), day + EncodeTime(10, 35, 0, 0), false},
        {"7 minutes", day + EncodeTime(10, 42, 0, 0), day + EncodeTime(10, 35, 0, 0), true},
        {"7 minutes across midnight", day + 1 + EncodeTime(0, 2, 0, 0), day + EncodeTime(23, 55, 0, 0), true},
    };
    Peers().Server1().ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FSources = std::make_shared<TServerSourceData>();
        // The header's dispatch entry is already known.
        RunSteps(TRunMode::Running, [](TStepThread& t) { t.CheckServerHeader(); });
        // Set after the first check, which would otherwise have recorded its own time for the
        // entry.
        FSources->SetTimeLastZuDispatchIS(c.LastSeen);
        ZuDateUtils::SetFixedUTCNow(IncHour(c.Now, -10));
        bool result = true;
        RunSteps(TRunMode::Running, [&](TStepThread& t) { result = t.CheckServerHeader(); });
        // False sends the caller on to the operator's site, although this server's header could be
        // read.
        EXPECT_EQ(result, !c.Switch);
    }
    EXPECT_EQ(log.Count(TLogLevel::Warn, "Waited too long for new Dispatch file -- switching to NemWeb"), 2);
}

// ---- Dispatch sweeps and latest files ----------------------------------------------

TEST_F(LiveDownloadThreadTest, TheDispatchBackFill)
{
    TPeer& one = Peers().Server1();
    ServeDay(one, 10, 35);
    // All present: nothing fetched.
    FillLiveDay("PUBLIC_DISPATCHIS_", 10, 35, {Stamp(10, 30)});
    RunSteps(TRunMode::Running, [&](TStepThread& t) {
        // The stamp in the latest file's name tells the sweep where to begin.
        EXPECT_TRUE(t.DownloadAllDispatchIsFiles(THost::hAppServer1, DispatchName(Stamp(10, 35))));
    });
    EXPECT_EQ(one.Requests().size(), 1u);
    EXPECT_EQ(one.RequestCount("/Data/Quorvane/PUBLIC_DISPATCHIS_" + Stamp(10, 30) + ".zip"), 1);
    EXPECT_TRUE(LiveHas("PUBLIC_DISPATCHIS_" + Stamp(10, 30) + ".CSV"));
    // The zip goes once it is unpacked; its CSV has the short name without the further number.
    EXPECT_FALSE(LiveHas("PUBLIC_DISPATCHIS_" + Stamp(10, 30) + ".zip"));
    EXPECT_FALSE(FSources->DispatchISFile().NewFile());
    one.ClearLog();
    RunSteps(TRunMode::Running, [&](TStepThread& t) {
        EXPECT_TRUE(t.DownloadAllDispatchIsFiles(THost::hAppServer1, DispatchName(Stamp(10, 35))));
    });
    // The short-named CSV from the first sweep closes the gap as well as a long-named one would.
    EXPECT_TRUE(one.Requests().empty());
}

// The server keeps none of the files: each is missing, and the pass says so once.
TEST_F(LiveDownloadThreadTest, TheBackFillOfTheLastTwoDaysTellsTheFilesNotServedOnce)
{
    TLogCapture log;
    TPeer& one = Peers().Server1();
    // Set as a header check would leave it, before the sweep runs.
    FSources->DispatchScadaFile().SetNewFile(true);
    bool result = true;
    RunSteps(TRunMode::LastTwoDaysDownloads, [&](TStepThread& t) {
        result = t.DownloadAllDispatchScadaFiles(THost::hAppServer1, ScadaName(Stamp(0, 10)));
    });
    // 00:10 and 00:05 and 00:00 of the 1st, the whole 31 December, 30 December from
    // 23:55 to 00:05.
    const std::vector<TPeerRequest> requests = one.Requests();
    // A day has 288 five-minute intervals. The 30th has 287 because the sweep ends at 00:05 and
    // leaves out 00:00. Together that is 578, the number in the log line below.
    ASSERT_EQ(requests.size(), 3u + 288u + 287u);
    // The sweep goes from the newest file back to the oldest.
    EXPECT_EQ(requests.front().Path, "/Data/Quorvane/PUBLIC_DISPATCHSCADA_202401010010.zip");
    EXPECT_EQ(requests.back().Path, "/Data/Quorvane/PUBLIC_DISPATCHSCADA_202312300005.zip");
    EXPECT_FALSE(result);
    EXPECT_EQ(log.Count(TLogLevel::Info, "578 files of PUBLIC_DISPATCHSCADA_ back to 30/12/2023 are not served by "), 1);
    // Files that are not served are summed up in one line, with no separate warning for the latest
    // one.
    EXPECT_EQ(log.Count(TLogLevel::Warn, "DownloadAllDispatchScadaFiles lastestFile="), 0);
    EXPECT_EQ(log.Count(TLogLevel::Error, ""), 0);
}

TEST_F(LiveDownloadThreadTest, AFullLiveFolderEndsThePassAndTheNextFetchesWhatItMissed)
{
    // The text has to match this test's own name, so a rename has to be made in both places. The
    // options limit the file system to 4 MB.
    const TTmpfsRun run =
        RunOnTmpfs("LiveDownloadThreadTest.AFullLiveFolderEndsThePassAndTheNextFetchesWhatItMissed", "size=4m,mode=0700");
    if (!run.SkipReason.isEmpty())
        GTEST_SKIP() << run.SkipReason.toStdString();
    // The process that is not the child has nothing further to do; the steps below need the small
    // file system.
    if (!run.InChild)
        return;
    // A zip of a few hundred bytes that unpacks to 100 kB.
    auto bigReport = [](const QString& zipName) {
        // A run of equal letters compresses very well, so the zip fits into a space that its
        // content does not.
        return MakeDeflatedZip({{(BaseNameOf(zipName) + ".CSV").toUtf8(), {100 * 1024, 'x'}}});
    };
    // The SCADA files of two intervals are missing, the last sweep of a pass.
    const QStringList missed = {ScadaName(Stamp(10, 35)), ScadaName(Stamp(10, 20))};
    struct TFeed
    {
        const char* Name;
        std::function<void()> Serve;
    };
    // The order matters: peers keep what they serve, and the operator's site is used while server
    // 1 has no header. Served the other way round, the header would still be there.
    const TFeed feeds[] = {
        {"the operator's site",
         [&] {
             // The dispatch zip has no usable content, which does not matter because that day is
             // already complete on disk.
             Peers().SetOperatorFolder("DispatchIS_Reports", "10:35 AM", {{DispatchName(Stamp(10, 35)), "x"}});
             std::vector<TOperatorFile> files;
             for (const QString& zip : missed)
                 files.push_back({zip, bigReport(zip)});
             Peers().SetOperatorFolder("Dispatch_SCADA", "10:35 AM", files);
         }},
        {"the product server",
         [&] {
             Peers().Server1().ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
             for (const QString& zip : missed)
                 Peers().Server1().ServeBody("/Data/Quorvane/" + zip.left(33) + ".zip", bigReport(zip));
         }},
    };
    int n = 0;
    for (const TFeed& feed : feeds) {
        SCOPED_TRACE(feed.Name);
        // A new folder for each feed, so the files of the first cannot count as present for the
        // second.
        FLive = run.MountPoint + QString("/Live%1/").arg(n++);
        ASSERT_TRUE(QDir().mkpath(FLive));
        FSources = std::make_shared<TServerSourceData>();
        FillLiveDay("PUBLIC_DISPATCHIS_", 10, 35);
        FillLiveDay("PUBLIC_DISPATCHSCADA_", 10, 35, {Stamp(10, 35), Stamp(10, 20)});
        feed.Serve();
        auto landed = [&] {
            QStringList names;
            for (const QString& zip : missed)
                if (LiveHas(BaseNameOf(zip) + ".CSV"))
                    names << zip;
            return names;
        };
        // Looks for zips and temporary files that a broken-off download could leave behind.
        auto strays = [&] {
            return QDir(Live()).entryList({"*.zip", "*.ZIP", "*.tmp", "TEMP*"}, QDir::Files | QDir::Hidden);
        };
        // Room for a zip, not for what it holds.
        const QString filler = run.MountPoint + "/filler";
        {
            // The block closes the file, so its buffer is written out before the pass begins.
            QFile f(filler);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Leaves 40 kB free: more than the small zip needs, less than the 100 kB inside it.
            const qint64 size = QStorageInfo(run.MountPoint).bytesAvailable() - 40 * 1024;
            ASSERT_GT(size, 0);
            ASSERT_EQ(f.write(QByteArray(size, 'f')), size);
        }
        const QString reason = qt_error_string(ENOSPC);
        TLogCapture log;
        RunSteps(TRunMode::Running, [&](TStepThread& t) {
            t.DownloadPass();
            EXPECT_TRUE(landed().isEmpty()) << landed().join(' ').toStdString();
            EXPECT_TRUE(strays().isEmpty()) << strays().join(' ').toStdString();
            // Two files are missing but the error appears once, because the first full-disk
            // failure ends the pass.
            EXPECT_EQ(CountAnyLevel(log, reason), 1);
            for (const QString& zip : missed)
                EXPECT_EQ(CountAnyLevel(log, zip + " downloaded from"), 0);
            // Gives the space back while the same thread is still alive.
            ASSERT_TRUE(QFile::remove(filler));
            // The same thread's next pass, over the same header or index.
            t.DownloadPass();
        });
        EXPECT_EQ(landed().size(), 2) << landed().join(' ').toStdString();
        EXPECT_TRUE(strays().isEmpty()) << strays().join(' ').toStdString();
        // The capture covers both passes, so a count of one shows that the second had no such
        // failure.
        EXPECT_EQ(CountAnyLevel(log, reason), 1);
        EXPECT_FALSE(FSources->DispatchScadaFile().NewFile());
    }
}

TEST_F(LiveDownloadThreadTest, ALatestFileThatFailedStaysMarked)
{
    TPeer& one = Peers().Server1();
    const QString good = "PUBLIC_PREDISPATCHIS_202401011030_20240101100000.zip";
    const QString bad = "PUBLIC_STPASA_202401011030_20240101100000.zip";
    one.ServeBody("/Data/Quorvane/" + good, ZipWithCsv(BaseNameOf(good)));
    one.ServeBody("/Data/Quorvane/" + bad, "not a zip");
    // These refer into the shared table, so they show what the thread changes there.
    TDownloadableFile& goodSource = *FSources->GeneralFiles.FindByLookup("PreDispatchIS_Reports");
    TDownloadableFile& badSource = *FSources->GeneralFiles.FindByLookup("Short_Term_PASA_Reports");
    goodSource.SetHeaderFile(THeaderFile(good, "10:30 AM"));
    goodSource.SetNewFile(true);
    badSource.SetHeaderFile(THeaderFile(bad, "10:30 AM"));
    badSource.SetNewFile(true);
    RunSteps(TRunMode::Running, [&](TStepThread& t) {
        t.DownloadLatestElecFile(THost::hAppServer1, good, false, {});
        t.DownloadLatestElecFile(THost::hAppServer1, bad, false, {});
    });
    EXPECT_FALSE(goodSource.NewFile());
    // The mark goes when the file has been unpacked. The broken one keeps it, so a later pass can
    // try again.
    EXPECT_TRUE(badSource.NewFile());
    EXPECT_TRUE(LiveHas(BaseNameOf(good) + ".CSV"));
    // A broken zip is never kept.
    EXPECT_FALSE(LiveHas(bad));
}

TEST_F(LiveDownloadThreadTest, BatchZipsShortOnceFetchedAgainAndAFailedRetryReported)
{
    TLogCapture log;
    TPeer& one = Peers().Server1();
    // The padding brings the zip above 12,000 bytes, so the 500 bytes of the first reply are
    // clearly a broken-off download.
    const QByteArray zip = ZipWithCsv("PUBLIC_DISPATCHIS_202401011035_X", 12000);
    one.ServeSequence("/batch/dispatchis", {TPeerReply::Ok(zip.left(500)), TPeerReply::Ok(zip)});
    one.ServeBody("/batch/dispatchscada", "short");
    // Both start at the opposite of what is expected, so a job that did not run cannot pass.
    bool first = false;
    bool second = true;
    RunSteps(TRunMode::Running, [&](TStepThread& t) {
        first = t.DownloadFilesFromZipStream(THost::hAppServer1, "/batch/dispatchis");
        second = t.DownloadFilesFromZipStream(THost::hAppServer1, "/batch/dispatchscada");
    });
    EXPECT_TRUE(first);
    EXPECT_EQ(one.RequestCount("/batch/dispatchis"), 2);
    EXPECT_TRUE(LiveHas("PUBLIC_DISPATCHIS_202401011035_X.CSV"));
    EXPECT_FALSE(second);
    // The second try is the last: two requests, then one error in the log.
    EXPECT_EQ(one.RequestCount("/batch/dispatchscada"), 2);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Unable to download " + one.HostPort() + "/batch/dispatchscada"), 1);
    // The temporary files of the failed tries are removed too.
    EXPECT_TRUE(QDir(Live()).entryList({"TEMP*"}, QDir::Files).isEmpty());
}

TEST_F(LiveDownloadThreadTest, StartUpFetchesTheBatchZipsAndLeavesTheQueue)
{
    TPeer& one = Peers().Server1();
    one.ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    for (const char* path : {"/batch/dispatchis", "/batch/dispatchscada", "/batch/marketnotice"})
        one.ServeBody(path, ZipWithCsv(QString(path).mid(7), 12000));
    TDataManagerStandIn manager(Live(), App(), TRunMode::StartUp, FHub);
    manager.NewThread({});
    manager.Thread()->FilesToProcess().Enqueue({"P5_Reports", "PUBLIC_P5MIN_202401011040_1.zip", THost::hAppServer1});
    ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() >= 1; }));
    std::vector<QString> batches;
    for (const TPeerRequest& r : one.Requests())
        if (r.Path.startsWith("/batch/"))
            batches.push_back(r.Path);
    // The entries are indexed next, so a shorter list has to stop the test here.
    ASSERT_GE(batches.size(), 3u);
    EXPECT_EQ(batches[0], "/batch/dispatchis");
    EXPECT_EQ(batches[1], "/batch/dispatchscada");
    EXPECT_EQ(batches[2], "/batch/marketnotice");
    EXPECT_TRUE(LiveHas("dispatchis.CSV"));
    // The start-up pass leaves the queued entry for a later one.
    EXPECT_EQ(manager.Thread()->FilesToProcess().Count(), 1);
}

TEST_F(LiveDownloadThreadTest, AnUnsafeAnnouncedNameIsSkipped)
{
    TLogCapture log;
    Peers().Server1().ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35)).toLatin1());
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    manager.NewThread({});
    // The name would lead out of the live folder, so it has to be turned down before it becomes a
    // path.
    manager.Thread()->FilesToProcess().Enqueue({"P5_Reports", "../PUBLIC_P5MIN_1.zip", THost::hAppServer1});
    ASSERT_TRUE(ProcessEventsUntil([&] { return manager.Updates() >= 1; }));
    // One warning: the entry has left the queue and is not tried again.
    EXPECT_EQ(log.Count(TLogLevel::Warn, "not a plain file name: ../PUBLIC_P5MIN_1.zip"), 1);
    EXPECT_FALSE(manager.Sources()->GeneralFiles.FindByLookup("P5_Reports")->NewFile());
    // Control characters and backslashes are refused as well as slashes.
    EXPECT_FALSE(TLiveDownloadThread::IsSafeLocalName("a\x01.zip"));
    EXPECT_FALSE(TLiveDownloadThread::IsSafeLocalName("a\\b.zip"));
    EXPECT_TRUE(TLiveDownloadThread::IsSafeLocalName("PUBLIC_P5MIN_1.zip"));
}

// ---- The market operator's site ----------------------------------------------------

TEST(LiveDownloadListings, TheIndexAndListingScans)
{
    // Time and file name stand before the lookup, which itself occurs again in the link.
    const QString index = "<pre>  Monday, 1 January 2024 10:35 AM PUBLIC_P5MIN_1.zip P5_Reports <a href=\"/x/P5_Reports/\">"
                          "P5_Reports</a><br>";
    EXPECT_EQ(TLiveDownloadThread::IndexTimestamp(index, "P5_Reports"), "10:35 AM");
    EXPECT_EQ(TLiveDownloadThread::IndexFileName(index, "P5_Reports"), "PUBLIC_P5MIN_1.zip");
    // An unknown lookup and an empty one both give empty text, not the data of some other folder.
    for (const char* lookup : {"Missing", ""}) {
        EXPECT_EQ(TLiveDownloadThread::IndexTimestamp(index, lookup), "");
        EXPECT_EQ(TLiveDownloadThread::IndexFileName(index, lookup), "");
    }
    // No colon before the lookup, and a colon at the very start.
    EXPECT_EQ(TLiveDownloadThread::IndexTimestamp("no time P5_Reports", "P5_Reports"), "");
    EXPECT_EQ(TLiveDownloadThread::IndexFileName("no time P5_Reports", "P5_Reports"), "");
    // A colon at the start has no hour before it, so there is no time to return.
    EXPECT_EQ(TLiveDownloadThread::IndexTimestamp(":P5_Reports x", "P5_Reports"), "");
    EXPECT_EQ(TLiveDownloadThread::IndexFileName("1:P5_Reports x", "P5_Reports"), "P5_Reports");

    const QString p = "PUBLIC_DISPATCHIS_20240101";
    // 51 characters each, one more than the limit, while shortName has 36.
    const QString long1 = p + "1030_0000000412345678.zip";
    const QString long2 = p + "1035_0000000412345678.zip";
    const QString shortName = p + "1040_1.zip";
    // Each name stands in the address and in the link text, but the scans return it once.
    auto link = [](const QString& n) { return "<a href=\"/d/" + n + "\">" + n + "</a>"; };
    EXPECT_EQ(TLiveDownloadThread::DispatchListingNames(link(long1) + link(long2), p), QStringList({long1, long2}));
    // A name of 50 characters or fewer ends the scan.
    EXPECT_EQ(TLiveDownloadThread::DispatchListingNames(link(long1) + link(shortName) + link(long2), p),
              QStringList({long1}));

    const QString a = "PUBLIC_P5MIN_202401011030_20240101102520.zip";
    const QString b = "PUBLIC_P5MIN_202401011035_20240101103020.zip";
    const QString fcas = "PUBLIC_P5MIN_FCAS_REQUIREMENT_202401011040_20240101103520.zip";
    // The FCAS file has the latest time, 10:40, and also begins with the wanted prefix. It has to
    // be excluded by name, or it would win over 10:35 as in the next check.
    EXPECT_EQ(TLiveDownloadThread::LatestListedName(link(a) + link(b) + link(fcas), "PUBLIC_P5MIN_",
                                                    "PUBLIC_P5MIN_FCAS_REQUIREMENT_"),
              b);
    EXPECT_EQ(TLiveDownloadThread::LatestListedName(link(a) + link(b) + link(fcas), "PUBLIC_P5MIN_", ""), fcas);
    // A matching name without a time in it cannot be ranked and is passed over.
    EXPECT_EQ(TLiveDownloadThread::LatestListedName(link("PUBLIC_P5MIN_1.zip"), "PUBLIC_P5MIN_", ""), "");

    // The second name has a date of seven digits instead of eight, and the third has another
    // prefix.
    EXPECT_EQ(TLiveDownloadThread::NoticeNames(link("NEMITWEB1_MKTNOTICE_20240101.R123") +
                                               link("NEMITWEB1_MKTNOTICE_2024010.R1") + link("other.R1")),
              QStringList({"NEMITWEB1_MKTNOTICE_20240101.R123"}));
}

TEST_F(LiveDownloadThreadTest, TheOperatorIndexMarksChangedFoldersOnly)
{
    Peers().SetOperatorFolder("P5_Reports", "10:35 AM", {{"PUBLIC_P5MIN_202401011035_20240101103020.zip", "x"}});
    Peers().SetOperatorFolder("DamLevels", "10:35 AM", {{"DamLevels.dat", "x"}});
    Peers().SetOperatorFolder("DispatchIS_Reports", "10:35 AM", {{DispatchName(Stamp(10, 35)), "x"}});
    // These references stay valid because this test keeps the same table throughout.
    TDownloadableFile& p5 = *FSources->GeneralFiles.FindByLookup("P5_Reports");
    TDownloadableFile& dams = *FSources->GeneralFiles.FindByLookup("DamLevels");
    TDownloadableFile& stpasa = *FSources->GeneralFiles.FindByLookup("Short_Term_PASA_Reports");
    bool result = false;
    RunSteps(TRunMode::Running, [&](TStepThread& t) { result = t.CheckMarketOperatorIndex(); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(p5.NewFile());
    // The index check records hAppServer2 for the entry, although the listing came from the
    // operator's site.
    EXPECT_EQ(p5.Host(), THost::hAppServer2);
    EXPECT_EQ(p5.HeaderFile().FileName(), "PUBLIC_P5MIN_202401011035_20240101103020.zip");
    // The folder is in the index, yet this check leaves DamLevels unmarked; the header check marks
    // it in another test.
    EXPECT_FALSE(dams.NewFile());
    // This folder was not set up, so the index has no entry for it.
    EXPECT_FALSE(stpasa.NewFile());
    EXPECT_TRUE(FSources->DispatchISFile().NewFile());
    // Unchanged times (in any letter case) mark nothing.
    Peers().SetOperatorFolder("P5_Reports", "10:35 am", {{"PUBLIC_P5MIN_202401011035_20240101103020.zip", "x"}});
    RunSteps(TRunMode::Running, [&](TStepThread& t) { result = t.CheckMarketOperatorIndex(); });
    // The first run's mark is gone too: an unchanged entry is set back to not new.
    EXPECT_FALSE(p5.NewFile());
    EXPECT_FALSE(FSources->DispatchISFile().NewFile());
    // Forbidden by the options: false, and no request.
    Peers().WriteTestSettings({}, {{"AllowNemwebDataFiles", "0"}});
    Peers().MarketOperator().ClearLog();
    RunSteps(TRunMode::Running, [&](TStepThread& t) { result = t.CheckMarketOperatorIndex(); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(Peers().MarketOperator().Requests().empty());
}

TEST_F(LiveDownloadThreadTest, TheOperatorSitesFiles)
{
    const QString a = "PUBLIC_P5MIN_202401011030_20240101102520";
    const QString b = "PUBLIC_P5MIN_202401011035_20240101103020";
    const QString fcas = "PUBLIC_P5MIN_FCAS_REQUIREMENT_202401011040_20240101103520";
    Peers().SetOperatorFolder("P5_Reports", "10:35 AM",
                              {{a + ".zip", ZipWithCsv(a)}, {b + ".zip", ZipWithCsv(b)}, {fcas + ".zip", ZipWithCsv(fcas)}});
    const QString d1 = "PUBLIC_DISPATCHIS_202401011030_0000000412345678";
    const QString d2 = "PUBLIC_DISPATCHIS_202401011035_0000000412345678";
    Peers().SetOperatorFolder("DispatchIS_Reports", "10:35 AM", {{d1 + ".zip", ZipWithCsv(d1)}, {d2 + ".zip", ZipWithCsv(d2)}});
    // The 600 bytes are enough for a notice to be kept, while the 100 bytes of R3 are not.
    const QByteArray body(600, 'n');
    Peers().SetOperatorFolder("MARKET_NOTICE", "10:35 AM",
                              {{"NEMITWEB1_MKTNOTICE_20231101.R1", body},
                               {"NEMITWEB1_MKTNOTICE_20231222.R2", body},
                               {"NEMITWEB1_MKTNOTICE_20231230.R3", QByteArray(100, 's')},
                               {"NEMITWEB1_MKTNOTICE_20231231.R4", body}});
    FSources->DispatchISFile().SetNewFile(true);
    RunSteps(TRunMode::Running, [&](TStepThread& t) {
        // The last argument keeps the later FCAS file from being taken as the latest.
        t.DownloadLatestMarketOperatorFile("/REPORTS/CURRENT/P5_Reports/", "PUBLIC_P5MIN_", "PUBLIC_P5MIN_FCAS_REQUIREMENT_");
        EXPECT_TRUE(t.DownloadMarketOperatorDispatchIS());
        // From 1 January 2024 back to 1 November 2023 is 61 days, one more than the 60 allowed, so
        // R1 is left out.
        t.DownloadMarketOperatorNotices(60);
    });
    EXPECT_TRUE(LiveHas(b + ".CSV"));
    EXPECT_FALSE(LiveHas(a + ".CSV"));
    EXPECT_FALSE(LiveHas(fcas + ".CSV"));
    // The dispatch step fetches each listed file missing on disk, not just the latest, and then
    // clears the mark.
    EXPECT_TRUE(LiveHas(d1 + ".CSV"));
    EXPECT_TRUE(LiveHas(d2 + ".CSV"));
    EXPECT_FALSE(FSources->DispatchISFile().NewFile());
    const QString archive = FRoot.filePath("Archive") + "/";
    EXPECT_FALSE(QFileInfo::exists(archive + "NEMITWEB1_MKTNOTICE_20231101.R1"));
    EXPECT_FALSE(LiveHas("NEMITWEB1_MKTNOTICE_20231101.R1"));
    // Ten days old, so it goes to the Archive folder beside Live, while R4 from the day before
    // stays in Live.
    EXPECT_TRUE(QFileInfo::exists(archive + "NEMITWEB1_MKTNOTICE_20231222.R2"));
    EXPECT_FALSE(LiveHas("NEMITWEB1_MKTNOTICE_20231230.R3"));
    EXPECT_TRUE(LiveHas("NEMITWEB1_MKTNOTICE_20231231.R4"));
    // The date in the name is enough to leave the notice out, so it is not even requested.
    EXPECT_EQ(Peers().MarketOperator().RequestCount("/REPORTS/CURRENT/MARKET_NOTICE/NEMITWEB1_MKTNOTICE_20231101.R1"), 0);
}

TEST_F(LiveDownloadThreadTest, AnErrorPageAtAnOperatorZipsNameLeavesNothingBehind)
{
    const QString name = "PUBLIC_P5MIN_202401011035_20240101103020.zip";
    Peers().SetOperatorFolder("P5_Reports", "10:35 AM",
                              {{name, "<html><body>Service temporarily unavailable</body></html>"}});
    RunSteps(TRunMode::Running, [&](TStepThread& t) {
        t.DownloadLatestMarketOperatorFile("/REPORTS/CURRENT/P5_Reports/", "PUBLIC_P5MIN_", "PUBLIC_P5MIN_FCAS_");
    });
    // The page does not unpack, so the zip is asked for a second time before the step gives up.
    EXPECT_EQ(Peers().MarketOperator().RequestCount("/REPORTS/CURRENT/P5_Reports/" + name), 2);
    // Neither the page itself nor a temporary file may stay, hidden ones included.
    EXPECT_EQ(QDir(Live()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// ---- Side files and notifications --------------------------------------------------

TEST_F(LiveDownloadThreadTest, GenericConstraintZips)
{
    TLogCapture log;
    TPeer& one = Peers().Server1();
    TDownloadableFile& gencon = *FSources->GeneralFiles.FindByLookup("InvokedGenCon");
    gencon.SetHeaderFile(THeaderFile("GCLatest.zip", "10:35 AM"));
    struct TCase
    {
        const char* Name;
        QByteArray Body;
        bool Valid;
    };
    // One entry of the wrong kind is enough to refuse the zip: a settings file, or a path with a
    // folder in it.
    const TCase cases[] = {
        {"settings beside it", MakeStoredZip({{"a.txt", "a"}, {"TestSettings.ini", "[Hosts]"}}), false},
        {"a sub-folder", MakeStoredZip({{"sub/a.txt", "a"}}), false},
        {"no zip", "not a zip", false},
        {"tables only", MakeStoredZip({{"a.txt", "a"}, {"b.CSV", "b"}}), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set again for each case, since a valid zip clears it.
        gencon.SetNewFile(true);
        one.ServeBody("/Data/GCLatest.zip", c.Body);
        RunSteps(TRunMode::Running, [&](TStepThread& t) { t.DownloadLatestGenCon(THost::hAppServer1, App()); });
        EXPECT_EQ(gencon.NewFile(), !c.Valid);
    }
    EXPECT_EQ(log.Count(TLogLevel::Error, "GCLatest.zip is not a valid zip file."), 3);
    EXPECT_EQ(CountAnyLevel(log, "GCLatest.zip processed"), 1);
    // The settings file did not reach the program's folder, although a.txt beside it was an
    // allowed table.
    EXPECT_FALSE(QFileInfo::exists(App() + "TestSettings.ini"));
    EXPECT_TRUE(QFileInfo::exists(App() + "b.CSV"));
}

TEST_F(LiveDownloadThreadTest, DamLevelsAndWeather)
{
    TLogCapture log;
    TPeer& one = Peers().Server1();
    TDownloadableFile& dams = *FSources->GeneralFiles.FindByLookup("DamLevels");
    dams.SetHeaderFile(THeaderFile("DamLevels.dat", "10:35 AM"));
    dams.SetNewFile(true);
    RunSteps(TRunMode::Running, [&](TStepThread& t) { t.DownloadDamLevels(THost::hAppServer1, App()); });
    // The server has no such file yet. The mark stays, and the second run succeeds because of it.
    EXPECT_TRUE(dams.NewFile());
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download DamLevels.dat"), 1);
    one.ServeBody("/Data/DamLevels.dat", "dams");
    RunSteps(TRunMode::Running, [&](TStepThread& t) { t.DownloadDamLevels(THost::hAppServer1, App()); });
    EXPECT_FALSE(dams.NewFile());
    EXPECT_TRUE(QFileInfo::exists(App() + "DamLevels.dat"));

    TDownloadableFile& weather = *FSources->GeneralFiles.FindByLookup("BomWeather");
    weather.SetHeaderFile(THeaderFile("BomWeather_20240101.bom", "10:35 AM"));
    weather.SetHost(THost::hAppServer1);
    one.ServeBody("/Data/BomWeather/BomWeather_20240101.bom", "observations");
    weather.SetNewFile(true);
    RunSteps(TRunMode::Running, [&](TStepThread& t) { t.DownloadWeatherObservations(weather); });
    EXPECT_FALSE(weather.NewFile());
    // The copy has a fixed name, whatever date the served file carries.
    QFile copy(Live() + "zu_weather_obs.bom");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "observations");
    ASSERT_EQ(FHub->Calls().size(), 1u);
    EXPECT_EQ(FHub->Calls()[0].Kind, TNotificationType::ntWeatherDownloaded);
    EXPECT_EQ(FHub->Calls()[0].Source, "BomWeather_20240101.bom");
    EXPECT_FALSE(FHub->Calls()[0].Async);
    // Marked again three minutes later: the mark goes, no new download.
    SetLocalNow(IncMinute(EncodeDateTime(2024, 1, 1, 10, 37, 0, 0), 3));
    weather.SetNewFile(true);
    RunSteps(TRunMode::Running, [&](TStepThread& t) { t.DownloadWeatherObservations(weather); });
    EXPECT_FALSE(weather.NewFile());
    EXPECT_EQ(one.RequestCount("/Data/BomWeather/BomWeather_20240101.bom"), 1);
    // A name with a control character is never fetched.
    SetLocalNow(IncMinute(EncodeDateTime(2024, 1, 1, 10, 37, 0, 0), 10));
    weather.SetHeaderFile(THeaderFile("BomWeather_\x01.bom", "10:40 AM"));
    RunSteps(TRunMode::Running, [&](TStepThread& t) { t.DownloadWeatherObservations(weather); });
    // Two requests for the dam levels, the failed and the good one, and one for the weather.
    EXPECT_EQ(one.Requests().size(), 3u);
}

TEST_F(LiveDownloadThreadTest, TheNotificationTable)
{
    // Each announcement gets a pass on a thread of its own, so the throttle has to be kept
    // somewhere that outlives the thread.
    auto announce = [&](const QString& lookup, const QString& file, THost host) {
        RunSteps(TRunMode::Running, [&](TStepThread& t) {
            t.FilesToProcess().Enqueue({lookup, file, host});
            t.DownloadPass();
        });
    };
    const TDateTime start = EncodeDateTime(2024, 1, 1, 10, 37, 0, 0);
    announce("BomTemp_Temperature", "BomTemp_Temperature_1.txt", THost::hAppServer1);
    SetLocalNow(IncMinute(start, 1));
    // One minute after the first temperature message, so it is dropped.
    announce("BomTemp_Temperature", "BomTemp_Temperature_2.txt", THost::hAppServer1);
    SetLocalNow(IncMinute(start, 2));
    // The forecast shares the observations' throttle.
    announce("BomTemp_Forecast", "BomTemp_Forecast_1.txt", THost::hAppServer1);
    // Market data messages have no such throttle: both are passed on, though the clock stands
    // still between them.
    announce("Market_Data_Update", "MARKET_NOTIFICATION_1.txt", THost::hAppServer1);
    announce("Market_Data_Update", "MARKET_NOTIFICATION_2.txt", THost::hAppServer1);
    announce("MTPASA_DUID_Update", "MTPASADUIDUpdate_1.txt", THost::hAppServer2);
    announce("GasBB_Static_Update", "GASBB3_STATIC_NOTIFICATION_1.txt", THost::hAppServer1);
    // Six minutes after the last message that went out, so the forecast gets through.
    SetLocalNow(IncMinute(start, 6));
    announce("BomTemp_Forecast", "BomTemp_Forecast_2.txt", THost::hAppServer1);
    const std::vector<TRecordingHub::TCall> calls = FHub->Calls();
    // Eight announcements, less the two held back at one and two minutes.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].Kind, TNotificationType::ntTempAvailable);
    EXPECT_EQ(calls[0].Source, "BomTemp_Temperature_1.txt");
    EXPECT_EQ(calls[1].Source, "MARKET_NOTIFICATION_1.txt");
    EXPECT_EQ(calls[2].Source, "MARKET_NOTIFICATION_2.txt");
    EXPECT_EQ(calls[3].Kind, TNotificationType::ntMTPASADUIDAvailUpdate);
    EXPECT_EQ(calls[3].Host, THost::hAppServer2);
    EXPECT_EQ(calls[4].Kind, TNotificationType::ntGasBBStaticDataUpdate);
    EXPECT_TRUE(calls[4].Async);
    EXPECT_FALSE(calls[3].Async);
    EXPECT_EQ(calls[5].Source, "BomTemp_Forecast_2.txt");
    // The marks go for the dropped announcements as well, so they are not sent later.
    for (const auto& source : FSources->GeneralFiles)
        EXPECT_FALSE(source->NewFile()) << source->Lookup.toStdString();
}

// ---- The watchdog ------------------------------------------------------------------

TEST_F(LiveDownloadThreadTest, TheWatchdogReplacesASilentThreadAndTheTableSurvives)
{
    TLogCapture log;
    // A lock held elsewhere keeps the thread from any update.
    QLockFile held(Live() + TLiveDownloadThread::LockFileName);
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));
    TDataManagerStandIn manager(Live(), App(), TRunMode::Running, FHub);
    // The first call finds no thread and makes one.
    manager.CheckLiveDownloader();
    EXPECT_EQ(manager.ThreadsMade(), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, "[Running] New thread because none exists"), 1);
    const std::shared_ptr<TServerSourceData> table = manager.Sources();
    table->GeneralFiles.FindByLookup("P5_Reports")->SetNewFile(true);
    // Nine minutes without an update is still accepted; eleven, further down, is not.
    ZuDateUtils::SetFixedUTCNow(IncHour(IncMinute(MarketNow, 9), -10));
    manager.CheckLiveDownloader();
    EXPECT_EQ(manager.ThreadsMade(), 1);
    ZuDateUtils::SetFixedUTCNow(IncHour(IncMinute(MarketNow, 11), -10));
    manager.CheckLiveDownloader();
    EXPECT_EQ(manager.ThreadsMade(), 2);
    EXPECT_EQ(log.Count(TLogLevel::Info, "Lack of response. Last update was "), 1);
    // The new thread gets the same table, so marks for files still to be fetched are not lost with
    // the old thread.
    EXPECT_EQ(manager.Sources(), table);
    EXPECT_TRUE(table->GeneralFiles.FindByLookup("P5_Reports")->NewFile());
    ASSERT_NE(manager.Thread(), nullptr);
    EXPECT_FALSE(manager.Thread()->isFinished());
}

TEST_F(LiveDownloadThreadTest, HeaderMarksByRunModeAndNilNames)
{
    // One ordinary entry, one that says there is no file, and one whose name leads out of the
    // folder. The last two are not marked in either mode.
    const QStringList lines = {"10:35 AM DamLevels.dat DamLevels", "10:35 AM <nil> Short_Term_PASA_Reports",
                               "10:35 AM ../evil.zip P5_Reports"};
    Peers().Server1().ServeBody("/Data/ZuLatest.txt", ZuLatest(Stamp(10, 35), lines).toLatin1());
    for (const TRunMode mode : {TRunMode::Running, TRunMode::LastTwoDaysDownloads}) {
        SCOPED_TRACE(RunModeName(mode).toStdString());
        FSources = std::make_shared<TServerSourceData>();
        bool result = false;
        RunSteps(mode, [&](TStepThread& t) { result = t.CheckServerHeader(); });
        EXPECT_TRUE(result);
        // The back-fill of the last two days leaves the side files alone and marks the dispatch
        // and SCADA files.
        EXPECT_EQ(FSources->GeneralFiles.FindByLookup("DamLevels")->NewFile(), mode == TRunMode::Running);
        EXPECT_FALSE(FSources->GeneralFiles.FindByLookup("Short_Term_PASA_Reports")->NewFile());
        EXPECT_FALSE(FSources->GeneralFiles.FindByLookup("P5_Reports")->NewFile());
        EXPECT_TRUE(FSources->DispatchScadaFile().NewFile());
    }
    // A "<nil>" dispatch file: marked, but the check fails.
    QString nil = ZuLatest(Stamp(10, 35));
    // Blanks make up the length of the replaced name, so the header stays as long as before.
    nil.replace(DispatchName(Stamp(10, 35)), "<nil>" + QString(DispatchName(Stamp(10, 35)).size() - 5, ' '));
    // The first line still has a readable stamp at index 27, and the text is long enough. The
    // missing dispatch file is thus what makes the check fail.
    Peers().Server1().ServeBody("/Data/ZuLatest.txt", ("10:35 AM PUBLIC_DISPATCHIS_" + Stamp(10, 35) + " x y\r\n" +
                                                        "10:40 AM <nil> DispatchIS_Reports\r\n" + nil)
                                                           .toLatin1());
    FSources = std::make_shared<TServerSourceData>();
    bool result = true;
    RunSteps(TRunMode::Running, [&](TStepThread& t) { result = t.CheckServerHeader(); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(FSources->DispatchISFile().NewFile());
}
