#pragma once
// Zip archives made byte by byte, so that tests can give them what no writer would:
// unsafe or doubled names, sizes the data does not have. The names are stored as the
// bytes given, without the UTF-8 flag, so a reader guesses their encoding.

#include <QByteArray>

#include <cstdint>

#include <utility>
#include <vector>

namespace qv::test {

// A zip archive of stored entries, names taken as given (also unsafe ones).
QByteArray MakeStoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries);

// Size bytes of one value: an entry built and deflated piece by piece, so that a zip of
// a gigabyte's entry costs a megabyte of memory.
struct TByteRun
{
    qint64 Size;
    char Byte;
};
QByteArray MakeDeflatedZip(const std::vector<std::pair<QByteArray, TByteRun>>& entries);

// Makes both headers of the archive's entry at index (in archive order) give size as
// its unpacked size: a directory that lies about what the data holds.
void SetUnpackedSize(QByteArray& zip, int index, std::uint32_t size);

} // namespace qv::test
