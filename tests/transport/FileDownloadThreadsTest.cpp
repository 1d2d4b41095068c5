/*
 * Runs one-job download threads against the fixture's peer servers and checks what they leave
 * behind. A test serves bodies on a peer, calls a thread class's static Run, and pumps main-thread
 * events until OneJobThreads::Count() is zero. Only then does it read the outcome, the files, the
 * peers' request logs and the captured log. The pumping is needed because completion procedures
 * run on the main thread and the release of an ended thread waits in that thread's event queue.
 * The last test uses a thread of its own, held by a gate, to check that such a queued release
 * cannot free a later thread.
 */
#include "NEMMCODownloads.h"

#include "AtomicFile.h"
#include "DateTimeCore.h"
#include "ExceptionMessage.h"
#include "Format.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "TestSupport.h"
#include "ThreadDispatch.h"
#include "TransportTestSupport.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace qv;
using namespace qv::test;

namespace fdthreads {

// Gives "<missing>" for a file that cannot be opened, so an absent file is told apart from an
// empty one in a failed comparison.
QByteArray FileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// How a one-job thread ended, seen on the main thread.
struct TOutcome
{
    // Counters rather than flags, so a procedure called twice shows up as 2.
    int Successes = 0;
    int Failures = 0;
    // Starts true and is and-ed with each call, so one call on another thread leaves it false for
    // good. It also stays true when nothing was called, so check it together with a count.
    bool OnMainThread = true;
    TCompletionProc Success()
    {
        // Captures this: the outcome must stay in place, uncopied, until the thread has ended.
        return [this] {
            ++Successes;
            OnMainThread = OnMainThread && ThreadDispatch::IsMainThread();
        };
    }
    TCompletionProc Failure()
    {
        return [this] {
            ++Failures;
            OnMainThread = OnMainThread && ThreadDispatch::IsMainThread();
        };
    }
};

// Until every one-job thread has ended and been freed.
bool AllThreadsFreed()
{
    // Counts the threads of the whole process, not those of one test, so a thread left behind by
    // an earlier test would hold this up. TearDown's ShutDown prevents that.
    return ProcessEventsUntil([] { return OneJobThreads::Count() == 0; });
}

// Gives the day as the report names carry it: 5 January 2024 becomes 20240105.
QString DateText(TDateTime date) { return FormatDateTime(u"yyyymmdd", date); }

class FileDownloadThreadsTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        // A static setting that outlives the test, which is why TearDown puts 2000 back.
        TDownloadThread::SetTryPauseMs(20);
    }
    void TearDown() override
    {
        // Joined first, while the peers and FDir still exist, because a running thread may be
        // using both.
        OneJobThreads::ShutDown();
        TDownloadThread::SetTryPauseMs(2000);
        PeerTest::TearDown();
    }
    QString Local(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

} // namespace fdthreads

using namespace fdthreads;

// ---- Files from the application servers ------------------------------------------

TEST_F(FileDownloadThreadsTest, ARandomServerSwitchesOnceAndStays)
{
    TPeer& one = Peers().Server1();
    TPeer& two = Peers().Server2();
    // Only server 2 has the first file; both have the second.
    two.ServeBody("/Data/first.txt", "first from 2");
    // The two bodies differ, so the text on disk tells which server delivered the file.
    one.ServeBody("/Data/second.txt", "second from 1");
    two.ServeBody("/Data/second.txt", "second from 2");
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);
    // The server is drawn at random: repeat until server 1 was drawn.
    for (int i = 0; i < 40 && one.Requests().empty(); ++i) {
        TOutcome outcome;
        TFileDownloadThread::Run(THost::hRandomAppServer, "/Data/", FDir.path(), "first.txt,second.txt",
                                 outcome.Success(), outcome.Failure());
        ASSERT_TRUE(AllThreadsFreed());
        EXPECT_EQ(outcome.Successes, 1);
        EXPECT_EQ(outcome.Failures, 0);
        EXPECT_TRUE(outcome.OnMainThread);
        // Holds for either draw: server 2 has both files, and a run that starts at server 1 moves
        // over on the first file and stays for the second.
        EXPECT_EQ(FileText(Local("first.txt")), "first from 2");
        EXPECT_EQ(FileText(Local("second.txt")), "second from 2");
    }
    // The one request is for first.txt. Server 1 also has second.txt but is not asked for it,
    // which shows that the switch lasts.
    ASSERT_EQ(one.Requests().size(), 1u) << "server 1 was never drawn";
    EXPECT_EQ(one.RequestCount("/Data/first.txt"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Debug, "Switching from server " + one.HostPort() + " to " + two.HostPort()), 1);
    // Server 1 does not have the file: a missing file, told as such, no error.
    EXPECT_EQ(log.Count(TLogLevel::Info, "File not served: first.txt by host: " + one.HostPort()), 1);
    EXPECT_EQ(log.Count(TLogLevel::Error, ""), 0);
    // The number of runs varies with the draw, so two counts are compared: each run logs one
    // launch and one second.txt from server 2.
    EXPECT_EQ(log.Count(TLogLevel::Info, "Downloaded file: second.txt from host: " + two.HostPort()),
              log.Count(TLogLevel::Info, "New FileDownloadThread launched by "));
}

TEST_F(FileDownloadThreadsTest, KindsWithoutAPairNeverSwitch)
{
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);
    // These two hosts have no partner server, so a missing file has to end in failure after a
    // single request.
    for (const THost kind : {THost::hRegistration, THost::hAEMO}) {
        SCOPED_TRACE(HostKindName(kind).toStdString());
        TOutcome outcome;
        TFileDownloadThread::Run(kind, "/be/", FDir.path(), "missing.txt", outcome.Success(), outcome.Failure());
        ASSERT_TRUE(AllThreadsFreed());
        EXPECT_EQ(outcome.Failures, 1);
        EXPECT_EQ(outcome.Successes, 0);
    }
    EXPECT_EQ(Peers().Registration().RequestCount("/be/missing.txt"), 1);
    EXPECT_EQ(Peers().MarketOperator().RequestCount("/be/missing.txt"), 1);
    EXPECT_TRUE(Peers().Server1().Requests().empty());
    EXPECT_TRUE(Peers().Server2().Requests().empty());
    EXPECT_EQ(log.Count(TLogLevel::Debug, "Switching from server"), 0);
}

TEST_F(FileDownloadThreadsTest, TheListOfNames)
{
    TPeer& one = Peers().Server1();
    one.ServeBody("/Data/a.txt", "a");
    one.ServeBody("/Data/b.txt", "b");
    TLogCapture log;
    // Successes is per run, not per file: it is 1 as soon as one listed file arrives, and
    // otherwise the failure procedure runs. Requests is the sum over both servers.
    struct TCase
    {
        const char* Names;
        int Successes;
        int Requests;
    };
    // Blank entries are dropped, so "a.txt,,b.txt" makes two requests. A list with no usable name
    // fails without any request.
    const TCase cases[] = {
        {"a.txt,,b.txt", 1, 2},
        {"a.txt, ,b.txt,", 1, 2},
        {"", 0, 0},
        {" , ", 0, 0},
        {"../a.txt,sub/b.txt", 0, 0},
        // The missing file is tried on server 2 as well, which stays current, lacks the
        // second and hands it back to server 1.
        {"missing.txt,a.txt", 1, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Names);
        // Clears the requests but not the served bodies, so each case counts from zero and can
        // still fetch a.txt.
        Peers().Server1().ClearLog();
        Peers().Server2().ClearLog();
        TOutcome outcome;
        TFileDownloadThread::Run(THost::hAppServer1, "/Data/", FDir.path(), c.Names, outcome.Success(), outcome.Failure());
        ASSERT_TRUE(AllThreadsFreed());
        EXPECT_EQ(outcome.Successes, c.Successes);
        EXPECT_EQ(outcome.Failures, 1 - c.Successes);
        // For "missing.txt,a.txt" the order is missing.txt at server 1, then at server 2, a.txt at
        // server 2, then at server 1: four requests.
        EXPECT_EQ(Peers().Server1().Requests().size() + Peers().Server2().Requests().size(), std::size_t(c.Requests));
    }
    EXPECT_EQ(FileText(Local("a.txt")), "a");
    EXPECT_EQ(FileText(Local("b.txt")), "b");
    EXPECT_EQ(log.Count(TLogLevel::Warn, "not a plain file name: ../a.txt"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "not a plain file name: sub/b.txt"), 1);
    // Without procedures nothing is called, and the thread still frees itself.
    TFileDownloadThread::Run(THost::hAppServer1, "/Data/", FDir.path(), "a.txt", {}, {});
    EXPECT_TRUE(AllThreadsFreed());
}

TEST_F(FileDownloadThreadsTest, LaunchedFromAWorkerAndFreedOnTheMainThread)
{
    Peers().Server1().ServeBody("/Data/a.txt", "a");
    TOutcome outcome;
    // Run is called away from the main thread here, yet the procedures still have to arrive on the
    // main thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        TFileDownloadThread::Run(THost::hAppServer1, "/Data/", FDir.path(), "a.txt", outcome.Success(), outcome.Failure());
    }));
    worker->start();
    // The worker is joined before counting. Otherwise Count() could be zero because nothing had
    // been launched yet, and the wait would pass at once.
    ThreadDispatch::WaitForThread(worker.get());
    EXPECT_TRUE(AllThreadsFreed());
    EXPECT_EQ(outcome.Successes, 1);
    EXPECT_TRUE(outcome.OnMainThread);
    EXPECT_EQ(FileText(Local("a.txt")), "a");
}

TEST_F(FileDownloadThreadsTest, AFolderThatCannotBeMadeFailsTheStart)
{
    // A plain file stands where the parent folder would have to be, so creating "file/sub" fails
    // whatever rights the user has.
    SaveFileAtomically(Local("file"), "x");
    const QString folder = Local("file/sub");
    TOutcome outcome;
    // The exception leaves Run itself, on the caller's thread, before any thread is counted.
    const QString message = MessageOf<EDownloadException>([&] {
        TFileDownloadThread::Run(THost::hAppServer1, "/Data/", folder, "a.txt", outcome.Success(), outcome.Failure());
    });
    EXPECT_TRUE(message.contains(folder)) << message.toStdString();
    EXPECT_EQ(OneJobThreads::Count(), 0);
    // The caller learns of the failure from the exception alone; neither procedure runs as well.
    EXPECT_EQ(outcome.Successes + outcome.Failures, 0);
}

TEST_F(FileDownloadThreadsTest, ShutDownJoinsAThreadStillRunning)
{
    Peers().Server1().ServeSequence("/Data/slow.txt", {TPeerReply::Held()});
    TOutcome outcome;
    TFileDownloadThread::Run(THost::hAppServer1, "/Data/", FDir.path(), "slow.txt", outcome.Success(), outcome.Failure());
    // Once the peer has seen the request, the thread is known to be waiting for the reply when
    // ShutDown comes.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Peers().Server1().RequestCount("/Data/slow.txt") == 1; }));
    EXPECT_EQ(OneJobThreads::Count(), 1);
    QElapsedTimer timer;
    timer.start();
    OneJobThreads::ShutDown();
    EXPECT_EQ(OneJobThreads::Count(), 0);
    // The held request is abandoned at once, not after its time-out.
    EXPECT_LT(timer.elapsed(), 10000);
    // A job cut short by ShutDown reports neither success nor failure.
    EXPECT_EQ(outcome.Successes + outcome.Failures, 0);
}

// ---- Report folders of the operator's site ----------------------------------------

TEST_F(FileDownloadThreadsTest, OperatorFolderFilesByAgeAndPresence)
{
    // The names are dated from the real current day, because the thread judges a file's age
    // against it and fixed dates would all grow too old.
    const TDateTime today = ZuDateUtils::AESTToday();
    const QString fresh = "PUBLIC_MTPASA_" + DateText(today) + "0000_1.zip";
    const QString old = "PUBLIC_MTPASA_" + DateText(today - 3) + "0000_1.zip";
    const QString present = "PUBLIC_MTPASA_" + DateText(today - 1) + "0000_2.zip";
    // The name is copied first because QString::replace changes the string it is called on.
    auto zip = [](const QString& name) {
        return MakeStoredZip({{QString(name).replace(".zip", ".CSV").toUtf8(), "C,x\n"}});
    };
    Peers().SetOperatorFolder("Medium_Term_PASA_Reports", "10:35 AM",
                              {{fresh, zip(fresh)}, {old, zip(old)}, {present, zip(present)}});
    // The operator's zips hold upper-case ".CSV" files; this one is here already.
    SaveFileAtomically(Local(QString(present).replace(".zip", ".CSV")), "earlier");

    TOutcome outcome;
    // With 1 as the age limit, today's file is fetched and the one from three days ago is not.
    // Yesterday's is left because its CSV is already there.
    TDownloadAEMOFilesThread::Run("/REPORTS/CURRENT/Medium_Term_PASA_Reports/", FDir.path(), 1, outcome.Success());
    ASSERT_TRUE(AllThreadsFreed());
    EXPECT_EQ(outcome.Successes, 1);
    TPeer& site = Peers().MarketOperator();
    const QString folder = "/REPORTS/CURRENT/Medium_Term_PASA_Reports/";
    EXPECT_EQ(site.RequestCount(folder + fresh), 1);
    EXPECT_EQ(site.RequestCount(folder + old), 0);
    EXPECT_EQ(site.RequestCount(folder + present), 0);
    EXPECT_EQ(FileText(Local(QString(fresh).replace(".zip", ".CSV"))), "C,x\n");
    // The zip is removed once its content is unpacked.
    EXPECT_FALSE(QFile::exists(Local(fresh)));
    EXPECT_EQ(FileText(Local(QString(present).replace(".zip", ".CSV"))), "earlier");

    // Switched off by the test options: nothing asked, the update still runs.
    Peers().WriteTestSettings({}, {{"AllowNemwebDataFiles", "0"}});
    site.ClearLog();
    TDownloadAEMOFilesThread::Run(folder, FDir.path(), 1, outcome.Success());
    ASSERT_TRUE(AllThreadsFreed());
    // The same outcome counts on, so 2 means that this run called the success procedure once.
    EXPECT_EQ(outcome.Successes, 2);
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(FileDownloadThreadsTest, NextDayOfferEnergyTakesTheFirstListed)
{
    const TDateTime day = EncodeDate(2024, 1, 5);
    const QString plain = "PUBLIC_NEXT_DAY_OFFER_ENERGY_20240105_0000000401.zip";
    const QString sparse = "PUBLIC_NEXT_DAY_OFFER_ENERGY_SPARSE_20240105_0000000402.zip";
    const QString otherDay = "PUBLIC_NEXT_DAY_OFFER_ENERGY_20240104_0000000400.zip";
    auto zip = [](const char* csv) { return MakeStoredZip({{csv, "C,offer\n"}}); };
    const QString folder = QString::fromLatin1(TNextDayEnergyDownloadThread::Folder);
    TPeer& site = Peers().MarketOperator();
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);

    struct TCase
    {
        std::vector<TOperatorFile> Files;
        QString Expected;
        const char* Csv;
    };
    // The first case lists another day's file first, so position alone does not decide: the first
    // name carrying 20240105 wins. The second case swaps the two kinds to show that neither is
    // preferred.
    const TCase cases[] = {
        {{{otherDay, zip("OTHER.CSV")}, {plain, zip("PLAIN.CSV")}, {sparse, zip("SPARSE.CSV")}}, plain, "PLAIN.CSV"},
        {{{sparse, zip("SPARSE.CSV")}, {plain, zip("PLAIN.CSV")}}, sparse, "SPARSE.CSV"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        // A folder for each case, since a file unpacked by one case could keep the next from
        // downloading.
        QTemporaryDir local;
        Peers().SetOperatorFolder("Next_Day_Offer_Energy", "04:05 AM", c.Files);
        site.ClearLog();
        TOutcome outcome;
        TNextDayEnergyDownloadThread::Run(local.path(), day, outcome.Success());
        ASSERT_TRUE(AllThreadsFreed());
        EXPECT_EQ(outcome.Successes, 1);
        EXPECT_EQ(site.RequestCount(folder + c.Expected), 1);
        // One request for the listing and one for the zip, so the second matching name is not
        // fetched.
        EXPECT_EQ(site.Requests().size(), 2u);
        EXPECT_EQ(FileText(QDir(local.path()).filePath(c.Csv)), "C,offer\n");
        EXPECT_FALSE(QFile::exists(QDir(local.path()).filePath(c.Expected)));
    }
    // Logged once in each of the two cases. The sparse name needs the second alternative, because
    // after the first one the pattern expects LEGACY_ or the date, not SPARSE_.
    EXPECT_EQ(log.Count(TLogLevel::Debug,
                        "Looking for pattern: (PUBLIC_NEXT_DAY_OFFER_ENERGY_|PUBLIC_NEXT_DAY_OFFER_ENERGY_SPARSE_)(LEGACY_)?"
                        "20240105\\w*\\.zip"),
              2);

    // Already unpacked here (in any letter case): not fetched again.
    QTemporaryDir local;
    // The folder still lists the second case's files, sparse first, so the sparse CSV is the one
    // that has to be present.
    SaveFileAtomically(QDir(local.path()).filePath(QString(sparse).replace(".zip", ".CSV")), "earlier");
    site.ClearLog();
    TOutcome outcome;
    TNextDayEnergyDownloadThread::Run(local.path(), day, outcome.Success());
    ASSERT_TRUE(AllThreadsFreed());
    EXPECT_EQ(outcome.Successes, 1);
    // Only the listing is requested, and the success procedure still runs.
    EXPECT_EQ(site.Requests().size(), 1u);
}

TEST_F(FileDownloadThreadsTest, AnErrorPageAtTheZipsNameLeavesNothingBehind)
{
    // The operator's site answers some failures with an HTML page and status 200.
    const QByteArray page = "<html><body>Service temporarily unavailable</body></html>";
    const QString name = "PUBLIC_NEXT_DAY_OFFER_ENERGY_20240105_0000000401.zip";
    Peers().SetOperatorFolder("Next_Day_Offer_Energy", "04:05 AM", {{name, page}});
    TPeer& site = Peers().MarketOperator();
    TLogCapture log;
    QTemporaryDir local;
    TOutcome outcome;
    TNextDayEnergyDownloadThread::Run(local.path(), EncodeDate(2024, 1, 5), outcome.Success());
    ASSERT_TRUE(AllThreadsFreed());
    // Success is reported although no file arrived: for this thread it marks the end of the job.
    EXPECT_EQ(outcome.Successes, 1);
    // A zip that cannot be unpacked is fetched once more, then given up.
    EXPECT_EQ(site.RequestCount(QString::fromLatin1(TNextDayEnergyDownloadThread::Folder) + name), 2);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "Failed to decompress file "), 2);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

TEST(YestbidFileNameTest, DateAndSuffix)
{
    EXPECT_EQ(YestbidFileName(EncodeDate(2024, 1, 5), ".zip"), "PUBLIC_YESTBID_20240105.zip");
    // The time of day is dropped, not rounded: one minute before midnight still gives the 31st.
    EXPECT_EQ(YestbidFileName(EncodeDateTime(2024, 12, 31, 23, 59, 0, 0), ""), "PUBLIC_YESTBID_20241231");
}

TEST(ZipLinkScanTest, LinkTextsOfZips)
{
    // PUBLIC_D has no closing tag and PUBLIC_C is no zip, so both are left out. The extension
    // matches in either letter case and the name keeps its spelling.
    const QString listing = "<a href=\"/R/PUBLIC_A_20240101.zip\">PUBLIC_A_20240101.zip</a><br>"
                            "<A HREF=\"/R/public_b_20240102.ZIP\">public_b_20240102.ZIP</A><br>"
                            "<a href=\"/R/PUBLIC_C.csv\">PUBLIC_C.csv</a><br>"
                            "<a href=\"/R/PUBLIC_D.zip\">PUBLIC_D.zip";
    EXPECT_EQ(TDownloadAEMOFilesThread::ListedZipNames(listing),
              (QStringList{"PUBLIC_A_20240101.zip", "public_b_20240102.ZIP"}));
    EXPECT_TRUE(TDownloadAEMOFilesThread::ListedZipNames("").isEmpty());
}

namespace {

// A one-job thread whose body waits for Go (or its termination) and counts its ends.
class TGateThread final : public TDownloadThread
{
public:
    // Keeps references to both atomics, so they have to outlive the thread.
    TGateThread(const QString& folder, std::atomic<bool>& go, std::atomic<int>& completed)
        : TDownloadThread(QStringLiteral("TGateThread"), false, folder), FGo(go), FCompleted(completed)
    {
    }
    // Done in this destructor because the base destructor runs after this class's part is gone,
    // while Execute could still be using it.
    ~TGateThread() override { EndThread(); }

protected:
    void Execute() override
    {
        while (!FGo && !Terminated())
            QThread::msleep(2);
        // A terminated thread is not counted, so the counter shows normal ends alone.
        if (!Terminated())
            ++FCompleted;
    }

private:
    std::atomic<bool>& FGo;
    std::atomic<int>& FCompleted;
};

} // namespace

TEST(OneJobThreads, AReleaseQueuedBeforeShutDownNeverFreesALaterThread)
{
    QTemporaryDir dir;
    // The first gate is open, so that thread ends by itself; the second stays shut until the test
    // opens it.
    std::atomic<bool> firstGo{true}, secondGo{false};
    std::atomic<int> completed{0};
    OneJobThreads::Launch(std::make_unique<TGateThread>(dir.path(), firstGo, completed));
    // The first thread ends; its release waits in the event queue.
    for (int i = 0; i < 500 && completed == 0; ++i)
        QThread::msleep(2);
    ASSERT_EQ(completed, 1);
    // The counter rises before the thread has fully ended; the extra pause gives it time to queue
    // its release.
    QThread::msleep(50);
    // Frees the first thread while its release is still in the queue.
    OneJobThreads::ShutDown();
    // Likely at the freed thread's address: the allocator hands the same block back.
    OneJobThreads::Launch(std::make_unique<TGateThread>(dir.path(), secondGo, completed));
    // Delivers the old release; the second call picks up events posted while the first one ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(OneJobThreads::Count(), 1) << "the stale release freed the running thread";
    secondGo = true;
    EXPECT_TRUE(ProcessEventsUntil([] { return OneJobThreads::Count() == 0; }));
    // Two means that the second thread passed its gate and was not terminated.
    EXPECT_EQ(completed, 2);
}
