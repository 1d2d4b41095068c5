#include "ZuCompression.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>
#include <vector>

namespace qv::ZuCompression {

namespace {

struct TZipClose { void operator()(zip_t* z) const { zip_discard(z); } };
struct TZipFileClose { void operator()(zip_file_t* f) const { zip_fclose(f); } };

} // namespace

bool IsSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        return false;
    if (name.contains(QChar(0)))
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
    int error = 0;
    std::unique_ptr<zip_t, TZipClose> archive(zip_open(QFile::encodeName(zipFileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return false;

    struct TEntry
    {
        zip_uint64_t Index;
        QString Name;
    };
    std::vector<TEntry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            return false;
        const QString name = QString::fromUtf8(raw);
        if (!IsSafeEntryName(name))
            return false;
        if (accept(name))
            entries.push_back({static_cast<zip_uint64_t>(i), name});
    }

    try {
        QDir root(folder);
        std::vector<std::unique_ptr<TAtomicFile>> written;
        for (const TEntry& entry : entries) {
            const QString target = root.filePath(entry.Name);
            if (entry.Name.endsWith(QLatin1Char('/'))) {
                ForceDirectories(target);
                continue;
            }
            ForceDirectories(ExtractFileDir(target));
            auto file = std::make_unique<TAtomicFile>(target);
            std::unique_ptr<zip_file_t, TZipFileClose> in(zip_fopen_index(archive.get(), entry.Index, 0));
            if (!in)
                return false;
            char buffer[65536];
            for (;;) {
                const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                file->Write(QByteArrayView(buffer, static_cast<qsizetype>(n)));
            }
            written.push_back(std::move(file));
        }
        for (const auto& file : written)
            file->Commit();
    } catch (const Exception&) {
        return false;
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
    // libzip takes a file of no bytes for an archive without entries; no writer makes one.
    if (QFileInfo(zipFileName).isFile() && QFileInfo(zipFileName).size() == 0)
        FailReading(zipFileName, QStringLiteral("the file is empty"));
    int code = 0;
    std::unique_ptr<zip_t, TZipClose> archive(zip_open(QFile::encodeName(zipFileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        FailReading(zipFileName, reason);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        FailReading(zipFileName, QString::fromUtf8(zip_strerror(archive.get())));

    std::vector<TZipEntry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!raw)
            FailReading(zipFileName, QString::fromUtf8(zip_strerror(archive.get())));
        TZipEntry entry{QString::fromUtf8(raw), {}};
        if (entry.Name.endsWith(QLatin1Char('/')))
            continue;
        std::unique_ptr<zip_file_t, TZipFileClose> in(zip_fopen_index(archive.get(), index, 0));
        if (!in)
            FailReading(zipFileName, entry.Name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(archive.get())));
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
            if (n < 0)
                FailReading(zipFileName, entry.Name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(in.get())));
            if (n == 0)
                break;
            entry.Data.append(buffer, static_cast<qsizetype>(n));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace qv::ZuCompression
