/*
 * Answers SNTP requests on the loopback address from a thread of its own. The constructor binds
 * both sockets before it starts the thread, which then polls one of them and builds each 48-byte
 * reply from the request and the local clock. The offset, mode, counter and stop flag are atomics,
 * so a test can change or read them while the thread runs.
 */
#include "SntpPeer.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace qv::test {

namespace {

// Bound to port when it is free, else to any; port is then the one bound.
int BoundSocket(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        throw std::runtime_error("SNTP peer: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The wanted port may be taken; a second bind with port 0 lets the system pick a free one.
    // With port 0 from the start there is nothing else to try.
    if (!bound && port != 0) {
        address.sin_port = 0;
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (!bound) {
        ::close(fd);
        throw std::runtime_error("SNTP peer: bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// NTP counts seconds from 1900 in the high 32 bits and fractions of a second in the low 32. The
// constant moves the 1970 epoch to 1900; half a second gives the fraction 0x80000000.
std::uint64_t NtpNow(double offsetMs)
{
    const double seconds = (static_cast<double>(QDateTime::currentMSecsSinceEpoch()) + offsetMs) / 1000.0 + 2208988800.0;
    const auto whole = static_cast<std::uint64_t>(seconds);
    const auto fraction = static_cast<std::uint64_t>((seconds - static_cast<double>(whole)) * 4294967296.0);
    return (whole << 32) | (fraction & 0xFFFFFFFFu);
}

void PutStamp(unsigned char* at, std::uint64_t v)
{
    // Network byte order: the lowest byte goes last, into at[7].
    for (int i = 7; i >= 0; --i) {
        at[i] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
}

} // namespace

TSntpPeer::TSntpPeer(quint16 port)
{
    FPort = port;
    FSocket = BoundSocket(FPort);
    quint16 otherPort = 0;
    FOtherSocket = BoundSocket(otherPort);
    FThread = std::thread([this] { Serve(); });
}

TSntpPeer::~TSntpPeer()
{
    FStop.store(true);
    FThread.join();
    ::close(FSocket);
    ::close(FOtherSocket);
}

void TSntpPeer::Serve()
{
    while (!FStop.load()) {
        pollfd p{FSocket, POLLIN, 0};
        // The 50 ms limit lets the loop see FStop, so the destructor's join is short even when no
        // request comes.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        unsigned char request[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(FSocket, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Drops errors (-1) and datagrams too short for an SNTP header, before they are counted. A
        // request met with silence still counts.
        if (n < 48)
            continue;
        ++FRequests;
        const TMode mode = FMode.load();
        if (mode == TMode::Silent)
            continue;
        const double offset = FOffsetMs.load();
        unsigned char reply[48] = {};
        // The low three bits are the mode: 0x23 is version 4 with mode 3 (client), 0x24 the same
        // version with mode 4.
        reply[0] = mode == TMode::ClientMode ? 0x23 : 0x24; // version 4, server mode
        reply[1] = 2;                                       // stratum
        std::memcpy(reply + 24, request + 40, 8);           // originate = the client's transmit
        // Byte 31 ends the originate field (24 to 31), so one flipped bit stops it matching the
        // client's transmit time.
        if (mode == TMode::WrongOriginate)
            reply[31] ^= 0x01;
        PutStamp(reply + 32, NtpNow(offset));
        PutStamp(reply + 40, mode == TMode::ZeroTransmit ? 0 : NtpNow(offset));
        PutStamp(reply + 16, NtpNow(offset));
        const int out = mode == TMode::OtherPort ? FOtherSocket : FSocket;
        ::sendto(out, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

} // namespace qv::test
