/*
 * Checks how TQV2Downloader chooses between a local day file, a single-day download and a year's
 * zip archive, and what it leaves on disk, in the log and in the progress calls. The fixture's
 * peer servers answer from prepared routes and count requests, so a test sets the clock or serves
 * bytes, calls GetQV2File and then compares files and counts. Two tests run calls on several
 * threads to check the lock and cancellation. Files, request logs and recorded progress outlive a
 * call, so a test that asks twice must reset what it counts.
 */
#include "QV2Downloader.h"

#include "Container.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "MultiserverDownload.h"
#include "QV2HistoryTestSupport.h"
#include "QuorvaneExceptions.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// One recorded progress call. In these tests Message 0 goes with a day found locally, 1 with a day
// file and 2 with an archive; Value is the day number for 0 and 1, the year for 2. The defaulted
// equality lets whole vectors be compared, order included.
struct TProgressLine
{
    int Message;
    int Value;
    bool operator==(const TProgressLine&) const = default;
};

// Adds a downloader factory and a progress recorder to the history fixture, which supplies the
// folder, the settings, the clock and the peer servers.
class QV2DownloaderTest : public QV2HistoryTest
{
protected:
    std::shared_ptr<TQV2Downloader> NewDownloader(std::shared_ptr<IQVServerDownloader> server = {})
    {
        // Without an argument the real multiserver downloader is used, so requests reach the
        // fixture's peers; a scripted one replaces the network altogether.
        return std::make_shared<TQV2Downloader>(FSettings, server ? server : std::make_shared<TMultiserverDownloader>());
    }
    // GetQV2File with its progress recorded.
    bool Get(TQV2Downloader& downloader, TIntDate date, bool force = false, const TCancellationTokenPtr& token = {})
    {
        // Lines are appended and not cleared here, so a test that calls Get twice empties
        // FProgress in between.
        return downloader.GetQV2File(date, token, force, [this](int message, int value) { FProgress.push_back({message, value}); });
    }
    // The qv2 folder's files, the archive folder left out.
    QStringList LocalDays() const { return QDir(FQV2Dir).entryList(QDir::Files, QDir::Name); }

    std::vector<TProgressLine> FProgress;
};

// An IQVServerDownloader that runs a function in place of a download.
class TScriptedServerDownloader final : public IQVServerDownloader
{
public:
    explicit TScriptedServerDownloader(std::function<void(const QString&, const TCancellationTokenPtr&)> run)
        : FRun(std::move(run))
    {
    }
    // Writes no file: the result of the "download" is whether the function returns or throws, and
    // what it throws passes on to the caller.
    void DownloadFile(const QString& remotePath, const QString&, const TCancellationTokenPtr& token, THost,
                      THTTPAuthorization, const QString&) override
    {
        FRun(remotePath, token);
    }
    QString DownloadToString(const QString&, const TCancellationTokenPtr&, THost, THTTPAuthorization, const QString&) override
    {
        return {};
    }

private:
    std::function<void(const QString&, const TCancellationTokenPtr&)> FRun;
};

} // namespace

TEST_F(QV2DownloaderTest, PastYearsComeThroughTheArchiveFromFebruaryOn)
{
    const TIntDate december = DayNumber(2023, 12, 20);
    const TIntDate older = DayNumber(2022, 3, 7);
    struct Case
    {
        const char* name;
        int month, day; // of 2024, noon local time
        TIntDate date;
        bool archive;
    };
    // The previous year changes over between 31 January and 1 February, so December 2023 is tried
    // on both sides of that step. A year further back takes the archive even in January.
    for (const Case& c : {Case{"10 January: last December as a day file", 1, 10, december, false},
                          Case{"31 January: still a day file", 1, 31, december, false},
                          Case{"1 February: through the archive", 2, 1, december, true},
                          Case{"10 January: two years back through the archive", 1, 10, older, true}}) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would count as local and no request would be made.
        QDir(FQV2Dir).removeRecursively();
        QDir().mkpath(FQV2Dir);
        Peers().Server1().ClearRoutes();
        Peers().Server2().ClearRoutes();
        Peers().Server1().ClearLog();
        Peers().Server2().ClearLog();
        FProgress.clear();
        SetLocalNow(2024, c.month, c.day, 12);
        const QByteArray bytes = BytesOf(*NewDay(c.date));
        const int year = YearOf(c.date);
        // Both the day file and the archive are on offer, so either route would succeed and the
        // request counts below show which one was taken.
        ServeDay(bytes, c.date);
        ServeArchive(year, {{DayName(c.date).toLatin1(), bytes}});

        auto downloader = NewDownloader();
        EXPECT_TRUE(Get(*downloader, c.date));
        EXPECT_EQ(ReadFile(DayPath(c.date)), bytes);
        EXPECT_EQ(Requests(DayUrlPath(c.date)), c.archive ? 0 : 1);
        EXPECT_EQ(Requests(ArchiveUrlPath(year)), c.archive ? 1 : 0);
        // The value's meaning follows the route: the year 2023 for the archive, the day number for
        // a day file.
        EXPECT_EQ(FProgress, (std::vector<TProgressLine>{c.archive ? TProgressLine{2, year} : TProgressLine{1, c.date}}));
        // The archive stays in its folder below the qv2 folder.
        EXPECT_EQ(QFile::exists(downloader->GetArchiveDir() + TQuorvaneFile::ArchiveFileName(year)), c.archive);
    }
}

TEST_F(QV2DownloaderTest, ADayBecomesAvailableAt0515OnTheNextDate)
{
    const TIntDate day = DayNumber(2024, 6, 14);
    ServeDay(day);
    struct Case
    {
        const char* name;
        int y, m, d, h, n;
        TIntDate date;
        bool expected;
    };
    // The order matters: 05:14 comes before 05:15, because the successful case leaves the day on
    // disk and a local file gives true at whatever time. The last two cases ask for other dates,
    // so that file does not affect them.
    for (const Case& c : {Case{"05:14 the day after", 2024, 6, 15, 5, 14, day, false},
                          Case{"05:15 the day after", 2024, 6, 15, 5, 15, day, true},
                          Case{"1 January 2000", 2024, 6, 15, 12, 0, DayNumber(2000, 1, 1), false},
                          Case{"today", 2024, 6, 15, 12, 0, DayNumber(2024, 6, 15), false}}) {
        SCOPED_TRACE(c.name);
        SetMarketNow(c.y, c.m, c.d, c.h, c.n);
        TLogCapture log;
        EXPECT_EQ(NewDownloader()->GetQV2File(c.date, nullptr, false, {}), c.expected);
        // A day outside the available range is turned down without contacting a server, and
        // without a log line as checked next. That differs from a failed download, which logs an
        // error.
        EXPECT_EQ(AllRequests(), c.expected ? 1 : 0);
        if (!c.expected) {
            EXPECT_TRUE(log.Lines().empty());
        }
        // The fixture's request logs add up over the loop, while the expected count is for one
        // case.
        Peers().Server1().ClearLog();
        Peers().Server2().ClearLog();
    }

    // 2 January 2000 is the first day asked for, through its year's archive.
    const TIntDate first = DayNumber(2000, 1, 2);
    // Together with the refused 1 January 2000 above, this pins the lower limit from both sides.
    const QByteArray bytes = BytesOf(*NewDay(first));
    ServeArchive(2000, {{DayName(first).toLatin1(), bytes}});
    EXPECT_TRUE(NewDownloader()->GetQV2File(first, nullptr, false, {}));
    EXPECT_EQ(Requests(ArchiveUrlPath(2000)), 1);
    EXPECT_EQ(ReadFile(DayPath(first)), bytes);
}

TEST_F(QV2DownloaderTest, AnArchiveGivesOnlyItsDayFilesAndTrueOnlyForTheDayAsked)
{
    const TIntDate asked = DayNumber(2022, 5, 3);
    const TIntDate other = DayNumber(2022, 5, 4);
    const QByteArray bytes = BytesOf(*NewDay(other));
    // Just the first entry has the form of a day file at the top level. The others miss it by a
    // different name, a digit too few, a subfolder and an extra suffix.
    ServeArchive(2022, {{DayName(other).toLatin1(), bytes},
                        {"readme.txt", "not a day"},
                        {"N2022050.qv2", "seven digits"},
                        {"old/N20220505.qv2", bytes},
                        {"N20220506.qv2.bak", bytes}});
    TLogCapture log;
    auto downloader = NewDownloader();
    // The archive arrives and is unpacked, yet the answer is false, since the result speaks for
    // the asked day and not for the download.
    EXPECT_FALSE(Get(*downloader, asked));
    EXPECT_EQ(log.Count(TLogLevel::Error, "N2022.zip"), 1);
    EXPECT_EQ(LocalDays(), QStringList{DayName(other)});
    EXPECT_FALSE(QDir(FQV2Dir).exists("old"));
    EXPECT_EQ(ReadFile(DayPath(other)), bytes);
    // The day it did hold is now local: no second request.
    FProgress.clear();
    // Message 0 shows that the day extracted by the earlier call is taken from disk, although that
    // call returned false.
    EXPECT_TRUE(Get(*downloader, other));
    EXPECT_EQ(FProgress, (std::vector<TProgressLine>{{0, other}}));
    EXPECT_EQ(Requests(ArchiveUrlPath(2022)), 1);

    // A file that is no zip archive extracts nothing.
    Peers().Server1().ServeBody(ArchiveUrlPath(2021), QByteArray(3000, 'z'));
    // Both peers give the same body, so the outcome does not depend on which is asked first.
    Peers().Server2().ServeBody(ArchiveUrlPath(2021), QByteArray(3000, 'z'));
    EXPECT_FALSE(Get(*downloader, DayNumber(2021, 1, 5)));
    EXPECT_EQ(log.Count(TLogLevel::Error, "N2021.zip"), 1);
}

TEST_F(QV2DownloaderTest, ALocalFileIsUsedUnlessForced)
{
    const TIntDate day = DayNumber(2024, 6, 10);
    PutDay(day);
    const QByteArray local = ReadFile(DayPath(day));
    // Other arguments than PutDay's give other bytes for the same day. The assertion below makes
    // sure of it, as otherwise the final comparison could not tell a replaced file from a kept
    // one.
    auto served = NewDay(day, 3, 1);
    const QByteArray fresh = BytesOf(*served);
    ASSERT_NE(local, fresh);
    ServeDay(fresh, day);

    auto downloader = NewDownloader();
    EXPECT_TRUE(Get(*downloader, day));
    EXPECT_EQ(FProgress, (std::vector<TProgressLine>{{0, day}}));
    // The peers hold a different copy, but without force nobody asks them.
    EXPECT_EQ(AllRequests(), 0);
    // Also a day that could never be downloaded counts when it is there.
    PutDay(DayNumber(1999, 12, 31));
    EXPECT_TRUE(downloader->GetQV2File(DayNumber(1999, 12, 31), nullptr, false, {}));

    FProgress.clear();
    // With force the local file no longer ends the search: message 1 is reported and the served
    // bytes replace it.
    EXPECT_TRUE(Get(*downloader, day, true));
    EXPECT_EQ(FProgress, (std::vector<TProgressLine>{{1, day}}));
    EXPECT_EQ(ReadFile(DayPath(day)), fresh);
}

TEST_F(QV2DownloaderTest, AFailedDownloadKeepsTheEarlierCopy)
{
    const TIntDate day = DayNumber(2024, 6, 10);
    PutDay(day);
    const QByteArray local = ReadFile(DayPath(day));
    const QByteArray fresh = BytesOf(*NewDay(day, 3, 1));
    struct Case
    {
        const char* name;
        TPeerReply reply;
    };
    // Three ways to fail: an error status, a body that breaks off after 3000 bytes, and a complete
    // reply of 1000 bytes that is too small to be accepted.
    for (const Case& c : {Case{"server error", TPeerReply::WithStatus(500)}, Case{"cut short", TPeerReply::Short(fresh, 3000)},
                          Case{"too short", TPeerReply::Ok(fresh.left(1000))}}) {
        SCOPED_TRACE(c.name);
        // Both servers fail alike, so trying the second cannot rescue the download.
        Peers().Server1().ServeSequence(DayUrlPath(day), {c.reply});
        Peers().Server2().ServeSequence(DayUrlPath(day), {c.reply});
        TLogCapture log;
        // Force is needed here, as the local copy would otherwise be used and nothing downloaded.
        EXPECT_FALSE(NewDownloader()->GetQV2File(day, nullptr, true, {}));
        EXPECT_EQ(ReadFile(DayPath(day)), local);
        EXPECT_EQ(log.Count(TLogLevel::Error, "Download archive file failed."), 1);
        // Also shows that no partial or temporary file stays beside the kept day.
        EXPECT_EQ(QDir(FQV2Dir).entryList(QDir::Files), QStringList{DayName(day)});
    }
}

TEST_F(QV2DownloaderTest, EveryServerFailingGivesFalseAndTheLogLine)
{
    TLogCapture log;
    auto downloader = NewDownloader();
    EXPECT_FALSE(downloader->GetQV2File(DayNumber(2024, 6, 1), nullptr, false, {}));
    EXPECT_FALSE(downloader->GetQV2File(DayNumber(2022, 6, 1), nullptr, false, {}));
    EXPECT_EQ(log.Count(TLogLevel::Error, "Download archive file failed."), 2);
    // Two requests are one try at each server, while the "Downloading" line below appears once per
    // file and not once per try.
    EXPECT_EQ(Requests(DayUrlPath(DayNumber(2024, 6, 1))), 2);
    EXPECT_EQ(Requests(ArchiveUrlPath(2022)), 2);
    EXPECT_EQ(log.Count(TLogLevel::Info, "Downloading qv2 file N20240601.qv2"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, "Downloading archive file N2022.zip"), 1);
    EXPECT_TRUE(LocalDays().isEmpty());
}

TEST_F(QV2DownloaderTest, ASignalledTokenRaisesBeforeTheLockAndOneDuringTheDownloadGivesFalse)
{
    // The first latch tells the test that the worker is inside its download; the second keeps it
    // there until the test lets go.
    std::latch entered(1);
    std::latch release(1);
    auto blocking = std::make_shared<TScriptedServerDownloader>([&](const QString&, const TCancellationTokenPtr& token) {
        entered.count_down();
        release.wait();
        token->ThrowIfSignalled();
    });
    auto downloader = NewDownloader(blocking);
    auto running = CreateCancellationToken();
    // Starts as true so that the false checked at the end must come from the call.
    bool result = true;
    std::thread worker([&] { result = downloader->GetQV2File(DayNumber(2024, 6, 1), running, false, {}); });
    entered.wait();
    // The worker holds the lock inside its download; a signalled token still raises at once.
    auto signalled = CreateCancellationToken();
    signalled->Signal();
    // If the token were looked at only after taking the lock, this call would wait for the worker,
    // which waits for a release that comes later, and the test would hang.
    EXPECT_EQ(MessageOf<ECancelledException>([&] { downloader->GetQV2File(DayNumber(2024, 6, 2), signalled, false, {}); }),
              "Cancellation token triggered");
    // Signal first, then release: the worker checks its token right after the latch opens and must
    // find it signalled.
    running->Signal();
    release.count_down();
    // The join must come before reading result, which the worker writes without a lock.
    worker.join();
    EXPECT_FALSE(result);
}

TEST_F(QV2DownloaderTest, TwoTasksAskingForOneYearFetchItsArchiveOnce)
{
    const TIntDate a = DayNumber(2021, 8, 1);
    const TIntDate b = DayNumber(2021, 8, 2);
    ServeArchive(2021, {{DayName(a).toLatin1(), BytesOf(*NewDay(a))}, {DayName(b).toLatin1(), BytesOf(*NewDay(b))}});
    auto downloader = NewDownloader();
    // Both threads wait for each other here, so their calls start close together and compete for
    // the same archive.
    std::latch start(2);
    bool gotA = false, gotB = false;
    std::thread first([&] {
        start.arrive_and_wait();
        gotA = downloader->GetQV2File(a, nullptr, false, {});
    });
    std::thread second([&] {
        start.arrive_and_wait();
        gotB = downloader->GetQV2File(b, nullptr, false, {});
    });
    first.join();
    second.join();
    EXPECT_TRUE(gotA);
    EXPECT_TRUE(gotB);
    // Whichever call comes second finds its day already extracted, so one request serves both.
    EXPECT_EQ(Requests(ArchiveUrlPath(2021)), 1);
}

TEST_F(QV2DownloaderTest, FoldersDeletionAndRegistration)
{
    auto downloader = NewDownloader();
    EXPECT_EQ(downloader->GetQV2Dir(), FQV2Dir);
    // The trailing slash is part of the contract: the first test appends a file name to this path
    // directly.
    EXPECT_EQ(downloader->GetArchiveDir(), FQV2Dir + "/archive/");
    const TIntDate day = DayNumber(2024, 6, 3);
    downloader->DeleteFile(day); // nothing there: nothing happens
    PutDay(day);
    PutDay(day + 1);
    downloader->DeleteFile(day);
    EXPECT_EQ(LocalDays(), QStringList{DayName(day + 1)});

    // Without a qv2 folder nothing is looked for in the working folder.
    FSettings->SetAsString("TimeseriesFolder", {});
    // The downloader was created before the setting was emptied, so this also shows that the
    // change reaches an existing object.
    TLogCapture log;
    EXPECT_FALSE(downloader->GetQV2File(day, nullptr, false, {}));
    EXPECT_EQ(log.Count(TLogLevel::Error, "The qv2 folder is not set (setting TimeseriesFolder)"), 1);
    EXPECT_EQ(AllRequests(), 0);

    TContainer container;
    container.RegisterInstance<ISettings>(FSettings);
    RegisterMultiserverDownload(container);
    RegisterQV2Downloader(container);
    const auto one = container.Resolve<IQV2Downloader>();
    // Resolving twice gives the same object, so its users share one lock, which fetching an
    // archive once relies on.
    EXPECT_EQ(one, container.Resolve<IQV2Downloader>());
    EXPECT_NE(dynamic_cast<TQV2Downloader*>(one.get()), nullptr);
}
