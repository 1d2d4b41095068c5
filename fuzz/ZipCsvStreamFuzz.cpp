// A zip archive from outside read as the CSV parser reads it: streamed block by block,
// and whole at once. Either both give the entry, the same bytes and as many bytes as
// the directory says, or both refuse it; a streamed parse fails exactly when the
// stream does and otherwise sees the rows a parse of the bytes sees.
#include "FuzzCheck.h"
#include "ZuCSVFileParser.h"
#include "ZuCompression.h"
#include "ZuZipEntry.h"

#include "Exception.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

constexpr qint64 Limit = 8 << 20;

int CountRows(TCSVFileParserMulti& parser, const std::function<void()>& parse, bool& failed)
{
    int rows = 0;
    parser.SetSectionProc([&](TCSVFileParserAbs&, bool&) { ++rows; });
    parser.AddHandler("A", "B", [&](TCSVFileParserAbs& p) { rows += 1 + static_cast<int>(p.AsUtf8(p.ColumnCount() - 1).size()); });
    failed = false;
    try {
        parse();
    } catch (const Exception&) {
        failed = true;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView archive(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray streamed;
    bool streamOk = true;
    qint64 claimed = 0;
    try {
        TZipEntryDevice device(archive);
        claimed = device.EntrySize();
        // Blocks of an odd size, so block ends fall everywhere.
        char block[777];
        for (;;) {
            const qint64 n = device.read(block, sizeof block);
            if (n < 0) {
                streamOk = false;
                break;
            }
            if (n == 0)
                break;
            streamed.append(block, n);
            if (streamed.size() > Limit)
                return 0;
        }
    } catch (const EInOutError&) {
        return 0; // no archive, or no file in it
    } catch (const ZuCompression::EZipRefused&) {
        return 0; // a directory that claims more than one entry may unpack to
    }
    Check(!streamOk || streamed.size() == claimed, "a stream that ends well gives the directory's size");
    if (claimed <= Limit) {
        bool wholeOk = true;
        QByteArray whole;
        try {
            whole = TZipEntryDevice(archive).ReadWhole(Limit);
        } catch (const EInOutError&) {
            wholeOk = false;
        }
        Check(wholeOk == streamOk, "the whole read and the stream agree on the entry");
        Check(!wholeOk || whole == streamed, "the whole read gives the stream's bytes");
    }
    TCSVFileParserMulti fromStream, fromBytes;
    bool streamFailed = false, bytesFailed = false;
    TZipEntryDevice device(archive);
    const int streamRows = CountRows(fromStream, [&] { fromStream.Parse(device, device.SourceName()); }, streamFailed);
    const int byteRows = CountRows(fromBytes, [&] { fromBytes.ParseData(streamed); }, bytesFailed);
    Check(!bytesFailed, "the rows of bytes never fail to parse");
    Check(streamFailed == !streamOk, "a streamed parse fails exactly when the stream does");
    Check(!streamOk || streamRows == byteRows, "a streamed parse sees the rows of the bytes");
    return 0;
}
