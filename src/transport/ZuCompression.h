#pragma once
// Zip archives through libzip.

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace qv::ZuCompression {

// Extracts every entry of the archive into folder (sub-folders as the entries name
// them, files of the same name replaced) and gives true. Gives false and writes
// nothing when the file is no readable zip archive, or when any entry's name would
// leave the folder: an absolute path, a ".." part, a backslash or a drive letter.
// Each entry goes to a temporary file beside its target first; the targets are
// replaced only once every entry has been read.
bool UnzipFile(const QString& zipFileName, const QString& folder);
// The same for the entries whose names accept takes; the others stay in the archive.
bool UnzipFile(const QString& zipFileName, const QString& folder, const std::function<bool(const QString&)>& accept);

// Whether an entry name stays inside the folder it is extracted to.
bool IsSafeEntryName(const QString& name);

// ----------------------------------------------------------------- flat archives in memory

// One file of an archive: its name inside the archive and its bytes.
struct TZipEntry
{
    QString Name;
    QByteArray Data;
};

// Writes an archive of the entries, in their order, each deflated under its plain
// name, replacing zipFileName only once the whole archive is written (an existing
// file stays whole on failure). No entries give an empty archive. An entry name that is
// empty or holds "/" or "\" raises EArgumentException; a failed write raises
// EInOutError naming the file.
void ZipFiles(const QString& zipFileName, const std::vector<TZipEntry>& entries);

// Every file entry of the archive with its bytes, in archive order, under the names
// the archive gives them (folder entries left out). Each entry is read to its end, so
// its checksum is checked: a file that is no zip archive, or a damaged or truncated
// one, raises EInOutError naming the file and the reason, before any caller writes.
std::vector<TZipEntry> ReadZipEntries(const QString& zipFileName);

} // namespace qv::ZuCompression
