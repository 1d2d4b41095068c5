#pragma once
// The desktop's notification centre as the alert service sees it, and the one the
// desktop offers over D-Bus (org.freedesktop.Notifications on the session bus).

#include <QDBusConnection>
#include <QString>

#include "SessionBus.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qv {

class INotificationCenter
{
public:
    // Told, on the thread that presented, whether a notification was shown: the
    // centre's answer, or its refusal or silence (reason says which).
    using TAnswerHandler = std::function<void(const QString& name, bool shown, const QString& reason)>;

    virtual ~INotificationCenter() = default;
    // Whether the desktop offers notifications at all.
    virtual bool IsAvailable() = 0;
    // Shows one notification; raises when it cannot be handed over. Lines are
    // separated by CR LF.
    virtual void Present(const QString& name, const QString& title, const QString& body) = 0;
    // Where the answers to Present go; an empty handler drops them. A centre that
    // cannot fail after handing over never calls it.
    virtual void SetAnswerHandler(TAnswerHandler handler) { (void)handler; }
};
using INotificationCenterPtr = std::shared_ptr<INotificationCenter>;

// How long a centre found missing is believed missing before it is looked for again
// (a desktop whose notification service starts after the program).
constexpr std::chrono::milliseconds NotificationCenterReprobeInterval{60000};

// Never raises: without a session bus the centre is simply not available.
INotificationCenterPtr CreateDesktopNotificationCenter(
    std::chrono::milliseconds reprobeInterval = NotificationCenterReprobeInterval);
// The same on another bus (tests use a private one).
INotificationCenterPtr CreateDesktopNotificationCenter(
    const QDBusConnection& bus, std::chrono::milliseconds reprobeInterval = NotificationCenterReprobeInterval);

} // namespace qv
