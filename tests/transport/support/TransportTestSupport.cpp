/*
 * Runs a test on a tmpfs by starting the same executable again under unshare, limited to that
 * test. An environment variable carries the mount point and tells the two runs apart: when it is
 * set, RunOnTmpfs mounts and hands back the folder; otherwise it starts the child and judges its
 * output. A caller that gets neither InChild nor a SkipReason has nothing left to do, as the
 * child's result is already checked or a failure recorded.
 */
#include "TransportTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif

namespace qv::test {

TTmpfsRun RunOnTmpfs(const char* testName, const char* options)
{
    static const char* const Variable = "QV_TRANSPORT_TMPFS";
    TTmpfsRun run;
    const QByteArray mountPoint = qgetenv(Variable);
    if (!mountPoint.isEmpty()) {
        run.InChild = true;
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options) != 0) {
            run.SkipReason = QStringLiteral("Skipped: a tmpfs cannot be mounted here: ") +
                             QString::fromLocal8Bit(std::strerror(errno));
            return run;
        }
        run.MountPoint = QFile::decodeName(mountPoint);
        return run;
    }
    if (::geteuid() != 0) {
        run.SkipReason = QStringLiteral("Skipped: mounting a tmpfs takes root");
        return run;
    }
#ifdef QV_THREAD_SANITIZER
    run.SkipReason = QStringLiteral("Skipped: no child run under the thread sanitizer, whose threads a fork cannot carry");
    return run;
#endif
    // This test again, in a mount namespace of its own, where the tmpfs goes away with
    // the child.
    QTemporaryDir point;
    if (!point.isValid()) {
        ADD_FAILURE() << "no folder for the mount point";
        return run;
    }
    QProcess child;
    // setProcessEnvironment replaces the whole environment, so the copy keeps the parent's other
    // variables for the child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(Variable), point.path());
    child.setProcessEnvironment(environment);
    // Merging puts unshare's own error text, written to stderr, into the output searched below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                            QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + QString::fromLatin1(testName)});
    if (!child.waitForStarted()) {
        run.SkipReason = QStringLiteral("Skipped: unshare cannot be run here: ") + child.errorString();
        return run;
    }
    // The limit is in milliseconds, five minutes; on return the QProcess destructor kills a child
    // still running.
    if (!child.waitForFinished(300000)) {
        ADD_FAILURE() << "the child run did not end";
        return run;
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (output.startsWith(u"unshare:")) {
        run.SkipReason = QStringLiteral("Skipped: no private mount namespace here: ") + output;
        return run;
    }
    if (output.contains(u"[  SKIPPED ]")) {
        run.SkipReason = output.section(QStringLiteral("Skipped"), 1).left(300);
        return run;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches no test can also end with exit code 0, so the summary must show one
    // passed test.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test")) << output.toStdString();
    return run;
}

} // namespace qv::test
