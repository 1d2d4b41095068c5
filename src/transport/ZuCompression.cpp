#include "ZuCompression.h"

#include "AtomicFile.h"
#include "Paths.h"
#include "TestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::ZuCompression {

namespace {

struct TZipClose { void operator()(zip_t* z) const { zip_discard(z); } };
struct TZipFileClose { void operator()(zip_file_t* f) const { zip_fclose(f); } };

constexpr qint64 MB = qint64(1) << 20;

// The folders an unpack made, removed again (when empty) unless it ends well. Declared
// before the files it holds, so that their temporary files go first.
struct TMadeFolders
{
    std::vector<QByteArray> Paths;
    bool Keep = false;

    ~TMadeFolders()
    {
        if (Keep)
            return;
        for (auto it = Paths.rbegin(); it != Paths.rend(); ++it)
            ::rmdir(it->constData()); // only an empty folder goes; failure leaves it
    }

    // Makes folder and each missing parent, noting the ones it made.
    void Make(const QString& folder)
    {
        const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
        QStringList missing;
        for (QString path = clean;; path = QFileInfo(path).path()) {
            struct stat info {};
            if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
                if (!S_ISDIR(info.st_mode))
                    throw EInOutError(QStringLiteral("Cannot create folder \"%1\". %2 is not a folder")
                                          .arg(clean, path));
                break;
            }
            missing.prepend(path);
            if (QFileInfo(path).path() == path)
                break;
        }
        for (const QString& path : missing) {
            const QByteArray encoded = QFile::encodeName(path);
            if (::mkdir(encoded.constData(), 0777) != 0 && errno != EEXIST)
                throw EInOutError(QStringLiteral("Cannot create folder \"%1\". %2").arg(path, qt_error_string(errno)));
            Paths.push_back(encoded);
        }
    }
};

// Raises the system's own "no space" reason when the folder's file system has fewer
// than needed bytes free.
void CheckFreeSpace(const QString& target, qint64 needed)
{
    const QStorageInfo storage(ExtractFileDir(target));
    if (!storage.isValid())
        return;
    const qint64 free = storage.bytesAvailable();
    if (free >= 0 && free < needed)
        throw EInOutError(QStringLiteral("Cannot write \"%1\" (%2 bytes, %3 free). %4")
                              .arg(target)
                              .arg(needed)
                              .arg(free)
                              .arg(qt_error_string(ENOSPC)));
}

// The name as stored: a guessed legacy code page would show an escape byte as an arrow.
bool HasControlByte(const char* raw)
{
    for (; raw && *raw; ++raw)
        if (static_cast<unsigned char>(*raw) < 0x20 || *raw == 0x7f)
            return true;
    return false;
}

TUnzipLimits ReadLimits(const char* entryKey, qint64 entryFallback, const char* archiveKey, qint64 archiveFallback)
{
    const auto read = [](const char* key, qint64 fallback) {
        const qint64 mb = TTestSettings::GetValue<qint64>(QStringLiteral("Options"), QString::fromLatin1(key), fallback);
        return std::min<qint64>(mb > 0 ? mb : fallback, qint64(1) << 30) * MB;
    };
    return {read(entryKey, entryFallback), read(archiveKey, archiveFallback)};
}

[[noreturn]] void Refuse(const QString& zipFileName, const QString& reason)
{
    throw EZipRefused(zipFileName, reason);
}

[[noreturn]] void RefuseEntry(const QString& zipFileName, const QString& entryName, const QString& reason)
{
    Refuse(zipFileName, QStringLiteral("its entry \"%1\" %2").arg(PrintableName(entryName), reason));
}

// The archive opened with libzip's consistency checks, or null when the file is no zip
// archive (code: libzip's reason). libzip refuses a name used twice without saying
// which: the archive is read again without the checks to name it.
std::unique_ptr<zip_t, TZipClose> OpenArchive(const QString& zipFileName, int& code)
{
    code = 0;
    const QByteArray path = QFile::encodeName(zipFileName);
    std::unique_ptr<zip_t, TZipClose> archive(zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (archive || code != ZIP_ER_EXISTS)
        return archive;
    int unchecked = 0;
    const std::unique_ptr<zip_t, TZipClose> plain(zip_open(path.constData(), ZIP_RDONLY, &unchecked));
    QSet<QByteArray> seen;
    for (zip_int64_t i = 0; plain && i < zip_get_num_entries(plain.get(), 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(plain.get(), index, ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        if (seen.contains(raw))
            RefuseEntry(zipFileName, QString::fromUtf8(zip_get_name(plain.get(), index, ZIP_FL_ENC_GUESS)),
                        QStringLiteral("appears twice"));
        seen.insert(raw);
    }
    Refuse(zipFileName, QStringLiteral("two entries share a name"));
}

// One entry as the directory gives it.
struct TListedEntry
{
    zip_uint64_t Index = 0;
    QString Name;
    qint64 Size = 0;
};

// The entries whose names take passes, after every name's check: a name that holds a
// control byte (as stored or as read) or that fault finds fault with (its reason) is
// refused, whether taken or not; so is a taken entry above the ceilings, alone or with
// those before it. Nothing is inflated here.
std::vector<TListedEntry> ListEntries(zip_t* archive, const QString& zipFileName, const TUnzipLimits& limits,
                                      const std::function<QString(const QString&)>& fault,
                                      const std::function<bool(const QString&)>& take)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        Refuse(zipFileName, QString::fromUtf8(zip_strerror(archive)));
    std::vector<TListedEntry> entries;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!raw)
            Refuse(zipFileName, QString::fromUtf8(zip_strerror(archive)));
        const QString name = QString::fromUtf8(raw);
        const char* stored = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (HasControlByte(stored) ||
            std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
            RefuseEntry(zipFileName, QString::fromUtf8(stored), QStringLiteral("has a control character in its name"));
        if (const QString reason = fault ? fault(name) : QString(); !reason.isEmpty())
            RefuseEntry(zipFileName, name, reason);
        if (!take(name))
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            RefuseEntry(zipFileName, name, QStringLiteral("has no size in the directory"));
        if (stat.size > static_cast<zip_uint64_t>(limits.EntryBytes))
            RefuseEntry(zipFileName, name,
                        QStringLiteral("unpacks to %1 bytes, more than the %2 allowed for one entry")
                            .arg(stat.size)
                            .arg(limits.EntryBytes));
        total += static_cast<qint64>(stat.size);
        if (total > limits.ArchiveBytes)
            Refuse(zipFileName, QStringLiteral("its entries unpack to more than the %1 bytes allowed for one archive")
                                    .arg(limits.ArchiveBytes));
        entries.push_back({index, name, static_cast<qint64>(stat.size)});
    }
    return entries;
}

// Inflates the entry block by block into sink. A directory that gives less than the
// entry holds is refused at the first byte beyond it, so no ceiling is passed on its
// word; damaged data (its checksum among it) gives the reason, an empty text when the
// entry read whole.
QString InflateEntry(zip_t* archive, const TListedEntry& entry, const QString& zipFileName,
                     const std::function<void(QByteArrayView)>& sink)
{
    const std::unique_ptr<zip_file_t, TZipFileClose> in(zip_fopen_index(archive, entry.Index, 0));
    if (!in)
        return QString::fromUtf8(zip_strerror(archive));
    char buffer[65536];
    qint64 produced = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
        if (n < 0)
            return QString::fromUtf8(zip_file_strerror(in.get()));
        if (n == 0)
            break;
        produced += n;
        if (produced > entry.Size)
            RefuseEntry(zipFileName, entry.Name,
                        QStringLiteral("unpacks to more than the %1 bytes its directory gives").arg(entry.Size));
        sink(QByteArrayView(buffer, static_cast<qsizetype>(n)));
    }
    if (produced != entry.Size)
        return QStringLiteral("%1 bytes where the directory gives %2").arg(produced).arg(entry.Size);
    return {};
}

} // namespace

EZipRefused::EZipRefused(const QString& zipFileName, const QString& reason)
    : Exception(QStringLiteral("Refused the zip archive \"%1\": %2").arg(zipFileName, reason)), FReason(reason)
{
}

TUnzipLimits UnzipLimits()
{
    return ReadLimits("UnzipEntryLimitMB", 512, "UnzipArchiveLimitMB", 4096);
}

TUnzipLimits DashboardLimits()
{
    return ReadLimits("DashboardEntryLimitMB", 4, "DashboardArchiveLimitMB", 64);
}

bool IsSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    for (const QStringView part : QStringView(name).split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool UnzipFile(const QString& zipFileName, const QString& folder)
{
    return UnzipFile(zipFileName, folder, [](const QString&) { return true; });
}

bool UnzipFile(const QString& zipFileName, const QString& folder, const std::function<bool(const QString&)>& accept)
{
    int code = 0;
    const std::unique_ptr<zip_t, TZipClose> archive = OpenArchive(zipFileName, code);
    if (!archive)
        return false;

    const auto fault = [](const QString& name) -> QString {
        if (!IsSafeEntryName(name))
            return QStringLiteral("would leave the folder it is unpacked to");
        for (const QStringView part : QStringView(name).split(QLatin1Char('/')))
            if (part.toUtf8().size() > NAME_MAX)
                return QStringLiteral("has a part longer than a file name may be");
        return {};
    };
    const std::vector<TListedEntry> entries = ListEntries(archive.get(), zipFileName, UnzipLimits(), fault, accept);
    QSet<QString> files;
    for (const TListedEntry& entry : entries) {
        if (entry.Name.endsWith(QLatin1Char('/')))
            continue;
        // A file entry whose target is a folder ("sub/." or a folder already there).
        if (entry.Name == QLatin1String(".") || entry.Name.endsWith(QLatin1String("/.")) ||
            QFileInfo(QDir(folder).filePath(entry.Name)).isDir())
            RefuseEntry(zipFileName, entry.Name, QStringLiteral("is a file where a folder is"));
        files.insert(entry.Name);
    }
    // A file that is also another entry's folder (a link "a" and then "a/b") would stop
    // the unpack half way.
    for (const TListedEntry& entry : entries)
        for (qsizetype slash = entry.Name.indexOf(QLatin1Char('/')); slash >= 0;
             slash = entry.Name.indexOf(QLatin1Char('/'), slash + 1))
            if (files.contains(entry.Name.left(slash)))
                RefuseEntry(zipFileName, entry.Name,
                            QStringLiteral("lies below the file entry \"%1\"").arg(entry.Name.left(slash)));

    try {
        QDir root(folder);
        TMadeFolders made;
        made.Make(folder);
        std::vector<std::unique_ptr<TAtomicFile>> written;
        // What the staged files may still hold in their buffers, not yet on the disk.
        qint64 buffered = 0;
        for (const TListedEntry& entry : entries) {
            const QString target = root.filePath(entry.Name);
            if (entry.Name.endsWith(QLatin1Char('/'))) {
                made.Make(target);
                continue;
            }
            made.Make(ExtractFileDir(target));
            CheckFreeSpace(target, entry.Size + buffered);
            auto file = std::make_unique<TAtomicFile>(target);
            const QString damage =
                InflateEntry(archive.get(), entry, zipFileName, [&file](QByteArrayView bytes) { file->Write(bytes); });
            if (!damage.isEmpty())
                RefuseEntry(zipFileName, entry.Name, QStringLiteral("is damaged: ") + damage);
            written.push_back(std::move(file));
            buffered += std::min<qint64>(entry.Size, TAtomicFile::BufferSize);
        }
        for (const auto& file : written)
            file->Commit();
        made.Keep = true;
    } catch (const EZipRefused&) {
        throw;
    } catch (const Exception& e) {
        throw EInOutError(QStringLiteral("Cannot unpack \"%1\": %2").arg(zipFileName, e.Message()));
    }
    return true;
}

// ----------------------------------------------------------------- flat archives in memory

namespace {

struct TZipSourceFree { void operator()(zip_source_t* s) const { zip_source_free(s); } };

// An archive without entries: the end-of-central-directory record alone.
QByteArray EmptyArchive()
{
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

[[noreturn]] void FailWriting(const QString& zipFileName, const char* reason)
{
    throw EInOutError(QStringLiteral("Cannot write the archive %1: %2").arg(zipFileName, QString::fromUtf8(reason)));
}

[[noreturn]] void FailReading(const QString& zipFileName, const QString& reason)
{
    throw EInOutError(QStringLiteral("The archive %1 cannot be read: %2").arg(zipFileName, reason));
}

} // namespace

void ZipFiles(const QString& zipFileName, const std::vector<TZipEntry>& entries)
{
    for (const TZipEntry& entry : entries)
        if (entry.Name.isEmpty() || entry.Name.contains(QLatin1Char('/')) || entry.Name.contains(QLatin1Char('\\')))
            throw EArgumentException(QStringLiteral("Invalid archive entry name \"%1\"").arg(entry.Name));
    if (entries.empty()) {
        SaveFileAtomically(zipFileName, EmptyArchive());
        return;
    }

    // The archive is built in memory and saved in one atomic write, so a failure at any
    // step leaves the old file as it was.
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, TZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        FailWriting(zipFileName, zip_error_strerror(&error));
    zip_source_keep(buffer.get()); // the archive's close must not free what is read back below
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer.get()); // the reference zip_open_from_source did not take
        FailWriting(zipFileName, zip_error_strerror(&error));
    }
    std::unique_ptr<zip_t, TZipClose> open(archive);
    for (const TZipEntry& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive, entry.Data.constData(), static_cast<zip_uint64_t>(entry.Data.size()), 0);
        if (!data)
            FailWriting(zipFileName, zip_strerror(archive));
        const zip_int64_t index = zip_file_add(archive, entry.Name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            FailWriting(zipFileName, zip_strerror(archive));
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            FailWriting(zipFileName, zip_strerror(archive));
    }
    if (zip_close(archive) != 0)
        FailWriting(zipFileName, zip_strerror(archive));
    (void)open.release();

    QByteArray bytes;
    zip_source_t* source = buffer.get();
    if (zip_source_open(source) != 0)
        FailWriting(zipFileName, zip_error_strerror(zip_source_error(source)));
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_source_read(source, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(source);
            FailWriting(zipFileName, zip_error_strerror(zip_source_error(source)));
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(n));
    }
    zip_source_close(source);
    SaveFileAtomically(zipFileName, bytes);
}

std::vector<TZipEntry> ReadZipEntries(const QString& zipFileName)
{
    return ReadZipEntries(zipFileName, UnzipLimits());
}

std::vector<TZipEntry> ReadZipEntries(const QString& zipFileName, const TUnzipLimits& limits)
{
    // libzip takes a file of no bytes for an archive without entries; no writer makes one.
    if (QFileInfo(zipFileName).isFile() && QFileInfo(zipFileName).size() == 0)
        FailReading(zipFileName, QStringLiteral("the file is empty"));
    int code = 0;
    const std::unique_ptr<zip_t, TZipClose> archive = OpenArchive(zipFileName, code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        FailReading(zipFileName, reason);
    }
    const std::vector<TListedEntry> listed = ListEntries(
        archive.get(), zipFileName, limits, {}, [](const QString& name) { return !name.endsWith(QLatin1Char('/')); });
    std::vector<TZipEntry> entries;
    for (const TListedEntry& item : listed) {
        TZipEntry entry{item.Name, {}};
        const QString damage = InflateEntry(archive.get(), item, zipFileName,
                                            [&entry](QByteArrayView bytes) { entry.Data.append(bytes); });
        if (!damage.isEmpty())
            FailReading(zipFileName, entry.Name + QStringLiteral(": ") + damage);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace qv::ZuCompression
