#pragma once
// Zip archives through libzip.

#include <QString>

#include <functional>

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

} // namespace qv::ZuCompression
