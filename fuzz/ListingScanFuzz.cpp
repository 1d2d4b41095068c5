// The listing scan against the properties a caller relies on: each name once (in any
// letter case), each name taken from a link that starts with the path prefix and the
// search text, and no name holding the terminator. The input is a flag byte, then the
// prefix, the search text and the page, split at NUL bytes.
#include "ZuSimpleHTTP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool html = (data[0] & 1) != 0;
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)).split('\0');
    const QString prefix = parts.size() > 0 ? QString::fromUtf8(parts[0]) : QString();
    const QString search = parts.size() > 1 ? QString::fromUtf8(parts[1]) : QString();
    const QString page = parts.size() > 2 ? QString::fromUtf8(parts[2]) : QString();

    QStringList names{"stale"};
    TSimpleHTTP::ParseDownloadFileNamesFromPageContent(names, page, prefix, search, html);

    QString scanned = page;
    if (html)
        scanned.replace(QLatin1String("HREF=\""), QLatin1String("href=\""));
    const QString leadIn = html ? QStringLiteral("href=\"") + prefix : QString();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        for (qsizetype j = i + 1; j < names.size(); ++j)
            if (name.compare(names[j], Qt::CaseInsensitive) == 0)
                std::abort();
        if (name.contains(html ? QLatin1Char('"') : QLatin1Char('\n')))
            std::abort();
        // Trimming aside, a name begins with the search text right after the lead-in.
        if (search.trimmed() == search && !search.isEmpty()
            && (!name.startsWith(search) || !scanned.contains(leadIn + name)))
            std::abort();
    }
    return 0;
}
