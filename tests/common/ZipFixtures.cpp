/*
 * Builds zip archives in memory, with no zip library, so that tests control each header field.
 * Both public makers turn their input into packed entries, one copying the data and the other
 * deflating it through zlib, and hand them to one writer. That writer puts out local headers with
 * data, then the central directory and its end record. SetUnpackedSize later patches finished
 * archives by field offset, so it depends on the field order used in the writer.
 */
#include "ZipFixtures.h"

#include <algorithm>
#include <cstdint>

#include <zlib.h>

namespace qv::test {

namespace {

// Appends the lowest byte first, as zip wants it: 0x04034b50 in 4 bytes comes out as 50 4B 03 04,
// the "PK" signature that SetUnpackedSize looks for.
void Le(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Packed holds the bytes as they go into the archive, while Size and Crc describe the data before
// packing.
struct TPackedEntry
{
    QByteArray Name;
    QByteArray Packed;
    std::uint32_t Size;
    std::uint32_t Crc;
    bool Deflated;
};

QByteArray MakeZip(const std::vector<TPackedEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const TPackedEntry& e : entries) {
        // Taken before the header is written, since the directory must point at its start. A first
        // entry with a 1-byte name and 5 packed bytes takes 30 + 1 + 5 bytes, so the second gets
        // offset 36.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto packedSize = static_cast<std::uint32_t>(e.Packed.size());
        const auto nameSize = static_cast<std::uint32_t>(e.Name.size());
        const std::uint32_t method = e.Deflated ? 8 : 0;
        Le(out, 0x04034b50, 4);
        Le(out, 20, 2);
        Le(out, 0, 2);
        Le(out, method, 2);
        Le(out, 0, 2);
        Le(out, 0x21, 2);
        Le(out, e.Crc, 4);
        Le(out, packedSize, 4);
        Le(out, e.Size, 4);
        Le(out, nameSize, 2);
        Le(out, 0, 2);
        out += e.Name;
        out += e.Packed;

        Le(central, 0x02014b50, 4);
        Le(central, 20, 2);
        Le(central, 20, 2);
        Le(central, 0, 2);
        Le(central, method, 2);
        Le(central, 0, 2);
        Le(central, 0x21, 2);
        Le(central, e.Crc, 4);
        Le(central, packedSize, 4);
        Le(central, e.Size, 4);
        Le(central, nameSize, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 4);
        Le(central, offset, 4);
        central += e.Name;
    }
    // Has to be read before the directory is appended, as the end record gives the directory's
    // start.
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

} // namespace

QByteArray MakeStoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    std::vector<TPackedEntry> packed;
    for (const auto& [name, data] : entries)
        packed.push_back({name, data, static_cast<std::uint32_t>(data.size()),
                          static_cast<std::uint32_t>(
                              crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()))),
                          false});
    return MakeZip(packed);
}

QByteArray MakeDeflatedZip(const std::vector<std::pair<QByteArray, TByteRun>>& entries)
{
    std::vector<TPackedEntry> packed;
    for (const auto& [name, run] : entries) {
        // Zeroed fields make zlib use its own allocator. The negative window bits below ask for
        // raw deflate data, because a zip entry carries no zlib header or trailer.
        z_stream z{};
        // Runs of one byte: the run-length strategy packs them near deflate's 1032:1 at speed.
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_RLE);
        // One block serves as input for the whole run, so memory does not grow with the run's
        // size.
        const QByteArray block(1 << 20, run.Byte);
        QByteArray out;
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        std::uint32_t crc = 0;
        qint64 left = run.Size;
        int flush = Z_NO_FLUSH;
        // A run of 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB, and only the last piece carries
        // Z_FINISH. A run of zero bytes still passes once, which gives a complete empty stream.
        do {
            const auto piece = static_cast<uInt>(std::min<qint64>(left, block.size()));
            crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), piece));
            left -= piece;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
            z.avail_in = piece;
            // A full output chunk may mean that more is waiting, so deflate is called again until
            // it leaves room.
            do {
                z.next_out = reinterpret_cast<Bytef*>(chunk.data());
                z.avail_out = static_cast<uInt>(chunk.size());
                deflate(&z, flush);
                out.append(chunk.constData(), chunk.size() - static_cast<qsizetype>(z.avail_out));
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&z);
        packed.push_back({name, out, static_cast<std::uint32_t>(run.Size), crc, true});
    }
    return MakeZip(packed);
}

// Index counts from zero. The packed size and checksum stay as they were, so only the stated
// unpacked size changes.
void SetUnpackedSize(QByteArray& zip, int index, std::uint32_t size)
{
    // The size field lies 22 bytes into a local header and 24 into a directory record.
    const auto nth = [&zip](const char* signature, int n) {
        qsizetype at = -1;
        for (int i = 0; i <= n; ++i)
            at = zip.indexOf(signature, at + 1);
        return at;
    };
    // For the entry at offset 36, the local field starts at byte 58.
    for (const qsizetype field : {nth("PK\x03\x04", index) + 22, nth("PK\x01\x02", index) + 24})
        for (int i = 0; i < 4; ++i)
            zip[field + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

} // namespace qv::test
