#include "DesktopShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace qv {

QUrl TDesktopShell::ToUrl(const QString& fileName)
{
    // Only a name with a scheme is an address; anything else, odd characters and all,
    // is a local path.
    if (fileName.contains(QLatin1String("://"))) {
        const QUrl url(fileName, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return QUrl::fromLocalFile(fileName);
}

bool TDesktopShell::OpenFile(const QString& fileName)
{
    return !fileName.isEmpty() && QDesktopServices::openUrl(ToUrl(fileName));
}

bool TDesktopShell::BrowsePath(const QString& pathName)
{
    return !pathName.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(pathName));
}

} // namespace qv
