/*
 * Gets the time from a server with one UDP exchange and returns it as a local date-time, with 0
 * meaning failure. The GetTime overloads end in AskServer, which sends the packet built by
 * Request, drops datagrams that CheckReply refuses and adds the measured clock offset to the local
 * clock. Failures inside the exchange travel as exceptions up to GetTime(QString&), which turns
 * them into text. Host and port share one mutex and the timeout is atomic, because a pool thread
 * may read them while another thread changes them.
 */
#include "ZuNTPService.h"

#include "TestSettings.h"

#include "ThreadDispatch.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUdpSocket>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace qv {

namespace {

std::mutex GServerLock;
QString GHost = TZuNTPService::DefaultHost();
int GPort = TZuNTPService::DefaultPort;
std::atomic<int> GReceiveTimeoutMs{TZuNTPService::DefaultReceiveTimeoutMs};

// Seconds from 1 January 1900 to 1 January 1970.
constexpr double NtpToUnixSeconds = 2208988800.0;

// Reads eight bytes, most significant first. There is no bounds check, so the caller must ensure
// that offset + 8 fits in the data.
std::uint64_t ReadStamp(QByteArrayView bytes, int offset)
{
    std::uint64_t v = 0;
    // The cast to unsigned matters: a byte of 0x80 or more could otherwise be sign-extended and
    // overwrite the higher bits already gathered.
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return v;
}

void WriteStamp(QByteArray& bytes, int offset, std::uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        bytes[offset + i] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
}

// Each character is replaced on its own, so a "\r\n" pair becomes "--".
QString OneLine(QString text)
{
    text.replace(u'\r', u'-');
    text.replace(u'\n', u'-');
    return text;
}

class ENtpFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One exchange: the server time as local date-time.
TDateTime AskServer(const QString& host, int port)
{
    // Checked before the cast to quint16 below, which would otherwise wrap: 65659 would become
    // 123.
    if (port <= 0 || port > 65535)
        throw ENtpFailure(QStringLiteral("Invalid NTP port %1").arg(port).toStdString());
    QHostAddress address;
    if (!address.setAddress(host)) {
        // Only names that are not literal addresses get here. The lookup blocks the calling
        // thread, and the first address found is used.
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            throw ENtpFailure(QStringLiteral("Cannot resolve NTP host %1: %2").arg(host, info.errorString()).toStdString());
        address = info.addresses().constFirst();
    }
    QUdpSocket socket;
    // The local socket must be of the server's address family; port 0 lets the system pick a free
    // one.
    if (!socket.bind(address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0))
        throw ENtpFailure(socket.errorString().toStdString());
    // Our transmit timestamp: the time now with random low bits, so a forged reply
    // cannot guess it.
    const std::uint64_t sent = (Sntp::FromUnixMs(static_cast<double>(QDateTime::currentMSecsSinceEpoch()))
                                & ~std::uint64_t{0xFFFFF})
                               | (QRandomGenerator::system()->generate() & 0xFFFFF);
    const QByteArray request = Sntp::Request(sent);
    // Taken from the stamp itself, random bits included. Those 20 bits span 2^20 / 2^32 s, so they
    // shift t1 by less than 0.25 ms.
    const double t1 = Sntp::ToUnixMs(sent);
    if (socket.writeDatagram(request, address, static_cast<quint16>(port)) != request.size())
        throw ENtpFailure(socket.errorString().toStdString());
    // Started after the lookup and the send, so the timeout covers only the wait for the reply.
    QElapsedTimer timer;
    timer.start();
    const int timeoutMs = TZuNTPService::ReceiveTimeoutMs();
    while (timer.elapsed() < timeoutMs) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(static_cast<int>(timeoutMs - timer.elapsed())))
            break;
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            // Both clocks are read right after the datagram is taken, before any checking, so the
            // offset is applied to the same moment it was measured at.
            const double t4 = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
            const TDateTime localNow = Now();
            if (datagram.senderPort() != port || !datagram.senderAddress().isEqual(address, QHostAddress::TolerantConversion))
                continue;
            TSntpTimes times;
            if (!Sntp::CheckReply(QByteArrayView(datagram.data()), sent, times))
                continue;
            const double t2 = Sntp::ToUnixMs(times.Receive);
            const double t3 = Sntp::ToUnixMs(times.Transmit);
            // Averaging the two differences cancels the network delay if it is equal both ways.
            // With t1 = 1000, t2 = 1600, t3 = 1610 and t4 = 1050, the offset is (600 + 560) / 2 =
            // 580 ms, the server being ahead.
            const double offsetMs = ((t2 - t1) + (t3 - t4)) / 2;
            // TDateTime counts days, hence the division by the milliseconds in a day.
            return localNow + offsetMs / 86400000.0;
        }
    }
    // A timeout is reported by 0 rather than an exception.
    return 0;
}

} // namespace

namespace Sntp {

QByteArray Request(std::uint64_t transmit)
{
    QByteArray packet(PacketSize, '\0');
    packet[0] = 0x23; // version 4, client mode
    WriteStamp(packet, 40, transmit);
    return packet;
}

bool CheckReply(QByteArrayView reply, std::uint64_t sentTransmit, TSntpTimes& times)
{
    // Must come first, as the reads below reach byte 47. Longer replies are accepted.
    if (reply.size() < PacketSize)
        return false;
    const int mode = static_cast<std::uint8_t>(reply[0]) & 0x07;
    if (mode != 4)
        return false;
    // The stamps are stored before the verdict, so after a false result times may hold values from
    // a rejected reply.
    times.Originate = ReadStamp(reply, 24);
    times.Receive = ReadStamp(reply, 32);
    times.Transmit = ReadStamp(reply, 40);
    return times.Originate == sentTransmit && times.Transmit != 0;
}

double ToUnixMs(std::uint64_t ntp)
{
    // The lower half counts 1/2^32 s: 0x80000000 gives 0.5 s.
    const double seconds = static_cast<double>(ntp >> 32) + static_cast<double>(ntp & 0xFFFFFFFFu) / 4294967296.0;
    return (seconds - NtpToUnixSeconds) * 1000.0;
}

std::uint64_t FromUnixMs(double unixMs)
{
    // A double of this size resolves about half a microsecond, so converting a stamp to
    // milliseconds and back need not restore every bit. CheckReply therefore compares raw stamps.
    const double seconds = unixMs / 1000.0 + NtpToUnixSeconds;
    const auto whole = static_cast<std::uint64_t>(seconds);
    const auto fraction = static_cast<std::uint64_t>((seconds - static_cast<double>(whole)) * 4294967296.0);
    return (whole << 32) | (fraction & 0xFFFFFFFFu);
}

} // namespace Sntp

QString TZuNTPService::Host()
{
    std::lock_guard lock(GServerLock);
    return GHost;
}

int TZuNTPService::Port()
{
    std::lock_guard lock(GServerLock);
    return GPort;
}

void TZuNTPService::SetHost(const QString& value)
{
    std::lock_guard lock(GServerLock);
    GHost = value;
}

void TZuNTPService::SetPort(int value)
{
    std::lock_guard lock(GServerLock);
    GPort = value;
}

int TZuNTPService::ReceiveTimeoutMs()
{
    return GReceiveTimeoutMs.load();
}

void TZuNTPService::SetReceiveTimeoutMs(int value)
{
    GReceiveTimeoutMs.store(value);
}

void TZuNTPService::LoadSettings(ISettings& settings)
{
    QString host = settings.GetAsString(QStringLiteral("NTPHost")).trimmed();
    int port = settings.GetIntegerDefault(QStringLiteral("NTPPort"), DefaultPort);
    // The test option Hosts/NTP ("host:port") stands for both, as the feed's options do.
    if (const QString option = GetTestOption(QStringLiteral("Hosts"), QStringLiteral("NTP"), "").trimmed();
        !option.isEmpty()) {
        // "ntp1:1123" gives host ntp1 and port 1123; plain "ntp1" keeps the port from the
        // settings, and so does "ntp1:99999", whose port is out of range.
        const int colon = option.lastIndexOf(u':');
        bool ok = false;
        const int optionPort = colon > 0 ? option.mid(colon + 1).toInt(&ok) : 0;
        host = ok ? option.left(colon) : option;
        if (ok && optionPort > 0 && optionPort <= 65535)
            port = optionPort;
    }
    // Locked only once both values are ready, so they are replaced together. The port from the
    // settings is not checked here; AskServer rejects a bad one.
    std::lock_guard lock(GServerLock);
    GHost = host.isEmpty() ? DefaultHost() : host;
    GPort = port;
}

TDateTime TZuNTPService::GetTime(QString& Msg)
{
    // Set in advance for the timeout case, where AskServer returns 0 without throwing.
    Msg = QStringLiteral("Request failed");
    try {
        const TDateTime result = AskServer(Host(), Port());
        if (result > 0)
            Msg.clear();
        return result;
    } catch (const std::exception& e) {
        Msg = OneLine(QString::fromUtf8(e.what()));
        return 0;
    }
}

TDateTime TZuNTPService::GetTime()
{
    QString msg;
    return GetTime(msg);
}

void TZuNTPService::GetTime(std::function<void(TDateTime, const QString&)> Callback)
{
    // The lambda is mutable so that the callback can be moved on into the queued one below.
    QThreadPool::globalInstance()->start([callback = std::move(Callback)]() mutable {
        const QString host = Host();
        const int port = Port();
        QString msg;
        const TDateTime time = GetTime(msg);
        QString text;
        if (time > 0) {
            const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
            text = QStringLiteral("Successfully checked time with NTP server (%1:%2) - Host time: %3, Local time: %4")
                       .arg(host)
                       .arg(port)
                       .arg(ToQDateTime(time).toString(format), QDateTime::currentDateTime().toString(format));
        } else {
            text = QStringLiteral("Failed to checked time with NTP server (%1:%2) - %3").arg(host).arg(port).arg(msg);
        }
        ThreadDispatch::Queue([callback = std::move(callback), time, text] {
            // An empty callback is allowed; the exchange still runs and its result is dropped.
            if (callback)
                callback(time, text);
        });
    });
}

} // namespace qv
