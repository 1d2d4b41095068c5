#pragma once
// The kinds of server endpoint the program talks to. Only the kind lives here so far:
// the series keys carry it; the routines that turn a kind into a host belong to the
// transport and join this unit with it.

#include <cstdint>

namespace qv {

// Ordinals are stored and compared: keep the order.
enum class THost : std::uint8_t {
    hUnknown,
    hRandomAppServer,
    hAppServer1,
    hAppServer2,
    hRegistration,
    hAEMO,
    hFennick,
    hAPI,
    hAPIDev,
    hRandomAppServerDev,
    hAppServer1Dev,
    hAppServer2Dev,
    hRegistrationDev,
    hDownload
};

} // namespace qv
