#pragma once
// A private session bus (dbus-daemon) with a fake freedesktop settings portal on a
// thread of its own, so the themes' portal reader is tested against real D-Bus replies.

#include "PrivateBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

#include <atomic>

namespace qv::test {

class TFakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The answer for org.freedesktop.appearance color-scheme; another key is an error,
    // as the real portal answers.
    std::atomic<uint> Scheme{0};

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(Scheme.load()))));
    }
};

class TPrivateBus
{
public:
    // Starts dbus-daemon on a socket in folder; Address() is empty when it cannot run.
    explicit TPrivateBus(const QString& folder) : FDaemon(folder) {}
    ~TPrivateBus()
    {
        if (FPortalThread.isRunning()) {
            FPortalThread.quit();
            FPortalThread.wait();
        }
        delete FPortal;
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-fake-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-portal-client"));
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    const QString& Address() const { return FDaemon.Address(); }

    // A client connection of the bus, as the program's session bus would be.
    QDBusConnection Client() const
    {
        return QDBusConnection::connectToBus(Address(), QStringLiteral("qv-portal-client"));
    }

    // Puts the portal on the bus, answering on its own thread.
    TFakeSettingsPortal* StartPortal()
    {
        FPortal = new TFakeSettingsPortal;
        FPortalThread.start();
        FPortal->moveToThread(&FPortalThread);
        QDBusConnection bus = QDBusConnection::connectToBus(Address(), QStringLiteral("qv-fake-portal"));
        if (!bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) ||
            !bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), FPortal,
                                QDBusConnection::ExportAllSlots))
            return nullptr;
        return FPortal;
    }

private:
    TDBusDaemon FDaemon;
    QThread FPortalThread;
    TFakeSettingsPortal* FPortal = nullptr;
};

} // namespace qv::test
