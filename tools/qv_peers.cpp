// The local peers serving a live market day, for running the program without the
// internet: the application servers, the account server, the API, the operator's site
// and the feed on 127.0.0.1, publishing the generated days of yesterday and today as
// the clock's market time (AEST) reaches each interval, and rolling on from day to day.
//
//   qv_peers [--hold-last SECONDS]
//
// Its folder is "qv_peers" in $HOME: the test authority, the served essential files,
// the shared data folder and the ports it listened on. It writes the test options into
// the application-local folder of that HOME, so a program started with the same HOME
// (and SSL_CERT_FILE set to the authority's file) finds the peers. A restart keeps the
// authority and listens on the same ports where they are free, so a program running
// across it reconnects. It prints "ca <file>", "sntp 127.0.0.1:<port>" (its time
// server), "ready", then one line per request served ("<role> <path>"), and ends
// cleanly on SIGTERM or SIGINT, removing the test options. --hold-last keeps the
// newest interval back that many seconds after the start, so a program sees the prices
// tick within seconds.
#include "MarketDayServer.h"
#include "SocketIOFeedPeer.h"
#include "TestPeers.h"
#include "TestSupport.h"

#include "ZuDateUtils.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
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

// The ports of the last start, one a line: the application servers, the account
// server, the API, the operator's site, then the feed and the time server.
std::vector<quint16> ReadPorts(const QString& file)
{
    std::vector<quint16> ports;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return ports;
    for (const QByteArray& line : f.readAll().split('\n')) {
        bool ok = false;
        const uint port = line.trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            break;
        ports.push_back(static_cast<quint16>(port));
    }
    return ports;
}

// Whole or not at all; a peer that cannot keep its ports still serves.
void WritePorts(const QString& file, const std::vector<quint16>& ports)
{
    QByteArray text;
    for (const quint16 port : ports)
        text += QByteArray::number(port) + '\n';
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        std::fprintf(stderr, "qv_peers: cannot keep the ports in %s\n", qPrintable(file));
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
        const QString portsFile = QDir(folder).filePath(QStringLiteral("ports"));
        std::vector<quint16> ports = ReadPorts(portsFile);
        ports.resize(7, 0);
        auto kit = std::make_unique<TPeerKit>(std::vector<quint16>(ports.begin(), ports.begin() + 5));
        auto feed = std::make_unique<TSocketIOFeedPeer>(TestPki().Server, ports[5]);
        auto day = std::make_unique<TMarketDayServer>(*kit, *feed, QDir(folder).filePath(QStringLiteral("served")),
                                                      ZuDateUtils::AESTNow(), hold, ports[6]);
        std::vector<quint16> listening = kit->Ports();
        listening.push_back(feed->Port());
        listening.push_back(day->TimePort());
        WritePorts(portsFile, listening);
        Print(QStringLiteral("sntp 127.0.0.1:%1").arg(day->TimePort()));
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
