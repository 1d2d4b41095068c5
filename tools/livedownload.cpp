// A headless run of the live download: local peers play the product's servers with a
// small fixture day, the thread runs with the data-manager stand-in, and each file is
// printed as it lands in the live folder. Exits 0 once the day's latest dispatch and
// SCADA files are there, 1 when the given seconds run out first.
#include "DataManagerStandIn.h"
#include "DateTimeCore.h"
#include "LiveDownloadThread.h"
#include "TestPeers.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <set>

using namespace qv;
using namespace qv::test;

namespace {

QString Stamp(int minutes) { return QString::asprintf("20240101%02d%02d", minutes / 60, minutes % 60); }

QByteArray CsvZip(const QString& base) { return MakeStoredZip({{(base + ".CSV").toUtf8(), "C,fixture\r\n"}}); }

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

    // The fixture day: market time 00:22, files every five minutes up to 00:20.
    const int latest = 20;
    ZuDateUtils::SetFixedUTCNow(IncHour(EncodeDateTime(2024, 1, 1, 0, 22, 0, 0), -10));
    TPeerKit peers;
    QString header;
    header += "12:20 AM PUBLIC_DISPATCHIS_" + Stamp(latest) + "_0000000400000001.zip DispatchIS_Reports\r\n";
    header += "12:20 AM PUBLIC_DISPATCHSCADA_" + Stamp(latest) + "_0000000400000002.zip Dispatch_SCADA\r\n";
    for (int i = 0; header.size() < 300; ++i)
        header += QString("12:20 AM FIXTURE_%1.csv Fixture%1\r\n").arg(i);
    for (TPeer* server : {&peers.Server1(), &peers.Server2()}) {
        server->ServeBody("/Data/ZuLatest.txt", header.toLatin1());
        for (int m = 5; m <= latest; m += 5)
            for (const QString& prefix : {QString("PUBLIC_DISPATCHIS_"), QString("PUBLIC_DISPATCHSCADA_")})
                server->ServeBody("/Data/Quorvane/" + prefix + Stamp(m) + ".zip", CsvZip(prefix + Stamp(m)));
    }
    peers.WriteTestSettings();

    const QString live = QDir(home.path()).filePath("Live") + "/";
    const QString appFolder = QDir(home.path()).filePath("App") + "/";
    QDir().mkpath(live);
    QDir().mkpath(appFolder);
    TDataManagerStandIn manager(live, appFolder, TRunMode::Running);
    manager.NewThread(QStringLiteral("demonstration"));

    const QString wantedDispatch = ("PUBLIC_DISPATCHIS_" + Stamp(latest) + ".csv").toLower();
    const QString wantedScada = ("PUBLIC_DISPATCHSCADA_" + Stamp(latest) + ".csv").toLower();
    std::set<QString> seen;
    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const QString& name : QDir(live).entryList(QDir::Files)) {
            if (name.endsWith(QLatin1String(".lck")) || name.endsWith(QLatin1String(".tmp")) || !seen.insert(name).second)
                continue;
            std::printf("%s\n", qPrintable(name));
            std::fflush(stdout);
        }
        bool dispatch = false;
        bool scada = false;
        for (const QString& name : seen) {
            dispatch = dispatch || name.toLower() == wantedDispatch;
            scada = scada || name.toLower() == wantedScada;
        }
        if (dispatch && scada) {
            result = 0;
            app.quit();
        }
    });
    poll.start(50);
    QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    app.exec();
    std::printf(result == 0 ? "latest dispatch and SCADA files are in the live folder\n"
                            : "the latest files did not arrive in time\n");
    return result;
}
