#pragma once
// Helpers of the transport tests: the test options file and small zip archives.

#include "Settings.h"
#include "TestSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <utility>
#include <vector>

namespace qv::test {

// Writes "TestSettings.ini" into the application-local folder and opens it.
inline void WriteTestOptions(const QByteArray& text)
{
    const QString folder = TSettings::GetAppLocal();
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(QStringLiteral("TestSettings.ini")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    f.close();
    TTestSettings::Open(folder);
}

inline void RemoveTestOptions()
{
    QFile::remove(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("TestSettings.ini")));
    TTestSettings::Close();
}

// A zip archive of stored entries, names taken as given (also unsafe ones).
QByteArray MakeStoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries);

} // namespace qv::test
