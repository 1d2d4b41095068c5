// The network time check against the local SNTP peer.
#include "DateTimeCore.h"
#include "LogCapture.h"
#include "ShellTestSupport.h"
#include "SntpPeer.h"
#include "ZuNTPService.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

class NtpServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TZuNTPService::SetHost(QStringLiteral("127.0.0.1"));
        TZuNTPService::SetPort(FPeer.Port());
        // Every unanswered exchange waits out the whole timeout.
        TZuNTPService::SetReceiveTimeoutMs(1000);
    }
    void TearDown() override
    {
        TZuNTPService::SetHost(TZuNTPService::DefaultHost());
        TZuNTPService::SetPort(TZuNTPService::DefaultPort);
        TZuNTPService::SetReceiveTimeoutMs(TZuNTPService::DefaultReceiveTimeoutMs);
    }
    TSntpPeer FPeer;
};

TEST_F(NtpServiceTest, TheOffsetComesFromThePeersTime)
{
    for (double offsetMs : {0.0, 90000.0, -3600000.0}) {
        SCOPED_TRACE(offsetMs);
        FPeer.SetOffsetMs(offsetMs);
        // Starts non-empty so that the isEmpty check below proves GetTime clears the message on
        // success.
        QString msg = QStringLiteral("x");
        const TDateTime serverTime = TZuNTPService::GetTime(msg);
        const TDateTime local = Now();
        ASSERT_GT(serverTime, 0);
        EXPECT_TRUE(msg.isEmpty());
        // TDateTime counts days, so the difference is multiplied by the 86400000 ms in a day: a
        // peer 90000 ms ahead differs by about 0.00104 days. The 500 ms allowance covers the
        // exchange and the slightly later reading of Now().
        EXPECT_NEAR((serverTime - local) * 86400000.0, offsetMs, 500.0);
    }
}

TEST_F(NtpServiceTest, RepliesThatDoNotAnswerOurRequestFail)
{
    using TMode = TSntpPeer::TMode;
    for (TMode mode : {TMode::WrongOriginate, TMode::OtherPort, TMode::ClientMode, TMode::ZeroTransmit, TMode::Silent}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FPeer.SetMode(mode);
        const int before = FPeer.RequestCount();
        QString msg;
        EXPECT_EQ(TZuNTPService::GetTime(msg), 0);
        EXPECT_EQ(msg, QStringLiteral("Request failed"));
        // One more request than before shows that the query did reach the peer, and that a failed
        // exchange is not repeated.
        EXPECT_EQ(FPeer.RequestCount(), before + 1);
    }
}

TEST_F(NtpServiceTest, ErrorTextsAreKeptOnOneLine)
{
    // CR and LF are each replaced by one dash, hence the two dashes expected in the message.
    TZuNTPService::SetHost(QStringLiteral("no\r\nsuch.host.invalid"));
    QString msg;
    EXPECT_EQ(TZuNTPService::GetTime(msg), 0);
    EXPECT_FALSE(msg.contains(u'\r'));
    EXPECT_FALSE(msg.contains(u'\n'));
    EXPECT_TRUE(msg.contains(QStringLiteral("no--such.host.invalid"))) << msg.toStdString();
}

TEST_F(NtpServiceTest, TheAsynchronousFormCallsBackOnTheUiThreadWithTheLogText)
{
    FPeer.SetOffsetMs(1000);
    // A failure reports 0, so -1 marks "not called back yet" and the wait for time >= 0 ends on
    // either outcome.
    TDateTime time = -1;
    QString text;
    bool onMain = false;
    TZuNTPService::GetTime([&](TDateTime t, const QString& s) {
        time = t;
        text = s;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(WaitUntil([&] { return time >= 0; }));
    EXPECT_GT(time, 0);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Successfully checked time with NTP server (127.0.0.1:%1) - Host time: ")
                                    .arg(FPeer.Port())))
        << text.toStdString();

    FPeer.SetMode(TSntpPeer::TMode::Silent);
    time = -1;
    TZuNTPService::GetTime([&](TDateTime t, const QString& s) {
        time = t;
        text = s;
    });
    ASSERT_TRUE(WaitUntil([&] { return time >= 0; }));
    EXPECT_EQ(time, 0);
    EXPECT_EQ(text, QStringLiteral("Failed to checked time with NTP server (127.0.0.1:%1) - Request failed").arg(FPeer.Port()));
}

TEST(SntpReplyTest, OnlyAServerAnswerToOurTimestampCounts)
{
    const std::uint64_t sent = 0xE1234567'89ABCDEFull;
    QByteArray reply = Sntp::Request(0);
    // The low three bits are the mode: 0x24 is version 4 from a server (4), while 0x23 below is
    // the same version from a client (3).
    reply[0] = 0x24;
    // Writes the value big-endian, last byte first. The offsets used are the SNTP originate (24),
    // receive (32) and transmit (40) timestamps.
    auto put = [&](int at, std::uint64_t v) {
        for (int i = 7; i >= 0; --i, v >>= 8)
            reply[at + i] = static_cast<char>(v & 0xff);
    };
    put(24, sent);
    put(32, 0xE1234568'00000000ull);
    put(40, 0xE1234568'80000000ull);
    TSntpTimes times;
    ASSERT_TRUE(Sntp::CheckReply(reply, sent, times));
    EXPECT_EQ(times.Transmit, 0xE1234568'80000000ull);
    EXPECT_FALSE(Sntp::CheckReply(reply, sent + 1, times));
    // One byte short of the 48-byte SNTP header.
    EXPECT_FALSE(Sntp::CheckReply(reply.left(47), sent, times));
    QByteArray client = reply;
    client[0] = 0x23;
    EXPECT_FALSE(Sntp::CheckReply(client, sent, times));
    put(40, 0);
    EXPECT_FALSE(Sntp::CheckReply(reply, sent, times));
    // Conversion round trip, to the millisecond.
    const double ms = 1700000000123.0;
    EXPECT_NEAR(Sntp::ToUnixMs(Sntp::FromUnixMs(ms)), ms, 0.01);
}

} // namespace
} // namespace qv::test
