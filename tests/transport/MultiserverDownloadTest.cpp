/*
 * Checks how downloads behave across several servers, using local peers that stand in for the real
 * hosts and count the requests they get. The tests set a peer's replies, call a downloader, then
 * look at the result, the peers' request lists and the captured log. They cover moving on to the
 * second server, giving up when all have failed, the minimum file size, cancellation,
 * authorization and the masking of secrets. Because the first server is drawn at random, tests
 * that need a certain one to be asked repeat the download until it was.
 */
#include "MultiserverDownload.h"

#include "Container.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "Logger.h"
#include "PeerFixture.h"
#include "QuorvaneExceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class MultiserverDownloadTest : public PeerTest
{
protected:
    QString Target() const { return FDir.filePath("N20240101.qv2"); }
    QByteArray ReadTarget() const
    {
        // The marker text tells a file that cannot be opened from one that is there but empty.
        QFile f(Target());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Each test gets its own fixture and so its own empty folder, which is removed with the
    // fixture.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(MultiserverDownloadTest, TheSecondServerDeliversWhenTheFirstFails)
{
    TPeer& failing = Peers().Server1();
    TPeer& good = Peers().Server2();
    failing.ServeSequence("/Data/qv2/N20240101.qv2", {TPeerReply::WithStatus(500)});
    // The body is longer than the 2000 bytes that AShortFileCountsAsAFailure shows to be enough
    // for a file.
    good.ServeBody("/Data/qv2/N20240101.qv2", QByteArray(2500, 'q'));
    TLogCapture log;
    // The first server is drawn at random: repeat until the failing one went first.
    for (int i = 0; i < 30 && failing.Requests().empty(); ++i) {
        TMultiserverDownloader downloader;
        downloader.DownloadFile("/Data/qv2/N20240101.qv2", Target(), nullptr, THost::hRandomAppServer);
        EXPECT_EQ(ReadTarget(), QByteArray(2500, 'q'));
    }
    ASSERT_EQ(failing.Requests().size(), 1u);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download file: HTTP error (" + failing.Url("/Data/qv2/N20240101.qv2") + "): 500"), 1);
    // Counting all error lines shows that the one matched above is the only one: the successful
    // second attempt adds none.
    int errors = 0;
    for (const TLogMessage& line : log.Lines())
        errors += line.FLogLevel == TLogLevel::Error ? 1 : 0;
    EXPECT_EQ(errors, 1);
}

TEST_F(MultiserverDownloadTest, AllServersFailing)
{
    TLogCapture log;
    TMultiserverDownloader downloader;
    // Both servers are asked once, without a retry, and each failure logs its own line before the
    // final exception is raised. That exception's text has no colon after "file", so it does not
    // match the counted phrase.
    EXPECT_EQ(MessageOf<EFileDownloadException>([&] { downloader.DownloadToString("/Data/ZuLatest.txt", nullptr, THost::hRandomAppServer); }),
              "Failed to download file from all servers.");
    EXPECT_EQ(Peers().Server1().RequestCount("/Data/ZuLatest.txt"), 1);
    EXPECT_EQ(Peers().Server2().RequestCount("/Data/ZuLatest.txt"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download file: "), 2);

    // One host only: its failure ends the call at once.
    EXPECT_EQ(MessageOf<EFileDownloadException>([&] { downloader.DownloadToString("/be/x.htm", nullptr, THost::hRegistration); }),
              "Failed to download file from all servers.");
    EXPECT_EQ(Peers().Registration().Requests().size(), 1u);
}

TEST_F(MultiserverDownloadTest, AShortFileCountsAsAFailure)
{
    const QString path = "/Data/qv2/N20240102.qv2";
    // The two bodies sit on either side of the limit: 1999 bytes is refused and 2000 is accepted.
    Peers().Server1().ServeBody(path, QByteArray(1999, 'a'));
    Peers().Server2().ServeBody(path, QByteArray(2000, 'b'));
    TLogCapture log;
    for (int i = 0; i < 30 && Peers().Server1().Requests().empty(); ++i) {
        TMultiserverDownloader downloader;
        downloader.DownloadFile(path, Target(), nullptr, THost::hRandomAppServer);
        EXPECT_EQ(ReadTarget(), QByteArray(2000, 'b'));
    }
    EXPECT_EQ(Peers().Server1().Requests().size(), 1u);
    EXPECT_EQ(log.Count(TLogLevel::Error, ""), 0);

    // Now both servers give too little, 1999 and 10 bytes, so the call must fail whichever is
    // drawn first.
    Peers().Server2().ServeBody(path, QByteArray(10, 'b'));
    TMultiserverDownloader downloader;
    EXPECT_EQ(MessageOf<EFileDownloadException>([&] { downloader.DownloadFile(path, Target(), nullptr, THost::hRandomAppServer); }),
              "Failed to download file from all servers.");
    // The failed download leaves the earlier file in place, with its content unchanged.
    EXPECT_EQ(ReadTarget(), QByteArray(2000, 'b'));
}

TEST_F(MultiserverDownloadTest, ASignalledTokenStopsBeforeAnyRequest)
{
    auto token = CreateCancellationToken();
    // Signalled before the call, so both ways of downloading must look at the token before they
    // contact a host.
    token->Signal();
    TMultiserverDownloader downloader;
    EXPECT_EQ(MessageOf<ECancelledException>([&] { downloader.DownloadFile("/Data/x", Target(), token, THost::hRandomAppServer); }),
              "Cancellation token triggered");
    EXPECT_EQ(MessageOf<ECancelledException>([&] { downloader.DownloadToString("/x", token, THost::hAPI); }),
              "Cancellation token triggered");
    EXPECT_TRUE(Peers().Server1().Requests().empty());
    EXPECT_TRUE(Peers().Server2().Requests().empty());
    EXPECT_TRUE(Peers().Api().Requests().empty());
}

TEST_F(MultiserverDownloadTest, AHostWithASchemeKeepsIt)
{
    Peers().Api().ServeBody("/api/v2/get/data", "[]");
    TMultiserverDownloader downloader;
    // The two-byte body is accepted, so the size limit for files does not apply to this string
    // download. The bare token passed in must reach the server with "Bearer " in front.
    EXPECT_EQ(downloader.DownloadToString("/api/v2/get/data", nullptr, THost::hAPI, THTTPAuthorization::haBearer, "jwt"), "[]");
    EXPECT_EQ(Peers().Api().Requests().at(0).Header("Authorization"), "Bearer jwt");
}

TEST_F(MultiserverDownloadTest, TheContainerGivesANewOneEachTime)
{
    TContainer container;
    RegisterMultiserverDownload(container);
    auto one = container.Resolve<IQVServerDownloader>();
    auto two = container.Resolve<IQVServerDownloader>();
    // Both pointers are still held, so different addresses prove two separate objects.
    EXPECT_NE(one, two);
    Peers().Registration().ServeBody("/be/ping.htm", "{}");
    EXPECT_EQ(one->DownloadToString("/be/ping.htm", nullptr, THost::hRegistration), "{}");
}

TEST_F(MultiserverDownloadTest, SecretsInAFailingURLReachNeitherTheLogFileNorTheMessage)
{
    QTemporaryDir logs;
    // A real log file is used instead of a capture, so the check covers the text that ends up on
    // disk.
    TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(std::make_shared<TFileLogSink>(logs.path())));
    // Nothing listens on the closed port, so the download fails and its URL gets into the error
    // path.
    Peers().WriteTestSettings({{"RegistrationServer", QStringLiteral("127.0.0.1:%1").arg(TPeerKit::ClosedPort())}});
    // The secret values share one marker, so a single search at the end finds any that leak. The
    // email address is not among them.
    const QString path = "/be/login.htm?email=a%40b.test&password=PW-S3CRET&token=TK-S3CRET&jsonwebtoken=JWT-S3CRET";
    TMultiserverDownloader downloader;
    const QString message = MessageOf<EFileDownloadException>([&] { downloader.DownloadToString(path, nullptr, THost::hRegistration); });
    TSimpleHTTP http("Quorvane tests");
    // Calls the HTTP class directly, which shows that it masks its own message and does not rely
    // on the downloader for it.
    const QString direct = MessageOf<EHTTPBadResponse>([&] {
        http.DownloadToString(Peers().Api().Url("/api/x?key=KEY-S3CRET"), THTTPAuthorization::haBearer, "BEARER-S3CRET");
    });
    // The factory is global, so it has to go before the temporary log folder does, or later tests
    // would log into a deleted folder.
    TContainer::Global().Unregister<ILogFactory>();

    QString logText;
    for (const QString& name : QDir(logs.path()).entryList({"*.log"}, QDir::Files)) {
        QFile f(QDir(logs.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        logText += QString::fromUtf8(f.readAll());
    }
    // These checks prove that the failure was logged and its URL masked; without them an empty log
    // would pass the search for leaks.
    EXPECT_TRUE(logText.contains("Failed to download file: ")) << logText.toStdString();
    EXPECT_TRUE(logText.contains("password=***&token=***&jsonwebtoken=***")) << logText.toStdString();
    EXPECT_TRUE(direct.contains("key=***")) << direct.toStdString();
    for (const QString& text : {logText, message, direct})
        EXPECT_FALSE(text.contains("S3CRET")) << text.toStdString();
}
