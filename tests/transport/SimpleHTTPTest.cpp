/*
 * Runs TSimpleHTTP against local test peers and checks both what the caller gets back and what the
 * peers received. A test usually sets up replies by path on a peer, downloads from that peer's Url
 * and compares the result with the peer's request log, which shows whether a request went out at
 * all. Failures are mostly read as text through MessageOf, and TRecordingHTTP takes the client's
 * place where the pauses themselves matter. Peers, files and threads are set up before the
 * download that needs them, and results written by a thread are read only after it is joined.
 */
#include "ZuSimpleHTTP.h"

#include "PeerFixture.h"
#include "QuorvaneExceptions.h"
#include "ThreadDispatch.h"
#include "TransportTestSupport.h"
#include "ZuWinInet.h"
#include "ZuThreads.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// Records each pause with the number of requests the peer had seen by then.
class TRecordingHTTP final : public TSimpleHTTP
{
public:
    // Without a peer each pause is recorded with a request count of 0, which is enough for tests
    // that only count pauses.
    explicit TRecordingHTTP(TPeer* peer = nullptr) : TSimpleHTTP(QStringLiteral("Quorvane tests")), FPeer(peer) {}
    std::vector<std::pair<std::size_t, std::uint32_t>> Pauses;

protected:
    // The pause is recorded before it starts and then really taken through the base class. Tests
    // that measure the time between requests would fail if it were only recorded.
    void Sleep(std::uint32_t ms) override
    {
        Pauses.emplace_back(FPeer ? FPeer->Requests().size() : 0, ms);
        TSimpleHTTP::Sleep(ms);
    }

private:
    // Borrowed and possibly null; the peer has to outlive this object, because Sleep reads its
    // request log.
    TPeer* FPeer;
};

// Turns the outcome of a call into one string to compare. An EHTTPBadResponse gives its bare
// message, another Exception gets a prefix, and a normal return gives "no exception". Anything not
// derived from Exception passes through to the test framework.
QString MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EHTTPBadResponse& e) {
        return e.Message();
    } catch (const Exception& e) {
        return QStringLiteral("other exception: ") + e.Message();
    }
    return QStringLiteral("no exception");
}

// A file that cannot be opened gives a marker, so that it differs from an empty file, which gives
// an empty string.
QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // The assertion leaves only this helper: the test is marked as failed but its body goes on.
    // The file is closed when f goes out of scope, so the data is there for the next reader.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class SimpleHTTPTest : public PeerTest
{
protected:
    TPeer& One() { return Peers().Server1(); }
    // The framework builds a new fixture for each test, so each one starts with an empty folder
    // that is deleted with the fixture.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(SimpleHTTPTest, NotFoundEndsAfterOneAttempt)
{
    TRecordingHTTP http;
    // Three attempts are allowed, so the single request and the missing pause below show that a
    // 404 is taken as final and not that the attempts ran out.
    http.SetDownloadMaxAttempts(3);
    const QString url = One().Url("/Data/missing.txt");
    EXPECT_EQ(MessageOf([&] { http.DownloadToString(url); }), "HTTP error (" + url + "): 404");
    EXPECT_EQ(One().RequestCount("/Data/missing.txt"), 1);
    EXPECT_TRUE(http.Pauses.empty());
}

TEST_F(SimpleHTTPTest, ServerErrorsAreRetriedAfterThePause)
{
    One().ServeSequence("/Data/busy.txt", {TPeerReply::WithStatus(503, "busy"), TPeerReply::WithStatus(503, "busy"),
                                           TPeerReply::Ok("third body")});
    TRecordingHTTP http;
    http.SetDownloadMaxAttempts(3);
    http.SetDownloadRetryInterval(120);
    EXPECT_EQ(http.DownloadToString(One().Url("/Data/busy.txt")), "third body");
    const auto log = One().Requests();
    ASSERT_EQ(log.size(), 3u);
    // The peer's own arrival times are compared. Only a lower bound is checked, since a slow
    // machine can lengthen the gap but not shorten it.
    EXPECT_GE(log[1].Time - log[0].Time, 120ms);
    EXPECT_GE(log[2].Time - log[1].Time, 120ms);
    // Pauses fall between attempts, not after the last: three attempts make two pauses.
    EXPECT_EQ(http.Pauses.size(), 2u);

    // Out of attempts, the last status is the message.
    One().ServeSequence("/Data/down.txt", {TPeerReply::WithStatus(500)});
    // The limit of three attempts still holds from above; an interval of 0 only spares the test
    // the waiting.
    http.SetDownloadRetryInterval(0);
    const QString url = One().Url("/Data/down.txt");
    EXPECT_EQ(MessageOf([&] { http.DownloadToString(url); }), "HTTP error (" + url + "): 500");
    EXPECT_EQ(One().RequestCount("/Data/down.txt"), 3);
}

TEST_F(SimpleHTTPTest, RefusedConnectionsGiveTheLastFailure)
{
    TRecordingHTTP http;
    http.SetDownloadMaxAttempts(2);
    // Nothing listens on this port, so no peer can count the requests. The one recorded pause is
    // the evidence that two attempts were made.
    const QString url = QStringLiteral("https://127.0.0.1:%1/Data/x.txt").arg(TPeerKit::ClosedPort());
    const QString message = MessageOf([&] { http.DownloadToString(url); });
    // A failed connection has a different message prefix from a bad status. The rest of the text
    // is only searched for "refused", without relying on its full wording.
    EXPECT_TRUE(message.startsWith("HTTP StreamGuard error (" + url + "): ")) << message.toStdString();
    EXPECT_TRUE(message.contains("refused", Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_EQ(http.Pauses.size(), 1u);

    // Without a scheme the URL is fetched over plain http.
    const QString bare = QStringLiteral("127.0.0.1:%1/y").arg(TPeerKit::ClosedPort());
    EXPECT_TRUE(MessageOf([&] { http.DownloadToString(bare); }).startsWith("HTTP StreamGuard error (http://" + bare + "): "));
}

TEST_F(SimpleHTTPTest, PeriodicPauseComesBeforeEveryFifthDownload)
{
    One().ServeBody("/Data/f.txt", "x");
    // The peer is passed in so that each pause carries the number of requests that had arrived
    // before it.
    TRecordingHTTP http(&One());
    http.SetDownloadRateLimitingDelayCycle(5);
    http.SetDownloadRateLimitingDelayInterval(3);
    for (int i = 0; i < 11; ++i)
        http.DownloadToString(One().Url("/Data/f.txt"));
    // The pause comes before the download: the first at 0 requests, the next after 5 and after 10.
    // Eleven downloads are the fewest that reach the third pause.
    const std::vector<std::pair<std::size_t, std::uint32_t>> expected = {{0, 3}, {5, 3}, {10, 3}};
    EXPECT_EQ(http.Pauses, expected);
}

TEST_F(SimpleHTTPTest, DownloadFileReplacesTheTargetOnlyWhenComplete)
{
    const QString target = FDir.filePath("N20240101.qv2");
    WriteFile(target, "earlier");
    // The two bodies lie on either side of the minimum of 2000 bytes used below: 1999 is rejected
    // and exactly 2000 is accepted.
    One().ServeBody("/Data/short", QByteArray(1999, 'a'));
    One().ServeBody("/Data/full", QByteArray(2000, 'b'));
    One().Route("/Data/cut", [](const TPeerRequest&) { return TPeerReply::Short(QByteArray(5000, 'c'), 1000); });
    TSimpleHTTP http("Quorvane tests");

    // A body below the minimum is reported by returning false, while a broken transfer and a
    // missing file raise an exception. All three have to leave the earlier content in place.
    EXPECT_FALSE(http.DownloadFile(One().Url("/Data/short"), target, 2000));
    EXPECT_EQ(ReadAll(target), "earlier");
    // The minimum of 0 rules out the size check, so the error has to come from the transfer
    // itself.
    EXPECT_FALSE(MessageOf([&] { http.DownloadFile(One().Url("/Data/cut"), target, 0); }).startsWith("no exception"));
    EXPECT_EQ(ReadAll(target), "earlier");
    EXPECT_FALSE(MessageOf([&] { http.DownloadFile(One().Url("/Data/none"), target, 0); }).startsWith("no exception"));
    EXPECT_EQ(ReadAll(target), "earlier");
    // The folder may hold the target and nothing else; a partial file left by one of the failed
    // downloads would show up here.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"N20240101.qv2"});

    const QString fresh = FDir.filePath("fresh.qv2");
    EXPECT_FALSE(http.DownloadFile(One().Url("/Data/short"), fresh, 2000));
    // With no earlier file to keep, a rejected download must not create the target either.
    EXPECT_FALSE(QFile::exists(fresh));

    EXPECT_TRUE(http.DownloadFile(One().Url("/Data/full"), target, 2000));
    EXPECT_EQ(ReadAll(target), QString(2000, 'b'));
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"N20240101.qv2"});

    // The parent folder does not exist, so the file cannot be opened. The text is searched for and
    // not compared from its start, because MessageOf may have put its prefix before it.
    const QString message = MessageOf([&] { http.DownloadFile(One().Url("/Data/full"), FDir.filePath("no/such/x"), 0); });
    EXPECT_TRUE(message.contains("FileStream error (" + FDir.filePath("no/such/x") + "): ")) << message.toStdString();
}

TEST_F(SimpleHTTPTest, AuthorizationOnlyWithAValueAndOnlyOverHttps)
{
    One().ServeBody("/api/x", "ok");
    TSimpleHTTP http("Quorvane tests");
    http.DownloadToString(One().Url("/api/x"), THTTPAuthorization::haBearer, "");
    http.DownloadToString(One().Url("/api/x"), THTTPAuthorization::haBearer, "jwt-1");
    http.DownloadToString(One().Url("/api/x"), THTTPAuthorization::haBasic, "dXNlcjpwdw==");
    http.DownloadToString(One().Url("/api/x"), THTTPAuthorization::haNone, "ignored");
    auto log = One().Requests();
    // The log keeps the order of the four calls, and the indexes below depend on it. An empty
    // value sends no header even with haBearer, and a value given with haNone is ignored. The
    // check has to be an ASSERT, since a shorter log would be read past its end.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_FALSE(log[0].HasHeader("Authorization"));
    EXPECT_EQ(log[1].Header("Authorization"), "Bearer jwt-1");
    EXPECT_EQ(log[2].Header("Authorization"), "Basic dXNlcjpwdw==");
    EXPECT_FALSE(log[3].HasHeader("Authorization"));
    EXPECT_EQ(log[1].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(log[1].Header("User-Agent"), "Quorvane tests");

    const QString plain = QStringLiteral("http://%1/api/x").arg(One().HostPort());
    const QString message = MessageOf([&] { http.DownloadToString(plain, THTTPAuthorization::haBearer, "jwt-2"); });
    EXPECT_TRUE(message.contains(plain)) << message.toStdString();
    // The error text has to name the URL but not the token, as messages are shown and logged in
    // places where a token must not appear.
    EXPECT_FALSE(message.contains("jwt-2"));
    // Still the four requests from above: the call over plain http added none to the peer's log.
    EXPECT_EQ(One().Requests().size(), 4u);
}

TEST_F(SimpleHTTPTest, AHeldReplyEndsAtTheTimeOut)
{
    One().Route("/Data/held", [](const TPeerRequest&) { return TPeerReply::Held(); });
    TSimpleHTTP http("Quorvane tests");
    http.SetTimeOut(300);
    const auto start = std::chrono::steady_clock::now();
    const QString message = MessageOf([&] { http.DownloadToString(One().Url("/Data/held")); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(message.startsWith("HTTP StreamGuard error (")) << message.toStdString();
    EXPECT_TRUE(message.contains("300 ms")) << message.toStdString();
    // The lower bound sits a little under 300 ms to allow for timer rounding. The upper one is
    // wide for slow machines and only shows that the wait ends by itself.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 20s);
}

// The task pool is joined as the application goes: a silent server must not hold the
// exit for the answer time-out, nor a pause between attempts.
TEST_F(SimpleHTTPTest, ClosingTheApplicationEndsAHeldReplyAndTheRetries)
{
    // The closing flag belongs to the whole process. The destructor resets it however the test
    // ends; left set, it would cancel the downloads of later tests.
    struct TClearClosing
    {
        ~TClearClosing() { ThreadDispatch::SetApplicationClosing(false); }
    } clear;
    One().Route("/Data/held", [](const TPeerRequest&) { return TPeerReply::Held(); });
    One().Route("/Data/stalled", [](const TPeerRequest&) { return TPeerReply::Stalled(QByteArray(5000, 'x'), 100); });
    // Each string is written by one thread and read here only after that thread is joined, so no
    // lock is needed.
    QString message;
    QString stalled;
    std::thread worker([&] {
        TSimpleHTTP http("Quorvane tests");
        // The time-out and the retry interval are both 60 s, well above the 20 s allowed for the
        // joins. Neither can end the wait in time, so a quick end has to come from the closing
        // flag.
        http.SetTimeOut(60000);
        http.SetDownloadMaxAttempts(3);
        http.SetDownloadRetryInterval(60000);
        try {
            http.DownloadToString(One().Url("/Data/held"));
            message = "no exception";
        } catch (const ECancelledException&) {
            message = "cancelled";
        } catch (const Exception& e) {
            message = e.Message();
        }
    });
    // Closing during a body that stopped coming.
    std::thread reader([&] {
        TSimpleHTTP http("Quorvane tests");
        http.SetTimeOut(60000);
        try {
            http.DownloadToString(One().Url("/Data/stalled"));
            stalled = "no exception";
        } catch (const ECancelledException&) {
            stalled = "cancelled";
        } catch (const Exception& e) {
            stalled = e.Message();
        }
    });
    // Closing must hit downloads that are under way, so both requests have to reach the peer
    // first. The deadline keeps the loop from running on if one never arrives.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((One().RequestCount("/Data/held") == 0 || One().RequestCount("/Data/stalled") == 0)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Time for the stalled answer's headers and first bytes to arrive.
    std::this_thread::sleep_for(300ms);
    ThreadDispatch::SetApplicationClosing(true);
    // The clock starts after the flag is set, so it measures only how long the two downloads take
    // to notice it.
    const auto start = std::chrono::steady_clock::now();
    worker.join();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(message, "cancelled") << message.toStdString();
    EXPECT_EQ(stalled, "cancelled") << stalled.toStdString();
    // Two attempts were still allowed, but the cancelled download used neither.
    EXPECT_EQ(One().RequestCount("/Data/held"), 1);

    // Once closing, nothing more goes out.
    TSimpleHTTP http("Quorvane tests");
    // A new object is refused as well, and the unchanged count below shows that its request did
    // not reach the peer.
    EXPECT_THROW(http.DownloadToString(One().Url("/Data/held")), ECancelledException);
    EXPECT_EQ(One().RequestCount("/Data/held"), 1);
}

TEST_F(SimpleHTTPTest, RedirectsStaySafe)
{
    TPeer& two = Peers().Server2();
    two.ServeBody("/target", "moved body");
    One().Route("/cross", [&](const TPeerRequest&) { return TPeerReply::Redirect(two.Url("/target")); });
    One().Route("/same", [&](const TPeerRequest&) { return TPeerReply::Redirect("/here"); });
    One().ServeBody("/here", "same origin");
    One().Route("/downgrade", [&](const TPeerRequest&) {
        // The same path on the second server, but over http, so that following it would mean
        // leaving https.
        return TPeerReply::Redirect(QStringLiteral("http://%1/target").arg(two.HostPort()));
    });
    TSimpleHTTP http("Quorvane tests");

    EXPECT_EQ(http.DownloadToString(One().Url("/cross")), "moved body");
    EXPECT_EQ(two.RequestCount("/target"), 1);

    // The redirect that was followed without authorization is an error once a token is attached.
    // The count for /target stays at 1 from the earlier download, so the second server did not
    // receive the token.
    const QString message = MessageOf([&] { http.DownloadToString(One().Url("/cross"), THTTPAuthorization::haBearer, "jwt"); });
    EXPECT_TRUE(message.startsWith("HTTP StreamGuard error (")) << message.toStdString();
    EXPECT_EQ(two.RequestCount("/target"), 1);

    EXPECT_EQ(http.DownloadToString(One().Url("/same"), THTTPAuthorization::haBearer, "jwt"), "same origin");
    // The last request in the log is the one for /here, after the redirect. Within the same origin
    // the token is sent along.
    EXPECT_EQ(One().Requests().back().Header("Authorization"), "Bearer jwt");

    // No token is involved here: the step from https to http is refused for its own sake.
    EXPECT_TRUE(MessageOf([&] { http.DownloadToString(One().Url("/downgrade")); }).contains("Redirect refused"));
    EXPECT_EQ(two.RequestCount("/target"), 1);
}

TEST_F(SimpleHTTPTest, AnUntrustedAuthorityIsRefused)
{
    TPeer stranger("Stranger", UntrustedServerIdentity());
    stranger.ServeBody("/x", "never");
    TSimpleHTTP http("Quorvane tests");
    const QString message = MessageOf([&] { http.DownloadToString(stranger.Url("/x")); });
    EXPECT_TRUE(message.startsWith("HTTP StreamGuard error (")) << message.toStdString();
    // The connection fails while TLS is being set up, before any request is sent, so the peer has
    // nothing to count.
    EXPECT_EQ(stranger.RequestCount("/x"), 0);

    // Upper-case scheme, the trusted peer: TLS and an answer.
    One().ServeBody("/x", "trusted");
    // The same object succeeds against a peer it trusts, so the refusal above was due to the
    // stranger's certificate and not to the client's state.
    EXPECT_EQ(http.DownloadToString(QStringLiteral("HTTPS://%1/x").arg(One().HostPort())), "trusted");
}

TEST_F(SimpleHTTPTest, WorksFromAnyThread)
{
    One().ServeBody("/Data/t", "from a worker");
    QString fromStd;
    // A plain std::thread runs no Qt event loop, so the download has to manage without one. The
    // second call shows that the object can be used again on the same thread.
    std::thread worker([&] {
        TSimpleHTTP http("Quorvane tests");
        fromStd = http.DownloadToString(One().Url("/Data/t"));
        fromStd += http.DownloadToString(One().Url("/Data/t"));
    });
    worker.join();
    EXPECT_EQ(fromStd, "from a workerfrom a worker");

    QString fromQt;
    // Here too the client is created on the thread that uses it, and fromQt is read only after
    // WaitFor.
    TFunctionThread thread(QStringLiteral("SimpleHTTPTest"), [&](const TFunctionThread&) {
        TSimpleHTTP http("Quorvane tests");
        fromQt = http.DownloadToString(One().Url("/Data/t"));
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(fromQt, "from a worker");

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The text already in the buffer shows that DownloadToStream writes from the current position
    // and neither rewinds nor clears the stream.
    buffer.write("head:");
    TSimpleHTTP http("Quorvane tests");
    http.DownloadToStream(One().Url("/Data/t"), buffer);
    EXPECT_EQ(buffer.data(), "head:from a worker");
}

TEST_F(SimpleHTTPTest, FilesOnAListingPage)
{
    const QByteArray csv = "C,NEMP.WORLD,DISPATCHIS\r\nC,END OF REPORT,3\r\n";
    Peers().SetOperatorFolder("DispatchIS_Reports", "10:35 AM",
                              {{"PUBLIC_DISPATCHIS_202401011005_1.zip", MakeStoredZip({{"PUBLIC_DISPATCHIS_202401011005_1.CSV", csv}})},
                               {"PUBLIC_DISPATCHIS_202401011010_2.zip", MakeStoredZip({{"PUBLIC_DISPATCHIS_202401011010_2.CSV", csv}})},
                               {"PUBLIC_DISPATCHIS_202401011015_3.zip", MakeStoredZip({{"PUBLIC_DISPATCHIS_202401011015_3.CSV", csv}})}});
    TPeer& site = Peers().MarketOperator();
    const QString page = site.Url("/REPORTS/CURRENT/DispatchIS_Reports");
    TSimpleHTTP http("Quorvane tests");
    // The start of the link paths on the page, used again below to build the path whose requests
    // are counted.
    const QString prefix = "/REPORTS/CURRENT/DispatchIS_Reports/";

    // Two spaces count as no folder at all. The prefix from MessageOf shows that this is not an
    // EHTTPBadResponse.
    EXPECT_EQ(MessageOf([&] { http.DownloadFilesOnPage(page, prefix, "PUBLIC_", "  ", false, {}, {}); }),
              "other exception: Download folder not defined. Check Options");
    // A folder that does not exist is reported and not created.
    EXPECT_EQ(MessageOf([&] { http.DownloadFilesOnPage(page, prefix, "PUBLIC_", FDir.filePath("gone"), false, {}, {}); }),
              "other exception: The specified path was not found: " + FDir.filePath("gone"));

    // Already there: the first; the callback stops before the third.
    WriteFile(FDir.filePath("PUBLIC_DISPATCHIS_202401011005_1.zip"), "kept");
    std::vector<std::pair<int, int>> calls;
    // The callback runs before each file with a position from 0 and the total. At 0 the file
    // already exists and is skipped, at 1 the second is fetched, and at 2 the callback returns
    // false, which ends the run. Only the fetched file counts, so the result is 1.
    const int got = http.DownloadFilesOnPage(page, prefix, "PUBLIC_DISPATCHIS_", FDir.path(), false,
                                             [&](int position, int maximum) {
                                                 calls.emplace_back(position, maximum);
                                                 return position < 2;
                                             },
                                             {});
    EXPECT_EQ(got, 1);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(ReadAll(FDir.filePath("PUBLIC_DISPATCHIS_202401011005_1.zip")), "kept");
    EXPECT_TRUE(QFile::exists(FDir.filePath("PUBLIC_DISPATCHIS_202401011010_2.zip")));
    EXPECT_FALSE(QFile::exists(FDir.filePath("PUBLIC_DISPATCHIS_202401011015_3.zip")));
    // An existing file is recognised by its name before anything is requested; its content is not
    // compared, which is why "kept" survives.
    EXPECT_EQ(site.RequestCount(prefix + "PUBLIC_DISPATCHIS_202401011005_1.zip"), 0);

    // Unzipped into the folder, the archives dropped; a filter may remove names.
    QTemporaryDir unzipped;
    // The filter changes the list before the downloads, so dropping the first of three names
    // leaves two. The progress callback may be empty.
    const int extracted = http.DownloadFilesOnPage(page, prefix, "PUBLIC_DISPATCHIS_", unzipped.path(), true, {},
                                                   [](QStringList& names) { names.removeAt(0); });
    EXPECT_EQ(extracted, 2);
    EXPECT_EQ(QDir(unzipped.path()).entryList(QDir::Files),
              (QStringList{"PUBLIC_DISPATCHIS_202401011010_2.CSV", "PUBLIC_DISPATCHIS_202401011015_3.CSV"}));
    EXPECT_EQ(ReadAll(unzipped.filePath("PUBLIC_DISPATCHIS_202401011015_3.CSV")), QString::fromUtf8(csv));
}

TEST_F(SimpleHTTPTest, ListedNamesThatLeaveTheFolderAreSkipped)
{
    // All four names begin with F_, so the prefix alone would let them through. Three contain a
    // separator: one climbs out with .., one names a subfolder, and one uses the backslash, which
    // separates folders on Windows.
    One().ServeBody("/list", "<a href=\"/list/F_ok.txt\">F_ok.txt</a><a href=\"/list/F_../x\">x</a>"
                             "<a href=\"/list/F_a/b\">b</a><a href=\"/list/F_c\\d\">d</a>");
    One().ServeBody("/list/F_ok.txt", "fine");
    TSimpleHTTP http("Quorvane tests");
    EXPECT_EQ(http.DownloadFilesOnPage(One().Url("/list"), "/list/", "F_", FDir.path(), false, {}, {}), 1);
    // Folders are listed too, so that a subfolder created for F_a/b would be noticed.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"F_ok.txt"});
    // One request for the list and one for F_ok.txt: the skipped names were not even asked for.
    EXPECT_EQ(One().Requests().size(), 2u);
}

TEST(ClientAddressesTest, IPv4WithoutLoopbackAndAtMostTen)
{
    // The result depends on the machine. With no network the list may be empty, and the loop then
    // has nothing to check.
    const QStringList addresses = TZuWinInet::GetClientIPAddresses();
    EXPECT_LE(addresses.size(), 10);
    for (const QString& a : addresses) {
        const QHostAddress address(a);
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol) << a.toStdString();
        EXPECT_FALSE(address.isLoopback()) << a.toStdString();
    }
}

TEST_F(SimpleHTTPTest, PeersServeFixtureFoldersJsonAndTheOperatorIndex)
{
    // Tests the peers themselves through the real client, since the other tests rely on their
    // answers.
    QTemporaryDir fixtures;
    QDir().mkpath(fixtures.filePath("qv2"));
    WriteFile(fixtures.filePath("qv2/N20240101.qv2"), "day file");
    One().ServeFolder("/Data/", fixtures.path());
    Peers().Registration().Route("/be/login.htm", [](const TPeerRequest& r) {
        return TPeerReply::Json(QJsonDocument(QJsonObject{{"email", r.QueryValue("email")}}));
    });
    Peers().SetOperatorFolder("Dispatch_SCADA", "10:35 AM", {{"PUBLIC_DISPATCHSCADA_202401011005_1.zip", "z"}});
    TSimpleHTTP http("Quorvane tests");

    EXPECT_EQ(http.DownloadToString(One().Url("/Data/qv2/N20240101.qv2")), "day file");
    // A path that climbs out of the served folder has to end in an error and not in a body.
    EXPECT_FALSE(MessageOf([&] { http.DownloadToString(One().Url("/Data/../etc")); }).startsWith("no exception"));
    // The address is sent as a%40b.test and comes back with @, so QueryValue returns the decoded
    // text.
    EXPECT_EQ(http.DownloadToString(Peers().Registration().Url("/be/login.htm?email=a%40b.test")), "{\"email\":\"a@b.test\"}");
    const QString index = http.DownloadToString(Peers().MarketOperator().Url("/REPORTS/CURRENT/"));
    // The search respects case, so it passes over DISPATCHSCADA in the file name and finds the
    // folder's own name.
    const qsizetype folder = index.indexOf("Dispatch_SCADA");
    ASSERT_GT(folder, 0);
    // Searching backwards from the folder finds the colon of the time nearest before it. For
    // "10:35 AM" the text starts two characters before the colon and is 8 long, and what follows
    // from colon + 7 up to the folder is the file name.
    const qsizetype colon = index.lastIndexOf(':', folder);
    EXPECT_EQ(index.mid(colon - 2, 8), "10:35 AM");
    EXPECT_EQ(index.mid(colon + 7, folder - colon - 7).trimmed(), "PUBLIC_DISPATCHSCADA_202401011005_1.zip");
}
