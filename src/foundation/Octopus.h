#pragma once
// The notification hub: components announce that something happened (new files, new
// data, a day roll-over, a window asking for a constraint) without calling each other.
// A subscriber names the kinds it wants, a callback, an identifier, a priority and
// whether the broadcaster waits for it; a broadcast runs the callbacks of its kind in
// ascending priority, each on the right thread. The subscription handle is owning:
// destroying it unsubscribes, so a freed subscriber is never called back.

#include "Logging.BaseClasses.h"

#include <QString>

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace qv {

class TContainer;

// Ordinals are part of the contract: keep the order.
enum class TNotificationType : std::uint8_t {
    ntRunning,
    ntNewDay,
    ntCheckAppUpdate,
    ntAppVersionChecked,
    ntResetWSConnections,
    ntNTPTimeChecked,
    ntStartWaiting,
    ntStopWaiting,
    ntSettingsChanged,
    ntFoldersChanged,
    ntDownloadHolidays,
    ntDownloadGenConDB,
    ntMarketUpdated,
    ntLiveFileLoaded,
    ntInitUpdatesFiles,
    ntProcessUpdatesFiles,
    ntDeleteUpdatesFiles,
    ntHolidaysDownloaded,
    ntGenConDBDownloaded,
    ntInvokedContraintsDownloaded,
    ntLatestDispatchDownloaded,
    ntLatestDispatchScadaDownloaded,
    ntDispatchDownloaded,
    ntDispatchScadaDownloaded,
    ntP5MinDownloaded,
    ntP30Downloaded,
    ntSTPASADownloaded,
    ntMTPASADownloaded,
    ntWeatherDownloaded,
    ntPriceRevisionAvailable,
    ntLatestDispatchDataAvailable,
    ntLatestDispatchScadaDataAvailable,
    ntDispatchDataAvailable,
    ntDispatchScadaDataAvailable,
    ntP5MinDataAvailable,
    ntP30DataAvailable,
    ntSTPASADataAvailable,
    ntMTPASADataAvailable,
    ntWeatherAvailable,
    ntGasAvailable,
    ntGasBBNetworkUpdate,
    ntGasBBStaticDataUpdate,
    ntGasBBDynamicDataUpdate,
    ntGasBBStaticDataAvailable,
    ntGasBBDynamicDataAvailable,
    ntTempAvailable,
    ntRooftopPVAvailable,
    ntMarketAvailable,
    ntElecDispatchAvailable,
    ntMTPASADUIDAvailUpdate,
    ntMTPASADUIDAvailAvailable,
    ntForwardPricesAvailable,
    ntElecTradingUpdate,
    ntElecTradingAvailable,
    ntOperationalDemandHistoricalUpdate,
    ntOperationalDemandHistoricalAvailable,
    ntOperationalDemandForecastUpdate,
    ntOperationalDemandForecastAvailable,
    ntPeriodic,
    ntNewAlertCreated,
    ntNewAlarmCreated,
    ntAlarmOverridden,
    ntNewMarketNotice,
    ntShowConstraintDetails,
    ntShowConstraintSet,
    ntShowDUIDConstraint,
};
inline constexpr int NotificationTypeCount = 66;

// The enumerator's name ("ntPeriodic"), for log lines.
QString NotificationTypeName(TNotificationType kind);

// A set of notification kinds: a bit set of 9 bytes, bit n for kind n.
class TNotificationTypes
{
public:
    TNotificationTypes() = default;
    TNotificationTypes(std::initializer_list<TNotificationType> kinds);
    // first to last inclusive, in ordinal order.
    static TNotificationTypes Range(TNotificationType first, TNotificationType last);

    bool Contains(TNotificationType kind) const;
    TNotificationTypes& Include(TNotificationType kind);
    TNotificationTypes& Exclude(TNotificationType kind);
    bool IsEmpty() const;
    // The kinds in ascending ordinal order.
    std::vector<TNotificationType> Kinds() const;

    friend bool operator==(const TNotificationTypes&, const TNotificationTypes&) = default;

private:
    std::array<std::uint8_t, 9> FBits{};
};

// The payload of a broadcast: a source text and an optional object. The object is not
// owned: the broadcaster keeps it alive as long as a callback may read it.
class IBroadcastData
{
public:
    virtual ~IBroadcastData() = default;
    virtual QString GetSource() const = 0;
    // Empty, or a pointer to the broadcaster's object.
    virtual const std::any& GetData() const = 0;

    // The object when it is a T (as it was given: T* or const T*), else null.
    template <class T>
    T* DataAs() const
    {
        const auto* p = std::any_cast<T*>(&GetData());
        return p ? *p : nullptr;
    }
};
using IBroadcastDataPtr = std::shared_ptr<IBroadcastData>;

class TBroadcastData : public IBroadcastData, public TLoggingInterfacedObject
{
public:
    explicit TBroadcastData(QString source, std::nullptr_t = nullptr) : FSource(std::move(source)) {}
    template <class T>
    TBroadcastData(QString source, T* data) : FSource(std::move(source)), FData(data)
    {
    }

    static IBroadcastDataPtr Create(QString source) { return std::make_shared<TBroadcastData>(std::move(source)); }
    template <class T>
    static IBroadcastDataPtr Create(QString source, T* data)
    {
        return std::make_shared<TBroadcastData>(std::move(source), data);
    }

    QString GetSource() const override { return FSource; }
    const std::any& GetData() const override { return FData; }

protected:
    QString FSource;
    std::any FData;
};

using TOctopusCallbackProc = std::function<void(TNotificationType notification, const IBroadcastDataPtr& data)>;

// A subscription handle. Destroying it ends the subscription: when the destructor
// returns, no callback of it runs on another thread or will start.
class TAbstractNotifierReference
{
public:
    virtual ~TAbstractNotifierReference() = default;
    TAbstractNotifierReference(const TAbstractNotifierReference&) = delete;
    TAbstractNotifierReference& operator=(const TAbstractNotifierReference&) = delete;

    virtual TNotificationTypes GetSources() const = 0;
    // The key under which the subscription's callbacks are stored; only its identity counts.
    virtual const void* GetMagicNumber() const = 0;

protected:
    TAbstractNotifierReference() = default;
};
using TNotifierReference = std::unique_ptr<TAbstractNotifierReference>;

class IRefreshNotifier
{
public:
    virtual ~IRefreshNotifier() = default;

    // The caller owns the handle; destroying it unsubscribes.
    [[nodiscard]] virtual TNotifierReference RegisterNotify(const TNotificationTypes& notificationTypes,
                                                            TOctopusCallbackProc callBack, const QString& id,
                                                            int priority, bool waitForCompletion) = 0;
    // Called by the handle's destructor; a handle already unregistered is ignored.
    // Returns once no callback of the subscription runs, except one running on the
    // calling thread (a callback that ends its own subscription).
    virtual void UnregisterNotify(const TAbstractNotifierReference& ref) = 0;
    // Returns when every callback run inline or synchronised has returned.
    virtual void Broadcast(TNotificationType notificationType, const IBroadcastDataPtr& data, bool requestAsync) = 0;
    // The display ids of a kind's subscriptions joined by ",", or "<none>".
    virtual QString CallbackIDs(TNotificationType notificationType) = 0;
    // Whether anyone is subscribed: lets a broadcaster skip building a payload.
    virtual bool HasNotifyRegistration(TNotificationType notificationType) = 0;
};
using IRefreshNotifierPtr = std::shared_ptr<IRefreshNotifier>;

// One subscription of one kind.
class TOctopusCallback : public std::enable_shared_from_this<TOctopusCallback>
{
public:
    // Records the calling thread: broadcasts from it run the callback inline.
    TOctopusCallback(TOctopusCallbackProc callback, QString id, int priority, bool waitForCompletion);

    const QString& ID() const { return FID; }
    int Priority() const { return FPriority; }
    bool WaitForCompletion() const { return FWaitForCompletion; }
    // ID, "(", the subscribing thread's operating-system id, ")".
    QString DisplayID() const;

    // Delivers by the first rule that applies:
    // 1. inline, when called on the subscribing thread without requestAsync;
    // 2. synchronised on the main thread, when the subscription waits;
    // 3. on a new thread, when requestAsync;
    // 4. queued on the main thread (inline when called there).
    // A failure of rule 1 or 2 is raised to the caller; one of rule 3 or 4 happens
    // later and is logged to failureLog (rule 4 also reports it to the program's
    // unhandled-exception handler).
    void Invoke(TNotificationType notification, const IBroadcastDataPtr& data, bool requestAsync,
                const std::function<ILoggerPtr()>& failureLog);

    // Ends the subscription: deliveries that have not started do nothing.
    void Revoke();
    // Returns once no delivery of this subscription runs on another thread; a delivery
    // running on the calling thread (the callback ending its own subscription) is not
    // waited for. On the main thread it serves synchronised calls meanwhile, so a
    // callback blocked in one can finish. Call after Revoke, holding no lock a
    // callback may need.
    void WaitForDeliveries() const;

private:
    void Call(TNotificationType notification, const IBroadcastDataPtr& data) const;
    // A delivery about to start: false once revoked.
    bool Enter() const;
    void Leave() const;
    bool RunsElsewhere() const;

    TOctopusCallbackProc FCallback;
    std::uint64_t FThread;
    std::int32_t FThreadOsId;
    QString FID;
    int FPriority;
    bool FWaitForCompletion;
    mutable std::mutex FCallsLock;
    bool FAlive = true;
    // The thread of each delivery running now, one entry per delivery (a callback may
    // be re-entered on its thread).
    mutable std::vector<std::uint64_t> FRunningOn;
};

// The hub. Create it through std::make_shared: its handles hold a counted reference
// to it, so it outlives every subscription.
class TOctopus : public IRefreshNotifier, public TLoggingInterfacedObject, public std::enable_shared_from_this<TOctopus>
{
public:
    TOctopus() = default;

    [[nodiscard]] TNotifierReference RegisterNotify(const TNotificationTypes& notificationTypes,
                                                    TOctopusCallbackProc callBack, const QString& id, int priority,
                                                    bool waitForCompletion) override;
    void UnregisterNotify(const TAbstractNotifierReference& ref) override;
    void Broadcast(TNotificationType notificationType, const IBroadcastDataPtr& data, bool requestAsync) override;
    QString CallbackIDs(TNotificationType notificationType) override;
    bool HasNotifyRegistration(TNotificationType notificationType) override;

private:
    using TCallbackEntry = std::pair<const void*, std::shared_ptr<TOctopusCallback>>;
    // One list per kind, in subscription order.
    std::array<std::vector<TCallbackEntry>, NotificationTypeCount> FCallBacks;
    std::shared_mutex FLock;
};

// Registers the hub as the singleton IRefreshNotifier; the composition root calls it.
void RegisterOctopus(TContainer& container);

} // namespace qv
