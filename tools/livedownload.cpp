// A headless run of the live download: local peers play the product's servers with a
// small fixture day, the thread runs with the data-manager stand-in (a pass from the
// application server, then, with the servers silent, a refresh from the operator's
// site), and the
// run is told as a list: each file that landed in the live folder, in the order it
// landed, with the time since the start and the server it came from (an application
// server or the operator's site), then a summary of the live folder. Files only in
// transit (zips before they are unpacked, temporary files of a save, the pass's lock)
// are left out, so the list is the same on every run over the same peers; only the
// times vary. Exits 0 once both passes are over with the day's latest dispatch and
// SCADA files there, 1 when the given seconds run out first.
#include "DataManagerStandIn.h"
#include "DateTimeCore.h"
#include "FolderChangeWatch.h"
#include "LiveDownloadThread.h"
#include "TestPeers.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

QString Stamp(int minutes) { return QString::asprintf("20240101%02d%02d", minutes / 60, minutes % 60); }

QByteArray CsvZip(const QString& base) { return MakeStoredZip({{(base + ".CSV").toUtf8(), "C,fixture\r\n"}}); }

struct TLanding
{
    QString Name;
    qint64 Ms = 0;
};

// The files of the live folder as they land, in order: from the kernel's change events
// where the folder has them, else from polls (several files of one poll by name).
class TLandings
{
public:
    explicit TLandings(const QString& folder) : FFolder(folder), FWatch(QFile::encodeName(folder)) { FClock.start(); }

    void Poll()
    {
        std::vector<TFolderChangeWatch::TChange> changes;
        if (FWatch.Active() && FWatch.Drain(changes)) {
            for (const auto& change : changes)
                if (change.Added && !change.IsFolder)
                    Add(QFile::decodeName(change.Name));
            return;
        }
        for (const QString& name : QDir(FFolder).entryList(QDir::Files, QDir::Name))
            Add(name);
    }
    const std::vector<TLanding>& List() const { return FList; }

private:
    void Add(const QString& name)
    {
        if (FSeen.insert(name).second)
            FList.push_back({name, FClock.elapsed()});
    }

    const QString FFolder;
    TFolderChangeWatch FWatch;
    QElapsedTimer FClock;
    std::set<QString> FSeen;
    std::vector<TLanding> FList;
};

// Only on the way: a zip before it is unpacked, a save's temporary file, the lock.
bool InTransit(const QString& name)
{
    return name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".tmp"))
           || name == QLatin1String(TLiveDownloadThread::LockFileName);
}

// Which peer served the file: the last request for it (its zip, or itself) wins, as
// earlier ones may have failed.
QString SourceOf(TPeerKit& peers, const QString& name)
{
    const QString base = QFileInfo(name).completeBaseName();
    const std::pair<TPeer*, const char*> roles[] = {{&peers.Server1(), "application server 1"},
                                                    {&peers.Server2(), "application server 2"},
                                                    {&peers.MarketOperator(), "operator site"}};
    QString source = QStringLiteral("(no request names it)");
    std::chrono::steady_clock::time_point latest{};
    for (const auto& [peer, label] : roles)
        for (const TPeerRequest& r : peer->Requests()) {
            const QString requested = QFileInfo(r.Path).fileName();
            const bool match = requested.compare(name, Qt::CaseInsensitive) == 0
                               || requested.compare(base + QStringLiteral(".zip"), Qt::CaseInsensitive) == 0;
            if (match && r.Time >= latest) {
                latest = r.Time;
                source = QString::fromLatin1(label);
            }
        }
    return source;
}

// "PUBLIC_DISPATCHIS_" of "PUBLIC_DISPATCHIS_202401010020.CSV": the name up to its first digit.
QString KindOf(const QString& name)
{
    qsizetype i = 0;
    while (i < name.size() && !name[i].isDigit())
        ++i;
    return i == 0 || i == name.size() ? name : name.left(i);
}

void PrintSummary(const QString& live)
{
    const QFileInfoList files = QDir(live).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    qint64 bytes = 0;
    QMap<QString, int> kinds;
    for (const QFileInfo& f : files) {
        bytes += f.size();
        ++kinds[KindOf(f.fileName())];
    }
    std::printf("live folder at the end: %lld files, %lld bytes\n", static_cast<long long>(files.size()),
                static_cast<long long>(bytes));
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        std::printf("  %4d  %s\n", it.value(), qPrintable(it.key()));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    PrepareTestProcess(home.path());
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: qv_livedownload [seconds > 0]\n");
        return 2;
    }

    // The fixture day: market time 00:22, files every five minutes up to 00:20. The
    // first server's header is the newer, so that the thread always chooses it (of two
    // equal ones it would draw one).
    const int latest = 20;
    ZuDateUtils::SetFixedUTCNow(IncHour(EncodeDateTime(2024, 1, 1, 0, 22, 0, 0), -10));
    TPeerKit peers;
    auto header = [&](int minutes) {
        const QString time = QString::asprintf("12:%02d AM", minutes);
        QString text;
        text += time + " PUBLIC_DISPATCHIS_" + Stamp(minutes) + "_0000000400000001.zip DispatchIS_Reports\r\n";
        text += time + " PUBLIC_DISPATCHSCADA_" + Stamp(minutes) + "_0000000400000002.zip Dispatch_SCADA\r\n";
        for (int i = 0; text.size() < 300; ++i)
            text += time + QString(" FIXTURE_%1.csv Fixture%1\r\n").arg(i);
        return text.toLatin1();
    };
    peers.Server1().ServeBody("/Data/ZuLatest.txt", header(latest));
    peers.Server2().ServeBody("/Data/ZuLatest.txt", header(latest - 5));
    for (TPeer* server : {&peers.Server1(), &peers.Server2()})
        for (int m = 5; m <= latest; m += 5)
            for (const QString& prefix : {QString("PUBLIC_DISPATCHIS_"), QString("PUBLIC_DISPATCHSCADA_")})
                server->ServeBody("/Data/Quorvane/" + prefix + Stamp(m) + ".zip", CsvZip(prefix + Stamp(m)));
    peers.WriteTestSettings();

    const QString live = QDir(home.path()).filePath("Live") + "/";
    const QString appFolder = QDir(home.path()).filePath("App") + "/";
    QDir().mkpath(live);
    QDir().mkpath(appFolder);
    TLandings landings(live);
    auto manager = std::make_unique<TDataManagerStandIn>(live, appFolder, TRunMode::Running);
    manager->NewThread(QStringLiteral("demonstration"));

    auto present = [&](const QString& prefix, int minutes) {
        return !QDir(live).entryList({prefix + Stamp(minutes) + "*.CSV"}, QDir::Files).isEmpty();
    };
    auto bothPresent = [&](int minutes) {
        return present("PUBLIC_DISPATCHIS_", minutes) && present("PUBLIC_DISPATCHSCADA_", minutes);
    };
    // Then the application servers stop answering and the next interval comes from the
    // operator's site, on a refresh at 00:27.
    const int next = latest + 5;
    bool secondPass = false;
    auto startSecondPass = [&] {
        secondPass = true;
        for (TPeer* server : {&peers.Server1(), &peers.Server2()})
            server->Route("/Data/ZuLatest.txt", [](const TPeerRequest&) { return TPeerReply::WithStatus(404); });
        for (const char* folder : {"DispatchIS_Reports", "Dispatch_SCADA"}) {
            const QString prefix = folder[8] == 'I' ? "PUBLIC_DISPATCHIS_" : "PUBLIC_DISPATCHSCADA_";
            const QString base = prefix + Stamp(next) + "_0000000400000003";
            peers.SetOperatorFolder(folder, "12:25 AM", {{base + ".zip", CsvZip(base)}});
        }
        ZuDateUtils::SetFixedUTCNow(IncHour(EncodeDateTime(2024, 1, 1, 0, 27, 0, 0), -10));
        manager->Refresh();
    };
    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        landings.Poll();
        // The first pass is over once the thread asked for its update step; a refresh
        // asks for none, so the second is over with its last file.
        if (!secondPass && manager->Updates() > 0 && bothPresent(latest)) {
            startSecondPass();
        } else if (secondPass && bothPresent(next)) {
            result = 0;
            app.quit();
        }
    });
    poll.start(20);
    QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    app.exec();
    // Nothing lands once the thread has ended.
    manager.reset();
    landings.Poll();

    for (const TLanding& landing : landings.List()) {
        if (InTransit(landing.Name) || !QFileInfo::exists(live + landing.Name))
            continue;
        std::printf("%8.3f s  %-52s  from %s\n", landing.Ms / 1000.0, qPrintable(landing.Name),
                    qPrintable(SourceOf(peers, landing.Name)));
    }
    PrintSummary(live);
    std::printf(result == 0 ? "both passes are over; the latest dispatch and SCADA files are in the live folder\n"
                            : "the passes did not end with the latest files within %d s\n",
                seconds);
    std::fflush(stdout);
    return result;
}
