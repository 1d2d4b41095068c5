/*
 * Checks how REST requests turn a series and a range into a URL, fetch it and cut the reply into
 * runs of consecutive intervals. Two small request classes, one with a free path and one over the
 * generic query, open up the URL for inspection and talk to local peer servers that log what they
 * receive. A reply can also be handed straight to ReadReply, which leaves the network out. The
 * last tests cover the choice of interval helper and request class for a series. The command line
 * and the token are process-wide, so the fixture resets both before and after a test.
 */
#include "RESTDataSource.h"

#include "Container.h"
#include "ExceptionMessage.h"
#include "PeerFixture.h"
#include "QuorvaneExceptions.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"

#include <QCryptographicHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test::restrequest {

namespace {

// Gives lower-case hex. Identifiers are compared with the whole digest, cache serials with its
// first ten digits.
QString Digest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The five-minute interval that ends at the given time in March 2024, so At(0, 5) runs from 00:00
// to 00:05.
TDatePeriod At(int hour, int minute, int day = 1)
{
    return TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2024, 3, day, hour, minute, 0, 0), 5);
}

// A request of the base with a fixed path and parameters.
class TPathRequest final : public TRESTRequestAbstract
{
public:
    TPathRequest(QStringList params, const QString& serial, THost host = THost::hAPI, TCancellationTokenPtr token = {})
        : FParams(std::move(params)), FHost(host)
    {
        // The serial must be in place before BuildURL, which puts a digest of it into the URL.
        // BuildURL also calls back into GetPath and AddParameters; that works here because FParams
        // is set up before the constructor body runs.
        FServerCacheSerial = serial;
        FCancellationToken = std::move(token);
        BuildURL();
    }
    THost GetHost() override { return FHost; }
    QString GetPath() override { return QStringLiteral("/p"); }
    void AddParameters(QStringList& params) override
    {
        TRESTRequestAbstract::AddParameters(params);
        // The serial still ends up behind these items, as in /p?a=1&b=2&cacheSerial=..., so it is
        // not among the parameters gathered here.
        params << FParams;
    }
    const QString& ID() const { return FID; }
    const QString& URL() const { return FURL; }

private:
    QStringList FParams;
    THost FHost;
};

// A small time-series request over the generic path.
class TTemperatureRequest final : public TRESTRequest
{
public:
    struct TOptions
    {
        // An entry becomes a select item of its own in the URL, and max_temp is also the field
        // that the replies below carry. With an empty list ReadReply throws.
        QStringList Columns{"max_temp"};
        TInterval Helper = TInterval::DispatchInt;
        QString Version;
    };
    TTemperatureRequest(TDatePeriod start, TDatePeriod end, const TSeriesSpec& series, TCancellationTokenPtr token,
                        const QString& serial, TOptions options)
        : TRESTRequest(start, end, series, std::move(token), serial), FOptions(std::move(options))
    {
    }
    // The form that TRESTRequest::Create needs, as it passes on just the range and the series.
    TTemperatureRequest(TDatePeriod start, TDatePeriod end, const TSeriesSpec& series)
        : TTemperatureRequest(start, end, series, nullptr, {}, TOptions{})
    {
    }
    QString GetVar() override { return QStringLiteral("temperature"); }
    void GetSelectColumns(QStringList& columns) override { columns << FOptions.Columns; }
    IIntervalHelperPtr GetIntervalHelper() override { return Interval::CreateIntervalHelper(FOptions.Helper); }
    QString GetVersion() override { return FOptions.Version; }
    const QString& URL() const { return FURL; }

private:
    TOptions FOptions;
};

TSeriesSpec Series(const QString& node = "NSW1", TVariable variable = TVariable::MaxTemp,
                   TSeriesFileSource source = TSeriesFileSource::RESTtemp)
{
    return TSeriesSpec::Create(TNodeType::Region, node, variable, source);
}

void SetToken(const QString& jwt)
{
    // Replaces the login state of the whole process. An empty token counts as none: a request then
    // carries no Authorization header.
    auto auth = std::make_unique<TAuth>();
    auth->JSONWebToken = jwt;
    TAuthState::Instance().SetAuth(auth);
}

class RESTRequestTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        // The global container outlives a test, so the downloader may already be there from an
        // earlier one and is registered just once.
        if (!TContainer::Global().IsRegistered<IQVServerDownloader>())
            RegisterMultiserverDownload(TContainer::Global());
        TRESTEndpoint::SetCommandLine({"quorvane"});
        SetToken({});
    }
    void TearDown() override
    {
        // Put back even though SetUp does the same, so that a -local option or a token does not
        // reach tests outside this fixture.
        TRESTEndpoint::SetCommandLine({"quorvane"});
        SetToken({});
        PeerTest::TearDown();
    }
};

// A plain HTTP server on 127.0.0.1:3000 that answers every request with one reply.
class TPort3000Server
{
public:
    explicit TPort3000Server(QByteArray reply) : FReply(std::move(reply))
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the port be bound again soon after an earlier server, while old connections still
        // linger in the TCP stack.
        const int one = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(3000);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FSocket, 4) != 0) {
            ::close(FSocket);
            // Tells Listening that the port was not available. No thread has been started, so the
            // destructor then has nothing to join or close.
            FSocket = -1;
            return;
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~TPort3000Server()
    {
        // The order matters: Serve leaves its loop once it sees FStop, and the socket is closed
        // after the thread has ended, so the thread cannot poll a descriptor that is closed or
        // already reused.
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FSocket >= 0)
            ::close(FSocket);
    }
    bool Listening() const { return FSocket >= 0; }
    std::vector<QByteArray> Requests()
    {
        // Returns a copy made under the lock, since the serving thread may append while a test
        // looks at the list.
        std::lock_guard guard(FLock);
        return FRequests;
    }

private:
    void Serve()
    {
        while (!FStop) {
            pollfd p{FSocket, POLLIN, 0};
            // Without a client the wait ends after about 50 ms, and the loop looks at FStop again.
            // This bounds how long the destructor waits in join.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(FSocket, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            // TCP may deliver the request head in pieces, so they are gathered up to the blank
            // line that ends it. A body is not waited for, which is enough for the GET requests
            // sent here.
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            {
                // Recorded before the reply goes out, so a test that has its answer also finds the
                // request in the list. The inner block gives the lock back before the send.
                std::lock_guard guard(FLock);
                FRequests.push_back(request);
            }
            ::send(client, FReply.constData(), static_cast<size_t>(FReply.size()), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    QByteArray FReply;
    int FSocket = -1;
    // Set by the destructor and read by the serving thread, hence atomic.
    std::atomic<bool> FStop{false};
    std::thread FThread;
    std::mutex FLock;
    std::vector<QByteArray> FRequests;
};

} // namespace

TEST_F(RESTRequestTest, URLAndIdentifier)
{
    const QString serialDigit = Digest("serial-1").left(10);
    struct TCase
    {
        QStringList Params;
        QString Serial;
        QString URL;
        // The text whose digest is the identifier: the URL without its cacheSerial item. When that
        // was the sole parameter the question mark stays, so /p with a serial is identified by
        // "/p?" and without one by "/p".
        QString IDSource;
    };
    const std::vector<TCase> cases = {
        {{}, "", "/p", "/p"},
        {{"a=1", "b=2"}, "serial-1", "/p?a=1&b=2&cacheSerial=" + serialDigit, "/p?a=1&b=2"},
        {{"a=1", "b=2"}, "", "/p?a=1&b=2", "/p?a=1&b=2"},
        {{}, "serial-1", "/p?cacheSerial=" + serialDigit, "/p?"},
        // Items are joined as they are: never quoted, never encoded here.
        {{"q=say \"hi\"", "r=x&y", "select=a", "select=b"}, "", "/p?q=say \"hi\"&r=x&y&select=a&select=b",
         "/p?q=say \"hi\"&r=x&y&select=a&select=b"},
    };
    for (const TCase& c : cases) {
        TPathRequest request(c.Params, c.Serial);
        EXPECT_EQ(request.URL(), c.URL);
        EXPECT_EQ(request.ID(), Digest(c.IDSource)) << c.IDSource.toStdString();
    }
    // One request under two serials. The identifiers agree, so they can match requests across a
    // change of serial, while the URLs do not.
    TPathRequest one({"a=1"}, "serial-1"), two({"a=1"}, "serial-2");
    EXPECT_EQ(one.ID(), two.ID());
    EXPECT_NE(one.URL(), two.URL());
}

TEST_F(RESTRequestTest, TheBearerGoesOnlyToOwnHostsWithAToken)
{
    Peers().Api().ServeBody("/p", "api");
    Peers().MarketOperator().ServeBody("/p", "operator");
    struct TCase
    {
        THost Host;
        QString Token;
        TPeer* Peer;
        QByteArray Expected;
    };
    const std::vector<TCase> cases = {
        {THost::hAPI, "JWT-1", &Peers().Api(), "Bearer JWT-1"},
        {THost::hAPI, "", &Peers().Api(), ""},
        {THost::hAEMO, "JWT-1", &Peers().MarketOperator(), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(HostKindName(c.Host).toStdString() + " " + c.Token.toStdString());
        // Two cases share the API peer, so its log is emptied to make the count of one request
        // hold for this case alone.
        c.Peer->ClearLog();
        // Set before the request is made, since the header depends on the token held by the
        // process and not on an argument.
        SetToken(c.Token);
        TPathRequest request({}, "", c.Host);
        EXPECT_FALSE(request.DownloadFromURL().isEmpty());
        ASSERT_EQ(c.Peer->Requests().size(), 1u);
        EXPECT_EQ(c.Peer->Requests()[0].Header("Authorization"), c.Expected);
        // Comparing the value with an empty text could not tell a missing header from an empty
        // one, so its presence is checked separately.
        EXPECT_EQ(c.Peer->Requests()[0].HasHeader("Authorization"), !c.Expected.isEmpty());
    }
}

TEST_F(RESTRequestTest, ThreeAttempts)
{
    TPeer& api = Peers().Api();
    // Two server errors and then a good reply: the body of the third attempt is returned, and the
    // caller sees nothing of the first two.
    api.ServeSequence("/p", {TPeerReply::WithStatus(500), TPeerReply::WithStatus(503), TPeerReply::Ok("third")});
    EXPECT_EQ(TPathRequest({}, "").DownloadFromURL(), "third");
    EXPECT_EQ(api.RequestCount("/p"), 3);

    // Clears the three requests counted above, so that the next count starts from zero.
    api.ClearLog();
    api.ServeSequence("/p", {TPeerReply::WithStatus(500)});
    // No attempt succeeds here and the third is the last. The caller gets one general message
    // without the status 500.
    EXPECT_EQ(MessageOf<EFileDownloadException>([] { TPathRequest({}, "").DownloadFromURL(); }),
              "Failed to download file from all servers.");
    EXPECT_EQ(api.RequestCount("/p"), 3);

    // Cancelled while the first server answers: neither the other server nor a second
    // attempt is asked.
    auto token = CreateCancellationToken();
    // A 500 alone would lead to another attempt, as shown above, so it is the token that ends this
    // request.
    const auto cancelling = [token](const TPeerRequest&) {
        token->Signal();
        return TPeerReply::WithStatus(500);
    };
    // Either server may be picked first, so both get the cancelling route and their counts are
    // added. The sum must be 1.
    Peers().Server1().Route("/p", cancelling);
    Peers().Server2().Route("/p", cancelling);
    EXPECT_EQ(MessageOf<ECancelledException>([&] { TPathRequest({}, "", THost::hRandomAppServer, token).DownloadFromURL(); }),
              "Cancellation token triggered");
    EXPECT_EQ(Peers().Server1().RequestCount("/p") + Peers().Server2().RequestCount("/p"), 1);
}

TEST_F(RESTRequestTest, TheLocalServerOption)
{
    // The host is whatever follows -local within the same argument, so -localdevbox gives devbox.
    TRESTEndpoint::SetCommandLine({"quorvane", "-localdevbox", "-x"});
    EXPECT_EQ(TRESTEndpoint::GetLocalIP(), "devbox");
    EXPECT_TRUE(TRESTEndpoint::IsLocal());
    TTemperatureRequest local(At(0, 5), At(0, 10), Series());
    // The local path starts at /v2, without the /api prefix that the normal URL further down has.
    EXPECT_TRUE(local.BuildURL().startsWith("/v2/get/data?var=temperature&"));
    // One attempt, straight to the HTTP client: its own error, naming the local URL.
    SetToken("JWT-1");
    const QString message = MessageOf<EHTTPBadResponse>([&] { local.DownloadFromURL(); });
    EXPECT_TRUE(message.contains("https://devbox:3000/v2/get/data?var=temperature&")) << message.toStdString();

    // With the host in an argument of its own the option does not take effect, and the request
    // keeps its normal path.
    TRESTEndpoint::SetCommandLine({"quorvane", "-local", "devbox"});
    EXPECT_FALSE(TRESTEndpoint::IsLocal());
    TTemperatureRequest normal(At(0, 5), At(0, 10), Series());
    EXPECT_TRUE(normal.BuildURL().startsWith("/api/v2/get/data?"));

    // The body is an empty JSON array of two bytes, matching the Content-Length, so the request
    // succeeds with no collections.
    TPort3000Server server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
    if (!server.Listening())
        GTEST_SKIP() << "port 3000 is taken";
    // A scheme written in the option is kept, where the bare devbox above was given https. This is
    // what lets a server without TLS answer; port 3000 is added in both forms.
    TRESTEndpoint::SetCommandLine({"quorvane", "-localhttp://127.0.0.1"});
    TTemperatureRequest plain(At(0, 5), At(0, 10), Series());
    plain.Execute();
    EXPECT_EQ(plain.Result()->ToList().size(), 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].startsWith("GET /v2/get/data?var=temperature&")) << server.Requests()[0].toStdString();
    // JWT-1 is still set, so the missing header shows that a local server is not sent the token.
    // The text is lowered because HTTP header names ignore case.
    EXPECT_FALSE(server.Requests()[0].toLower().contains("authorization")) << server.Requests()[0].toStdString();
}

TEST_F(RESTRequestTest, TheGenericQueryAndAWholeRequest)
{
    TTemperatureRequest::TOptions options;
    options.Version = "2";
    // Holds a space, a colon, a slash and an ampersand, which the expected URL shows as %20, %3A,
    // %2F and %26. The colons in the start and end times stay as they are.
    const TSeriesSpec series = Series("Sub A:1/&");
    TTemperatureRequest request(At(0, 5), At(23, 55), series, nullptr, {}, options);
    EXPECT_EQ(request.BuildURL(), "/api/v2/get/data?var=temperature&start=2024-03-01T00:05Z&end=2024-03-01T23:55Z"
                                  "&select=max_temp&subject=Sub%20A%3A1%2F%26&version=2");

    TTemperatureRequest::TOptions two;
    // Two columns give two select items, not one item with a joined list.
    two.Columns = {"max_temp", "min_temp"};
    EXPECT_TRUE(TTemperatureRequest(At(0, 5), At(0, 5), series, nullptr, {}, two).BuildURL().contains("&select=max_temp&select=min_temp&"));

    SetToken("JWT-9");
    const QByteArray reply = R"([{"date":"2024-03-01T00:05:00.000Z","max_temp":21.5},{"date":"2024-03-01T00:10:00.000Z","max_temp":22}])";
    // A request with the wrong bearer or subject gets 401, so a good result proves that both were
    // sent. Both servers hold the route because either may be asked.
    for (TPeer* peer : {&Peers().Server1(), &Peers().Server2()})
        peer->Route("/api/v2/get/data", [reply](const TPeerRequest& r) {
            return r.Header("Authorization") == "Bearer JWT-9" && r.QueryValue("subject") == "NSW1"
                       ? TPeerReply::Ok(reply)
                       : TPeerReply::WithStatus(401);
        });
    // Create runs the request as well as building it, so the result is there without a call to
    // Execute.
    auto run = TRESTRequest::Create<TTemperatureRequest>(At(0, 5), At(0, 10), Series());
    const QList<IHistoricalDataCollectionPtr> collections = run->Result()->ToList();
    // The intervals ending 00:05 and 00:10 are neighbours, so they share one collection that
    // starts at the first.
    ASSERT_EQ(collections.size(), 1);
    EXPECT_EQ(collections[0]->GetCount(), 2);
    EXPECT_EQ(collections[0]->GetStartTime(), At(0, 5));
    EXPECT_EQ(collections[0]->GetSeries(), Series());
    EXPECT_EQ(Peers().Server1().RequestCount("/api/v2/get/data") + Peers().Server2().RequestCount("/api/v2/get/data"), 1);
}

TEST_F(RESTRequestTest, ReadingAndSplittingReplies)
{
    // Hour and minute are padded to two digits, as the date format needs. The value goes in as raw
    // JSON: 1 gives a number, and a text with its own quotes gives a string.
    const auto item = [](int hour, int minute, const char* value = "1") {
        return QStringLiteral(R"({"date":"2024-03-01T%1:%2:00.000Z","max_temp":%3})")
            .arg(hour, 2, 10, QLatin1Char('0'))
            .arg(minute, 2, 10, QLatin1Char('0'))
            .arg(QLatin1String(value));
    };
    const auto dated = [](const char* date, const char* value) {
        return QStringLiteral(R"({"date":"%1","max_temp":%2})").arg(QLatin1String(date), QLatin1String(value));
    };
    // The same time of day as At but in the year 2124, for the cases with a gap of a century.
    const auto Far = [](int hour, int minute) {
        return TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2124, 3, 1, hour, minute, 0, 0), 5);
    };
    const auto list = [](const QStringList& items) { return "[" + items.join(',') + "]"; };
    struct TRun
    {
        TDatePeriod Start;
        // The values of consecutive intervals from Start on. What counts as consecutive depends on
        // the helper of the case.
        std::vector<double> Values;
    };
    struct TCase
    {
        const char* Name;
        QString Reply;
        std::vector<TRun> Expected;
        TInterval Helper = TInterval::DispatchInt;
    };
    // Traced for "out of order": 00:05 starts a run; 00:15 is not the 00:10 that would continue it
    // and starts another; 00:10 now lies behind and is dropped; 00:20 follows 00:15. The runs are
    // {1} and {2, 4}. In "descending" the items 00:20 and 00:10 give no collection at all. Under
    // the half-hour helper 00:45 is off the grid and left out, which makes 00:30 and 01:00
    // neighbours, while under the five-minute helper half-hourly items are runs of one.
    const std::vector<TCase> cases = {
        {"empty array", "[]", {}},
        {"a gap splits", list({item(0, 5, "1"), item(0, 10, "2"), item(0, 20, "3")}), {{At(0, 5), {1, 2}}, {At(0, 20), {3}}}},
        {"a duplicate keeps the first", list({item(0, 5, "1"), item(0, 5, "9"), item(0, 10, "2")}), {{At(0, 5), {1, 2}}}},
        {"out of order", list({item(0, 5, "1"), item(0, 15, "2"), item(0, 10, "3"), item(0, 20, "4")}),
         {{At(0, 5), {1}}, {At(0, 15), {2, 4}}}},
        {"descending", list({item(0, 20, "1"), item(0, 10, "2")}), {}},
        {"half-hourly under the five-minute helper", list({item(0, 30, "1"), item(1, 0, "2"), item(1, 30, "3")}),
         {{At(0, 30), {1}}, {At(1, 0), {2}}, {At(1, 30), {3}}}},
        {"off the half-hour grid", list({item(0, 30, "1"), item(0, 45, "2"), item(1, 0, "3")}), {{At(0, 30), {1, 3}}},
         TInterval::HalfHourlyEndOfPeriodDIP},
        {"items without date or value",
         list({R"({"max_temp":1})", R"({"date":"2024-03-01T00:05:00.000Z"})",
               R"({"date":"2024-03-01T00:05:00.000Z","max_temp":null})", R"({"date":null,"max_temp":1})",
               item(0, 5, "4")}),
         {{At(0, 5), {4}}}},
        {"numbers as strings", list({item(0, 5, "\"2.5\""), item(0, 10, "\"-1e1\"")}), {{At(0, 5), {2.5, -10}}}},
        {"an object's members", R"({"a":{"date":"2024-03-01T00:05:00.000Z","max_temp":1},"b":{"date":"2024-03-01T00:10:00.000Z","max_temp":2}})",
         {{At(0, 5), {1, 2}}}},
        // Far apart: the gap is skipped, not walked, and lands on the same grid.
        {"a century apart", list({item(0, 5, "1"), dated("2124-03-01T00:05:00.000Z", "2"), dated("2124-03-01T00:10:00.000Z", "3")}),
         {{At(0, 5), {1}}, {Far(0, 5), {2, 3}}}},
        {"a century apart on the half-hour grid",
         list({item(0, 30, "1"), dated("2124-03-01T00:45:00.000Z", "2"), dated("2124-03-01T01:00:00.000Z", "3"),
               dated("2124-03-01T01:30:00.000Z", "4")}),
         {{At(0, 30), {1}}, {Far(1, 0), {3, 4}}},
         TInterval::HalfHourlyEndOfPeriodDIP},
        {"a day boundary", list({item(23, 55, "1"), R"({"date":"2024-03-02T00:00:00.000Z","max_temp":2})"}), {{At(23, 55), {1, 2}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTemperatureRequest::TOptions options;
        options.Helper = c.Helper;
        // The range asked for does not filter the reply: items at 23:55 or in 2124 are collected
        // although it ends at 02:00.
        TTemperatureRequest request(At(0, 5), At(2, 0), Series(), nullptr, {}, options);
        request.ReadReply(c.Reply);
        const QList<IHistoricalDataCollectionPtr> collections = request.Result()->ToList();
        // Stops the test on a mismatch, since the loop below uses the expected count to index the
        // collections.
        ASSERT_EQ(collections.size(), static_cast<qsizetype>(c.Expected.size()));
        for (std::size_t i = 0; i < c.Expected.size(); ++i) {
            EXPECT_EQ(collections[i]->GetStartTime(), c.Expected[i].Start) << i;
            std::vector<double> values;
            // The enumerator starts ahead of the first item, so MoveNext has to succeed before
            // GetCurrent is asked.
            for (auto e = collections[i]->GetEnumerator(); e->MoveNext();)
                values.push_back(e->GetCurrent()->AsFloat());
            EXPECT_EQ(values, c.Expected[i].Values) << i;
            EXPECT_EQ(collections[i]->GetCount(), static_cast<std::int32_t>(values.size()));
        }
    }
}

TEST_F(RESTRequestTest, RepliesThatFailTheRequest)
{
    TTemperatureRequest request(At(0, 5), At(0, 10), Series());
    // The date lacks its milliseconds: 00:05:00Z fails where 00:05:00.000Z is read. An unreadable
    // date fails the whole reply, whereas an item with no date or a null one is passed over.
    const QString shortDate = MessageOf<EConvertError>([&] { request.ReadReply(R"([{"date":"2024-03-01T00:05:00Z","max_temp":1}])"); });
    EXPECT_TRUE(shortDate.startsWith("The reply of /api/v2/get/data holds an unreadable date: ")) << shortDate.toStdString();
    EXPECT_TRUE(shortDate.contains("2024-03-01T00:05:00Z")) << shortDate.toStdString();
    // One reply is cut off, one is empty, and two are complete JSON with more text behind it.
    // Those two fail as well, so a valid beginning is not enough.
    for (const QString& broken : {QString("[{\"date\":"), QString(""), QString("[] x"), QString("{\"date\":1}garbage")}) {
        const QString message = MessageOf<EConvertError>([&] { request.ReadReply(broken); });
        EXPECT_TRUE(message.startsWith("The reply of /api/v2/get/data is not valid JSON: ")) << message.toStdString();
    }
    // A numeric date has no readable text either.
    EXPECT_THROW(request.ReadReply(R"([{"date":20240301,"max_temp":1}])"), EConvertError);

    TTemperatureRequest::TOptions none;
    // With no column to read, even an empty array is refused, so the check does not wait for an
    // item.
    none.Columns = {};
    TTemperatureRequest noColumn(At(0, 5), At(0, 10), Series(), nullptr, {}, none);
    EXPECT_EQ(MessageOf<EColumnSelectCountMismatch>([&] { noColumn.ReadReply("[]"); }), "Column select count mismatch.");
}

TEST(RESTDataSourceTest, HelperPerVariable)
{
    using V = TVariable;
    using S = TSeriesFileSource;
    // For EstimatedDemand the source decides: dispatch and P5 data get the five-minute helper,
    // STPASA and predispatch data a half-hourly one. Those two half-hourly helpers are different
    // values and must not be swapped.
    const std::vector<std::tuple<V, S, TInterval>> cases = {
        {V::DispatchRRP, S::Dispatch, TInterval::DispatchInt},
        {V::ElecDispatchPrice, S::RESTElec, TInterval::DispatchInt},
        {V::MTPASADUIDAvailDataSets, S::RESTMTPASADUIDAvailDataSets, TInterval::DispatchInt},
        {V::TradingRRP, S::RESTTrading, TInterval::TradingIntEndOfPeriod},
        {V::TradingSummary, S::RESTTrading, TInterval::TradingIntEndOfPeriod},
        {V::EstimatedDemand, S::RESTDispatchSummary, TInterval::DispatchInt},
        {V::EstimatedDemand, S::RESTP5MinRegionSolution, TInterval::DispatchInt},
        {V::EstimatedDemand, S::RESTSTPASARegionSummary, TInterval::HalfHourlyEndOfPeriod},
        {V::EstimatedDemand, S::RESTPredispatchRegionSummary, TInterval::HalfHourlyEndOfPeriodDIP},
        {V::OperationalDemand, S::RESTOperationalDemandActual, TInterval::HalfHourlyEndOfPeriod},
        {V::RooftopPV, S::RESTrooftopPV, TInterval::HalfHourlyEndOfPeriodDIP},
        {V::LatestPredispatchSummary, S::RESTDataPredispatch, TInterval::HalfHourlyEndOfPeriodDIP},
        {V::MaxTemp, S::RESTtemp, TInterval::Daily},
        {V::GasDemandProv, S::RESTgasProv, TInterval::Daily},
        {V::MTPASADUIDAvailability, S::RESTMTPASADUIDAvailability, TInterval::Daily},
        {V::ForwardPrice, S::RESTForwardPrices, TInterval::Daily},
        {V::GasBBFlowActual, S::RESTGasBBDynamic, TInterval::GasBBFlowInt},
        {V::GasBBFacilityType, S::RESTGasBBStatic, TInterval::GasBBFlowInt},
    };
    for (const auto& [variable, source, interval] : cases) {
        const TSeriesSpec series = TSeriesSpec::Create(TNodeType::Region, "NSW1", variable, source);
        EXPECT_EQ(TRESTDataSource::GetHelperInterval(series), interval) << series.ToString().toStdString();
        EXPECT_NE(TRESTDataSource::GetHelper(series), nullptr);
    }
    TSeriesSpec beyond = TSeriesSpec::Create(TNodeType::Region, "NSW1", V::ForwardPrice, S::Dispatch);
    // Takes the number just past ForwardPrice, for which there is no helper. The message reports
    // that number, whereas SelectClass reports a variable by its name.
    beyond.Variable = static_cast<V>(static_cast<int>(V::ForwardPrice) + 1);
    EXPECT_EQ(MessageOf<ENotSupportedVariableType>([&] { TRESTDataSource::GetHelper(beyond); }),
              QStringLiteral("Unsupported variable type: %1").arg(static_cast<int>(V::ForwardPrice) + 1));
}

TEST_F(RESTRequestTest, TheRequestClassOfASeries)
{
    using V = TVariable;
    using S = TSeriesFileSource;
    using C = TRESTRequestClass;
    // The source matters for some variables and not for others: EstimatedDemand gets a different
    // class for each of its two sources here, while GasBBFacilityType gives RESTGasBB with both
    // Dispatch and RESTForwardPrices.
    const std::vector<std::tuple<V, S, C>> cases = {
        {V::DispatchROP, S::RESTDispatchSummary, C::RESTDispatchSummaryRequest},
        {V::EstimatedDemand, S::RESTSTPASARegionSummary, C::RESTSTPASARegionSolutionRequest},
        {V::EstimatedDemand, S::RESTPredispatchRegionSummary, C::RESTLatestPredispatchSummaryRequest},
        {V::TradingROP, S::Dispatch, C::RESTTradingPriceRequest},
        {V::OperationalDemand, S::RESTOperationalDemandForecast, C::RESTOperationalDemandRequestForecast},
        {V::ElecDispatchPrice, S::RESTElecP30, C::RESTElecPredispPrice},
        {V::GasBBFacilityType, S::Dispatch, C::RESTGasBB},
        {V::GasBBFacilityType, S::RESTForwardPrices, C::RESTGasBB},
        {V::GasBBFlowActual, S::RESTGasBBDynamic, C::RESTGasBB},
        {V::MaxForecastTemp, S::RESTtempFC, C::RESTTemperatureForecast},
        {V::ForwardPrice, S::RESTForwardPrices, C::RESTForwardPrices},
    };
    for (const auto& [variable, source, expected] : cases)
        EXPECT_EQ(TRESTRequest::SelectClass(TSeriesSpec::Create(TNodeType::Region, "NSW1", variable, source)), expected)
            << RESTRequestClassName(expected).toStdString();

    // A known variable is not enough: ElecDispatchPrice is refused with Dispatch although the
    // table above accepts it with RESTElecP30.
    const std::vector<std::pair<V, S>> unsupported = {
        {V::ElecDispatchPrice, S::Dispatch}, {V::DispatchRRP, S::RESTDispatchSummary},
        {V::EstimatedDemand, S::Dispatch},   {V::OperationalDemand, S::RESTTrading},
        {V::BidStack, S::Dispatch},
    };
    for (const auto& [variable, source] : unsupported) {
        const TSeriesSpec series = TSeriesSpec::Create(TNodeType::Region, "NSW1", variable, source);
        EXPECT_EQ(MessageOf<ENotSupportedVariableType>([&] { TRESTRequest::SelectClass(series); }),
                  "Unsupported variable type: " + SeriesSpec::VariableName(variable));
    }
    // The data source refuses before anything is sent.
    TContainer container;
    // Registered in a container of its own, which leaves the global one used by the fixture
    // unchanged.
    RegisterRESTDataSource(container);
    auto source = container.Resolve<IHistoricalDataSource>("RESTDataSource");
    // The first object is still held, so a different address means that Resolve made a second data
    // source and did not share the first.
    EXPECT_NE(source, container.Resolve<IHistoricalDataSource>("RESTDataSource"));
    EXPECT_EQ(MessageOf<ENotSupportedVariableType>([&] {
                  source->GetData(At(0, 5), At(0, 10), Series("NSW1", V::ElecDispatchPrice, S::Dispatch), nullptr, {});
              }),
              "Unsupported variable type: ElecDispatchPrice");
    for (TPeer* peer : {&Peers().Server1(), &Peers().Server2(), &Peers().Api()})
        EXPECT_TRUE(peer->Requests().empty());
}

} // namespace qv::test::restrequest
