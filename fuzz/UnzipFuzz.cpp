// Unzipping an archive from outside: whatever the archive holds, nothing is written
// outside the target folder, an archive that would unpack beyond the ceilings is
// refused by name, and a refused archive leaves no file and no folder behind.
#include "TestSettings.h"
#include "ZuCompression.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qv;

namespace {

// Low ceilings, so that an archive of a few kilobytes that claims gigabytes is refused
// rather than written out.
void LowerTheCeilings()
{
    static QTemporaryDir* options = [] {
        auto* dir = new QTemporaryDir; // lives to the end of the process
        QFile f(dir->filePath("TestSettings.ini"));
        if (f.open(QIODevice::WriteOnly))
            f.write("[Options]\r\nUnzipEntryLimitMB=8\r\nUnzipArchiveLimitMB=16\r\n");
        f.close();
        TTestSettings::Open(dir->path());
        return dir;
    }();
    (void)options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LowerTheCeilings();
    QTemporaryDir work;
    if (!work.isValid())
        return 0;
    const QString zip = work.filePath("in.zip");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QString out = work.filePath("out");
    QDir().mkpath(out);
    bool ok = false;
    try {
        ok = ZuCompression::UnzipFile(zip, out);
    } catch (const ZuCompression::EZipRefused& e) {
        if (!e.Message().contains(zip))
            std::abort();
    } catch (const EInOutError& e) {
        // What the file system refuses (a name it cannot hold) undoes the unpack too.
        if (!e.Message().contains(zip))
            std::abort();
    }

    // Only "in.zip" and the folder may sit beside the target.
    const QStringList beside = QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (beside != QStringList({"in.zip", "out"}))
        std::abort();
    const QString root = QFileInfo(out).canonicalFilePath() + QLatin1Char('/');
    QDirIterator it(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink() || !info.canonicalFilePath().startsWith(root))
            std::abort();
        if (!ok)
            std::abort();
    }
    return 0;
}
