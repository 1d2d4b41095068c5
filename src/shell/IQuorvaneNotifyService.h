#pragma once
// The alert service as the shell sees it: the market model's operations and those of
// the main window (presenting alerts, the notification centre), the alarm list
// (reading alerts back) and the configuration pages (switches, triggers, voices).

#include "DesktopNotifications.h"
#include "IQuorvaneNotify.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

enum class TAlertClass { tacGeneral, tacNem, tacGas };

// The channels of GetEnabled, SetEnabled and IsChannelSupported.
inline constexpr int NotifyChannelAudio = 0;
inline constexpr int NotifyChannelDesktop = 1;

// One alert as read back.
struct TNotifyData
{
    QString ID;
    QString AlertDesc;
    // The region's name when it has one, else the alert's region code.
    QString AlertRegion;
    // Formatted; empty when not a number.
    QString AlertTrigger;
    QString AlertValue;
    QString AlertAdditional;
    TDateTime AlertTime = 0;
    bool AlertCompare = false;
    TNotifyType AlertType = TNotifyType::tntGeneral;
    TDateTime AlertSourceGenTime = 0;
    double RealValue = 0;
    QString UnitOfMeasurement;
};

class IQuorvaneNotifyService : public IQuorvaneNotify
{
public:
    // Not owned; may be null (then desktop alerts use the program's pop-up).
    virtual void SetNotificationCenter(INotificationCenterPtr center) = 0;
    // Presents every alert not yet presented, then purges expired ones.
    virtual void ProcessNotifications() = 0;
    // Every type of the class: both switches off, triggers back to their defaults.
    virtual void ResetAlertClass(TAlertClass alertClass) = 0;
    virtual bool IsChannelSupported(int channel) = 0;
    virtual bool GetEnabled(TNotifyType type, int channel) = 0;
    virtual void SetEnabled(TNotifyType type, int channel, bool value) = 0;
    virtual void SetTriggerValue(TNotifyType type, std::int32_t value) = 0;
    virtual std::int32_t GetTriggerDefault(TNotifyType type) = 0;
    virtual bool GetNotification(const QString& id, TNotifyData& data) = 0;
    // Chooses the desktop's speech and notifications when it offers them.
    virtual void AutoConfigure() = 0;
    // An empty name is the first installed voice.
    virtual void SetVoice(const QString& name) = 0;
    virtual QStringList GetVoices() = 0;
    virtual QString GetVoice() = 0;
};
using IQuorvaneNotifyServicePtr = std::shared_ptr<IQuorvaneNotifyService>;

namespace QuorvaneNotify {

// The gas alert types (the alarm list groups by it).
bool IsGasAlertType(TNotifyType type);
// The types whose value is compared as falling below the trigger.
bool IsBelowType(TNotifyType type);

} // namespace QuorvaneNotify

} // namespace qv
