#include "ZuCompression.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "Paths.h"

#include <QDir>
#include <QFile>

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

} // namespace qv::ZuCompression
