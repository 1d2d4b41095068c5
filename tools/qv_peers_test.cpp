// qv_peers as scripts/run starts it: in a HOME of its own it writes the test options
// and the authority, serves the day's header, ends on SIGTERM or SIGINT leaving no
// process and no test options behind, and killed outright leaves every file it wrote
// whole.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Lies under the XDG_DATA_HOME that Start sets, so the two paths have to change together.
QString TestOptionsFile(const QString& home)
{
    return home + QStringLiteral("/.local/share/Fennick/Quorvane/TestSettings.ini");
}

// Runs the program in a temporary home. The calls build on each other: Start launches the process,
// WaitForLine moves its output into FOutput, and Printed searches only what WaitForLine has
// already read.
class QvPeersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FHome.isValid()); }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early with the process still running. It is killed
        // and waited for here, before the members go and the home folder is removed. FPeers is
        // null when no Start was reached.
        if (FPeers && FPeers->state() != QProcess::NotRunning) {
            FPeers->kill();
            FPeers->waitForFinished(10000);
        }
    }

    // Starts qv_peers in the home, its own session bus nowhere.
    void Start(const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The XDG folders are set along with HOME, because values inherited from the caller would
        // take precedence over the defaults derived from HOME.
        env.insert("HOME", FHome.path());
        env.insert("XDG_DATA_HOME", FHome.path() + "/.local/share");
        env.insert("XDG_CONFIG_HOME", FHome.path() + "/.config");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        FPeers = std::make_unique<QProcess>();
        FPeers->setProcessEnvironment(env);
        // Forwards only stderr to the test's own; stdout stays readable for WaitForLine.
        FPeers->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FPeers->start(QStringLiteral(QV_PEERS_PROGRAM), arguments);
        // A failed ASSERT here returns from Start alone and the test body goes on; WaitForLine
        // then finds the process not running and returns false.
        ASSERT_TRUE(FPeers->waitForStarted(10000));
    }
    // Reads the output until a line equal to line; false when the process ended first
    // or three minutes passed (making two market days takes a sanitized build a while on
    // a loaded machine).
    bool WaitForLine(const QString& line)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 180000) {
            // Buffered lines are drained before the state is looked at, so a line printed just
            // before the process ended is still found.
            while (FPeers->canReadLine()) {
                const QString read = QString::fromLocal8Bit(FPeers->readLine()).trimmed();
                // Every line read is kept, including those passed over. Reading stops at the
                // match, and a later call carries on after it, so waits have to be made in the
                // order the lines are printed.
                FOutput << read;
                if (read == line)
                    return true;
            }
            if (FPeers->state() == QProcess::NotRunning)
                return false;
            // The short wait lets the loop look at the clock and the process state again even when
            // nothing is printed.
            FPeers->waitForReadyRead(200);
        }
        return false;
    }
    // Gives the rest of the first line that begins with start, or an empty string: with "ca " the
    // line "ca /x/a.pem" yields "/x/a.pem". As the first match wins, tests that start the program
    // repeatedly clear FOutput before each start.
    QString Printed(const QString& start) const
    {
        for (const QString& l : FOutput)
            if (l.startsWith(start))
                return l.mid(start.size());
        return {};
    }

    // Declared before FPeers and so destroyed after it. One home serves all the starts of a test,
    // so each start finds what the one before left.
    QTemporaryDir FHome;
    std::unique_ptr<QProcess> FPeers;
    QStringList FOutput;
};

// Makes the asynchronous request blocking by running a local event loop until the reply finishes.
// Only the certificates in caFile are accepted as authorities. A request that ends in an error
// gives an empty array, in which the tests' indexOf("PUBLIC") yields -1 instead of 9.
QByteArray Fetch(QNetworkAccessManager& network, const QString& url, const QString& caFile)
{
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    request.setSslConfiguration(tls);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait at 30 seconds. With the loop as its context, the timer is dropped if the
    // loop is gone first.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

// Uses a manager of its own, so no connection is carried over from an earlier fetch.
QByteArray Fetch(const QString& url, const QString& caFile)
{
    QNetworkAccessManager network;
    return Fetch(network, url, caFile);
}

// An unreadable file also reads as empty, so a caller comparing two results has to check that one
// of them is not.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(QvPeersTest, ServesTheDayThenEndsOnEachSignalLeavingNothing)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        FOutput.clear();
        Start({"--hold-last", "5"});
        ASSERT_TRUE(WaitForLine("ready")) << FOutput.join('\n').toStdString();
        const QString ca = Printed("ca ");
        EXPECT_TRUE(ca.startsWith(FHome.path() + "/qv_peers/")) << ca.toStdString();
        ASSERT_FALSE(QSslCertificate::fromPath(ca).isEmpty());

        // Opened only after "ready", which the program prints once it has written these options.
        const QSettings options(TestOptionsFile(FHome.path()), QSettings::IniFormat);
        for (const char* host : {"Server1", "Server2", "RegistrationServer", "APIServer", "MarketOperatorServer", "Feed1",
                                 "Feed2"})
            EXPECT_FALSE(options.value(QStringLiteral("Hosts/") + host).toString().isEmpty()) << host;
        EXPECT_EQ(options.value("Options/SharedDataFolder").toString(), FHome.path() + "/qv_peers/shared");

        const QString server = options.value("Hosts/Server1").toString();
        const QByteArray header = Fetch("https://" + server + "/Data/ZuLatest.txt", ca);
        EXPECT_EQ(header.indexOf("PUBLIC"), 9) << header.toStdString();
        // The program prints requests from a repeating timer, not while it answers them, so the
        // line can come after the reply and has to be waited for.
        ASSERT_TRUE(WaitForLine("AppServer1 /Data/ZuLatest.txt"));

        ::kill(static_cast<pid_t>(FPeers->processId()), signal);
        ASSERT_TRUE(FPeers->waitForFinished(10000));
        // A process ended by the signal's default action would report CrashExit; a normal exit
        // with code 0 shows that the signal was handled.
        EXPECT_EQ(FPeers->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FPeers->exitCode(), 0);
        // "stopped" comes after the last line waited for, so the remaining output is taken
        // straight from the process.
        FOutput << QString::fromLocal8Bit(FPeers->readAll()).split('\n');
        EXPECT_TRUE(FOutput.contains("stopped"));
        EXPECT_FALSE(QFile::exists(TestOptionsFile(FHome.path()))) << "the test options go with the peers";
    }
}

TEST_F(QvPeersTest, KilledOutrightItLeavesEveryFileWhole)
{
    // Killed at once, while it starts, and once it serves.
    for (const int afterMs : {0, 50, 300, -1}) {
        SCOPED_TRACE(afterMs);
        Start();
        if (afterMs < 0)
            ASSERT_TRUE(WaitForLine("ready"));
        else
            QThread::msleep(static_cast<unsigned long>(afterMs));
        FPeers->kill();
        ASSERT_TRUE(FPeers->waitForFinished(10000));

        // Whatever is there reads whole.
        const QString options = TestOptionsFile(FHome.path());
        // A missing file is accepted, since the kill may come before it is written; one that
        // exists must already hold its hosts.
        if (QFile::exists(options)) {
            const QSettings read(options, QSettings::IniFormat);
            EXPECT_FALSE(read.value("Hosts/Server1").toString().isEmpty());
        }
        const QString ca = FHome.path() + "/qv_peers/pki/test-ca.pem";
        if (QFile::exists(ca)) {
            EXPECT_FALSE(QSslCertificate::fromPath(ca).isEmpty());
        }
        const QString served = FHome.path() + "/qv_peers/served/";
        for (const char* name : {"Holidays.dat", "Videos.dat", "QuorvaneUpdates11.dat"}) {
            QFile file(served + name);
            if (file.exists()) {
                // The live day's updates file names the Linux package after the fixture's
                // records (TMarketDayServer::LinuxPackageRecord).
                const qint64 more = QLatin1String(name) == QLatin1String("QuorvaneUpdates11.dat")
                                        ? qstrlen("L,quorvane_amd64.deb\r\n")
                                        : 0;
                // Compares sizes with the fixture, so a file cut short shows. The extra record is
                // 22 bytes with its line end: a 1000-byte updates fixture has to be served as
                // 1022.
                EXPECT_EQ(file.size(), QFileInfo(qv::test::FixturesDir() + "/replay/served/" + name).size() + more)
                    << name;
            }
        }
        if (afterMs < 0) {
            EXPECT_TRUE(QFile::exists(options)) << "killed, it cannot take its options away";
        }
    }
}

TEST_F(QvPeersTest, ARestartKeepsTheAuthorityAndThePortsSoAClientCarriesOn)
{
    // A client that read the hosts and trusted the authority at the first start, as a
    // running program has, keeps its connections' manager across the restart.
    QNetworkAccessManager client;
    // Kept outside the loop, so that the second start is compared with what the first one gave.
    QByteArray authority;
    QString server, feed, sntp;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        FOutput.clear();
        Start();
        ASSERT_TRUE(WaitForLine("ready")) << FOutput.join('\n').toStdString();
        const QString ca = Printed("ca ");
        const QSettings options(TestOptionsFile(FHome.path()), QSettings::IniFormat);
        if (start == 0) {
            authority = ReadAll(ca);
            server = options.value("Hosts/Server1").toString();
            feed = options.value("Hosts/Feed1").toString();
            sntp = Printed("sntp ");
            ASSERT_FALSE(authority.isEmpty());
            EXPECT_TRUE(sntp.startsWith("127.0.0.1:")) << sntp.toStdString();
        } else {
            EXPECT_EQ(ReadAll(ca), authority) << "the authority is kept";
            EXPECT_EQ(options.value("Hosts/Server1").toString(), server) << "the ports are kept";
            EXPECT_EQ(options.value("Hosts/Feed1").toString(), feed);
            EXPECT_EQ(Printed("sntp "), sntp);
        }
        // Server still holds the address read at the first start and client is the same manager,
        // so in the second round this succeeds only if the old address answers with a certificate
        // the authority vouches for.
        const QByteArray header = Fetch(client, "https://" + server + "/Data/ZuLatest.txt", FHome.path() + "/qv_peers/pki/test-ca.pem");
        EXPECT_EQ(header.indexOf("PUBLIC"), 9) << header.toStdString();
        ::kill(static_cast<pid_t>(FPeers->processId()), SIGTERM);
        // The first process has to be gone before the next start, which asks for the same ports
        // and takes them only where they are free.
        ASSERT_TRUE(FPeers->waitForFinished(10000));
        EXPECT_EQ(FPeers->exitCode(), 0);
    }
}
