/*
 * Downloads of holidays, constraint databases, invocations, bid archives and qv2 files are tested
 * here, along with the morning checks that start some of them. Some tests fetch real files from
 * the local peers and wait for a broadcast or for the jobs to end. Others use a recording data
 * manager: its downloads are kept in Requests, and the test plays the server by writing the file
 * and then calling Success or Failure. In that order, because the completion reads the file at
 * once or after a pause. Failure tests compare files, settings, broadcasts and log with what was
 * there before.
 */
#include "ServerFilesTestSupport.h"

#include "DateTimeCore.h"
#include "ExceptionMessage.h"
#include "Format.h"
#include "LogCapture.h"
#include "ThreadDispatch.h"
#include "ZuHolidays.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <map>

namespace qv::test {
namespace serverdownloadstest {

using namespace serverfilestest;
using DU = TDataUpdate;
using NT = TNotificationType;

// Two generic-constraint databases: each names one set with a description.
const QByteArray VicDatabase = "C1,V-LINE,Line,,,,01/01/2024,<=,,,,,,,,,,\r\n"
                               "V-LINE,Line out in Victoria\r\n";
// Shares neither constraint nor set with VicDatabase, so looking up C1 tells which of the two is
// loaded.
const QByteArray QldDatabase = "C2,Q-A,Other,,,,01/01/2024,<=,,,,,,,,,,\r\n"
                               "Q-A,Queensland A\r\n";

// An invocations report of the sets given, one invocation each (ID, set).
QByteArray InvocationsReport(const std::vector<std::pair<QByteArray, QByteArray>>& invocations)
{
    QByteArray text =
        "C,NEMP.WORLD,GENCONSETINVOKE,AEMO,PUBLIC,2024/03/05,10:05:00,0000000500000001,GENCONSETINVOKE,"
        "0000000500000000\r\n"
        "I,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,INVOCATION_ID,GENCONSETID,STARTAUTHORISEDBY,ASCONSTRAINTTYPE,"
        "STARTINTERVALDATETIME,ENDINTERVALDATETIME,LASTCHANGED\r\n";
    for (const auto& [id, set] : invocations)
        text += "D,GENERIC_CONSTRAINT,GENCONSETINVOKE,2," + id + "," + set +
                ",AEMO,OUTAGE,\"2024/03/05 10:05:00\",\"2024/03/06 00:00:00\",\"2024/03/05 09:00:00\"\r\n";
    return text + "C,\"END OF REPORT\"," + QByteArray::number(static_cast<int>(invocations.size()) + 3) + "\r\n";
}

// An absent file gives a marker text, so it cannot be mistaken for an empty one.
QByteArray FileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Staging folders left in the application-local folder.
QStringList StagingLeftOvers()
{
    // Looks at the top level alone and picks names that begin with a dot. The Hidden filter is
    // needed because such names are hidden on Unix-like systems and would otherwise be skipped.
    QStringList names;
    QDirIterator it(TSettings::GetAppLocal(), QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(u'.'))
            names << name;
    }
    return names;
}

// Taken from the computer's clock, not from the fixture's market date; a finished download is
// stamped with this day.
QString ComputerDateKey() { return FormatDateTime(u"yyyymmdd", Date()); }

// Keeps a log of broadcasts and of prompts for each test, and offers both ways of finishing a
// download: waiting for the peers, or completing a recorded request by hand.
class ServerDownloadsTest : public ServerFilesFixture
{
protected:
    void SetUp() override
    {
        ServerFilesFixture::SetUp();
        // These files lie in the application-local folder, where one test could find what another
        // left. They are removed before and after each test.
        for (const char* name : {"GenConDB2.zip", "GenConDB.csv", "GCLatest.zip", "GCLatest.txt"})
            QFile::remove(AppLocal(QLatin1String(name)));
        YestbidFolder = Root.path() + QStringLiteral("/Yestbid");
        Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdYestbid), YestbidFolder);
        Broadcasts = std::make_unique<TBroadcastLog>(*Hub);
        // The prompt is a static hook, so a message is collected here and does not open a window.
        // The lambda refers to this fixture, which is why TearDown must take it out again.
        TDataManager::SetInformationPrompt(
            [this](const QString&, const QString& text) { Prompts.push_back(text); });
    }
    void TearDown() override
    {
        // The hook goes first, as it points into this object, and the broadcast log goes before
        // the base class takes down what it listens to.
        TDataManager::SetInformationPrompt({});
        Broadcasts.reset();
        for (const char* name : {"GenConDB2.zip", "GenConDB.csv", "GCLatest.zip", "GCLatest.txt"})
            QFile::remove(AppLocal(QLatin1String(name)));
        ServerFilesFixture::TearDown();
    }
    int BroadcastsOf(NT kind) const { return static_cast<int>(Broadcasts->Of({kind}).size()); }
    // Counts from the last clearing of the log, not from this call. To wait for a second download,
    // pass 2; a count of 1 would be met by the first.
    bool WaitForBroadcast(NT kind, int count = 1)
    {
        return ProcessEventsUntil([&] { return BroadcastsOf(kind) >= count; });
    }
    // Lets the queued hub deliveries of what already happened arrive.
    static void DeliverQueued() { QCoreApplication::processEvents(); }
    // Points both servers at a local port on which nothing listens, so connections fail without
    // leaving the machine. It rewrites the test settings, so call it before the data manager is
    // made.
    static void ServersDown()
    {
        const QString closed = QStringLiteral("127.0.0.1:") + QString::number(TPeerKit::ClosedPort());
        SharedPeers().WriteTestSettings({{QStringLiteral("Server1"), closed}, {QStringLiteral("Server2"), closed}});
    }
    // The recorded request for a file; fails the test when there is none.
    TServerFilesTestAccess::TRequest* RequestFor(const QString& fileName)
    {
        // The first match wins, so clear Requests before repeating a download. The pointer leads
        // into Requests and must not be used after that container changes.
        for (auto& r : Requests) {
            if (r.FileName == fileName)
                return &r;
        }
        ADD_FAILURE() << "no request for " << fileName.toStdString();
        return nullptr;
    }
    // A recorded GenConDB download whose archive "arrived" with the content given.
    void ArriveGenConArchive(const QByteArray& zip)
    {
        // Needs a data manager from MakeRecording. Old requests are dropped so that RequestFor
        // finds this download, and the archive is in place before Success is called, since the
        // completion opens it. GCLatest.zip is requested as well but is left unanswered here.
        Requests.clear();
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("GenConDB2.zip"), zip);
        Dm->DownloadGenConDB();
        if (auto* r = RequestFor(QStringLiteral("GenConDB2.zip")))
            r->Success();
        DeliverQueued();
    }

    QString YestbidFolder;
    std::unique_ptr<TBroadcastLog> Broadcasts;
    QStringList Prompts;
};

// ---- Holidays -----------------------------------------------------------------------------------

TEST_F(ServerDownloadsTest, HolidaysReplaceTheFileAndAreAnnounced)
{
    TLogCapture log;
    Dm = Make();
    // The old file holds a date that the new one lacks, so the checks can tell replacement from
    // merging.
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Holidays.dat"), "NEM,25/12/2023\n");
    WriteTestFile(Served.path(), QStringLiteral("Holidays.dat"), "NEM,01/01/2024\nNSW1,04/03/2024\n");

    Dm->DownloadHolidays();
    ASSERT_TRUE(WaitForBroadcast(NT::ntHolidaysDownloaded));
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("HolidaysUpdate")), ComputerDateKey());
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Downloaded Holidays.dat")), 1);
    // The next reader of the holidays sees the new file.
    THolidays holidays;
    holidays.AddAustralianHolidays(QStringLiteral("NSW1"), EncodeDate(2023, 1, 1), EncodeDate(2024, 12, 31));
    // One row for NEM and one for NSW1. The range starts in 2023 on purpose: had the old file been
    // read, its December date would fall inside it and be counted.
    EXPECT_EQ(holidays.Count(), 2);
    EXPECT_TRUE(holidays.Contains(static_cast<int>(EncodeDate(2024, 3, 4))));
    EXPECT_FALSE(holidays.Contains(static_cast<int>(EncodeDate(2023, 12, 25))));
}

// ---- Failed downloads ---------------------------------------------------------------------------

TEST_F(ServerDownloadsTest, FailedDownloadsReplaceNothingAndNameTheFile)
{
    const QByteArray oldHolidays = "NEM,25/12/2023\n";
    // Start receives the counters by reference, so downloads with callbacks can report through
    // them while the others ignore them. Logged is the file name that must turn up in the log.
    struct TCase
    {
        const char* Name;
        bool Down; // false: the servers answer with a cut-off body
        std::function<void(TDataManager&, int& successes, int& failures)> Start;
        QString Logged;
    };
    // The last but one case has working servers: it fails because of its name. ../Escaped.zip
    // would land beside the bid folder, not in it.
    const std::vector<TCase> cases = {
        {"holidays, servers down", true, [](TDataManager& dm, int&, int&) { dm.DownloadHolidays(); },
         QStringLiteral("Holidays.dat")},
        {"holidays, cut off", false, [](TDataManager& dm, int&, int&) { dm.DownloadHolidays(); },
         QStringLiteral("Holidays.dat")},
        {"constraint database, servers down", true, [](TDataManager& dm, int&, int&) { dm.DownloadGenConDB(); },
         QStringLiteral("GenConDB2.zip")},
        {"bid archive, servers down", true,
         [](TDataManager& dm, int& successes, int& failures) {
             dm.DownloadYestbid(QStringLiteral("YestBid_20240304.zip"), [&] { ++successes; }, [&] { ++failures; });
         },
         QStringLiteral("YestBid_20240304.zip")},
        {"bid archive, a name that leaves the folder", false,
         [](TDataManager& dm, int& successes, int& failures) {
             dm.DownloadYestbid(QStringLiteral("../Escaped.zip"), [&] { ++successes; }, [&] { ++failures; });
         },
         QStringLiteral("../Escaped.zip")},
        {"qv2 file, servers down", true,
         [](TDataManager& dm, int& successes, int&) {
             dm.DownloadQV2(QStringLiteral("20240304.qv2"), [&] { ++successes; });
         },
         QStringLiteral("20240304.qv2")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Down) {
            ServersDown();
        } else {
            SharedPeers().WriteTestSettings();
            // Both servers get the cut-off reply, so switching to the other one does not rescue
            // the download.
            for (TPeer* peer : {&SharedPeers().Server1(), &SharedPeers().Server2()})
                peer->Route(QStringLiteral("/Data/Holidays.dat"),
                            [](const TPeerRequest&) { return TPeerReply::Short("NEM,01/01/2024\nNSW1,04/03/2", 10); });
        }
        // Both local files are written afresh for each case, so the comparisons below have a known
        // starting point.
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Holidays.dat"), oldHolidays);
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("GenConDB.csv"), VicDatabase);
        Dm = Make();
        // Drops whatever was announced while the data manager was being made.
        Broadcasts->Clear();
        TLogCapture log;
        int successes = 0;
        int failures = 0;

        c.Start(*Dm, successes, failures);
        // A failed download has no broadcast to wait for, so the end of the download threads is
        // awaited. What they queued for this thread still has to be delivered after that.
        ASSERT_TRUE(ProcessEventsUntil([] { return OneJobThreads::Count() == 0; }));
        DeliverQueued();

        EXPECT_EQ(FileContent(AppLocal(QStringLiteral("Holidays.dat"))), oldHolidays);
        EXPECT_EQ(FileContent(AppLocal(QStringLiteral("GenConDB.csv"))), VicDatabase);
        EXPECT_FALSE(QFileInfo::exists(QDir(YestbidFolder).filePath(QStringLiteral("../Escaped.zip"))));
        // The listing must be empty, so neither a finished nor a partly written bid file may
        // remain.
        EXPECT_TRUE(QDir(YestbidFolder).entryList(QDir::Files).isEmpty());
        // The stamps stay empty, so a failed file still counts as out of date at the next check.
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("HolidaysUpdate")), QString());
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("GenConUpdate")), QString());
        EXPECT_TRUE(Broadcasts->Of({NT::ntHolidaysDownloaded, NT::ntGenConDBDownloaded,
                                    NT::ntInvokedContraintsDownloaded})
                        .empty());
        EXPECT_EQ(successes, 0);
        // Only the bid download has a failure procedure, and it runs once.
        EXPECT_EQ(failures, QByteArray(c.Name).startsWith("bid") ? 1 : 0);
        int named = 0;
        // Accepts a warning or anything more severe. At least one such line must name the file;
        // the number may differ with how many attempts are logged.
        for (const TLogMessage& line : log.Lines())
            named += line.FLogLevel >= TLogLevel::Warn && line.FMsg.contains(c.Logged) ? 1 : 0;
        EXPECT_GE(named, 1);
        Dm.reset();
        // Clearing the routes also removes the folder that the fixture serves, so it is put back
        // for the next case.
        for (TPeer* peer : {&SharedPeers().Server1(), &SharedPeers().Server2()}) {
            peer->ClearRoutes();
            peer->ServeFolder(QStringLiteral("/Data/"), Served.path());
        }
    }
}

// ---- Bid archives and qv2 files ------------------------------------------------------------------

TEST_F(ServerDownloadsTest, BidAndQv2FilesNeedNoConfigurationChange)
{
    // The option forbids changes to the configuration. Holidays and constraints fall under it;
    // bids and qv2 files are data and must still come through.
    SharedPeers().WriteTestSettings({}, {{QStringLiteral("NeverUpdateConfiguration"), QStringLiteral("1")}});
    WriteTestFile(Served.path() + QStringLiteral("/Historical/YestBid"), QStringLiteral("YestBid_20240304.zip"), "bids");
    WriteTestFile(Served.path() + QStringLiteral("/qv2"), QStringLiteral("20240304.qv2"), "day");
    // First a recording data manager: an empty Requests then proves that the refusal comes before
    // anything is asked for, not after a failed download.
    MakeRecording();
    // The configuration downloads are refused and ask for nothing.
    EXPECT_EQ(RaisedMessage([&] { Dm->DownloadHolidays(); }), "Test Setting prevents changing configuration");
    EXPECT_EQ(RaisedMessage([&] { Dm->DownloadGenConDB(); }), "Test Setting prevents changing configuration");
    EXPECT_TRUE(Requests.empty());
    Dm.reset();

    // Then one that really downloads, under the same option.
    Dm = Make();
    int bids = 0;
    int bidFailures = 0;
    int days = 0;
    Dm->DownloadYestbid(QStringLiteral("YestBid_20240304.zip"), [&] { ++bids; }, [&] { ++bidFailures; });
    Dm->DownloadQV2(QStringLiteral("20240304.qv2"), [&] { ++days; });
    // Either outcome of the bid download ends the wait, so a failure is reported by the next check
    // and not by a timeout.
    ASSERT_TRUE(ProcessEventsUntil([&] { return bids + bidFailures == 1 && days == 1; }));
    EXPECT_EQ(bids, 1);
    EXPECT_EQ(FileContent(QDir(YestbidFolder).filePath(QStringLiteral("YestBid_20240304.zip"))), "bids");
    EXPECT_EQ(FileContent(QDir(TimeseriesFolder).filePath(QStringLiteral("20240304.qv2"))), "day");
    // One request over both servers together: a file that has arrived is not fetched a second
    // time.
    EXPECT_EQ(SharedPeers().Server1().RequestCount(QStringLiteral("/Data/Historical/YestBid/YestBid_20240304.zip")) +
                  SharedPeers().Server2().RequestCount(QStringLiteral("/Data/Historical/YestBid/YestBid_20240304.zip")),
              1);
}

// ---- The constraint database and its invocations ------------------------------------------------

TEST_F(ServerDownloadsTest, InvokedConstraints)
{
    TLogCapture log;
    Dm = Make();
    // Read once before the download, so the later counts also show that an empty result is not
    // kept for good.
    EXPECT_EQ(Dm->InvokedConstraints().Invocations()->Count(), 0);
    WriteTestFile(Served.path(), QStringLiteral("GenConDB2.zip"), MakeZip({{"GenConDB.csv", VicDatabase}}));
    WriteTestFile(Served.path(), QStringLiteral("GCLatest.zip"),
                  MakeZip({{"GCLatest.txt", InvocationsReport({{"100", "V-LINE"}})}}));

    // One call fetches both archives, the database and its invocations. Each has its own
    // broadcast, and both are awaited because the checks below need the two together.
    Dm->DownloadGenConDB();
    ASSERT_TRUE(WaitForBroadcast(NT::ntGenConDBDownloaded));
    ASSERT_TRUE(WaitForBroadcast(NT::ntInvokedContraintsDownloaded));
    ASSERT_NE(Dm->GCDatabase().Reader()->List().Find(QStringLiteral("C1")), nullptr);
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("GenConUpdate")), ComputerDateKey());
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Loaded GenConDB.csv")), 1);
    EXPECT_EQ(FileContent(AppLocal(QStringLiteral("GenConDB.csv"))), VicDatabase);
    {
        const TInvocationDictionaryPtr invocations = Dm->InvokedConstraints().Invocations();
        // The held pointer is confined to this block; after the next download the dictionary has
        // to be asked for again.
        ASSERT_EQ(invocations->Count(), 1);
        const TConstraintInvocation* invocation = invocations->Find(QStringLiteral("100"));
        ASSERT_NE(invocation, nullptr);
        // Described from the database that came with it.
        EXPECT_EQ(invocation->Description(), QStringLiteral("Line out in Victoria"));
    }

    // The next download replaces both, and the invocations are read again.
    WriteTestFile(Served.path(), QStringLiteral("GenConDB2.zip"), MakeZip({{"GenConDB.csv", QldDatabase}}));
    WriteTestFile(Served.path(), QStringLiteral("GCLatest.zip"),
                  MakeZip({{"GCLatest.txt", InvocationsReport({{"200", "Q-A"}, {"201", "Q-A"}})}}));
    Dm->DownloadGenConDB();
    // The counts include the first round, so the second download is done at 2.
    ASSERT_TRUE(WaitForBroadcast(NT::ntGenConDBDownloaded, 2));
    ASSERT_TRUE(WaitForBroadcast(NT::ntInvokedContraintsDownloaded, 2));
    EXPECT_EQ(Dm->GCDatabase().Reader()->List().Find(QStringLiteral("C1")), nullptr);
    const TInvocationDictionaryPtr invocations = Dm->InvokedConstraints().Invocations();
    // Two invocations of the same set stay two entries, since they are kept by ID and not by set.
    ASSERT_EQ(invocations->Count(), 2);
    ASSERT_NE(invocations->Find(QStringLiteral("200")), nullptr);
    EXPECT_EQ(invocations->Find(QStringLiteral("200"))->Description(), QStringLiteral("Queensland A"));
    // The new report replaces the old one. Were they merged, ID 100 would still be found and the
    // count would be 3.
    EXPECT_EQ(invocations->Find(QStringLiteral("100")), nullptr);
    // Extraction through a staging folder must leave nothing behind, even after two rounds.
    EXPECT_TRUE(StagingLeftOvers().isEmpty()) << StagingLeftOvers().join(u' ').toStdString();
}

TEST_F(ServerDownloadsTest, BadConstraintArchivesKeepTheDatabaseAndItsFile)
{
    TLogCapture log;
    MakeRecording();
    // A good archive first, so that each bad one has a loaded database and a file that it could
    // damage.
    ArriveGenConArchive(MakeZip({{"GenConDB.csv", VicDatabase}}));
    const TGenConReaderPtr loaded = Dm->GCDatabase().Reader();
    ASSERT_NE(loaded->List().Find(QStringLiteral("C1")), nullptr);
    ASSERT_EQ(BroadcastsOf(NT::ntGenConDBDownloaded), 1);

    // The bad archives carry the Queensland data where they carry a database at all, apart from
    // the one that does not read, so a wrong replacement would show in the file's content.
    const QByteArray whole = MakeZip({{"GenConDB.csv", QldDatabase}});
    // The archives fail at different points: opening the zip, checking its entry names, reading
    // the database, and finding it in the archive. The second one also holds a perfectly good
    // database, which must not be taken while another entry is refused.
    const struct
    {
        const char* Name;
        QByteArray Zip;
        QString Logged;
    } cases[] = {
        {"a truncated archive", whole.left(whole.size() / 2), QStringLiteral("GenConDB2.zip is not a valid zip file.")},
        {"an entry that leaves the folder", MakeZip({{"GenConDB.csv", QldDatabase}, {"../x", "outside"}}),
         QStringLiteral("Refused GenConDB2.zip: its entry \"../x\"")},
        {"a database that does not read",
         MakeZip({{"GenConDB.csv", "C1,S1,,,,,01/01/2024,=,,,,,,,,,,\r\nC1,S1,,,,,01/01/2024,=,,,,,,,,,,\r\n"}}),
         QStringLiteral("Failed to update generic constraints database: ")},
        {"an archive without the database", MakeZip({{"Other.csv", QldDatabase}}),
         QStringLiteral("Failed to update generic constraints database: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A marker date that no download would write, so any stamping is noticed.
        Settings->SetAsString(QStringLiteral("GenConUpdate"), QStringLiteral("20240101"));
        // The last two cases log the same beginning of a message, so the count before each case is
        // subtracted.
        const int loggedBefore = log.Count(TLogLevel::Error, c.Logged);
        ArriveGenConArchive(c.Zip);
        // The same reader object, not just equal content: the database in use was never swapped.
        EXPECT_EQ(Dm->GCDatabase().Reader(), loaded);
        EXPECT_EQ(FileContent(AppLocal(QStringLiteral("GenConDB.csv"))), VicDatabase);
        EXPECT_FALSE(QFileInfo::exists(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("../x"))));
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("GenConUpdate")), QStringLiteral("20240101"));
        // Still the one from the good archive at the start, as the log is not cleared between
        // cases.
        EXPECT_EQ(BroadcastsOf(NT::ntGenConDBDownloaded), 1);
        EXPECT_EQ(log.Count(TLogLevel::Error, c.Logged) - loggedBefore, 1);
        EXPECT_TRUE(StagingLeftOvers().isEmpty()) << StagingLeftOvers().join(u' ').toStdString();
    }
}

TEST_F(ServerDownloadsTest, InvocationsWaitOnATimerNotOnTheUIThread)
{
    MakeRecording();
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("GCLatest.zip"),
                  MakeZip({{"GCLatest.txt", InvocationsReport({{"100", "V-LINE"}})}}));
    Dm->DownloadGenConDB();
    // The request is fetched after DownloadGenConDB has recorded it. Its folders are checked here
    // because the recording data manager does not use them.
    auto* request = RequestFor(QStringLiteral("GCLatest.zip"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->WebFolder, QStringLiteral("/Data/"));
    EXPECT_EQ(request->LocalFolder, TSettings::GetAppLocal());

    QElapsedTimer clock;
    // Started before Success, so that the whole pause lies within the measured time.
    clock.start();
    request->Success();
    // The completion returned before the pause was over: nothing extracted yet.
    EXPECT_FALSE(QFileInfo::exists(AppLocal(QStringLiteral("GCLatest.txt"))));
    // Other work of the UI thread runs during the pause.
    bool queuedRan = false;
    bool extractedBeforeIt = true;
    // Queued work runs when the event loop gets its turn. If the pause blocked this thread, the
    // function would run after the extraction and extractedBeforeIt would stay true. It uses local
    // variables by reference, which is fine as the wait below runs it before they go out of scope.
    ThreadDispatch::Queue([&] {
        queuedRan = true;
        extractedBeforeIt = QFileInfo::exists(AppLocal(QStringLiteral("GCLatest.txt")));
    });
    ASSERT_TRUE(WaitForBroadcast(NT::ntInvokedContraintsDownloaded));
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(extractedBeforeIt);
    // Together with the check right after Success, this shows a real delay and not merely a detour
    // through the event queue.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(QFileInfo::exists(AppLocal(QStringLiteral("GCLatest.txt"))));
    EXPECT_EQ(Dm->InvokedConstraints().Invocations()->Count(), 1);
}

TEST_F(ServerDownloadsTest, BadOrAbandonedInvocationsChangeNothing)
{
    const QByteArray whole = MakeZip({{"GCLatest.txt", InvocationsReport({{"200", "Q-A"}})}});
    // The last case uses a sound archive, so nothing but the destroyed data manager can keep it
    // from being applied. It expects no log line, hence the empty text.
    const struct
    {
        const char* Name;
        QByteArray Zip;
        bool DestroyDuringPause;
        QString Logged;
    } cases[] = {
        {"a truncated archive", whole.left(whole.size() / 2), false,
         QStringLiteral("GCLatest.zip is not a valid zip file.")},
        {"an entry that leaves the folder", MakeZip({{"GCLatest.txt", "x"}, {"../x", "outside"}}), false,
         QStringLiteral("Refused GCLatest.zip: its entry \"../x\"")},
        {"the data manager gone during the pause", whole, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Requests.clear();
        Broadcasts->Clear();
        // A readable report with one invocation lies in place from the start. It serves both as
        // the content that must survive and as bait: reading it would give a count of 1.
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("GCLatest.txt"),
                      InvocationsReport({{"100", "V-LINE"}}));
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("GCLatest.zip"), c.Zip);
        TLogCapture log;
        MakeRecording();
        // The file is there, yet the count is 0, because a local report is not read before a
        // download has completed.
        EXPECT_EQ(Dm->InvokedConstraints().Invocations()->Count(), 0);
        Dm->DownloadGenConDB();
        auto* request = RequestFor(QStringLiteral("GCLatest.zip"));
        ASSERT_NE(request, nullptr);
        request->Success();
        // The pause has begun at this point, so its timer fires after the data manager is gone and
        // must not touch it.
        if (c.DestroyDuringPause)
            Dm.reset();
        QElapsedTimer clock;
        clock.start();
        // The expected result is that nothing happens, which sends no signal to wait for. Events
        // are pumped for a fixed time so that the end of the pause falls inside it.
        ASSERT_TRUE(ProcessEventsUntil([&] { return clock.elapsed() > 1500; }));

        EXPECT_EQ(FileContent(AppLocal(QStringLiteral("GCLatest.txt"))), InvocationsReport({{"100", "V-LINE"}}));
        EXPECT_EQ(BroadcastsOf(NT::ntInvokedContraintsDownloaded), 0);
        if (!c.Logged.isEmpty()) {
            EXPECT_EQ(log.Count(TLogLevel::Error, c.Logged), 1);
        }
        // Not marked as downloaded: the local file is not read again.
        if (Dm) {
            EXPECT_EQ(Dm->InvokedConstraints().Invocations()->Count(), 0);
        }
        Dm.reset();
    }
}

// ---- The hub's requests -------------------------------------------------------------------------

TEST_F(ServerDownloadsTest, HubRequestsStartTheDownloads)
{
    // Nothing is downloaded. The broadcasts alone have to lead to the requests, through the data
    // manager's subscription to the hub.
    MakeRecording();
    Hub->Broadcast(NT::ntDownloadHolidays, nullptr, false);
    Hub->Broadcast(NT::ntDownloadGenConDB, nullptr, false);
    // Three requests from two broadcasts, since the constraint database brings its invocations
    // along.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Requests.size() >= 3; }));
    EXPECT_EQ(RequestedFiles(), (QStringList{QStringLiteral("Holidays.dat"), QStringLiteral("GenConDB2.zip"),
                                             QStringLiteral("GCLatest.zip")}));
}

// ---- The morning checks ---------------------------------------------------------------------------

TEST_F(ServerDownloadsTest, MorningChecksFetchWhatIsOutOfDate)
{
    const QString today = QStringLiteral("20240305"); // the fixture's market date
    const QString updates = QStringLiteral("QuorvaneUpdates11.dat");
    // Downloads is the expected list in order. Pending is what the updates list, once it has
    // arrived, is to be used for.
    struct TCase
    {
        const char* Name;
        std::map<QString, QString> Dates;
        std::map<QString, bool> Switches;
        bool NeverUpdate;
        QStringList Downloads;
        TDataUpdates Pending;
    };
    const std::map<QString, QString> allToday = {
        {"HolidaysUpdate", today}, {"GenConUpdate", today}, {"MarketUpdateFileDate", today}};
    // In the third case the market date is 20240305: the holidays match it and are left alone,
    // while the constraints of 20240304 are fetched again. An outdated market file does not
    // request its archive directly; it adds duMarket to the pending set. The updates list is
    // fetched even when all is of today, because duDelete is pending each time, except where
    // configuration is never updated.
    const std::vector<TCase> cases = {
        {"everything of today", allToday, {}, false, {updates}, {DU::duDelete}},
        {"nothing fetched yet", {}, {}, false,
         {QStringLiteral("Holidays.dat"), QStringLiteral("GenConDB2.zip"), QStringLiteral("GCLatest.zip"), updates},
         {DU::duMarket, DU::duDelete}},
        {"holidays of today, the rest of yesterday",
         {{"HolidaysUpdate", today}, {"GenConUpdate", "20240304"}, {"MarketUpdateFileDate", "20240304"}},
         {},
         false,
         {QStringLiteral("GenConDB2.zip"), QStringLiteral("GCLatest.zip"), updates},
         {DU::duMarket, DU::duDelete}},
        {"automatic updates switched off",
         {},
         {{"AutoUpdateHolidays", false}, {"AutoUpdateGenCon", false}, {"AutoUpdateMarket", false}},
         false,
         {updates},
         {DU::duDelete}},
        {"configuration never updated", {}, {}, true, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SharedPeers().WriteTestSettings(
            {}, c.NeverUpdate ? std::map<QString, QString>{{QStringLiteral("NeverUpdateConfiguration"),
                                                            QStringLiteral("1")}}
                              : std::map<QString, QString>{});
        // Settings last through the loop, so dates and switches go back to a common state before
        // the case's own values are laid over them.
        for (const char* key : {"HolidaysUpdate", "GenConUpdate", "MarketUpdateFileDate"})
            Settings->SetAsString(QLatin1String(key), QString());
        for (const char* key : {"AutoUpdateHolidays", "AutoUpdateGenCon", "AutoUpdateMarket"})
            Settings->SetAsBoolean(QLatin1String(key), true);
        for (const auto& [key, value] : c.Dates)
            Settings->SetAsString(key, value);
        for (const auto& [key, value] : c.Switches)
            Settings->SetAsBoolean(key, value);
        Requests.clear();
        MakeRecording();

        TServerFilesTestAccess::CheckAutoUpdates(*Dm);
        // The order counts in this comparison, so a change in the sequence of the checks fails
        // here too.
        EXPECT_EQ(RequestedFiles(), c.Downloads);
        EXPECT_EQ(TServerFilesTestAccess::Pending(*Dm), c.Pending);
        Dm.reset();
    }
}

TEST_F(ServerDownloadsTest, TheFirstTickAfterTheMorningHourRunsTheChecks)
{
    // The checks are reached through the regular refresh this time and not called directly, so the
    // hour is part of what is tested.
    Threads.Script.Silent = true;
    Dm = MakeConnected();
    TServerFilesTestAccess::RecordDownloads(*Dm, Requests);
    const TDateTime day = EncodeDate(2024, 3, 5);
    // In a TDateTime a day is 1, so these are 10:00 on the 5th, midnight, and exactly 06:00 on the
    // 6th. None of them starts the checks: the first is past the morning hour but is the first
    // refresh seen, and 06:00 itself is not yet after it.
    for (TDateTime t : {day + EncodeTime(10, 0, 0, 0), day + 1, day + 1 + EncodeTime(6, 0, 0, 0)}) {
        SetMarketNow(t);
        Dm->RefreshMarketData();
    }
    EXPECT_TRUE(Requests.empty());
    // Half a minute past six, the first refresh beyond the hour on the new day.
    SetMarketNow(day + 1 + EncodeTime(6, 0, 30, 0));
    Dm->RefreshMarketData();
    EXPECT_EQ(RequestedFiles(), (QStringList{QStringLiteral("Holidays.dat"), QStringLiteral("GenConDB2.zip"),
                                             QStringLiteral("GCLatest.zip"), QStringLiteral("QuorvaneUpdates11.dat")}));
    // Once a morning.
    SetMarketNow(day + 1 + EncodeTime(6, 1, 0, 0));
    Dm->RefreshMarketData();
    EXPECT_EQ(Requests.size(), 4u);
}

TEST_F(ServerDownloadsTest, MorningChecksGoOnInTheEssentialFileDownloads)
{
    const QString updates = QStringLiteral("QuorvaneUpdates11.dat");
    // The whole archive arrives although one file is missing; network.13.dat is the entry looked
    // at afterwards to see that it was extracted.
    const QByteArray market =
        MakeZip({{"Market.12.dat", "units"}, {"network.13.dat", "network"}, {"gas.network.2.dat", "gas"}});
    // Missing is the file taken away, and Source is what has to be downloaded to get it back; for
    // a market file that is the archive. After lists all requests of the case, the first included.
    struct TCase
    {
        const char* Name;
        const char* Missing;
        QString Source;
        // What "arrives" in the application-local folder; empty: the download fails.
        QByteArray Arrives;
        QStringList After;
        QString Prompted;
    };
    // Videos and holidays fail in the same way but with different results: without videos the
    // checks go on to the updates list, without holidays they stop and the user is told.
    const std::vector<TCase> cases = {
        {"the holidays arrive", "Holidays.dat", QStringLiteral("Holidays.dat"), "NEM,01/01/2024\n",
         {QStringLiteral("Holidays.dat"), updates}, {}},
        {"the market archive arrives and is extracted", "network.13.dat", QStringLiteral("Market.zip"), market,
         {QStringLiteral("Market.zip"), updates}, {}},
        {"no videos: the checks go on", "Videos.dat", QStringLiteral("Videos.dat"), {},
         {QStringLiteral("Videos.dat"), updates}, {}},
        {"no holidays: the checks stop", "Holidays.dat", QStringLiteral("Holidays.dat"), {},
         {QStringLiteral("Holidays.dat")}, QStringLiteral("Cannot start without file: Holidays.dat.\r\n")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // With all dates equal to the market date nothing is out of date, so any request besides
        // the updates list is due to the missing file.
        for (const char* key : {"HolidaysUpdate", "GenConUpdate", "MarketUpdateFileDate"})
            Settings->SetAsString(QLatin1String(key), QStringLiteral("20240305"));
        WriteEssentialFiles();
        Requests.clear();
        Prompts.clear();
        TLogCapture log;
        MakeRecording();
        // Taken away after the data manager was made with a complete set, so that the checks are
        // the ones to meet the gap.
        QFile::remove(AppLocal(QLatin1String(c.Missing)));

        TServerFilesTestAccess::CheckAutoUpdates(*Dm);
        // Nothing waits for the download: the call returned with only it asked for.
        ASSERT_EQ(RequestedFiles(), QStringList{c.Source});
        if (c.Arrives.isEmpty()) {
            Requests[0].Failure();
        } else {
            // The file is put in place first, because the completion looks for it in the folder.
            WriteTestFile(TSettings::GetAppLocal(), c.Source, c.Arrives);
            Requests[0].Success();
        }

        // The rest of the checks runs inside the completion, so the list is complete as soon as
        // Success or Failure returns.
        EXPECT_EQ(RequestedFiles(), c.After);
        if (c.Source == QStringLiteral("Market.zip")) {
            EXPECT_EQ(FileContent(AppLocal(QStringLiteral("network.13.dat"))), "network");
        }
        if (c.Prompted.isEmpty()) {
            EXPECT_TRUE(Prompts.isEmpty());
        } else {
            ASSERT_EQ(Prompts.size(), 1);
            // Compares the beginning alone; what follows the file name in the message is left
            // open.
            EXPECT_TRUE(Prompts[0].startsWith(c.Prompted)) << Prompts[0].toStdString();
            EXPECT_EQ(log.Count(TLogLevel::Error,
                                QStringLiteral("Failed to ensure essential file: ") + QLatin1String(c.Missing)),
                      1);
        }
        Dm.reset();
        // The served archive would otherwise stay in the shared local folder for later tests.
        QFile::remove(AppLocal(QStringLiteral("Market.zip")));
    }
}

} // namespace serverdownloadstest
} // namespace qv::test
