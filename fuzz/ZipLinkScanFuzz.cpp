// The scan for zip links in a report folder listing of the market operator's site:
// every name starts with "PUBLIC_" and ends with ".zip" (any letter case), is the text
// of a link in the listing, and the names come in listing order.
#include "FuzzCheck.h"
#include "NEMMCODownloads.h"

#include <cstddef>
#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString listing = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype from = 0;
    for (const QString& name : TDownloadAEMOFilesThread::ListedZipNames(listing)) {
        fuzz::Check(name.startsWith(QLatin1String("PUBLIC_"), Qt::CaseInsensitive), "a name starts with PUBLIC_");
        fuzz::Check(name.endsWith(QLatin1String(".ZIP"), Qt::CaseInsensitive), "a name ends with .zip");
        const qsizetype at = listing.indexOf(QStringLiteral("\">") + name + QStringLiteral("</A>"), from, Qt::CaseInsensitive);
        fuzz::Check(at >= 0, "a name is a link text, after the one before it");
        from = at + name.size() + 6;
    }
    return 0;
}
