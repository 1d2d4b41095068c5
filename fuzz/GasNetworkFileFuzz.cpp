// The gas network file: load, save, load gives the first load, and a second save the same
// file.
#include "FileFuzzSupport.h"
#include "GasNetworkDatabase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qv::fuzz::CheckNetworkRoundTrip<qv::TGasNetwork>(QStringLiteral("gasnetwork.dat"), reinterpret_cast<const char*>(data), size);
    return 0;
}
