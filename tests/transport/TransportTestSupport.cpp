/*
 * Builds zip archives in memory, field by field, so that a test decides exactly which names and
 * contents they hold. Each entry's local header, name and data go straight to the output, while
 * its directory record collects in a second buffer that is appended after the last entry, followed
 * by the end record.
 */
#include "TransportTestSupport.h"

#include <zlib.h>

namespace qv::test {

namespace {

// Appends the lowest bytes of value, least significant first, as zip fields are laid out: 0x21 in
// 2 bytes becomes 21 00.
void Le(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray MakeStoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const auto& [name, data] : entries) {
        const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
        // Must be taken before the local header is appended, because the directory record points
        // back to the header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto nameSize = static_cast<std::uint32_t>(name.size());
        Le(out, 0x04034b50, 4);
        Le(out, 20, 2);
        Le(out, 0, 2);
        Le(out, 0, 2); // stored
        Le(out, 0, 2);
        Le(out, 0x21, 2);
        Le(out, crc, 4);
        Le(out, size, 4);
        Le(out, size, 4);
        Le(out, nameSize, 2);
        Le(out, 0, 2);
        out += name;
        out += data;

        Le(central, 0x02014b50, 4);
        Le(central, 20, 2);
        Le(central, 20, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0x21, 2);
        Le(central, crc, 4);
        Le(central, size, 4);
        Le(central, size, 4);
        Le(central, nameSize, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 4);
        Le(central, offset, 4);
        central += name;
    }
    // Read before the directory is appended, so it is where the directory starts.
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    Le(out, 0x06054b50, 4);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, static_cast<std::uint32_t>(entries.size()), 2);
    Le(out, static_cast<std::uint32_t>(entries.size()), 2);
    Le(out, static_cast<std::uint32_t>(central.size()), 4);
    Le(out, centralOffset, 4);
    Le(out, 0, 2);
    return out;
}

} // namespace qv::test
