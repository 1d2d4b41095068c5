/*
 * Checks how server kinds turn into host names: the fixed answers when no options exist, the
 * counts and candidate lists that a [Hosts] section produces, the spread of the random kinds,
 * scheme prefixes and the warning for an overridden host. A test writes its options text first and
 * then asks the functions, whose answers follow that text. The options are shared between tests,
 * so the fixture removes them after each one.
 */
#include "ZuQuorvaneServer.h"

#include "LogCapture.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace qv::ZuQuorvaneServer;

namespace {

class ServerHostsTest : public ::testing::Test
{
protected:
    void TearDown() override { RemoveTestOptions(); }
};

} // namespace

TEST_F(ServerHostsTest, KindsWithoutOptions)
{
    // TearDown cleans up only after this fixture's own tests, so the state without options is set
    // up here as well.
    RemoveTestOptions();
    EXPECT_EQ(HostName(THost::hUnknown), "");
    EXPECT_FALSE(IsOwnServer(THost::hUnknown));
    EXPECT_EQ(HostName(THost::hAppServer1Dev), HostName(THost::hAppServer2Dev));
    EXPECT_FALSE(HostName(THost::hAppServer1Dev).isEmpty());
    EXPECT_EQ(OtherAppServer(THost::hRandomAppServer), THost::hUnknown);
    EXPECT_EQ(OtherAppServer(THost::hRegistration), THost::hUnknown);
    EXPECT_EQ(OtherAppServer(THost::hAppServer1), THost::hAppServer2);
    EXPECT_EQ(OtherAppServer(THost::hAppServer2Dev), THost::hAppServer1Dev);
    EXPECT_EQ(ResolveHost(THost::hAEMO), THost::hAEMO);
    EXPECT_EQ(AppServerCount(), 2);
    EXPECT_TRUE(APIServerHost().startsWith("https://"));
    EXPECT_TRUE(HostName(THost::hAPIDev).startsWith("http://"));
    // An unknown kind gives a list of one empty name, not an empty list.
    EXPECT_EQ(HostCandidates(THost::hUnknown), QStringList{""});

    // The last row casts a bare number: IsOwnServer answers false for 14, while HostName throws
    // for 20 below.
    const std::pair<THost, bool> own[] = {
        {THost::hRandomAppServer, true}, {THost::hAppServer1, true},  {THost::hAppServer2, true},
        {THost::hRegistration, true},    {THost::hAEMO, false},       {THost::hFennick, false},
        {THost::hAPI, true},             {THost::hAPIDev, true},      {THost::hRandomAppServerDev, true},
        {THost::hAppServer1Dev, true},   {THost::hAppServer2Dev, true}, {THost::hRegistrationDev, true},
        {THost::hDownload, true},        {static_cast<THost>(14), false},
    };
    for (const auto& [host, expected] : own)
        EXPECT_EQ(IsOwnServer(host), expected) << HostKindName(host).toStdString();

    try {
        HostName(static_cast<THost>(20));
        FAIL() << "no exception";
    } catch (const EApplicationException& e) {
        EXPECT_EQ(e.Message(), "Unexpected Host: 20");
    }
}

TEST_F(ServerHostsTest, CountsAndCandidatesFollowTheHostsSection)
{
    struct TCase
    {
        const char* Hosts;
        int Count;
        QStringList RandomCandidates; // as a set: the order is drawn
    };
    // The count takes distinct, non-empty names and respects case, while the candidates keep both
    // slots. So a.test twice counts 1 but is listed twice, an empty Server1 still leaves an empty
    // candidate, and A.test beside a.test counts 2.
    const TCase cases[] = {
        {"Server1=a.test\r\nServer2=a.test\r\n", 1, {"a.test", "a.test"}},
        {"Server1=\r\nServer2=b.test\r\n", 1, {"", "b.test"}},
        {"Server1=\r\nServer2=\r\n", 0, {"", ""}},
        {"Server1=a.test:8443\r\nServer2=b.test\r\n", 2, {"a.test:8443", "b.test"}},
        {"Server1=A.test\r\nServer2=a.test\r\n", 2, {"A.test", "a.test"}},
    };
    for (const TCase& c : cases) {
        WriteTestOptions(QByteArray("[Hosts]\r\n") + c.Hosts);
        SCOPED_TRACE(c.Hosts);
        EXPECT_EQ(AppServerCount(), c.Count);
        QStringList candidates = HostCandidates(THost::hRandomAppServer);
        QStringList expected = c.RandomCandidates;
        candidates.sort();
        expected.sort();
        EXPECT_EQ(candidates, expected);
    }

    WriteTestOptions("[Hosts]\r\nRegistrationServer=reg.test\r\nAPIServer=https://127.0.0.1:9/api\r\n"
                     "MarketOperatorServer=127.0.0.1:7\r\n");
    EXPECT_EQ(HostName(THost::hRegistration), "reg.test");
    EXPECT_EQ(HostCandidates(THost::hRegistration), QStringList{"reg.test"});
    EXPECT_EQ(HostName(THost::hAPI), "https://127.0.0.1:9/api");
    EXPECT_EQ(MarketOperatorHost(), "127.0.0.1:7");
    EXPECT_EQ(HostName(THost::hAEMO), "127.0.0.1:7");
}

TEST_F(ServerHostsTest, RandomKindsSpreadOverBothServers)
{
    WriteTestOptions("[Hosts]\r\nServer1=one.test\r\nServer2=two.test\r\n");
    int first = 0;
    // For a fair coin the standard deviation is sqrt(4000 * 0.25), about 31.6, and six of them
    // give the 190 used below. Changing the number of draws means working out the tolerance again.
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        const QStringList c = HostCandidates(THost::hRandomAppServer);
        ASSERT_EQ(c.size(), 2);
        // The draw decides only the order: both servers are in each list, so the second remains as
        // an alternative.
        ASSERT_NE(c[0], c[1]);
        first += c[0] == "one.test" ? 1 : 0;
    }
    // Six standard deviations either side of a fair coin.
    EXPECT_NEAR(first, draws / 2, 190);
    int dev = 0;
    // The kinds are counted here, not the names, because without options both development servers
    // have the same host name.
    for (int i = 0; i < draws; ++i)
        dev += ResolveHost(THost::hRandomAppServerDev) == THost::hAppServer1Dev ? 1 : 0;
    EXPECT_NEAR(dev, draws / 2, 190);
}

TEST_F(ServerHostsTest, SchemesAreAddedOnlyWhereMissing)
{
    EXPECT_EQ(Scheme(true), "https");
    EXPECT_EQ(Scheme(false), "http");
    EXPECT_EQ(HostWithScheme("https", "app.test/Data/x"), "https://app.test/Data/x");
    EXPECT_EQ(HostWithScheme("https", "https://api.test/api"), "https://api.test/api");
    EXPECT_EQ(HostWithScheme("https", "http://plain.test"), "http://plain.test");
    // A :// further along, here in the query, also leaves the text as it is.
    EXPECT_EQ(HostWithScheme("http", "x.test/a?u=ftp://y"), "x.test/a?u=ftp://y");
}

TEST_F(ServerHostsTest, AnOverriddenOwnHostIsWarnedOnce)
{
    TLogCapture log;
    WriteTestOptions("[Hosts]\r\nServer1=warn-once.test\r\nMarketOperatorServer=site.test\r\n");
    // Five rounds show that the warning does not come with each call. The market operator's site
    // is not an own host, so overriding it gives no warning.
    for (int i = 0; i < 5; ++i) {
        Server1Host();
        MarketOperatorHost();
    }
    EXPECT_EQ(log.Count(TLogLevel::Warn, "warn-once.test"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "site.test"), 0);
}
