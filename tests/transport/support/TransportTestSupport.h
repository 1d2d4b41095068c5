#pragma once
// Helpers of the transport tests: the test options file and small zip archives.

#include "Settings.h"
#include "TestSettings.h"
#include "ZipFixtures.h"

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

// A test that needs a small file system of its own (to fill it): the parent run
// starts the test named testName ("Suite.Name") again in a private mount namespace and
// checks that it passed; the child mounts a tmpfs with the given mount options at
// MountPoint. The caller skips when SkipReason is set (not root, no namespace, no
// tmpfs), returns in the parent, and runs its body in the child.
struct TTmpfsRun
{
    bool InChild = false;
    QString MountPoint;
    QString SkipReason;
};
TTmpfsRun RunOnTmpfs(const char* testName, const char* options);

} // namespace qv::test
