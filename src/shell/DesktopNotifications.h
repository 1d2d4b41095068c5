#pragma once
// The desktop's notification centre as the alert service sees it, and the one the
// desktop offers over D-Bus (org.freedesktop.Notifications on the session bus).

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace qv {

class INotificationCenter
{
public:
    virtual ~INotificationCenter() = default;
    // Whether the desktop offers notifications at all.
    virtual bool IsAvailable() = 0;
    // Shows one notification; raises when it cannot be handed over. Lines are
    // separated by CR LF.
    virtual void Present(const QString& name, const QString& title, const QString& body) = 0;
};
using INotificationCenterPtr = std::shared_ptr<INotificationCenter>;

// Never raises: without a session bus the centre is simply not available.
INotificationCenterPtr CreateDesktopNotificationCenter();
// The same on another bus (tests use a private one).
INotificationCenterPtr CreateDesktopNotificationCenter(const QDBusConnection& bus);

} // namespace qv
