/*
 * Checks how the data manager walks the updates file: which records act for which pending kinds,
 * and what they change in the settings, the qv2 files, the data files and the transition date. A
 * test writes the file to the app-local folder, calls CheckAndProcessUpdatesFile with the kinds it
 * wants and a download mode, then looks at the effects. With MakeRecording, downloads are only
 * noted in Requests, and the test decides when one ends by calling its Success. The tests that use
 * Make download from the local HTTPS servers and must process events until the work is done.
 */
#include "DataManagerTestSupport.h"
#include "ServerFilesAccess.h"
#include "ServerFilesTestSupport.h"

#include "DownloadThread.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "ThreadDispatch.h"
#include "ZuMarketDateTime.h"
#include "ZuQuorvaneFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace qv::test {
namespace updatesfile {

using namespace serverfilestest;
using DU = TDataUpdate;
using DUD = TDataUpdateDownload;

class UpdatesFileTest : public ServerFilesFixture
{
};

// ---- Records, on the local copy ---------------------------------------------------------------

struct TRecordCase
{
    const char* Name;
    // Written as the local QuorvaneUpdates11.dat, with the line ends given here.
    QByteArray File;
    // The kinds asked for; a record whose kind is not among them is passed over.
    TDataUpdates Pending;
    // Stored before the walk and blanked after the case.
    std::map<QString, QString> SettingsBefore;
    // Only the settings named here are checked; an empty value means the setting must still be
    // empty.
    std::map<QString, QString> SettingsAfter;
    // Files the records themselves ask for, in order. The updates file is never among them, since
    // the walk is started with dudNoDownload.
    QStringList Downloads;
    // Days of qv2 files made before, and those left after.
    std::vector<int> Qv2Before, Qv2After;
    TIntDate Transition = 0; // 0: left alone
};

// Runs every case on a data manager of its own, but on the same settings, folders and market
// dates, so each case has to clear what the one before it left.
TEST_F(UpdatesFileTest, RecordsOfThePendingKinds)
{
    // The R cases compare the record with the stored list. If the stored list is 01/03 and 02/03
    // and the record adds 03/03, only day 3 goes. If the stored list is 09/02, the record does not
    // continue it, so each day it names goes: 1 and 2, leaving 3. Fields left out at the end of a
    // case take their defaults, so Transition is 0.
    const std::vector<TRecordCase> cases = {
        {"M with an equal date downloads nothing",
         "M,05/03/2024,New units\r\n",
         {DU::duMarket},
         {{"MarketUpdateFileDate", "20240305"}},
         {{"NewMarketUpdateFileDate", "20240305"}, {"NewMarketUpdateMessage", ""}},
         {}, {}, {}},
        {"M with a newer date (read day-first) asks for Market.zip",
         "M,06/03/2024,New units\n",
         {DU::duMarket},
         {{"MarketUpdateFileDate", "20240305"}},
         {{"NewMarketUpdateFileDate", "20240306"}, {"NewMarketUpdateMessage", "New units"},
          {"MarketUpdateFileDate", "20240305"}},
         {"Market.zip"}, {}, {}},
        {"R with one added date deletes that day only",
         "R,01/03/2024,02/03/2024,03/03/2024\n",
         {DU::duDelete},
         {{"PriceRevisionsUpdate", "01/03/2024,02/03/2024"}},
         {{"PriceRevisionsUpdate", "01/03/2024,02/03/2024,03/03/2024"}},
         {},
         {1, 2, 3},
         {1, 2}},
        {"R repeated deletes nothing",
         "R,01/03/2024,02/03/2024\n",
         {DU::duDelete},
         {{"PriceRevisionsUpdate", "01/03/2024,02/03/2024"}},
         {{"PriceRevisionsUpdate", "01/03/2024,02/03/2024"}},
         {},
         {1, 2, 3},
         {1, 2, 3}},
        {"R not extending the previous list deletes all it lists",
         "R,01/03/2024,02/03/2024\n",
         {DU::duDelete},
         {{"PriceRevisionsUpdate", "09/02/2024"}},
         {{"PriceRevisionsUpdate", "01/03/2024,02/03/2024"}},
         {},
         {1, 2, 3},
         {3}},
        {"D with three fields changes nothing",
         "D,20240305,Settings\n",
         {DU::duDelete},
         {{"DataUpdate", "20240101"}},
         {{"DataUpdate", "20240101"}},
         {}, {}, {}},
        {"D with an old version changes nothing",
         "D,20240101,Settings,^old\\.dat$\n",
         {DU::duDelete},
         {{"DataUpdate", "20240305"}},
         {{"DataUpdate", "20240305"}},
         {}, {}, {}},
        {"pending delete alone skips 5 and M, applies R",
         "5,20241001\nM,06/03/2024,x\nR,03/03/2024\n",
         {DU::duDelete},
         {{"MarketUpdateFileDate", "20240305"}},
         {{"NewMarketUpdateFileDate", ""}, {"PriceRevisionsUpdate", "03/03/2024"}},
         {},
         {2, 3},
         {2}},
        {"blank and comment lines are skipped",
         "\n   \r\n// M,06/03/2024,x\n//R,02/03/2024\n",
         {DU::duAll},
         {},
         {{"NewMarketUpdateFileDate", ""}, {"PriceRevisionsUpdate", ""}},
         {},
         {2},
         {2}},
        {"5 sets the transition date at start-up",
         "5,2024100112\n",
         {DU::duInit},
         {},
         {},
         {},
         {},
         {},
         static_cast<TIntDate>(EncodeDate(2024, 10, 1))},
        {"an unreadable 5 leaves the transition date alone",
         "5,2024x001\n5,20241301\n",
         {DU::duInit},
         {},
         {},
         {}, {}, {}},
        {"V is acted on at start-up",
         "V,04/03/2024\n",
         {DU::duInit},
         {{"VideosUpdate", "20240101"}},
         {},
         {"Videos.dat"}, {}, {}},
        {"V not newer than the last videos update",
         "V,04/03/2024\n",
         {DU::duInit},
         {{"VideosUpdate", "20240304"}},
         {{"VideosUpdate", "20240304"}},
         {}, {}, {}},
        {"L names the Linux package at start-up, trimmed",
         "L,quorvane_0.2.0_amd64.deb \r\n",
         {DU::duInit},
         {{"LinuxPackage", "Quorvane.deb"}},
         {{"LinuxPackage", "quorvane_0.2.0_amd64.deb"}},
         {}, {}, {}},
        {"an L that is no plain file name is skipped",
         "L,../../bin/quorvane\nL,\nL,/tmp/q.deb\n",
         {DU::duAll},
         {{"LinuxPackage", "Quorvane.deb"}},
         {{"LinuxPackage", "Quorvane.deb"}},
         {}, {}, {}},
        {"L waits for a start-up or whole walk",
         "L,quorvane_0.2.0_amd64.deb\n",
         {DU::duDelete},
         {},
         {{"LinuxPackage", ""}},
         {}, {}, {}},
    };
    for (const TRecordCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The recorder appends to this one vector, so requests of an earlier case would be counted
        // again.
        Requests.clear();
        MakeRecording();
        for (const auto& [key, value] : c.SettingsBefore)
            Settings->SetAsString(key, value);
        // Days left by an earlier case would look like files this case had kept.
        QDir(TimeseriesFolder).removeRecursively();
        for (int day : c.Qv2Before)
            Touch(TimeseriesFolder, QFileInfo(Qv2File(EncodeDate(2024, 3, day))).fileName());
        // Its name matches the pattern of the D record with an old version, 20240101 against the
        // stored 20240305, and it has to outlive every case.
        const QString settingsFile = Touch(Root.path() + QStringLiteral("/settings"), QStringLiteral("old.dat"));
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"), c.File);
        // The market dates are shared by the whole process and keep what an earlier case set, so
        // "left alone" means equal to this value and not to a fixed date.
        const TIntDate transitionBefore = ZuMarketDateTime::MarketDates().TransitionDate();

        // With dudNoDownload the local copy is walked within the call, so the effects can be
        // checked as soon as it returns.
        Dm->CheckAndProcessUpdatesFile(c.Pending, DUD::dudNoDownload);

        for (const auto& [key, value] : c.SettingsAfter)
            EXPECT_EQ(Settings->GetAsString(key), value) << key.toStdString();
        EXPECT_EQ(RequestedFiles(), c.Downloads);
        for (int day = 1; day <= 3; ++day) {
            // A day must exist exactly when Qv2After lists it, so a day that was never made must
            // not turn up either.
            const bool kept = std::find(c.Qv2After.begin(), c.Qv2After.end(), day) != c.Qv2After.end();
            EXPECT_EQ(QFileInfo::exists(Qv2File(EncodeDate(2024, 3, day))), kept) << "day " << day;
        }
        EXPECT_TRUE(QFileInfo::exists(settingsFile));
        // For "2024100112" the expected date is 1 October 2024: the digits after the first eight
        // do not count.
        EXPECT_EQ(ZuMarketDateTime::MarketDates().TransitionDate(), c.Transition ? c.Transition : transitionBefore);
        // The walk uses up the pending kinds even when no record changed anything.
        EXPECT_TRUE(TServerFilesTestAccess::Pending(*Dm).IsEmpty());
        // Blanking both sets of keys matters because later cases expect some of them, such as
        // NewMarketUpdateFileDate, to be empty.
        for (const auto& [key, value] : c.SettingsBefore)
            Settings->SetAsString(key, QString());
        for (const auto& [key, value] : c.SettingsAfter)
            Settings->SetAsString(key, QString());
        // MakeRecording builds the new data manager before the assignment drops the old one;
        // without this reset two would exist at once.
        Dm.reset();
    }
}

// A date with a letter in it is skipped with one warning that quotes the text, so the bad record
// can be found from the log.
TEST_F(UpdatesFileTest, UnreadableTransitionIsLogged)
{
    TLogCapture log;
    MakeRecording();
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"), "5,2024x001\n");
    Dm->CheckAndProcessUpdatesFile({DU::duInit}, DUD::dudNoDownload);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("\"2024x001\" is no date")), 1);
}

// The package name must not hold a path: "../quorvane.deb" is refused and quoted in one warning.
TEST_F(UpdatesFileTest, ALinuxPackageThatIsNoFileNameIsLogged)
{
    TLogCapture log;
    MakeRecording();
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"), "L,../quorvane.deb\n");
    Dm->CheckAndProcessUpdatesFile({DU::duInit}, DUD::dudNoDownload);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("\"../quorvane.deb\" is no file name")), 1);
}

TEST_F(UpdatesFileTest, NeverUpdateConfigurationAppliesOnly5)
{
    // In place before the data manager is made, so that it counts from construction on.
    SharedPeers().WriteTestSettings({}, {{QStringLiteral("NeverUpdateConfiguration"), QStringLiteral("1")}});
    MakeRecording();
    // Older than the M record's 6 March, so without NeverUpdateConfiguration that record would ask
    // for Market.zip. The empty results below are therefore due to the setting.
    Settings->SetAsString(QStringLiteral("MarketUpdateFileDate"), QStringLiteral("20240101"));
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"),
                  "5,20241001\nM,06/03/2024,x\nR,01/03/2024\nV,06/03/2024\n");
    // Not even a forced request downloads.
    Dm->CheckAndProcessUpdatesFile({DU::duAll}, DUD::dudForceDownload);
    // Neither the updates file nor a file named by a record is asked for; the local copy is walked
    // instead, which is how the 5 record still takes effect.
    EXPECT_TRUE(Requests.empty());
    EXPECT_EQ(ZuMarketDateTime::MarketDates().TransitionDate(), static_cast<TIntDate>(EncodeDate(2024, 10, 1)));
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("NewMarketUpdateFileDate")), QString());
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("PriceRevisionsUpdate")), QString());
}

// The fixture's SetUp removed the local copy and nothing is downloaded, so there is no file to
// walk. The kinds are dropped, not kept for a later request, and the log has one line at Info
// level.
TEST_F(UpdatesFileTest, MissingFileClearsThePendingKinds)
{
    TLogCapture log;
    MakeRecording();
    Dm->CheckAndProcessUpdatesFile({DU::duInit, DU::duDelete}, DUD::dudNoDownload);
    EXPECT_TRUE(TServerFilesTestAccess::Pending(*Dm).IsEmpty());
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Update file does not exist")), 1);
}

TEST_F(UpdatesFileTest, DataFilesAreDeletedOffTheUIThreadRecordByRecordUpToAFailure)
{
    TLogCapture log;
    MakeRecording();
    // Older than all four D records, so each of them is due.
    Settings->SetAsString(QStringLiteral("DataUpdate"), QStringLiteral("20240101"));
    const QString app = TSettings::GetAppLocal();
    for (const char* name : {"stale_1.dat", "stale_2.dat", "keep.dat"})
        Touch(app, QLatin1String(name));
    // The third pattern has an unclosed group and is no valid regular expression, so its record
    // fails. The fourth is valid and would delete keep.dat if the walk went on.
    WriteTestFile(app, QStringLiteral("QuorvaneUpdates11.dat"),
                  "D,20240201,Settings,^stale_1\\.dat$\nD,20240202,Settings,^stale_2\\.dat$\n"
                  "D,20240203,Settings,(bad\nD,20240204,Settings,^keep\\.dat$\n");
    Dm->CheckAndProcessUpdatesFile({DU::duDelete}, DUD::dudNoDownload);
    ASSERT_TRUE(ProcessEventsUntil([this] { return !TServerFilesTestAccess::DataFilesRunning(*Dm); }));
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/stale_1.dat")));
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/stale_2.dat")));
    // The record that failed, and those after it, are read again from the next file.
    EXPECT_TRUE(QFileInfo::exists(app + QStringLiteral("/keep.dat")));
    // The stored version moves up after each record that succeeds: 20240201, then 20240202. It
    // stays there because 20240203 failed, which is what makes the last two records due again.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("DataUpdate")), QStringLiteral("20240202"));
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("(bad")), 1);
    int deleted = 0;
    for (const TLogMessage& line : log.Lines()) {
        if (!line.FMsg.startsWith(QStringLiteral("Deleted data file: ")))
            continue;
        ++deleted;
        // The log line carries the id of the thread that wrote it, which must not be the test's
        // own, the UI thread here.
        EXPECT_NE(line.FThreadId, ThreadDispatch::CurrentThreadOsId()) << line.FMsg.toStdString();
    }
    // Without this count the loop would pass even if no deletion had been logged.
    EXPECT_EQ(deleted, 2);
}

// ---- Requests while a download is under way ---------------------------------------------------

TEST_F(UpdatesFileTest, PendingKindsWaitForTheDownloadAndStaleness)
{
    MakeRecording();
    Touch(TimeseriesFolder, QFileInfo(Qv2File(EncodeDate(2024, 3, 3))).fileName());
    // A recorded download writes no file, so this copy stands in place of the downloaded one when
    // Success is called.
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"), "5,20241001\nR,03/03/2024\n");

    Dm->CheckAndProcessUpdatesFile({DU::duInit}, DUD::dudForceDownload);
    // Asserted, not just expected, because the first request is used by index from here on.
    ASSERT_EQ(RequestedFiles(), QStringList{QStringLiteral("QuorvaneUpdates11.dat")});
    EXPECT_EQ(Requests[0].WebFolder, QStringLiteral("/Data/"));
    // 599 s later: not stale, and the download is under way, so nothing is processed.
    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 9, 59, 0));
    Dm->CheckAndProcessUpdatesFile({DU::duMarket, DU::duDelete}, DUD::dudDownloadIfStale);
    // Even a request that wants no download has to wait for the one under way; its kind only joins
    // the pending set.
    Dm->CheckAndProcessUpdatesFile({DU::duDelete}, DUD::dudNoDownload);
    EXPECT_EQ(Requests.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(Qv2File(EncodeDate(2024, 3, 3))));
    EXPECT_EQ(TServerFilesTestAccess::Pending(*Dm), (TDataUpdates{DU::duInit, DU::duMarket, DU::duDelete}));

    // One walk applies every kind that waited.
    Requests[0].Success();
    // Success runs the walk in this thread before it returns, so no events need processing here.
    EXPECT_FALSE(TServerFilesTestAccess::Downloading(*Dm));
    EXPECT_TRUE(TServerFilesTestAccess::Pending(*Dm).IsEmpty());
    EXPECT_EQ(ZuMarketDateTime::MarketDates().TransitionDate(), static_cast<TIntDate>(EncodeDate(2024, 10, 1)));
    EXPECT_FALSE(QFileInfo::exists(Qv2File(EncodeDate(2024, 3, 3))));

    // 600 s after the start it is stale.
    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 10, 0, 0));
    // The age counts from the start of the first download at 10:00:00, so it is now 600 s. Counted
    // from its end, when the clock stood at 10:09:59, it would be 1 s and no second request would
    // follow.
    Dm->CheckAndProcessUpdatesFile({DU::duDelete}, DUD::dudDownloadIfStale);
    EXPECT_EQ(Requests.size(), 2u);
}

// ---- Against the local HTTPS servers ------------------------------------------------------

TEST_F(UpdatesFileTest, DownloadedFileIsProcessed)
{
    Dm = Make();
    Touch(TimeseriesFolder, QFileInfo(Qv2File(EncodeDate(2024, 3, 3))).fileName());
    // Put only in the served folder, so the record can reach the data manager by download alone.
    WriteTestFile(Served.path(), QStringLiteral("QuorvaneUpdates11.dat"), "R,03/03/2024\n");

    Dm->CheckAndProcessUpdatesFile({DU::duDelete}, DUD::dudForceDownload);
    EXPECT_TRUE(TServerFilesTestAccess::Downloading(*Dm));
    // The end of the download is delivered through the event queue, so the flag cannot drop unless
    // events are processed.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !TServerFilesTestAccess::Downloading(*Dm); }));
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("PriceRevisionsUpdate")), QStringLiteral("03/03/2024"));
    EXPECT_FALSE(QFileInfo::exists(Qv2File(EncodeDate(2024, 3, 3))));
    // The count adds up both servers, so a successful first try must not be followed by one at the
    // other server.
    EXPECT_EQ(RequestCount(), 1);
}

TEST_F(UpdatesFileTest, FailedDownloadLetsTheNextRequestUseTheLocalCopy)
{
    Dm = Make();
    // The servers have no updates file; the local copy from an earlier run stays.
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"), "R,03/03/2024\n");

    Dm->CheckAndProcessUpdatesFile({DU::duDelete}, DUD::dudForceDownload);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !TServerFilesTestAccess::Downloading(*Dm); }));
    // The flag can drop before the threads are gone; waiting for them too lets every try finish
    // before the requests are counted.
    ASSERT_TRUE(ProcessEventsUntil([] { return OneJobThreads::Count() == 0; }));
    // Failed tries may be repeated and may go to either server, so only a lower bound is checked.
    EXPECT_GE(RequestCount(), 1);
    // A failed download does not fall back to the local copy by itself: nothing is applied and the
    // kind stays pending.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("PriceRevisionsUpdate")), QString());
    EXPECT_EQ(TServerFilesTestAccess::Pending(*Dm), TDataUpdates{DU::duDelete});

    // No kind is passed, so what gets applied comes from the kind the failed request left behind.
    Dm->CheckAndProcessUpdatesFile({}, DUD::dudNoDownload);
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("PriceRevisionsUpdate")), QStringLiteral("03/03/2024"));
    EXPECT_TRUE(TServerFilesTestAccess::Pending(*Dm).IsEmpty());
}

TEST_F(UpdatesFileTest, CompletionAfterDestructionDoesNothing)
{
    MakeRecording();
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("QuorvaneUpdates11.dat"), "R,03/03/2024\n");
    Dm->CheckAndProcessUpdatesFile({DU::duDelete}, DUD::dudForceDownload);
    ASSERT_EQ(Requests.size(), 1u);
    // The recorded callbacks belong to the fixture and outlive the data manager, like a download
    // that ends late.
    Dm.reset();
    Requests[0].Success();
    // The local copy holds an R record that a walk would have stored here, so an empty setting
    // shows that no walk took place.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("PriceRevisionsUpdate")), QString());
}

} // namespace updatesfile
} // namespace qv::test
