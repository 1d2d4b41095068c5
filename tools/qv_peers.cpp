// The local peers serving a live market day, for running the program without the
// internet: the application servers, the account server, the API, the operator's site
// and the feed on 127.0.0.1, publishing the generated days of yesterday and today as
// the clock's market time (AEST) reaches each interval, and rolling on from day to day.
//
//   qv_peers [--hold-last SECONDS]
//
// Its folder is "qv_peers" in $HOME: the test authority, the served essential files and
// the shared data folder. It writes the test options into the application-local
// folder of that HOME, so a program started with the same HOME (and SSL_CERT_FILE set
// to the authority's file) finds the peers. It prints "ca <file>", "ready", then one
// line per request served ("<role> <path>"), and ends cleanly on SIGTERM or SIGINT,
// removing the test options. --hold-last keeps the newest interval back that many
// seconds after the start, so a program sees the prices tick within seconds.
#include "MarketDayServer.h"
#include "SocketIOFeedPeer.h"
#include "TestPeers.h"
#include "TestSupport.h"

#include "ZuDateUtils.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    // Nothing to do on a full pipe: one byte is enough to end.
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
}

void Print(const QString& line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local peers serving a live market day."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("hold-last"),
                      QStringLiteral("Keep the newest interval back that many seconds after the start."),
                      QStringLiteral("seconds"), QStringLiteral("0")});
    parser.process(app);
    bool ok = false;
    const int hold = parser.value(QStringLiteral("hold-last")).toInt(&ok);
    if (!ok || hold < 0) {
        std::fprintf(stderr, "--hold-last needs a number of seconds\n");
        return 2;
    }

    if (::pipe(SignalPipe) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGTERM, SIGINT})
        sigaction(s, &action, nullptr);
    QSocketNotifier stop(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    const QString folder = QDir::home().filePath(QStringLiteral("qv_peers"));
    QDir().mkpath(folder);
    SetTestHome(folder);
    Print(QStringLiteral("ca ") + TestPki().CaFile);

    int result = 0;
    try {
        auto kit = std::make_unique<TPeerKit>();
        auto feed = std::make_unique<TSocketIOFeedPeer>();
        auto day = std::make_unique<TMarketDayServer>(*kit, *feed, QDir(folder).filePath(QStringLiteral("served")),
                                                      ZuDateUtils::AESTNow(), hold);
        const QString shared = QDir(folder).filePath(QStringLiteral("shared"));
        QDir().mkpath(shared);
        day->WriteTestSettings({{QStringLiteral("SharedDataFolder"), shared}});
        Print(QStringLiteral("ready"));

        std::vector<std::size_t> printed(5, 0);
        int handshakes = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            day->Advance(ZuDateUtils::AESTNow());
            const TPeerRole roles[] = {TPeerRole::AppServer1, TPeerRole::AppServer2, TPeerRole::Registration,
                                       TPeerRole::Api, TPeerRole::MarketOperator};
            for (std::size_t i = 0; i < std::size(roles); ++i) {
                TPeer& peer = kit->Peer(roles[i]);
                const std::vector<TPeerRequest> requests = peer.Requests();
                for (; printed[i] < requests.size(); ++printed[i])
                    Print(peer.Role() + u' ' + requests[printed[i]].Path);
            }
            for (; handshakes < feed->HandshakeCount(); ++handshakes)
                Print(QStringLiteral("Feed /socket.io/1/"));
        });
        tick.start(250);
        app.exec();
        tick.stop();
        day.reset();
        feed.reset();
        kit.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv_peers: %s\n", e.what());
        result = 1;
    }
    Print(QStringLiteral("stopped"));
    return result;
}
