#pragma once
// The desktop's session bus, found without ever starting one: libdbus, asked for the
// session bus with no address known, launches a bus daemon of its own that outlives the
// program.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace qv {

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR when there is one, else empty: then there is no session bus.
QString SessionBusAddress();

// A connection of the given name to the session bus at SessionBusAddress(), or nothing
// when there is none; the caller disconnects it by name when done.
std::optional<QDBusConnection> ConnectSessionBus(const QString& connectionName);

} // namespace qv
