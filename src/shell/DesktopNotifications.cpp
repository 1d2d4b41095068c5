#include "DesktopNotifications.h"

#include "Logging.BaseClasses.h"
#include "ZuExceptions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>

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
    explicit TDBusNotificationCenter(QDBusConnection bus) : FBus(std::move(bus)) {}

    bool IsAvailable() override
    {
        if (!FAvailable)
            FAvailable = Probe();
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
        call << QStringLiteral("Quorvane") << 0u << QString() << title << text << QStringList() << hints << -1;
        QDBusPendingCall pending = FBus.asyncCall(call, CallTimeoutMs);
        // Owned by the centre: a reply that never comes (the bus went away) must not leak it.
        auto* watcher = new QDBusPendingCallWatcher(pending, &FPendingCalls);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [log = GetLog(), name](auto* w) {
            if (w->isError())
                log->Error(QStringLiteral("The desktop refused notification ") + name + QStringLiteral(" : ") +
                           w->error().message());
            w->deleteLater();
        });
    }

private:
    bool Probe()
    {
        QDBusConnection& bus = FBus;
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                           NotificationsService, QStringLiteral("GetCapabilities"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        FBodyMarkup = reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
        return true;
    }

    QDBusConnection FBus;
    QObject FPendingCalls;
    std::optional<bool> FAvailable;
    bool FBodyMarkup = false;
};

} // namespace

INotificationCenterPtr CreateDesktopNotificationCenter()
{
    return CreateDesktopNotificationCenter(QDBusConnection::sessionBus());
}

INotificationCenterPtr CreateDesktopNotificationCenter(const QDBusConnection& bus)
{
    return std::make_shared<TDBusNotificationCenter>(bus);
}

} // namespace qv
