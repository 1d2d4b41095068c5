/*
 * Lets a test watch and steer what a program sends to the desktop's notification service.
 * TNotificationsBus owns the private daemon, StartServer puts a TFakeNotifications on it, and
 * Client gives the connection for the program's side. A Notify call runs on the server's thread,
 * is recorded under the lock and then answered as SetAnswer last said, while the test reads copies
 * through Calls. The bus object has to outlive the use of the server pointer and of both
 * connections, as its destructor ends them.
 */
#pragma once
// A fake desktop notification server (org.freedesktop.Notifications) answering on a
// thread of its own on a private bus, recording every notification it is given; it
// shows, refuses or never answers a notification, as told.

#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <mutex>
#include <vector>

namespace qv::shelltest {

struct TNotifyCall
{
    QString AppName;
    QString Summary;
    QString Body;
    QVariantMap Hints;
};

enum class TNotifyAnswer { Show, Refuse, Silence };

class TFakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit TFakeNotifications(QStringList capabilities) : FCapabilities(std::move(capabilities)) {}

    void SetAnswer(TNotifyAnswer answer) { FAnswer = answer; }

    std::vector<TNotifyCall> Calls() const
    {
        std::lock_guard lock(FLock);
        return FCalls;
    }

public slots:
    QStringList GetCapabilities() { return FCapabilities; }
    // QtDBus works out the method's D-Bus signature from these parameter types, so the unnamed
    // ones are needed too; without them a client's call would no longer match.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        std::lock_guard lock(FLock);
        FCalls.push_back({appName, summary, body, hints});
        switch (FAnswer.load()) {
        case TNotifyAnswer::Show:
            break;
        case TNotifyAnswer::Refuse:
            // Once an error reply is sent QtDBus sends no ordinary one, so the value returned
            // below goes nowhere. The call has been recorded by then all the same.
            sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("Too many notifications"));
            break;
        case TNotifyAnswer::Silence:
            // Taken, never answered.
            setDelayedReply(true);
            break;
        }
        // The count serves as the notification's id: the first call gets 1, so an id is not 0.
        return static_cast<uint>(FCalls.size());
    }

private:
    const QStringList FCapabilities;
    std::atomic<TNotifyAnswer> FAnswer{TNotifyAnswer::Show};
    mutable std::mutex FLock;
    std::vector<TNotifyCall> FCalls;
};

// The bus, optionally with the server on it, and a client connection for the program.
class TNotificationsBus
{
public:
    explicit TNotificationsBus(const QString& folder) : FDaemon(folder) {}
    ~TNotificationsBus()
    {
        // The thread has to stop first: the server lives on it, and can be deleted from here only
        // when none of its slots can still run. A QThread must not be destroyed while running
        // either.
        if (FThread.isRunning()) {
            FThread.quit();
            FThread.wait();
        }
        delete FServer;
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-fake-notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-notifications-client"));
    }
    TNotificationsBus(const TNotificationsBus&) = delete;
    TNotificationsBus& operator=(const TNotificationsBus&) = delete;

    const QString& Address() const { return FDaemon.Address(); }
    QDBusConnection Client() const
    {
        return QDBusConnection::connectToBus(Address(), QStringLiteral("qv-notifications-client"));
    }
    TFakeNotifications* StartServer(const QStringList& capabilities)
    {
        FServer = new TFakeNotifications(capabilities);
        FThread.start();
        // Moved before it is registered, so that calls from the bus are handled on the server's
        // thread and a waiting client does not block its own answer. The object has no parent,
        // which moveToThread requires.
        FServer->moveToThread(&FThread);
        QDBusConnection bus = QDBusConnection::connectToBus(Address(), QStringLiteral("qv-fake-notifications"));
        if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
            !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), FServer,
                                QDBusConnection::ExportAllSlots))
            return nullptr;
        return FServer;
    }

private:
    qv::test::TDBusDaemon FDaemon;
    QThread FThread;
    TFakeNotifications* FServer = nullptr;
};

} // namespace qv::shelltest
