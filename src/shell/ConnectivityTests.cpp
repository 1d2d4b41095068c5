/*
 * Runs the two reachability tests and holds the replaceable ping behind the first. The ping test
 * fetches the current sender under a lock, calls it outside the lock and judges the reply; the URL
 * test downloads a page and looks for the marker. Both turn exceptions into a result line or a log
 * entry. The sender is the one piece of state shared between threads.
 */
#include "ConnectivityTests.h"

#include "Exception.h"
#include "Logger.h"
#include "ZuSimpleHTTP.h"

#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <exception>
#include <typeinfo>

namespace qv {
namespace {

QMutex& SenderLock()
{
    // A function-local static is set up on first use, safely across threads.
    static QMutex lock;
    return lock;
}

// Hands out a bare reference, so callers must hold SenderLock while they use it.
TPingSender& CurrentSender()
{
    static TPingSender sender;
    return sender;
}

// A copy, so a test that swaps the sender meanwhile cannot pull it from under a ping.
TPingSender ActiveSender()
{
    QMutexLocker locker(&SenderLock());
    return CurrentSender() ? CurrentSender() : TPingSender(&SystemPing);
}

} // namespace

TPingReply SystemPing(const QString& host)
{
    QProcess ping;
    // The round trip is read from the output: keep it in the C locale's numbers.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    ping.setProcessEnvironment(environment);
    // The arguments go straight to the program without a shell. -n skips name lookups for the
    // output, -c 1 sends one echo and -W bounds ping's own wait for the reply.
    ping.start(QStringLiteral("ping"), {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
                                        QStringLiteral("-s"), QStringLiteral("32"), QStringLiteral("-W"),
                                        QStringLiteral("4"), QStringLiteral("--"), host});
    if (!ping.waitForStarted(5000))
        throw Exception(QStringLiteral("The ping program could not be started: ") + ping.errorString());
    if (!ping.waitForFinished(10000)) {
        // The second wait lets the killed process end before QProcess is destroyed. A timeout
        // counts as no reply, not as an error.
        ping.kill();
        ping.waitForFinished(1000);
        return {};
    }
    TPingReply reply;
    if (ping.exitStatus() != QProcess::NormalExit || ping.exitCode() != 0)
        return reply;
    static const QRegularExpression timePattern(QStringLiteral("time[=<]([0-9.]+) *ms"));
    const QRegularExpressionMatch match = timePattern.match(QString::fromLocal8Bit(ping.readAllStandardOutput()));
    reply.Replied = true;
    // "time=12.3 ms" gives 12.3 and "time<1 ms" gives 1. Output without a time gives 0, which
    // TICWMIPingTest does not pass.
    reply.TimeMs = match.hasMatch() ? match.captured(1).toDouble() : 0;
    return reply;
}

TPingSender SetPingSender(TPingSender sender)
{
    QMutexLocker locker(&SenderLock());
    // The result is empty when the system ping was in use; handing it back later restores that.
    TPingSender previous = std::move(CurrentSender());
    CurrentSender() = std::move(sender);
    return previous;
}

QString TICWMIPingTest::Execute()
{
    try {
        const TPingReply reply = ActiveSender()(FHost);
        // A reply measured as 0 ms is not trusted as one.
        const bool passed = reply.Replied && reply.TimeMs > 0;
        FTestResult = QString::fromLatin1(passed ? cPass : cFail);
        if (passed)
            return FComment + QStringLiteral(" : Ping ") + FTestResult;
        return FComment + QStringLiteral(" : Failed to Ping server!");
    } catch (const std::exception& e) {
        return FHost + QStringLiteral(" : ") + ClassNameOf(typeid(e)) + QLatin1Char(':') + QString::fromUtf8(e.what());
    }
}

QString TICUrlTest::Execute()
{
    // Failure is set first, so an exception or a missing marker needs no handling of its own.
    FTestResult = QString::fromLatin1(cFail);
    const ILoggerPtr log = GetLog();
    try {
        // The lambda holds its own copy of the logger pointer, so the log lives as long as the
        // callback.
        TSimpleHTTP http(QStringLiteral("Internet Connectivity"), [log](const QString& text) { log->Debug(text); });
        if (http.DownloadToString(FUrl).contains(QLatin1String(cMarker)))
            FTestResult = QString::fromLatin1(cPass);
    } catch (const std::exception& e) {
        log->Debug(FUrl + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return FComment + QStringLiteral(" : Url ") + FTestResult;
}

} // namespace qv
