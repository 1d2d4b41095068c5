#pragma once
// A private session bus: a dbus-daemon of the test's own on a socket in a folder, so
// D-Bus clients are tested against real replies without reaching the user's desktop.

#include <QProcess>
#include <QString>

namespace qv::test {

class TDBusDaemon
{
public:
    // Address() is empty when the daemon cannot run.
    explicit TDBusDaemon(const QString& folder)
    {
        FDaemon.setProgram(QStringLiteral("dbus-daemon"));
        FDaemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:path=") + folder + QStringLiteral("/bus")});
        FDaemon.start();
        if (!FDaemon.waitForStarted(5000) || !FDaemon.waitForReadyRead(5000))
            return;
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~TDBusDaemon()
    {
        FDaemon.terminate();
        FDaemon.waitForFinished(5000);
    }
    TDBusDaemon(const TDBusDaemon&) = delete;
    TDBusDaemon& operator=(const TDBusDaemon&) = delete;

    const QString& Address() const { return FAddress; }

private:
    QProcess FDaemon;
    QString FAddress;
};

} // namespace qv::test
