// Reading an archive from outside into memory: it either raises or gives entries that,
// written again as a flat archive, read back the same (names made flat first); what
// it gives never holds more than the ceilings allow, and a refusal names the archive.
#include "ZuCompression.h"

#include "Exception.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qv;
using namespace qv::ZuCompression;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QTemporaryDir work;
    if (!work.isValid())
        return 0;
    const QString zip = work.filePath("in.qvdx");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Low ceilings, so that an archive of a few kilobytes that claims megabytes is
    // refused rather than held.
    const TUnzipLimits limits{1 << 20, 4 << 20};
    std::vector<TZipEntry> entries;
    try {
        entries = ReadZipEntries(zip, limits);
    } catch (const EInOutError&) {
        return 0;
    } catch (const EZipRefused& e) {
        if (!e.Message().contains(zip))
            std::abort();
        return 0;
    }
    qint64 total = 0;
    for (const TZipEntry& entry : entries) {
        if (entry.Data.size() > limits.EntryBytes)
            std::abort();
        total += entry.Data.size();
    }
    if (total > limits.ArchiveBytes)
        std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].Name = QString::number(i);
    const QString again = work.filePath("again.qvdx");
    ZipFiles(again, entries);
    const auto back = ReadZipEntries(again);
    if (back.size() != entries.size())
        std::abort();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i].Name != entries[i].Name || back[i].Data != entries[i].Data)
            std::abort();
    return 0;
}
