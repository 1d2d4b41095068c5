// The two connectivity tests: the ping's pass rule and result lines over a fake ping
// (and the system's ping of this computer where one is installed), the page test
// against a local report site, and the pass/fail reading of a result.
#include "ConnectivityTests.h"
#include "Exception.h"
#include "FakePing.h"
#include "TestPeers.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::test {
namespace {

// A test whose result is set from outside, to read isPass and isFail over any text.
class TFixedResult final : public TICTestCase
{
public:
    // The text is held back until Execute, so a test built this way is in the never-run state
    // first, like the real ones.
    explicit TFixedResult(QString result) : FResult(std::move(result)) {}
    QString Execute() override
    {
        // isPass, isFail and Result read this inherited field, so writing it is enough to put the
        // test in any state. The returned line stays empty because no case looks at it.
        FTestResult = FResult;
        return {};
    }

private:
    QString FResult;
};

TEST(ConnectivityTests, OnlyTheExactPassTextPasses)
{
    // Near misses of the pass text: other letter case, no full stop, a blank after it, and nothing
    // at all. Each must read as failed, so a caller may not trim or fold the text before
    // comparing.
    const struct
    {
        const char* Result;
        bool Pass;
    } cases[] = {{"OK.", true}, {"ok.", false}, {"Ok.", false}, {"OK", false}, {"OK. ", false}, {"Failed!", false}, {"", false}};
    for (const auto& c : cases) {
        TFixedResult test{QString::fromLatin1(c.Result)};
        test.Execute();
        EXPECT_EQ(test.isPass(), c.Pass) << c.Result;
        EXPECT_EQ(test.isFail(), !c.Pass) << c.Result;
        EXPECT_EQ(test.Result(), QString::fromLatin1(c.Result));
    }
}

TEST(ConnectivityTests, ATestNeverRunHasFailedWithAnEmptyResultAndClearingReturnsThere)
{
    TFakePing ping;
    // Every host answers here, so the failed states before Execute and after ClearResult can come
    // only from the empty result.
    ping.AnswerEveryHost(TFakePing::Reply());
    TICWMIPingTest test(QStringLiteral("app1.example"), QStringLiteral("Server 1"));
    EXPECT_TRUE(test.isFail());
    EXPECT_FALSE(test.isPass());
    EXPECT_TRUE(test.Result().isEmpty());
    test.Execute();
    EXPECT_TRUE(test.isPass());
    test.ClearResult();
    EXPECT_TRUE(test.isFail());
    EXPECT_TRUE(test.Result().isEmpty());
    // This test is built but not executed, so nothing has to listen at the address; it shows that
    // a page test starts out failed too.
    TICUrlTest page(QStringLiteral("https://127.0.0.1:1/"), QStringLiteral("page"));
    EXPECT_TRUE(page.isFail());
    EXPECT_TRUE(page.Result().isEmpty());
}

TEST(ConnectivityTests, APingPassesOnlyOnAReplyWithARoundTripAboveZero)
{
    // The limit is strictly above zero: a round trip of 0.04 passes, so it must not be cut to a
    // whole number before the comparison, while 0 fails just as no reply does.
    const struct
    {
        TPingReply Reply;
        const char* Line;
        const char* Result;
    } cases[] = {
        {TFakePing::Reply(0.04), "Server 1 : Ping OK.", "OK."},
        {TFakePing::Reply(0), "Server 1 : Failed to Ping server!", "Failed!"},
        {TFakePing::NoReply, "Server 1 : Failed to Ping server!", "Failed!"},
    };
    for (const auto& c : cases) {
        // A new fake for each case keeps Pinged() down to the one host this case asked for.
        TFakePing ping;
        ping.Answer(QStringLiteral("app1.example"), c.Reply);
        TICWMIPingTest test(QStringLiteral("app1.example"), QStringLiteral("Server 1"));
        EXPECT_EQ(test.Execute(), QString::fromLatin1(c.Line));
        EXPECT_EQ(test.Result(), QString::fromLatin1(c.Result));
        EXPECT_EQ(ping.Pinged(), QStringList{QStringLiteral("app1.example")}) << "the host, not the comment";
    }
}

TEST(ConnectivityTests, APingThatCannotBeSentNamesTheHostAndTheErrorAndKeepsTheEarlierResult)
{
    // The sender holds this flag by reference, so the same sender can answer first and raise
    // later.
    bool raise = false;
    const TPingSender previous = SetPingSender([&raise](const QString&) -> TPingReply {
        if (raise)
            throw Exception(QStringLiteral("no echo today"));
        return {true, 2};
    });
    // Two tests are needed to see both outcomes of an error: one has no result yet and must stay
    // empty, the other has already passed and must keep its "OK.".
    TICWMIPingTest fresh(QStringLiteral("app1.example"), QStringLiteral("Server 1"));
    TICWMIPingTest passed(QStringLiteral("app1.example"), QStringLiteral("Server 1"));
    passed.Execute();
    raise = true;
    // An error line starts with the host, where the pass and fail lines start with the comment
    // "Server 1". The exception's class name and message follow.
    EXPECT_EQ(fresh.Execute(), QStringLiteral("app1.example : Exception:no echo today"));
    EXPECT_TRUE(fresh.Result().isEmpty());
    EXPECT_TRUE(fresh.isFail());
    passed.Execute();
    EXPECT_EQ(passed.Result(), QStringLiteral("OK."));
    // An exception of the standard library is caught as well, and its class is named without the
    // namespace.
    SetPingSender([](const QString&) -> TPingReply { throw std::runtime_error("bad"); });
    EXPECT_EQ(fresh.Execute(), QStringLiteral("app1.example : runtime_error:bad"));
    // The replaced sender goes back in, since later tests would otherwise ping through the one
    // that throws.
    SetPingSender(previous);
}

TEST(ConnectivityTests, ThePageTestPassesOnlyOnAPageWithTheMarker)
{
    TPeerKit kit;
    kit.SetOperatorFolder(QStringLiteral("DispatchIS_Reports"), QStringLiteral("10:35 AM"),
                          {{QStringLiteral("PUBLIC_DISPATCHIS_202403051035_0000000412345678.zip"), "PK"}});
    TPeer& site = kit.MarketOperator();
    site.ServeBody(QStringLiteral("/login"), "<html><body>Please sign in to the proxy</body></html>");
    // The marker in small letters does not count, so the search must respect letter case.
    site.ServeBody(QStringLiteral("/lower"), "<a href=\"/dispatchis_reports/\">dispatchis_reports</a>");
    // The body does hold the marker, so the status 404 alone has to make this case fail.
    site.Route(QStringLiteral("/missing"),
               [](const TPeerRequest&) { return TPeerReply::WithStatus(404, "DispatchIS_Reports"); });
    site.Route(QStringLiteral("/dropped"), [](const TPeerRequest&) { return TPeerReply::Dropped(); });
    // Here no connection is made at all, and in the dropped case no answer comes. Both must end as
    // "Failed!" and not as an exception out of Execute.
    const QString closed = QStringLiteral("https://127.0.0.1:%1/REPORTS/CURRENT/").arg(TPeerKit::ClosedPort());
    const struct
    {
        QString Url;
        const char* Result;
    } cases[] = {
        {site.Url(QStringLiteral("/REPORTS/CURRENT/")), "OK."},
        {site.Url(QStringLiteral("/login")), "Failed!"},
        {site.Url(QStringLiteral("/lower")), "Failed!"},
        {site.Url(QStringLiteral("/missing")), "Failed!"},
        {site.Url(QStringLiteral("/dropped")), "Failed!"},
        {closed, "Failed!"},
    };
    for (const auto& c : cases) {
        TICUrlTest test(c.Url, QStringLiteral("operator"));
        EXPECT_EQ(test.Execute(), QStringLiteral("operator : Url ") + QString::fromLatin1(c.Result)) << c.Url.toStdString();
        EXPECT_EQ(test.isPass(), test.Result() == QLatin1String("OK."));
    }
}

class SystemPingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so a computer without the program
        // reports a skip and not a failure.
        if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
            GTEST_SKIP() << "no ping program on this computer";
    }
};

TEST_F(SystemPingTest, ThisComputerAnswersAndANameThatDoesNotResolveFails)
{
    TICWMIPingTest local(QStringLiteral("127.0.0.1"), QStringLiteral("loopback"));
    EXPECT_EQ(local.Execute(), QStringLiteral("loopback : Ping OK."));
    EXPECT_TRUE(local.isPass());
    // The .invalid domain is reserved and never resolves, so this fails the same way with or
    // without a network.
    TICWMIPingTest unknown(QStringLiteral("no-such-host.invalid"), QStringLiteral("no-such-host.invalid"));
    EXPECT_EQ(unknown.Execute(), QStringLiteral("no-such-host.invalid : Failed to Ping server!"));
    EXPECT_EQ(unknown.Result(), QStringLiteral("Failed!"));
    // A host that looks like an option is still only a host.
    TICWMIPingTest option(QStringLiteral("-c"), QStringLiteral("option"));
    EXPECT_EQ(option.Execute(), QStringLiteral("option : Failed to Ping server!"));
}

} // namespace
} // namespace qv::test
