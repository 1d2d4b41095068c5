// libFuzzer target for the check of an SNTP reply.
//
// Input: our transmit timestamp (8 bytes) and the datagram. Properties: an accepted
// reply is at least a packet long, in server mode, echoes our timestamp and has a
// non-zero transmit timestamp; its times convert to finite milliseconds; a request
// is never taken for a reply.
#include "FuzzCheck.h"
#include "ZuNTPService.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    std::uint64_t sent = 0;
    for (int i = 0; i < 8; ++i)
        sent = (sent << 8) | data[i];
    const QByteArrayView reply(reinterpret_cast<const char*>(data + 8), static_cast<qsizetype>(size - 8));
    TSntpTimes times;
    if (Sntp::CheckReply(reply, sent, times)) {
        fuzz::Check(reply.size() >= Sntp::PacketSize, "a short reply accepted");
        fuzz::Check((static_cast<std::uint8_t>(reply[0]) & 7) == 4, "a reply not in server mode accepted");
        fuzz::Check(times.Originate == sent, "a reply to another request accepted");
        fuzz::Check(times.Transmit != 0, "a reply without a transmit time accepted");
        fuzz::Check(std::isfinite(Sntp::ToUnixMs(times.Transmit)) && std::isfinite(Sntp::ToUnixMs(times.Receive)),
                    "a time that does not convert");
    }
    TSntpTimes own;
    fuzz::Check(!Sntp::CheckReply(Sntp::Request(sent), sent, own), "our own request taken for a reply");
    return 0;
}
