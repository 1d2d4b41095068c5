/*
 * Works out the address of the desktop's session bus from the environment and opens a named
 * connection to it, giving up when no address is found.
 */
#include "SessionBus.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>
#include <cstring>

namespace qv {

QString SessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = QDir(runtime).filePath(QStringLiteral("bus"));
    const QFileInfo info(socket);
    // What is left is neither a directory nor a regular file, as a socket is.
    if (!info.exists() || info.isDir() || info.isFile())
        return {};
    // Bytes outside the plain set are %-escaped in a D-Bus address.
    QString escaped;
    for (const char c : socket.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::strchr("-_/.\\*", c))
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("%%%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("unix:path=") + escaped;
}

std::optional<QDBusConnection> ConnectSessionBus(const QString& connectionName)
{
    const QString address = SessionBusAddress();
    if (address.isEmpty())
        return std::nullopt;
    // A value here means only that an address was found; connecting may still have failed, which
    // isConnected() on the result tells.
    return QDBusConnection::connectToBus(address, connectionName);
}

} // namespace qv
