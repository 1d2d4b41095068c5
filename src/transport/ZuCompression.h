#pragma once
// Zip archives through libzip.

#include "Exception.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace qv::ZuCompression {

// An archive refused for what it holds rather than for a fault of the disk: an entry
// whose name is unsafe or used twice, a damaged entry, one that unpacks to more than its
// directory says, or an entry or the whole archive larger, once unpacked, than the
// ceilings allow. The message names the archive, the entry to blame and the reason.
class EZipRefused : public Exception
{
public:
    // "Refused the zip archive "<zipFileName>": <reason>".
    EZipRefused(const QString& zipFileName, const QString& reason);
    // What is wrong with the archive, without its name: "its entry "<name>" ...".
    const QString& Reason() const noexcept { return FReason; }

private:
    QString FReason;
};

// The most bytes one entry and all entries of one archive may unpack to: the options
// "UnzipEntryLimitMB" and "UnzipArchiveLimitMB" of the test options file, 512 MB and
// 4096 MB when absent (the largest operator report seen unpacks to some 85 MB).
struct TUnzipLimits
{
    qint64 EntryBytes = 0;
    qint64 ArchiveBytes = 0;
};
TUnzipLimits UnzipLimits();
// The ceilings of a dashboard archive, whose files are settings of kilobytes: the
// options "DashboardEntryLimitMB" and "DashboardArchiveLimitMB", 4 MB and 64 MB when
// absent. EntryBytes is also the most a dashboard file may hold when it is opened.
TUnzipLimits DashboardLimits();

// Extracts every entry of the archive into folder (sub-folders as the entries name
// them, files of the same name replaced) and gives true. Gives false and writes
// nothing when the file is missing or no zip archive. Raises EZipRefused, naming the
// archive, the entry and the reason, and writes nothing when any entry's name would
// leave the folder (an absolute path, a ".." part, a backslash, a drive letter, a
// control character, as stored or as read) or is used twice, when one entry's name is
// a folder of another file entry, when an entry is damaged or unpacks to more than the
// directory says, and when the directory's sizes are above the ceilings (checked before
// anything is inflated); raises EInOutError naming the file and the system's reason
// when the disk refuses the bytes (a full disk is found before each entry is written).
// Each entry goes to a temporary file beside its target first; the targets are
// replaced only once every entry has been read. Whatever ends the unpack early removes
// the temporary files and the folders it made.
bool UnzipFile(const QString& zipFileName, const QString& folder);
// The same for the entries whose names accept takes; the others stay in the archive
// (their names are checked all the same).
bool UnzipFile(const QString& zipFileName, const QString& folder, const std::function<bool(const QString&)>& accept);

// Whether an entry name stays inside the folder it is extracted to and holds no
// control character.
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
// An entry whose name holds a control character or is used twice, one above the
// ceilings (UnzipLimits when not given; checked before anything is inflated) and one
// that unpacks to more than its directory says raise EZipRefused naming it.
std::vector<TZipEntry> ReadZipEntries(const QString& zipFileName);
std::vector<TZipEntry> ReadZipEntries(const QString& zipFileName, const TUnzipLimits& limits);

} // namespace qv::ZuCompression
