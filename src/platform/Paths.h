#pragma once
// File-name routines of the original run-time library, with "/" as the delimiter.

#include <QString>

namespace qv {

constexpr QChar PathDelim = u'/';

namespace TPath {
// A rooted second part replaces the first; otherwise the two are joined with one
// delimiter unless the first already ends in one. A NUL character raises
// EArgumentException "Invalid characters in path".
QString Combine(const QString& first, const QString& second);
} // namespace TPath

QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
// The part after the last delimiter ("" when the path ends in one).
QString ExtractFileName(const QString& path);
// The part up to and including the last delimiter.
QString ExtractFilePath(const QString& path);
// The part before the last delimiter.
QString ExtractFileDir(const QString& path);
// The extension with its dot ("" when the file name has none).
QString ExtractFileExt(const QString& path);
// Replaces the file name's extension (or appends ext when it has none).
QString ChangeFileExt(const QString& path, const QString& ext);

// A character no file name from outside should hold: a control character (DEL and the
// C1 set among them) or a format character (a direction override or mark, a
// zero-width character), which would hide or turn round what a user reads.
bool IsHiddenNameCharacter(QChar c);
// The name for a message: each such character written as "<U+XXXX>", so the text can
// neither break a log line nor turn round.
QString PrintableName(const QString& name);

} // namespace qv
