// Unzipping an archive from outside: whatever the archive holds, nothing is written
// outside the target folder, and a refused archive leaves no file behind.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
    const bool ok = ZuCompression::UnzipFile(zip, out);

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
        if (!ok && info.isFile())
            std::abort();
    }
    return 0;
}
