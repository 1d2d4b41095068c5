#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace qv::test {

namespace {
QString g_home;
}

QString TestHome() { return g_home; }
void SetTestHome(const QString& path) { g_home = path; }

QString RealSamplesDir()
{
    QString shared = qEnvironmentVariable("QV_SHARED_DIR");
    if (shared.isEmpty())
        return {};
    QString dir = QDir(shared).filePath("real-samples");
    return QFileInfo(dir).isDir() ? dir : QString();
}

} // namespace qv::test
