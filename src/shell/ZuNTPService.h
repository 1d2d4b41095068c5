#pragma once
// The network time check: one SNTP request to the configured time server. A reply
// counts only when it answers our request: from the address and port we asked, in
// server mode, carrying our transmit timestamp as its originate timestamp and a
// non-zero transmit timestamp.

#include "DateTimeCore.h"
#include "Settings.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>

namespace qv {

// The four timestamps of one exchange, NTP format (seconds since 1900 in the upper 32
// bits, fraction below).
struct TSntpTimes
{
    std::uint64_t Originate = 0; // ours, as the server echoed it
    std::uint64_t Receive = 0;   // the server's time of arrival
    std::uint64_t Transmit = 0;  // the server's time of sending
};

namespace Sntp {
constexpr int PacketSize = 48;
// A client request carrying transmit as its transmit timestamp.
QByteArray Request(std::uint64_t transmit);
// False when reply is not the server's answer to the request that sent sentTransmit.
bool CheckReply(QByteArrayView reply, std::uint64_t sentTransmit, TSntpTimes& times);
// Milliseconds since 1970 of an NTP timestamp, and back.
double ToUnixMs(std::uint64_t ntp);
std::uint64_t FromUnixMs(double unixMs);
} // namespace Sntp

class TZuNTPService
{
public:
    // Shared by the whole process; "NTPHost" and "NTPPort" of the settings when read,
    // or the test option Hosts/NTP ("host:port") when set.
    static QString Host();
    static int Port();
    static void SetHost(const QString& value);
    static void SetPort(int value);
    static void LoadSettings(ISettings& settings);
    static QString DefaultHost() { return QStringLiteral("au.pool.ntp.org"); }
    static constexpr int DefaultPort = 123;
    static constexpr int DefaultReceiveTimeoutMs = 5000;
    // How long an exchange waits for the server's answer (tests shorten it).
    static int ReceiveTimeoutMs();
    static void SetReceiveTimeoutMs(int value);

    // The server's time as local date-time, 0 on failure with Msg telling why (line
    // breaks as "-").
    static TDateTime GetTime(QString& Msg);
    static TDateTime GetTime();
    // On the shared thread pool; callback(time, log text) is queued to the UI thread.
    static void GetTime(std::function<void(TDateTime, const QString&)> Callback);
};

} // namespace qv
