/*
 * Shows notifications through the desktop's D-Bus service and reports what became of each. Present
 * first makes sure the service is there, by a remembered answer or a blocking probe, then sends
 * the text without waiting; the reply arrives later through a watcher and goes to the answer
 * handler. A failed reply forgets the remembered answer, so the next call probes again. The
 * connection is either handed in by the caller or opened and closed here under a name of its own.
 */
#include "DesktopNotifications.h"
#include "SessionBus.h"

#include "Logging.BaseClasses.h"
#include "ZuExceptions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QVariantMap>

#include <cctype>
#include <cstring>
#include <optional>

namespace qv {

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// A bus that does not answer must not hold the user interface.
constexpr int CallTimeoutMs = 1000;

class TDBusNotificationCenter final : public INotificationCenter, public TLoggingObject
{
public:
    // Without a bus the session bus's address is looked up at every probe.
    TDBusNotificationCenter(std::optional<QDBusConnection> bus, std::chrono::milliseconds reprobeInterval)
        : FBus(std::move(bus)), FOwnBus(!FBus), FReprobeInterval(reprobeInterval),
          ConnectionName(QStringLiteral("qv-desktop-notifications-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
    {
    }
    ~TDBusNotificationCenter() override
    {
        // The watchers' handlers use this object, so they go first. The connection's handle is
        // then dropped before the connection is closed by name; a bus handed in by the caller is
        // left open.
        FPendingCalls.reset();
        if (FOwnBus && FBus) {
            FBus.reset();
            QDBusConnection::disconnectFromBus(ConnectionName);
        }
    }

    bool IsAvailable() override
    {
        // A centre that was there is believed there until a notification fails; one
        // that was missing is looked for again after a while.
        if (FAvailable && (*FAvailable || FLastProbe.elapsed() < FReprobeInterval.count()))
            return *FAvailable;
        FAvailable = Probe();
        // Started after the probe, so the time a slow bus takes to answer does not count towards
        // the interval.
        FLastProbe.start();
        return *FAvailable;
    }

    void Present(const QString& name, const QString& title, const QString& body) override
    {
        if (!IsAvailable())
            throw EFailureException(QStringLiteral("The desktop offers no notifications"));
        QString text = body;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // A centre that reads markup would take alert texts (constraint names) for tags.
        if (FBodyMarkup)
            text = text.toHtmlEscaped();
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                           NotificationsService, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("x-quorvane-name"), name);
        // The order and the types are those of the Notify method. 0u asks for a new notification
        // instead of replacing one and must be unsigned to match the signature; -1 leaves the
        // display time to the desktop.
        call << QStringLiteral("Quorvane") << 0u << QString() << title << text << QStringList() << hints << -1;
        QDBusPendingCall pending = FBus->asyncCall(call, CallTimeoutMs);
        // Owned by the centre: a reply that never comes (the bus went away) must not leak it.
        auto* watcher = new QDBusPendingCallWatcher(pending, FPendingCalls.get());
        // The watcher is also the connection's context, so deleting it ends the connection. It
        // deletes itself with deleteLater because its own signal is still being delivered.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, name](auto* w) {
            w->deleteLater();
            if (!w->isError()) {
                if (FAnswerHandler)
                    FAnswerHandler(name, true, QString());
                return;
            }
            const QDBusError error = w->error();
            // The reason tells silence from refusal: a timeout or missing reply reads "no answer:
            // ", any other error "refused: ".
            const QString reason = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
                                       ? QStringLiteral("no answer: ") + error.message()
                                       : QStringLiteral("refused: ") + error.message();
            GetLog()->Error(QStringLiteral("The desktop did not show notification ") + name + QStringLiteral(" : ") +
                            reason);
            // Gone or broken: asked again before the next one.
            FAvailable.reset();
            if (FAnswerHandler)
                FAnswerHandler(name, false, reason);
        });
    }

    void SetAnswerHandler(TAnswerHandler handler) override { FAnswerHandler = std::move(handler); }

private:
    // Asks for the service's capabilities, which shows both that it answers and whether it reads
    // markup. Blocks the caller for up to CallTimeoutMs.
    bool Probe()
    {
        if (FOwnBus && (!FBus || !FBus->isConnected())) {
            // The old connection is removed first, since connectToBus would return an existing one
            // of the same name, even a dead one. If no address is found FBus stays empty and the
            // next probe starts here again.
            FBus.reset();
            QDBusConnection::disconnectFromBus(ConnectionName);
            const QString address = SessionBusAddress();
            if (address.isEmpty())
                return false;
            FBus = QDBusConnection::connectToBus(address, ConnectionName);
        }
        if (!FBus->isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                           NotificationsService, QStringLiteral("GetCapabilities"));
        const QDBusMessage reply = FBus->call(call, QDBus::Block, CallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        FBodyMarkup = reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
        return true;
    }

    std::optional<QDBusConnection> FBus;
    // Initialised from FBus, so it must stay declared after it.
    const bool FOwnBus;
    const std::chrono::milliseconds FReprobeInterval;
    // Our own connection to the session bus, when we made it.
    const QString ConnectionName;
    std::unique_ptr<QObject> FPendingCalls = std::make_unique<QObject>();
    // Empty means not asked yet, or forgotten after a failure. True holds until a notification
    // fails, false only for the reprobe interval.
    std::optional<bool> FAvailable;
    QElapsedTimer FLastProbe;
    bool FBodyMarkup = false;
    TAnswerHandler FAnswerHandler;
};

} // namespace

INotificationCenterPtr CreateDesktopNotificationCenter(std::chrono::milliseconds reprobeInterval)
{
    return std::make_shared<TDBusNotificationCenter>(std::nullopt, reprobeInterval);
}

INotificationCenterPtr CreateDesktopNotificationCenter(const QDBusConnection& bus,
                                                       std::chrono::milliseconds reprobeInterval)
{
    return std::make_shared<TDBusNotificationCenter>(bus, reprobeInterval);
}

} // namespace qv
