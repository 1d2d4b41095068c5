/*
 * Runs the account client against a scripted peer and checks both ends: the record, result or
 * exception the caller gets, and the query the peer received. A test scripts a reply for a page
 * such as login.htm, makes a server through the fixture, calls it and then reads the peer's
 * request log. Signing in takes two pages, since userdata.htm is asked with the token and user id
 * that login.htm returned. The MD5 vectors and the shared sign-in state are tested without the
 * peer, the latter with several threads.
 */
#include "AccountServerPeer.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "SMSAlerts.h"
#include "ZuDateUtils.h"
#include "ZuJSON.h"
#include "ZuOperatingSystem.h"
#include "ZuQuorvaneAuthState.h"

#include <QCryptographicHash>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test::accountserver {

namespace {

// 32 hexadecimal digits, the form of an MD5 digest. The tests expect it unchanged both in the
// password parameter and in MD5Key, so a client that hashed it again would fail.
const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef");

// Joins the peers of PeerTest to clients whose log lines land in the fixture, where a test can
// count them.
class AccountServerTest : public PeerTest
{
protected:
    // Each call wraps the same registration peer anew. Scripts and requests are reached through
    // later wrappers too, so a test need not keep one.
    TAccountServerPeer Account() { return TAccountServerPeer(Peers().Registration()); }

    // A sign-in with the desktop client; the log procedure's lines go to FLogLines.
    void Login(TAlertServer& server, TAuth& auth, const QString& token = {}, const QString& jwt = {})
    {
        // Starts at zero, and FLastLogin is set only after the call returns: a sign-in that throws
        // leaves FLastLogin as it was.
        TDateTime last = 0;
        server.LoginToServer("ann@example.test", kDigest, token, jwt, auth, last, "client-7",
                             TQuorvaneClientApplication::ncaQuorvaneDesktop, "9.1.2");
        FLastLogin = last;
    }
    TAlertServer MakeServer()
    {
        // The callback holds a pointer to the fixture, so a server must not be used after its test
        // ends; the tests keep theirs as locals.
        return TAlertServer([this](const QString& line) { FLogLines << line; });
    }

    // The log procedure's failure lines (the client may log other lines too).
    QStringList FailureLines() const { return FLogLines.filter("HTTP Request failed: "); }

    // Collects the lines of all servers made in one test. A test that counts a second batch has to
    // clear it first.
    QStringList FLogLines;
    TDateTime FLastLogin = 0;
};

} // namespace

TEST_F(AccountServerTest, SignInFillsTheRecordFromLoginAndUserData)
{
    struct TCase
    {
        const char* Name;
        QString Token, JWT;
        QByteArray LoginReply;
        // Comes from the reply alone: in the second case JWT-OLD is sent, the reply names no web
        // token, and the record's field ends up empty rather than keeping the old one.
        QString ExpectedJWT;
    };
    const std::vector<TCase> cases = {
        {"tokens sent, web token in the reply", "TK-OLD", "JWT-OLD",
         R"({"userid":"U1","token":"TK-NEW","jsonwebtoken":"JWT-NEW"})", "JWT-NEW"},
        {"no web token in the reply", "TK-OLD", "JWT-OLD", R"({"userid":"U1","token":"TK-NEW"})", ""},
        {"empty tokens are not sent", "", "", R"({"userid":"U1","token":"TK-NEW","jsonwebtoken":"JWT-NEW"})", "JWT-NEW"},
    };
    // Pins the clock so that the times can be compared exactly. 02:00 UTC appears as 12:00 in the
    // record, because market time runs ten hours ahead.
    ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 3, 1, 2, 0, 0, 0));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this the requests of earlier cases would still be in the log, and the count of
        // one userdata.htm request would fail from the second case on.
        Peers().Registration().ClearLog();
        const QString absent = TAccountServerPeer::kAbsent;
        // Lists what the query must hold for this case. The absent marker stands for a parameter
        // that must not be sent at all, which differs from one sent with an empty value; a desktop
        // client must also leave out mobileVersion.
        Account().Script("login.htm", c.LoginReply,
                         {{"email", "ann@example.test"},
                          {"password", kDigest},
                          {"token", c.Token.isEmpty() ? absent : c.Token},
                          {"jsonwebtoken", c.JWT.isEmpty() ? absent : c.JWT},
                          {"clientid", "client-7"},
                          {"version", "9.1.2"},
                          {"mobileVersion", absent}});
        // The second request has to carry TK-NEW and U1 from the login reply. A client that went
        // on using TK-OLD would not match.
        Account().Script("userdata.htm", R"({"user":{"name":"Ann Lee"}})", {{"token", "TK-NEW"}, {"target", "U1"}});
        TAlertServer server = MakeServer();
        TAuth auth;
        Login(server, auth, c.Token, c.JWT);
        EXPECT_EQ(auth.UserID, "U1");
        EXPECT_EQ(auth.Token, "TK-NEW");
        EXPECT_EQ(auth.JSONWebToken, c.ExpectedJWT);
        EXPECT_EQ(auth.MD5Key, kDigest);
        EXPECT_EQ(auth.UserName, "Ann Lee");
        EXPECT_EQ(auth.Email, "ann@example.test");
        EXPECT_DOUBLE_EQ(auth.AuthenticationTime, EncodeDateTime(2024, 3, 1, 12, 0, 0, 0));
        EXPECT_DOUBLE_EQ(FLastLogin, EncodeDateTime(2024, 3, 1, 12, 0, 0, 0));

        // The script compares values; this compares the whole list of names in order, so an extra
        // or misplaced parameter fails too. An entry such as "email=..." is cut at its first
        // equals sign to "email".
        QStringList names;
        for (const QString& p : Account().Params("login.htm"))
            names << p.section('=', 0, 0);
        const QStringList tokens = c.Token.isEmpty() ? QStringList() : QStringList{"token", "jsonwebtoken"};
        EXPECT_EQ(names, QStringList({"email", "password"}) + tokens + QStringList({"clientid", "version", "os", "osVersion"}));
        EXPECT_EQ(Account().Count("userdata.htm"), 1);
    }
    // The fixed time is global and would carry over into later tests. Failed EXPECT checks do not
    // leave the function, so they do not skip this line.
    ZuDateUtils::SetFixedUTCNow(std::nullopt);
}

TEST_F(AccountServerTest, OsAndOsVersionAreEncodedTwice)
{
    // One pass escapes the blank and the hash but leaves the slash. A second pass escapes the
    // percent sign itself, which turns "a b" into "a%20b" and then into "a%2520b".
    EXPECT_EQ(TQuorvaneAuthServer::ParamsEncode("a b/c#d"), "a%20b/c%23d");
    EXPECT_EQ(URLEncode(TQuorvaneAuthServer::ParamsEncode("a b")), "a%2520b");

    // A refusal ends the sign-in after its first page, so userdata.htm needs no script. The query
    // is already in the peer's log by then.
    Account().Script("login.htm", R"({"err":"stop"})");
    TAlertServer server = MakeServer();
    TAuth auth;
    EXPECT_FALSE(RaisedMessage([&] { Login(server, auth); }).isEmpty());
    QString platform = TZuOperatingSystem::GetOSPlatformName();
    // The platform name is expected without these two characters, while the version below is
    // compared as it comes.
    platform.remove('&').remove('/');
    const QString query = Account().Query("login.htm");
    // One text spans both parameters, which also fixes that osVersion follows os directly.
    EXPECT_TRUE(query.contains("&os=" + URLEncode(TQuorvaneAuthServer::ParamsEncode(platform)) + "&osVersion="
                               + URLEncode(TQuorvaneAuthServer::ParamsEncode(TZuOperatingSystem::GetOSVersion()))))
        << query.toStdString();
}

TEST_F(AccountServerTest, RepliesThatDoNotSignIn)
{
    // Shared by the replies that are not a JSON object: the client reports them in the same words
    // as a failed connection.
    const QString noConnection = "A connection to the Authentication server could not be established";
    struct TCase
    {
        const char* Name;
        QByteArray LoginReply;
        QByteArray UserDataReply;
        QString Expected;
    };
    // The user data reply matters only where the login reply holds both userid and token; in the
    // other cases the sign-in stops earlier. An empty object names userid, so that value is looked
    // up before the token.
    const std::vector<TCase> cases = {
        {"an empty object", "{}", "", "Value 'userid' not found"},
        {"no token", R"({"userid":"U1"})", "", "Value 'token' not found"},
        {"not JSON", "<html>busy</html>", "", noConnection},
        {"empty", "", "", noConnection},
        {"a JSON array", "[1]", "", noConnection},
        {"a refusal", R"({"err":"Unknown e-mail address"})", "",
         "Error. Quorvane Authentication server response:\r\nUnknown e-mail address"},
        {"user data refused", R"({"userid":"U1","token":"T"})", R"({"err":"Expired"})",
         "Error. Quorvane Authentication server response:\r\nExpired"},
        {"user data without a name", R"({"userid":"U1","token":"T"})", R"({"user":{}})", "Value 'name' not found"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Account().Script("login.htm", c.LoginReply);
        Account().Script("userdata.htm", c.UserDataReply);
        TAlertServer server = MakeServer();
        TAuth auth;
        EXPECT_EQ(RaisedMessage([&] { Login(server, auth); }), c.Expected);
    }
    // The loop above compares texts only. These two calls fix the exception types, by which a
    // caller can tell an unusable reply from a JSON object that lacks a value.
    EXPECT_EQ(MessageOf<EInvalidAuthResponse>([&] {
                  TAlertServer server = MakeServer();
                  TAuth auth;
                  Account().Script("login.htm", "");
                  Login(server, auth);
              }),
              noConnection);
    EXPECT_EQ(MessageOf<EJSONValueNotFound>([&] {
                  TAlertServer server = MakeServer();
                  TAuth auth;
                  Account().Script("login.htm", "{}");
                  Login(server, auth);
              }),
              "Value 'userid' not found");
}

TEST_F(AccountServerTest, AccountStatusFromDiscover)
{
    struct TCase
    {
        QByteArray Reply;
        std::optional<TAccountStatus> Expected; // nullopt: "Invalid response"
    };
    // The found value decides first: -3 gives asNotFound although status is 1. A missing status
    // counts as enabled, numbers may arrive as strings, and a status outside -1 to 1 or a missing
    // found value is refused.
    const std::vector<TCase> cases = {
        {R"({"found":0})", TAccountStatus::asNotFound},
        {R"({"found":-3,"status":1})", TAccountStatus::asNotFound},
        {R"({"found":1,"status":-1})", TAccountStatus::asDisabled},
        {R"({"found":1,"status":0})", TAccountStatus::asPending},
        {R"({"found":1,"status":1})", TAccountStatus::asEnabled},
        {R"({"found":"1","status":"0"})", TAccountStatus::asPending},
        {R"({"found":1})", TAccountStatus::asEnabled},
        {R"({"found":1,"status":2})", std::nullopt},
        {R"({"found":1,"status":-2})", std::nullopt},
        {R"({"found":1,"status":"x"})", std::nullopt},
        {R"({"status":1})", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Reply.toStdString());
        // The plus sign has to reach the peer as part of the address, since the script compares
        // the decoded value.
        Account().Script("discover.htm", c.Reply, {{"email", "ann+1@example.test"}});
        TAlertServer server = MakeServer();
        if (c.Expected)
            EXPECT_EQ(server.GetUserAccountStatus("ann+1@example.test"), *c.Expected);
        else
            EXPECT_EQ(MessageOf<EBadAuthResponse>([&] { server.GetUserAccountStatus("ann+1@example.test"); }),
                      "Error. Quorvane Authentication server response:\r\nInvalid response");
    }
}

TEST_F(AccountServerTest, NewKeyAndSignup)
{
    // Success needs no particular content: an empty object and one with an unrelated value both
    // make the calls return true. Only an err value turns the reply into an exception, as the last
    // check shows.
    Account().Script("reset.htm", "{}", {{"email", "ann@example.test"}});
    Account().Script("register.htm", R"({"ok":1})", {{"name", "Ann & Co"}, {"email", "ann@example.test"}, {"mobile", "+61 400"}});
    TAlertServer server = MakeServer();
    EXPECT_TRUE(server.NewKey("ann@example.test"));
    EXPECT_TRUE(server.Signup("ann@example.test", "Ann & Co", "+61 400"));
    // Compares the raw query, because decoded values would hide the escaping. An unescaped
    // ampersand in "Ann & Co" would end the name parameter early. The order is name, email,
    // mobile, although Signup takes the address first.
    EXPECT_EQ(Account().Query("register.htm"), "name=Ann%20%26%20Co&email=ann%40example.test&mobile=%2B61%20400");

    // Scripting a page again replaces its earlier reply.
    Account().Script("reset.htm", R"({"err":"No such user"})");
    EXPECT_EQ(MessageOf<EBadAuthResponse>([&] { server.NewKey("bob@example.test"); }),
              "Error. Quorvane Authentication server response:\r\nNo such user");
}

TEST(AccountServerMD5, RFC1321Vectors)
{
    // The digests are in lower case, and the comparison is exact. The last one is computed from
    // the two UTF-8 bytes, so a client that hashed the Latin-1 form, the single byte E9, would
    // give another digest.
    const std::pair<QString, QString> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Not ASCII: the digest of the UTF-8 bytes C3 A9.
        {QString::fromUtf8("\xC3\xA9"), QString::fromLatin1(QCryptographicHash::hash("\xC3\xA9", QCryptographicHash::Md5).toHex())},
    };
    for (const auto& [text, digest] : vectors)
        EXPECT_EQ(TQuorvaneAuthServer::MD5(text), digest) << text.toStdString();
}

TEST_F(AccountServerTest, FailureLinesSaySecureOnlyForHttps)
{
    TLogCapture log;
    // A port on this machine where no one listens, so that the connection itself fails and no
    // reply comes into play.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(TPeerKit::ClosedPort());
    {
        TAlertServer server = MakeServer();
        // The scheme is written out here; the second half of the test gives the host without one
        // and gets https.
        server.SetHost("http://" + closed);
        EXPECT_EQ(MessageOf<EInvalidAuthResponse>([&] { server.GetUserAccountStatus("a@b.test"); }),
                  "A connection to the Authentication server could not be established");
        EXPECT_EQ(MessageOf<EInvalidAuthResponse>([&] { server.NewKey("a@b.test"); }),
                  "A connection to the Authentication server could not be established");
    }
    ASSERT_EQ(FailureLines().size(), 2);
    EXPECT_TRUE(FailureLines()[0].startsWith("HTTP Request failed: http://" + closed + "/be/discover.htm - "))
        << FailureLines()[0].toStdString();
    // Two requests failed but one warning names the host, so the warning does not repeat with each
    // request.
    EXPECT_EQ(log.Count(TLogLevel::Warn, "http://" + closed), 1);

    // Drops the two plain lines, so that the size check below counts the secure request alone.
    FLogLines.clear();
    // Written before the server is made, which then takes its host from this setting instead of
    // SetHost.
    Peers().WriteTestSettings({{"RegistrationServer", closed}});
    TAlertServer server = MakeServer();
    EXPECT_THROW(server.NewKey("a@b.test"), EInvalidAuthResponse);
    ASSERT_EQ(FailureLines().size(), 1);
    EXPECT_TRUE(FailureLines()[0].startsWith("SECURE HTTP Request failed: https://" + closed + "/be/reset.htm - "))
        << FailureLines()[0].toStdString();
    // Still the one warning from the http server: the https server added none.
    EXPECT_EQ(log.Count(TLogLevel::Warn, "is not https"), 1);
}

TEST_F(AccountServerTest, AFailingSignInLogsNoSecret)
{
    TLogCapture log;
    const QString digest = TQuorvaneAuthServer::MD5("my personal key");
    // Two ways to fail: an error status whose body itself holds a token, which would show up if
    // the client logged error bodies, and a connection dropped without a reply.
    for (const TPeerReply& reply : {TPeerReply::WithStatus(500, "TK-S3CRET"), TPeerReply::Dropped()}) {
        // Routed directly, since a script sets a body and not a status or a dropped connection.
        // The handler copies the reply and so does not depend on the loop's variable.
        Peers().Registration().Route("/be/login.htm", [reply](const TPeerRequest&) { return reply; });
        TAlertServer server = MakeServer();
        server.SetAuthorization(THTTPAuthorization::haBearer);
        server.SetAuthorizationHeaderValue("BEARER-S3CRET");
        TAuth auth;
        TDateTime last = 0;
        const QString message = RaisedMessage([&] {
            // Called without the Login helper because it signs in as the mobile client with empty
            // client id and version; that is why mobileVersion is looked for below.
            server.LoginToServer("ann@example.test", digest, "TK-S3CRET", "JWT-S3CRET", auth, last, {},
                                 TQuorvaneClientApplication::ncaQuorvaneMobile, {});
        });
        EXPECT_EQ(message, "A connection to the Authentication server could not be established");
    }
    // The server got them; no line written anywhere holds them.
    EXPECT_EQ(Peers().Registration().Requests().at(0).QueryValue("jsonwebtoken"), "JWT-S3CRET");
    // Guards the check that follows: tokens that were never sent could not appear in a log, and
    // the test would pass for nothing.
    EXPECT_TRUE(Peers().Registration().Requests().at(0).Query.contains("&mobileVersion="));
    EXPECT_EQ(FailureLines().size(), 2);
    // Joins both outlets, the lines of the log procedure and those of the captured application
    // log.
    QStringList lines = FLogLines;
    for (const TLogMessage& line : log.Lines())
        lines << line.FMsg;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(digest)) << line.toStdString();
        // The session token, the web token and the bearer value share this ending, so one search
        // covers all three.
        EXPECT_FALSE(line.contains("S3CRET")) << line.toStdString();
    }
}

TEST(AuthStateTest, SetAuthSwapsWhileThreadsRead)
{
    TAuthState& state = TAuthState::Instance();
    EXPECT_EQ(&state, &TAuthState::Instance());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Both fields are read through one held pointer. Asking the state twice could
                // return two different records and report a mismatch that is none.
                const TAuthState::TAuthPtr auth = state.Auth();
                const QString token = auth->JSONWebToken;
                // The writer keeps the two fields in step: "jwt-17" belongs to user "17", which is
                // what remains after the first four characters. A blank token is skipped, because
                // readers may run before the first record is set.
                if (!token.isEmpty() && (!token.startsWith("jwt-") || auth->UserID != token.mid(4)))
                    ++bad;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        auto next = std::make_unique<TAuth>();
        next->UserID = QString::number(i);
        next->JSONWebToken = "jwt-" + next->UserID;
        state.SetAuth(next);
        // SetAuth takes the record over and leaves the caller's pointer null, so each round needs
        // a new record.
        EXPECT_EQ(next, nullptr);
    }
    // Has to come before the joins, as the readers loop until they see it. The count of bad reads
    // is final only after the last join.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(state.Auth()->JSONWebToken, "jwt-1999");

    // A reader's record outlives the swap.
    const TAuthState::TAuthPtr held = state.Auth();
    // Setting a null pointer yields a blank record and not a null one, so readers may still
    // dereference what Auth returns. It also takes the test's token out of the shared state.
    std::unique_ptr<TAuth> empty;
    state.SetAuth(empty);
    EXPECT_EQ(held->JSONWebToken, "jwt-1999");
    EXPECT_TRUE(state.Auth()->JSONWebToken.isEmpty());
}

} // namespace qv::test::accountserver
