#pragma once
// INI files read the way the Windows profile functions read them, and an in-memory
// INI file in the manner of the original run-time library's TMemIniFile.
//
// The form: "[Section]" lines and "Key=Value" lines. Sections and keys compare without
// regard to letter case, and names asked for are trimmed like the names in the file.
// A value is read trimmed of surrounding blanks and of one pair of surrounding double
// or single quotes; a key that is present with an empty value is present and empty.
// Lines beginning with ";" are comments; lines before the first section, lines
// without "=" and text after a section header's closing "]" are kept when the file is
// written back but are never read. Where a
// section or a key occurs twice, the first one is read (and written).
//
// Values are text; the typed readings of the callers stay with the callers.

#include "TextFile.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qv {

class TMemIniFile
{
public:
    TMemIniFile() = default;
    // Reads the file when it exists (a missing file gives an empty INI file that
    // UpdateFile creates); a file that exists but cannot be read raises EInOutError.
    explicit TMemIniFile(const QString& fileName);

    const QString& FileName() const noexcept { return FFileName; }
    // The encoding and byte-order mark of the file read; UpdateFile keeps them.
    const TTextFormat& FileFormat() const noexcept { return FFormat; }

    QString ReadString(QStringView section, QStringView key, const QString& defaultValue) const;
    // A header of that name exists, whether or not it holds keys.
    bool SectionExists(QStringView section) const;
    bool ValueExists(QStringView section, QStringView key) const;
    // The keys of the section in file order (a key written twice is listed twice).
    QStringList ReadSection(QStringView section) const;
    // The names of the sections in file order, each once.
    QStringList ReadSections() const;
    // The section's Key=Value lines, values trimmed but, as the profile functions
    // give them, still in their quotes.
    QStringList ReadSectionValues(QStringView section) const;

    // Sets the key's value (appending the key, and the section at the end, when they
    // are missing). The value is stored as given and read back as a re-read file
    // would give it: trimmed and unquoted.
    void WriteString(QStringView section, QStringView key, const QString& value);
    // Removes every line of the key from the section.
    void DeleteKey(QStringView section, QStringView key);
    // Removes every section of that name with its lines.
    void EraseSection(QStringView section);

    // Writes the whole file atomically, each section followed by a blank line;
    // raises EInOutError and leaves the old file intact on failure.
    void UpdateFile(TFileAccess access = TFileAccess::faShared);

private:
    struct TLine
    {
        QString Key;   // for a line that holds no value: the whole line
        QString Value;
        bool HasValue = true;
    };
    struct TSection
    {
        QString Name;
        std::vector<TLine> Lines;
        QString Trailer; // text after the header's "]", written back as it was
    };

    void Parse(const QStringList& lines);
    QStringList Lines() const;
    const TSection* FindSection(QStringView section) const;
    TSection* FindSection(QStringView section);
    static const TLine* FindKey(const TSection& section, QStringView key);

    QString FFileName;
    TTextFormat FFormat;
    QStringList FPreamble; // lines before the first section
    std::vector<TSection> FSections;
};

// A read-only INI file for readers on any thread, which rereads the file whenever it
// has changed since the last read, so that edits take effect at the next read, as the
// profile functions give them. The change is seen by comparing the file's identity,
// size, modification and change times before each read; a file that has gone reads
// as empty. Reads never wait for the disk on another thread's behalf: one thread
// rereads the file while the others go on with the content there is, and the new
// content is swapped in whole, so a read in progress keeps the state it started with.
class TIniFileReader
{
public:
    explicit TIniFileReader(QString fileName);

    const QString& FileName() const noexcept { return FFileName; }

    QString ReadString(QStringView section, QStringView key, const QString& defaultValue) const;
    bool SectionExists(QStringView section) const;
    bool ValueExists(QStringView section, QStringView key) const;

    // Rereads the file when it changed; true when it did. A file that cannot be read
    // leaves the last content in place and is tried again at the next call.
    bool ReloadIfChanged() const;
    // The current content, after ReloadIfChanged: for the other reads, and for several
    // reads from one state of the file.
    std::shared_ptr<const TMemIniFile> Current() const;

private:
    struct TStamp
    {
        bool Exists = false;
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
        std::int64_t Size = 0;
        std::int64_t ModifiedSec = 0;
        std::int64_t ModifiedNsec = 0;
        std::int64_t ChangedSec = 0;
        std::int64_t ChangedNsec = 0;
        bool operator==(const TStamp&) const = default;
    };
    TStamp StampOf() const;

    QString FFileName;
    mutable std::shared_mutex FLock; // guards FIni and FStamp
    mutable std::mutex FReloadLock;  // one reread at a time
    mutable std::shared_ptr<const TMemIniFile> FIni;
    mutable TStamp FStamp;
    mutable bool FLoaded = false;
};

} // namespace qv
