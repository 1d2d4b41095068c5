#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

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

bool ProcessEventsUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer bound(60000);
    while (!done()) {
        if (bound.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace qv::test
