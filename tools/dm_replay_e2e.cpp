// dm_replay --end-to-end [--print]: the data manager from an empty application-local
// folder against local HTTPS servers, then a generated market day, as the program
// meets them. The servers serve "/Data/" (Holidays.dat, Videos.dat, the updates file,
// and Market.zip made here from the fixtures). In order, each from the event loop:
//   1. the data manager is made: it fetches the essential files;
//   2. the main window's requests of the updates file: the local copy (none yet),
//      then a download when it connects; "Update Now" asks again for the market kinds;
//   3. a start-up tick walks the run modes; then at each arrival of the day the files
//      reach the live folder, the tick runs and the live-download thread (a fake that
//      never goes on line) runs one update step.
// Every hub broadcast (and alert) is listed with its market time, and the end state is
// dumped; both are compared with the stored files in tests/fixtures/replay/, which
// QV_UPDATE_GOLDEN=1 rewrites (that run fails, so it is never taken for a pass). The
// run fails too when a tick or update step ran inside another, or a step timed out.
#include "DataManagerAvalanche.h"
#include "FakeLiveDownloadThread.h"
#include "LiveFolderHarness.h"
#include "MarketDayServer.h"
#include "ReplayDay.h"
#include "ServerFilesAccess.h"
#include "SnapshotDump.h"
#include "TestPeers.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"

#include "DownloadThread.h"
#include "Format.h"
#include "ZuMarketDateTime.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

using namespace qv;
using namespace qv::replay;

namespace {

const TDateTime ReplayedDay = EncodeDate(2024, 3, 5);
const QString BroadcastsGolden = QStringLiteral("replay/end-to-end-broadcasts.txt");
const QString SnapshotGolden = QStringLiteral("replay/end-to-end-snapshot.json");
constexpr qint64 StepTimeoutMs = 60000;

// Warnings and errors of the run, kept apart from the listing: each text once, with
// how often it came.
class TLogSummary final : public ILogSink
{
public:
    TLogLevel LogLevel() override { return TLogLevel::Warn; }
    void Log(const TLogMessage& m) override
    {
        const std::lock_guard lock(FLock);
        ++FCounts[m.FName + QStringLiteral(": ") + m.FMsg];
    }
    void Print()
    {
        const std::lock_guard lock(FLock);
        for (const auto& [text, count] : FCounts)
            std::fprintf(stderr, "log %dx %s\n", count, qPrintable(text));
    }

private:
    std::mutex FLock;
    std::map<QString, int> FCounts;
};

// One step of the run: started once, then polled until done.
struct TStep
{
    QString Title; // a section line of the listing when not empty
    std::function<void()> Run;
    std::function<bool()> Done;
};

// The application-local folder's files by relative name with their sizes, but the test
// options (they hold the servers' ports).
QJsonObject LocalFiles()
{
    QJsonObject files;
    const QDir root(TSettings::GetAppLocal());
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = root.relativeFilePath(it.next());
        if (name != QStringLiteral("TestSettings.ini"))
            files.insert(name, static_cast<qint64>(it.fileInfo().size()));
    }
    return files;
}

QJsonObject ServerRequests(test::TPeerKit& peers)
{
    std::map<QString, int> counts;
    for (test::TPeer* server : {&peers.Server1(), &peers.Server2()}) {
        for (const test::TPeerRequest& r : server->Requests())
            ++counts[r.Path];
    }
    QJsonObject out;
    for (const auto& [path, count] : counts)
        out.insert(path, count);
    return out;
}

} // namespace

int ReplayEndToEnd(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // HOME and the XDG folders point into the temporary folder: nothing of the user's is read or written.
    test::PrepareTestProcess(home.path());
    QCoreApplication app(argc, argv);
    const bool print = argc > 2 && std::strcmp(argv[2], "--print") == 0;

    harness::TLiveFolderHarness h(home.path(), harness::TLiveFolderHarness::TStart::EmptyLocalFolder);
    const auto logSummary = std::make_shared<TLogSummary>();
    TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(logSummary));
    // The tick's day roll-over clears the cache's live values.
    TContainer::Global().RegisterInstance<IAvalanche>(std::make_shared<test::TDataManagerAvalanche>());
    const QString served = QDir(home.path()).filePath(QStringLiteral("served"));
    test::FillServedFolder(served);
    auto peers = std::make_unique<test::TPeerKit>();
    for (test::TPeer* server : {&peers->Server1(), &peers->Server2()})
        server->ServeFolder(QStringLiteral("/Data/"), served);
    peers->WriteTestSettings();
    TDownloadThread::SetTryPauseMs(20);

    test::TFakeThreadFactory threads;
    h.Threads = threads.Factory();
    RunMode = TRunMode::StartUp;
    harness::TLiveFolderHarness::SetMarketNow(ReplayedDay);

    // The listing: times are the market clock's, paths are relative to the home folder.
    QStringList listing;
    const auto comparable = [&](QString text) { return text.replace(home.path(), QStringLiteral("<home>")); };
    const auto stamp = [] { return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", ZuDateUtils::AESTNow()); };
    const auto all = TNotificationTypes::Range(static_cast<TNotificationType>(0),
                                               static_cast<TNotificationType>(NotificationTypeCount - 1));
    TNotifierReference recorder = h.Hub->RegisterNotify(
        all,
        [&](TNotificationType kind, const IBroadcastDataPtr& data) {
            listing << stamp() + u' ' + NotificationTypeName(kind) + (data ? u' ' + comparable(data->GetSource()) : QString());
        },
        QStringLiteral("dm_replay"), 0, true);
    std::size_t alertsListed = 0;
    const auto listAlerts = [&] {
        for (; alertsListed < h.Notify->Alerts.size(); ++alertsListed) {
            const test::TRecordedAlert& a = h.Notify->Alerts[alertsListed];
            listing << stamp() + QStringLiteral(" alert ") + QuorvaneNotify::NotifyTypeName(a.Type) + u' ' +
                           comparable(a.AdditionalText);
        }
    };

    const auto downloadsEnded = [&] {
        return !TServerFilesTestAccess::Downloading(*h.Dm) && OneJobThreads::Count() == 0;
    };
    // The thread of the moment has run its passes and is idle.
    const auto settled = [&](int passes) {
        if (threads.Made.empty())
            return false;
        const test::TFakeLiveDownloadThread& t = *threads.Made.back().Thread;
        return !t.InPass && t.PassesDone >= passes;
    };
    int refreshTarget = 0;
    const auto refresh = [&] {
        refreshTarget = threads.Made.back().Thread->PassesDone + 1;
        h.Dm->Refresh();
    };
    const auto tick = [&] {
        h.Dm->RefreshMarketData();
        listAlerts();
    };

    std::vector<TStep> steps;
    steps.push_back({QStringLiteral("the data manager made from an empty application-local folder"),
                     [&] {
                         if (!LocalFiles().isEmpty())
                             throw Exception(QStringLiteral("The application-local folder is not empty"));
                         h.Renew();
                         h.Dm->CheckAndProcessUpdatesFile({TDataUpdate::duInit}, TDataUpdateDownload::dudNoDownload);
                     },
                     downloadsEnded});
    steps.push_back({QStringLiteral("connected: the updates file downloaded"),
                     [&] { h.Dm->CheckAndProcessUpdatesFile({TDataUpdate::duInit}, TDataUpdateDownload::dudForceDownload); },
                     downloadsEnded});
    steps.push_back({QStringLiteral("\"Update Now\" of the market configuration"),
                     [&] { h.Hub->Broadcast(TNotificationType::ntProcessUpdatesFiles, nullptr, false); },
                     downloadsEnded});
    steps.push_back({QStringLiteral("the start-up tick and the run-mode walk"), tick,
                     [&] { return RunMode.load() == TRunMode::Running && settled(1); }});
    const TDaySchedule day = GeneratedDay(ReplayedDay);
    bool firstArrival = true;
    for (const auto& [at, files] : day) {
        steps.push_back({firstArrival ? QStringLiteral("the day") : QString(),
                         [&, at = at, files = &files] {
                             harness::TLiveFolderHarness::SetMarketNow(at);
                             for (const TArrival& f : *files) {
                                 if (!Deliver(f, h.Live))
                                     throw EInOutError(QStringLiteral("Cannot deliver ") + f.Name);
                             }
                             tick();
                         },
                         [&] { return settled(1); }});
        steps.push_back({QString(), refresh, [&] {
                             if (!settled(refreshTarget))
                                 return false;
                             listAlerts();
                             return true;
                         }});
        firstArrival = false;
    }

    QStringList failures;
    std::size_t next = 0;
    bool started = false;
    QElapsedTimer stepClock;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        try {
            if (next < steps.size() && !started) {
                if (!steps[next].Title.isEmpty())
                    listing << QStringLiteral("== ") + steps[next].Title;
                started = true;
                stepClock.start();
                steps[next].Run();
                return;
            }
            if (next < steps.size() && !steps[next].Done()) {
                if (stepClock.elapsed() <= StepTimeoutMs)
                    return;
                failures << QStringLiteral("step %1 (%2) did not end within %3 s")
                                .arg(next)
                                .arg(steps[next].Title)
                                .arg(StepTimeoutMs / 1000);
            } else if (++next < steps.size()) {
                started = false;
                return;
            }
        } catch (const std::exception& e) {
            failures << QStringLiteral("step %1 (%2) raised: %3").arg(next).arg(steps[next].Title, QString::fromUtf8(e.what()));
        }
        driver.stop();
        app.quit();
    });
    driver.start(0);
    app.exec();

    int result = failures.isEmpty() ? 0 : 1;
    if (h.Dm) {
        QJsonObject settings;
        for (const char* key : {"MarketUpdateFileDate", "MarketUpdateMessage", "NewMarketUpdateFileDate",
                                "NewMarketUpdateMessage"})
            settings.insert(QLatin1String(key), h.Settings->GetAsString(QLatin1String(key)));
        QJsonArray videos;
        for (const TVideo& v : h.Dm->Videos())
            videos.append(QJsonArray{v.Name, v.Link});
        const TNetworkPtr network = h.Dm->Network().Network();
        test::TDumpOptions options;
        options.SeriesEndsOnly = true;
        const QJsonObject start{{"applicationLocalFiles", LocalFiles()},
                                {"serverRequests", ServerRequests(*peers)},
                                {"settings", settings},
                                {"videos", videos},
                                {"networkRegions", network ? network->RegionCount() : 0},
                                {"transitionDate", FormatDateTime(u"yyyy-mm-dd", ZuMarketDateTime::MarketDates().TransitionDate())}};
        const QByteArray snapshot =
            QJsonDocument(QJsonObject{{"start", start},
                                      {"replay", Snapshot(*h.Dm)},
                                      {"snapshot", test::DumpSnapshot(*h.Dm, options)}})
                .toJson(QJsonDocument::Indented);
        const QByteArray broadcasts = (listing.join(u'\n') + u'\n').toUtf8();
        if (print) {
            std::fputs(broadcasts.constData(), stdout);
            std::fputs(snapshot.constData(), stdout);
        }
        for (const auto& [text, golden] : {std::pair{broadcasts, BroadcastsGolden}, std::pair{snapshot, SnapshotGolden}}) {
            const ::testing::AssertionResult same = test::MatchesGolden(text, golden);
            Out((same ? QStringLiteral("same as ") : QStringLiteral("NOT same as ")) + golden +
                (same ? QString() : QStringLiteral(": ") + QString::fromUtf8(same.message())));
            if (!same)
                result = 1;
        }
        Out(QStringLiteral("%1 lines listed, %2 steps, %3 live-download threads made")
                .arg(listing.size())
                .arg(steps.size())
                .arg(threads.Count()));
        // Every tick and update step ran on its own.
        Out(QStringLiteral("deepest tick or update step: %1").arg(h.Dm->MaxTickDepth()));
        if (h.Dm->MaxTickDepth() != 1)
            failures << QStringLiteral("a tick or update step ran inside another (depth %1)").arg(h.Dm->MaxTickDepth());
    }
    for (const QString& f : failures)
        Out(QStringLiteral("FAILED: ") + f);
    if (!failures.isEmpty())
        result = 1;
    Out(result == 0 ? QStringLiteral("end to end: passed") : QStringLiteral("end to end: failed"));

    recorder.reset();
    h.Dm.reset();
    OneJobThreads::ShutDown();
    peers.reset();
    logSummary->Print();
    return result;
}
