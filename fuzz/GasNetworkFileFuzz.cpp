// The gas network file. Property: a file that loads saves to text that loads
// again to the same network, and saving that gives the same file.
#include "FileFuzzSupport.h"
#include "GasNetworkDatabase.h"
#include "TextFile.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = WriteInput(QStringLiteral("gasnetwork.dat"), reinterpret_cast<const char*>(data), size);
    TGasNetwork first;
    try {
        first.LoadFromCSV(path);
    } catch (const Exception&) {
        return 0;
    }
    first.SaveToCSV(path);
    const QByteArray saved = ReadBack(path);
    TGasNetwork second;
    second.LoadFromCSV(path);
    Require(second.ToCSVText() == first.ToCSVText(), "load, save, load equals the first load");
    second.SaveToCSV(path);
    Require(ReadBack(path) == saved, "a second save gives the same file");
    return 0;
}
