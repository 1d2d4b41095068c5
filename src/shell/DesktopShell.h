#pragma once
// Files, folders and web addresses opened with the desktop's own programs: the
// desktop's handler for the file's type, the file manager for a folder, the browser
// for an address. Nothing is ever run as a program from here.

#include "ZuUtils.h"

#include <QUrl>

namespace qv {

class TDesktopShell final : public IShell
{
public:
    // A local file, or an address with a scheme ("https://...").
    bool OpenFile(const QString& fileName) override;
    bool BrowsePath(const QString& pathName) override;

    // The address the desktop is handed for a file name or an address.
    static QUrl ToUrl(const QString& fileName);
};

} // namespace qv
