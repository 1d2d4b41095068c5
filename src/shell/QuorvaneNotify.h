#pragma once
// The alert service: collects the market alerts, keeps each once for three days,
// announces new ones on the hub and presents them on the channels the user switched
// on: sound files or speech, the desktop's notifications or the program's pop-up.

#include "AlertPopup.h"
#include "Container.h"
#include "IQuorvaneNotifyService.h"
#include "Logging.BaseClasses.h"
#include "Octopus.h"
#include "Settings.h"
#include "SoundQueue.h"

#include <QHash>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

struct TNotifyInfo
{
    TAlertClass AlertClass = TAlertClass::tacGeneral;
    QString Desc;
    QString AudioSetting;
    QString DesktopSetting;
    // Empty when the type has no trigger.
    QString TriggerSetting;
    QString AudioFile;
    QString UnitOfMeasurement;
    std::int32_t TriggerDefault = 0;
    bool Compare = false;
    bool IsCurrency = false;
    bool SayRegion = false;
    std::int32_t TriggerValue = 0;
};

struct TAlertRegionInfo
{
    QString Code;
    QString Name;
    QString AudioFileName;
};

struct TQuorvaneNotification
{
    QString ID;
    TDateTime TimeStamp = 0;
    TNotifyType NotifyType = TNotifyType::tntGeneral;
    double TriggerValue = 0;
    double Value = 0;
    bool Notified = false;
    bool AudioEnabled = false;
    bool DesktopEnabled = false;
    QString RegionCode;
    QString AdditionalInfo;
    bool AudioRegionOnly = false;
    TDateTime SourceGenTime = 0;

    // The lower-case hexadecimal MD5 of the fields' text: equal alerts get equal IDs.
    QString Hash() const;
};

// A strict weak order: source time, time, type, region code, value, additional text.
// Numbers compare exactly and every value that is not a number sorts before all numbers,
// so the order is transitive and sorting is defined.
struct TNotificationComparer
{
    bool operator()(const TQuorvaneNotification& a, const TQuorvaneNotification& b) const;
};

// One recently voiced alert.
struct TAudioNotify
{
    TDateTime AlertTime = 0;
    TNotifyType AlertType = TNotifyType::tntGeneral;
    QString AlertRegion;
};

class TQuorvaneNotify final : public IQuorvaneNotifyService, public TLoggingInterfacedObject
{
public:
    // hub may be null (nothing is broadcast); sound files are looked for in applicationDir.
    TQuorvaneNotify(ISettingsPtr settings, IRefreshNotifierPtr hub, std::unique_ptr<TSoundQueue> soundQueue,
                    QString applicationDir);
    ~TQuorvaneNotify() override;
    TQuorvaneNotify(const TQuorvaneNotify&) = delete;
    TQuorvaneNotify& operator=(const TQuorvaneNotify&) = delete;

    // IQuorvaneNotify
    std::int32_t GetTriggerValue(TNotifyType type) override;
    void AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode, double triggerValue,
                         double value, TDateTime sourceGenTime) override;
    void AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode, double triggerValue,
                         double value, const QString& additionalText, TDateTime sourceGenTime) override;
    void AddNotification(TNotifyType type, TDateTime alertTime, const QString& additionalText,
                         TDateTime sourceGenTime) override;
    QString GetRegionCode(TAlertRegionCode region) override;

    // IQuorvaneNotifyService
    void SetNotificationCenter(INotificationCenterPtr center) override;
    void ProcessNotifications() override;
    void ResetAlertClass(TAlertClass alertClass) override;
    bool IsChannelSupported(int channel) override;
    bool GetEnabled(TNotifyType type, int channel) override;
    void SetEnabled(TNotifyType type, int channel, bool value) override;
    void SetTriggerValue(TNotifyType type, std::int32_t value) override;
    std::int32_t GetTriggerDefault(TNotifyType type) override;
    bool GetNotification(const QString& id, TNotifyData& data) override;
    void AutoConfigure() override;
    void SetVoice(const QString& name) override;
    QStringList GetVoices() override;
    QString GetVoice() override;

    // Every sound file the alert and region tables name, once each, in table order.
    static QStringList SoundFileNames();
    // The row of a type; raises "Unhandled Notification Type : <name>" without one.
    const TNotifyInfo& GetNotifyInfo(TNotifyType type) const;
    // The listed alerts in list order (a copy).
    std::vector<TQuorvaneNotification> Notifications() const;
    TSoundQueue& SoundQueue() { return *FSoundQueue; }
    TPopupQueue& PopupQueue() { return *FNotificationQueue; }
    // What Announce voices for the alert.
    QString SpeechText(const TQuorvaneNotification& n) const;
    TNotifyData BuildNotifyData(const TQuorvaneNotification& n) const;
    // The pop-up's rich text; every text in it is escaped.
    QString PopupHtml(const TNotifyData& data) const;
    // The desktop notification's body (lines end in CR LF).
    QString DesktopBody(const TNotifyData& data) const;

private:
    std::optional<TAlertRegionInfo> GetAlertRegionInfo(const TQuorvaneNotification& n) const;
    const QString& TriggerKey(TNotifyType type) const;
    QString ValueText(const TNotifyInfo& info, double value) const;
    void Announce(TQuorvaneNotification& n);
    void PresentDesktop(const TQuorvaneNotification& n);
    void PresentAudio(const TQuorvaneNotification& n);
    void PlayAlertSounds(const TQuorvaneNotification& n);
    void DoOsDesktopNotify(const TQuorvaneNotification& n);
    void DoInternalDesktopNotify(const TQuorvaneNotification& n);
    void ShowPopup(const QString& html);
    // The centre's answer to a notification: one it did not show becomes a pop-up.
    void DesktopAnswered(const QString& name, bool shown, const QString& reason);
    void PurgeExpired();
    void FlushNotifyQueue();
    void RebuildIndex();
    QString NextNotificationName();

    INotificationCenterPtr FNotificationCenter;
    // The pop-up text of every notification handed to the centre and not yet answered.
    QHash<QString, QString> FUnansweredDesktop;
    // Start-up found no centre and the user has not chosen since: a centre found later
    // is chosen then.
    bool FDesktopOsPending = false;
    int FNotifyCount = 0;
    ISettingsPtr FAppSettings;
    QString FApplicationDir;
    mutable std::recursive_mutex FNotificationsLock;
    // Kept sorted by TNotificationComparer.
    std::vector<std::unique_ptr<TQuorvaneNotification>> FNotifications;
    QHash<QString, TAlertRegionCode> FAlertRegionCodes;
    std::map<std::pair<TAlertClass, TAlertRegionCode>, TAlertRegionInfo> FAllAlertRegionInfo;
    std::array<TNotifyInfo, NotifyTypeCount> FNotifyInfo;
    std::unique_ptr<TSoundQueue> FSoundQueue;
    std::unique_ptr<TPopupQueue> FNotificationQueue;
    std::vector<TAudioNotify> FLastAudioNotifications;
    QHash<QString, TQuorvaneNotification*> FNotificationIndex;
    IRefreshNotifierPtr FOctopus;
};

// Registers the service as a singleton under "QuorvaneNotify", for both interfaces,
// with the container's settings and hub, the real sound queue and the program's folder.
void RegisterQuorvaneNotify(TContainer& container);

} // namespace qv
