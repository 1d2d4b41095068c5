/*
 * Holds an INI file in memory as ordered sections of lines, comments included, so it can be
 * searched without regard to case, edited and written back. TMemIniFile reads the disk in its
 * constructor and writes it in UpdateFile; edits in between stay in memory. TIniFileReader follows
 * a file that may change: each read compares the file's stamp with the loaded one, and a changed
 * file is parsed into a new constant TMemIniFile that replaces the shared pointer under a lock.
 * Readers holding the old pointer keep consistent content.
 */
#include "IniFile.h"

#include "Exception.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace qv {

namespace {

// Control characters such as tabs count as blanks too. The result is a view into s.
QStringView TrimBlanks(QStringView s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && s[first].unicode() <= u' ')
        ++first;
    while (last > first && s[last - 1].unicode() <= u' ')
        --last;
    return s.sliced(first, last - first);
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString Unquoted(QStringView value)
{
    value = TrimBlanks(value);
    // Strips one matching pair; the size test keeps a lone quote from matching itself. Stored
    // values keep their quotes, so writing the file back preserves them.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.toString();
}

} // namespace

// ---------------------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(const QString& fileName) : FFileName(fileName)
{
    // A missing file is no error and leaves the object empty.
    if (QFileInfo::exists(fileName))
        Parse(TextFile::ReadLines(fileName, FFormat));
}

void TMemIniFile::Parse(const QStringList& lines)
{
    // Set again after each push_back, so it stays valid if growth moves the sections.
    TSection* current = nullptr;
    for (const QString& raw : lines) {
        const QStringView line = TrimBlanks(raw);
        if (line.isEmpty())
            continue;
        if (line.front() == u'[') {
            // The last "]" closes the name. A "[" line without one is handled as an ordinary line
            // below.
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0) {
                FSections.push_back(
                    {TrimBlanks(line.sliced(1, close - 1)).toString(), {}, line.sliced(close + 1).toString()});
                current = &FSections.back();
                continue;
            }
        }
        if (!current) {
            FPreamble.append(line.toString());
            continue;
        }
        // Splits at the first "=", so "a=b=c" has the value "b=c". A ";" line is kept whole even
        // if it contains "=".
        const qsizetype separator = line.front() == u';' ? -1 : line.indexOf(u'=');
        if (separator < 0)
            current->Lines.push_back({line.toString(), {}, false});
        else
            current->Lines.push_back({TrimBlanks(line.first(separator)).toString(),
                                      TrimBlanks(line.sliced(separator + 1)).toString(), true});
    }
}

QStringList TMemIniFile::Lines() const
{
    // Parse drops blank lines, and one is added after each section here, so original spacing isn't
    // kept.
    QStringList lines = FPreamble;
    for (const TSection& section : FSections) {
        lines.append(u'[' + section.Name + u']' + section.Trailer);
        for (const TLine& line : section.Lines)
            lines.append(line.HasValue ? line.Key + u'=' + line.Value : line.Key);
        lines.append(QString());
    }
    return lines;
}

// With repeated names the first section wins; keys in later ones are not found.
const TMemIniFile::TSection* TMemIniFile::FindSection(QStringView section) const
{
    section = TrimBlanks(section);
    for (const TSection& s : FSections) {
        if (SameName(s.Name, section))
            return &s;
    }
    return nullptr;
}

TMemIniFile::TSection* TMemIniFile::FindSection(QStringView section)
{
    return const_cast<TSection*>(std::as_const(*this).FindSection(section));
}

const TMemIniFile::TLine* TMemIniFile::FindKey(const TSection& section, QStringView key)
{
    key = TrimBlanks(key);
    for (const TLine& line : section.Lines) {
        if (line.HasValue && SameName(line.Key, key))
            return &line;
    }
    return nullptr;
}

QString TMemIniFile::ReadString(QStringView section, QStringView key, const QString& defaultValue) const
{
    const TSection* s = FindSection(section);
    const TLine* line = s ? FindKey(*s, key) : nullptr;
    // A key with an empty value gives an empty string, not the default.
    return line ? Unquoted(line->Value) : defaultValue;
}

bool TMemIniFile::SectionExists(QStringView section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(QStringView section, QStringView key) const
{
    const TSection* s = FindSection(section);
    return s && FindKey(*s, key);
}

QStringList TMemIniFile::ReadSection(QStringView section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(section)) {
        for (const TLine& line : s->Lines) {
            if (line.HasValue)
                keys.append(line.Key);
        }
    }
    return keys;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList names;
    for (const TSection& s : FSections) {
        if (!names.contains(s.Name, Qt::CaseInsensitive))
            names.append(s.Name);
    }
    return names;
}

QStringList TMemIniFile::ReadSectionValues(QStringView section) const
{
    QStringList values;
    if (const TSection* s = FindSection(section)) {
        for (const TLine& line : s->Lines) {
            // Unlike ReadString this leaves the quotes on.
            if (line.HasValue)
                values.append(line.Key + u'=' + TrimBlanks(line.Value).toString());
        }
    }
    return values;
}

void TMemIniFile::WriteString(QStringView section, QStringView key, const QString& value)
{
    TSection* s = FindSection(section);
    if (!s) {
        FSections.push_back({TrimBlanks(section).toString(), {}, {}});
        s = &FSections.back();
    }
    // An existing key keeps its place and spelling.
    if (auto* line = const_cast<TLine*>(FindKey(*s, key)))
        line->Value = value;
    else
        s->Lines.push_back({TrimBlanks(key).toString(), value, true});
}

void TMemIniFile::DeleteKey(QStringView section, QStringView key)
{
    if (TSection* s = FindSection(section)) {
        key = TrimBlanks(key);
        // Removes every duplicate of the key, or a later one would take over in FindKey.
        std::erase_if(s->Lines, [&](const TLine& line) { return line.HasValue && SameName(line.Key, key); });
    }
}

void TMemIniFile::EraseSection(QStringView section)
{
    section = TrimBlanks(section);
    // Takes all sections of that name, for the same reason.
    std::erase_if(FSections, [&](const TSection& s) { return SameName(s.Name, section); });
}

void TMemIniFile::UpdateFile(TFileAccess access)
{
    FFormat = TextFile::Write(FFileName, TextFile::JoinLines(Lines()), FFormat, access);
}

// -------------------------------------------------------------------------- TIniFileReader

TIniFileReader::TIniFileReader(QString fileName)
    : FFileName(std::move(fileName)), FIni(std::make_shared<const TMemIniFile>())
{
    // FIni already points to an empty file, so it isn't null even if this load fails.
    ReloadIfChanged();
}

TIniFileReader::TStamp TIniFileReader::StampOf() const
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(FFileName);
    if (::stat(native.constData(), &st) != 0)
        return {};
    TStamp stamp;
    stamp.Exists = true;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    // A file replaced by renaming another over it shows here even with equal size and times.
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    stamp.ModifiedSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.ModifiedNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    stamp.ChangedSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    stamp.ChangedNsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return stamp;
}

// True when new content was put in place. FReloadLock admits one loading thread; FLock guards the
// three fields and is never held during disk access.
bool TIniFileReader::ReloadIfChanged() const
{
    const auto unchanged = [this](const TStamp& stamp) {
        std::shared_lock lock(FLock);
        // FLoaded makes the first call load whatever the stamp says.
        return FLoaded && stamp == FStamp;
    };
    if (unchanged(StampOf()))
        return false;

    // Another thread rereading the file already: go on with the content there is
    // rather than wait for the disk.
    std::unique_lock reload(FReloadLock, std::try_to_lock);
    if (!reload.owns_lock())
        return false;
    // Taken before the read, so a change made during the read shows at the next call.
    const TStamp stamp = StampOf();
    // Another thread may have finished loading between the first check and taking the lock.
    if (unchanged(stamp))
        return false;
    std::shared_ptr<const TMemIniFile> ini;
    if (!stamp.Exists) {
        ini = std::make_shared<const TMemIniFile>();
    } else {
        try {
            ini = std::make_shared<const TMemIniFile>(FFileName);
        } catch (const Exception&) {
            // The old content and stamp stay, so the next call tries again.
            return false;
        }
    }
    std::unique_lock lock(FLock);
    FIni = std::move(ini);
    FStamp = stamp;
    FLoaded = true;
    return true;
}

// For several values that must belong together, keep one returned pointer: each ReadString call
// checks the file anew.
std::shared_ptr<const TMemIniFile> TIniFileReader::Current() const
{
    ReloadIfChanged();
    std::shared_lock lock(FLock);
    return FIni;
}

QString TIniFileReader::ReadString(QStringView section, QStringView key, const QString& defaultValue) const
{
    return Current()->ReadString(section, key, defaultValue);
}

bool TIniFileReader::SectionExists(QStringView section) const
{
    return Current()->SectionExists(section);
}

bool TIniFileReader::ValueExists(QStringView section, QStringView key) const
{
    return Current()->ValueExists(section, key);
}

} // namespace qv
