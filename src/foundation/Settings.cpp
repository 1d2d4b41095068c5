#include "Settings.h"

#include "Exception.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace qv {

QString TSettings::GetAppLocal()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw EOSError(QStringLiteral("Failed to find Windows application local folder!"));
    return TPath::Combine(ExcludeTrailingPathDelimiter(base), QStringLiteral("Fennick/Quorvane"));
}

QString TSettings::GetApplicationDir()
{
    return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
}

QString TSettings::GetSettingsDir() { return IncludeTrailingPathDelimiter(GetAppLocal()); }

QString TSettings::GetSharedDataFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    docs = ExcludeTrailingPathDelimiter(docs);
    if (!docs.isEmpty())
        QDir().mkpath(docs);
    return TPath::Combine(docs, QStringLiteral("Quorvane"));
}

} // namespace qv
