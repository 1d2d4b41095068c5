/*
 * Delivers notifications to the callbacks subscribed to their kind. Registering files one entry
 * per kind under the address of the returned reference, and destroying that reference removes the
 * entries, revokes them and waits for deliveries running on other threads. A broadcast copies the
 * entries under the shared lock, sorts them by priority and invokes them with the lock released,
 * so a callback may itself broadcast, subscribe or unsubscribe. Each entry chooses the thread it
 * runs on and keeps, under its own lock, whether it is alive and which threads are inside it.
 */
#include "Octopus.h"

#include "Container.h"
#include "Exception.h"
#include "ThreadDispatch.h"

#include <QStringList>

#include <algorithm>
#include <thread>

#include <pthread.h>

namespace qv {

namespace {

// Indexed by the enumerator's ordinal, so a new kind needs its name at the same position here.
constexpr std::array<const char*, NotificationTypeCount> NotificationTypeNames = {
    "ntRunning",
    "ntNewDay",
    "ntCheckAppUpdate",
    "ntAppVersionChecked",
    "ntResetWSConnections",
    "ntNTPTimeChecked",
    "ntStartWaiting",
    "ntStopWaiting",
    "ntSettingsChanged",
    "ntFoldersChanged",
    "ntDownloadHolidays",
    "ntDownloadGenConDB",
    "ntMarketUpdated",
    "ntLiveFileLoaded",
    "ntInitUpdatesFiles",
    "ntProcessUpdatesFiles",
    "ntDeleteUpdatesFiles",
    "ntHolidaysDownloaded",
    "ntGenConDBDownloaded",
    "ntInvokedContraintsDownloaded",
    "ntLatestDispatchDownloaded",
    "ntLatestDispatchScadaDownloaded",
    "ntDispatchDownloaded",
    "ntDispatchScadaDownloaded",
    "ntP5MinDownloaded",
    "ntP30Downloaded",
    "ntSTPASADownloaded",
    "ntMTPASADownloaded",
    "ntWeatherDownloaded",
    "ntPriceRevisionAvailable",
    "ntLatestDispatchDataAvailable",
    "ntLatestDispatchScadaDataAvailable",
    "ntDispatchDataAvailable",
    "ntDispatchScadaDataAvailable",
    "ntP5MinDataAvailable",
    "ntP30DataAvailable",
    "ntSTPASADataAvailable",
    "ntMTPASADataAvailable",
    "ntWeatherAvailable",
    "ntGasAvailable",
    "ntGasBBNetworkUpdate",
    "ntGasBBStaticDataUpdate",
    "ntGasBBDynamicDataUpdate",
    "ntGasBBStaticDataAvailable",
    "ntGasBBDynamicDataAvailable",
    "ntTempAvailable",
    "ntRooftopPVAvailable",
    "ntMarketAvailable",
    "ntElecDispatchAvailable",
    "ntMTPASADUIDAvailUpdate",
    "ntMTPASADUIDAvailAvailable",
    "ntForwardPricesAvailable",
    "ntElecTradingUpdate",
    "ntElecTradingAvailable",
    "ntOperationalDemandHistoricalUpdate",
    "ntOperationalDemandHistoricalAvailable",
    "ntOperationalDemandForecastUpdate",
    "ntOperationalDemandForecastAvailable",
    "ntPeriodic",
    "ntNewAlertCreated",
    "ntNewAlarmCreated",
    "ntAlarmOverridden",
    "ntNewMarketNotice",
    "ntShowConstraintDetails",
    "ntShowConstraintSet",
    "ntShowDUIDConstraint",
};
// Ties the count to the enumeration; the order of the names above is not checked and has to be
// kept by hand.
static_assert(static_cast<int>(TNotificationType::ntShowDUIDConstraint) + 1 == NotificationTypeCount);

constexpr std::size_t Ordinal(TNotificationType kind) { return static_cast<std::size_t>(kind); }

// Unique for the life of the process, unlike thread objects and system ids, which are
// reused once a thread has ended.
std::uint64_t CurrentThreadToken()
{
    // The first thread to ask gets 1, so 0 is never handed out.
    static std::atomic<std::uint64_t> next{0};
    thread_local const std::uint64_t token = ++next;
    return token;
}

// Never raises: it runs inside catch blocks, also on threads nothing else watches.
void LogCallbackFailure(const ILoggerPtr& log, const TOctopusCallback& callback, TNotificationType kind,
                        const std::exception_ptr& error) noexcept
{
    try {
        const QString msg = QStringLiteral("Error Invoke notification callback %1 for %2")
                                .arg(callback.DisplayID(), NotificationTypeName(kind));
        // Rethrowing recovers the exception's type: a std::exception is passed to the logger
        // whole, anything else only as text.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            log->Warn(msg, e);
        } catch (...) {
            log->Warn(msg + QStringLiteral(". ") + ExceptionMessage(error));
        }
    } catch (...) {
    }
}

class TOctopusNotifierReference final : public TAbstractNotifierReference
{
public:
    TOctopusNotifierReference(IRefreshNotifierPtr parent, const TNotificationTypes& sources)
        : FParent(std::move(parent)), FSources(sources)
    {
    }
    // This can block until callbacks on other threads have returned. One running on the destroying
    // thread is not waited for, so a callback may drop its own subscription.
    ~TOctopusNotifierReference() override { FParent->UnregisterNotify(*this); }

    TNotificationTypes GetSources() const override { return FSources; }
    // The address serves as the key: it is unique among living references, and the destructor
    // removes the entries before it can be reused.
    const void* GetMagicNumber() const override { return this; }

private:
    // Keeps the notifier alive for as long as a subscription to it exists.
    IRefreshNotifierPtr FParent;
    TNotificationTypes FSources;
};

} // namespace

QString NotificationTypeName(TNotificationType kind)
{
    const std::size_t i = Ordinal(kind);
    return i < NotificationTypeNames.size() ? QString::fromLatin1(NotificationTypeNames[i]) : QString();
}

// --- TNotificationTypes -----------------------------------------------------------

TNotificationTypes::TNotificationTypes(std::initializer_list<TNotificationType> kinds)
{
    for (TNotificationType kind : kinds)
        Include(kind);
}

// Both ends are included; a first after last gives an empty set.
TNotificationTypes TNotificationTypes::Range(TNotificationType first, TNotificationType last)
{
    TNotificationTypes result;
    for (std::size_t i = Ordinal(first); i <= Ordinal(last); ++i)
        result.Include(static_cast<TNotificationType>(i));
    return result;
}

bool TNotificationTypes::Contains(TNotificationType kind) const
{
    const std::size_t i = Ordinal(kind);
    // Ordinal 10 is bit 2 of byte 1. The shift binds tighter than the &, and an ordinal beyond the
    // count is simply not contained.
    return i < NotificationTypeCount && (FBits[i / 8] >> (i % 8) & 1u) != 0;
}

TNotificationTypes& TNotificationTypes::Include(TNotificationType kind)
{
    const std::size_t i = Ordinal(kind);
    if (i < NotificationTypeCount)
        FBits[i / 8] = static_cast<std::uint8_t>(FBits[i / 8] | 1u << (i % 8));
    return *this;
}

TNotificationTypes& TNotificationTypes::Exclude(TNotificationType kind)
{
    const std::size_t i = Ordinal(kind);
    // The mask for ordinal 10 clears bit 2 of byte 1 and keeps the other seven; an ordinal beyond
    // the count changes nothing.
    if (i < NotificationTypeCount)
        FBits[i / 8] = static_cast<std::uint8_t>(FBits[i / 8] & ~(1u << (i % 8)));
    return *this;
}

bool TNotificationTypes::IsEmpty() const
{
    // Whole bytes can be tested because Include sets no bit beyond the count.
    return std::all_of(FBits.begin(), FBits.end(), [](std::uint8_t b) { return b == 0; });
}

// Gives ascending ordinals, each once, however often a kind was included. RegisterNotify relies on
// this to file one entry per kind.
std::vector<TNotificationType> TNotificationTypes::Kinds() const
{
    std::vector<TNotificationType> result;
    for (std::size_t i = 0; i < NotificationTypeCount; ++i)
        if (Contains(static_cast<TNotificationType>(i)))
            result.push_back(static_cast<TNotificationType>(i));
    return result;
}

// --- TOctopusCallback -------------------------------------------------------------

TOctopusCallback::TOctopusCallback(TOctopusCallbackProc callback, QString id, int priority, bool waitForCompletion)
    : FCallback(std::move(callback)),
      FThread(CurrentThreadToken()),
      FThreadOsId(ThreadDispatch::CurrentThreadOsId()),
      FID(std::move(id)),
      FPriority(priority),
      FWaitForCompletion(waitForCompletion)
{
}

QString TOctopusCallback::DisplayID() const
{
    // The system id is for display only, as in "Grid(4711)"; Invoke compares the token, which is
    // not reused.
    return FID + u'(' + QString::number(FThreadOsId) + u')';
}

bool TOctopusCallback::Enter() const
{
    // Checking FAlive and noting the thread under one lock leaves no gap: a Revoke comes either
    // before, and the call is refused, or after, and the waiting side sees the delivery.
    std::lock_guard lock(FCallsLock);
    if (!FAlive)
        return false;
    FRunningOn.push_back(CurrentThreadToken());
    return true;
}

void TOctopusCallback::Leave() const
{
    bool revoked = false;
    {
        std::lock_guard lock(FCallsLock);
        // A thread is listed twice when a callback triggers itself again through a nested
        // broadcast. Only one entry is taken out, so the outer call still counts as running.
        const auto it = std::find(FRunningOn.begin(), FRunningOn.end(), CurrentThreadToken());
        if (it != FRunningOn.end())
            FRunningOn.erase(it);
        revoked = !FAlive;
    }
    // Waiters come only after Revoke, so a living entry has none to wake. The wake-up follows the
    // release of the lock, which the waiters' condition takes itself.
    if (revoked)
        ThreadDispatch::WakeWaiters();
}

bool TOctopusCallback::RunsElsewhere() const
{
    const std::uint64_t self = CurrentThreadToken();
    std::lock_guard lock(FCallsLock);
    // The asking thread is left out; otherwise a callback that ends its own subscription would
    // wait for itself for ever.
    return std::any_of(FRunningOn.begin(), FRunningOn.end(), [self](std::uint64_t t) { return t != self; });
}

// Must come before WaitForDeliveries: while the entry is alive, new deliveries could keep starting
// and the wait might not end.
void TOctopusCallback::Revoke()
{
    std::lock_guard lock(FCallsLock);
    FAlive = false;
}

void TOctopusCallback::WaitForDeliveries() const
{
    if (RunsElsewhere())
        ThreadDispatch::WaitUntil([this] { return !RunsElsewhere(); });
}

void TOctopusCallback::Call(TNotificationType notification, const IBroadcastDataPtr& data) const
{
    if (!Enter())
        return;
    // The guard is set up only after a successful Enter and also runs when the callback throws.
    // Without it the thread would stay listed and an unsubscribing thread would wait without end.
    struct TLeave
    {
        const TOctopusCallback& Callback;
        ~TLeave() { Callback.Leave(); }
    } leave{*this};
    FCallback(notification, data);
}

// The routes are tried in order: directly on the subscribing thread, synchronised, directly on the
// main thread, then a new thread or the queue. Exceptions of the first three reach the catch in
// Broadcast; the last two run after Invoke has returned and log their own.
void TOctopusCallback::Invoke(TNotificationType notification, const IBroadcastDataPtr& data, bool requestAsync,
                              const std::function<ILoggerPtr()>& failureLog)
{
    if (!requestAsync && CurrentThreadToken() == FThread) {
        Call(notification, data);
        return;
    }
    // This comes before the asynchronous route, so an entry that waits for completion does so even
    // when the broadcast asks for async. Capturing by reference relies on Synchronize returning
    // only after the call is done.
    if (FWaitForCompletion) {
        ThreadDispatch::Synchronize([&] { Call(notification, data); });
        return;
    }
    // Reached when the callback was subscribed on another thread: it then runs here on the main
    // thread, not on the one that subscribed.
    if (!requestAsync && ThreadDispatch::IsMainThread()) {
        Call(notification, data);
        return;
    }
    // The delivery outlives this call: it holds the subscription entry, the payload and
    // the logger, and finds the entry revoked when the subscription ended meanwhile.
    auto deliver = [self = shared_from_this(), notification, data, log = failureLog()] {
        try {
            self->Call(notification, data);
        } catch (...) {
            LogCallbackFailure(log, *self, notification, std::current_exception());
            throw;
        }
    };
    if (requestAsync) {
        // Each callback gets a thread of its own, so priority decides only the order in which they
        // start, not the order in which they run.
        std::thread([deliver = std::move(deliver)] {
            // Linux allows 15 characters for a thread name; this one has 13.
            pthread_setname_np(pthread_self(), "TOctopusAsync");
            // An exception leaving a thread's function would end the process through
            // std::terminate.
            try {
                deliver();
            } catch (...) {
                // Logged by deliver; the thread simply ends.
            }
        }).detach();
        return;
    }
    ThreadDispatch::Queue(std::move(deliver));
}

// --- TOctopus ---------------------------------------------------------------------

TNotifierReference TOctopus::RegisterNotify(const TNotificationTypes& notificationTypes,
                                            TOctopusCallbackProc callBack, const QString& id, int priority,
                                            bool waitForCompletion)
{
    // ref is declared before lock: should an insertion fail, the lock is released
    // before ref's destructor takes it to remove what was added.
    auto ref = std::make_unique<TOctopusNotifierReference>(shared_from_this(), notificationTypes);
    const std::vector<TNotificationType> kinds = notificationTypes.Kinds();
    std::vector<std::shared_ptr<TOctopusCallback>> callbacks;
    callbacks.reserve(kinds.size());
    // Each kind gets its own entry, with its own liveness and list of running threads. They are
    // built before the lock is taken, so copying the caller's closure does not hold up other
    // threads.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        callbacks.push_back(std::make_shared<TOctopusCallback>(callBack, id, priority, waitForCompletion));

    std::unique_lock lock(FLock);
    for (std::size_t i = 0; i < kinds.size(); ++i)
        FCallBacks[Ordinal(kinds[i])].emplace_back(ref->GetMagicNumber(), std::move(callbacks[i]));
    // The caller has to keep this reference, since letting it go ends the subscription.
    return ref;
}

void TOctopus::UnregisterNotify(const TAbstractNotifierReference& ref)
{
    const void* key = ref.GetMagicNumber();
    std::vector<std::shared_ptr<TOctopusCallback>> removed;
    {
        std::unique_lock lock(FLock);
        for (TNotificationType kind : ref.GetSources().Kinds()) {
            auto& entries = FCallBacks[Ordinal(kind)];
            auto it = std::find_if(entries.begin(), entries.end(), [key](const TCallbackEntry& e) { return e.first == key; });
            // An entry can be missing when registration failed halfway: if the third of five kinds
            // could not be inserted, two are removed here and three are skipped.
            if (it == entries.end())
                continue;
            // A broadcast may already have copied this entry; revoking makes its later Enter fail.
            it->second->Revoke();
            removed.push_back(std::move(it->second));
            entries.erase(it);
        }
    }
    // Outside the lock: a callback still running may broadcast or subscribe.
    for (const auto& callback : removed)
        callback->WaitForDeliveries();
    // removed goes here, outside the lock: the last reference to a callback may hold a
    // closure whose destruction does anything at all.
}

void TOctopus::Broadcast(TNotificationType notificationType, const IBroadcastDataPtr& data, bool requestAsync)
{
    std::vector<std::shared_ptr<TOctopusCallback>> callbacks;
    {
        // The shared lock lets broadcasts run side by side. The copied pointers keep the entries
        // alive even if they are unregistered before their turn.
        std::shared_lock lock(FLock);
        const auto& entries = FCallBacks[Ordinal(notificationType)];
        if (entries.empty())
            return;
        callbacks.reserve(entries.size());
        for (const TCallbackEntry& entry : entries)
            callbacks.push_back(entry.second);
    }
    // Lower numbers go first, and the stable sort keeps equals in order of registration:
    // priorities 5, 0, 5 run as 0, then the first 5, then the second.
    std::stable_sort(callbacks.begin(), callbacks.end(),
                     [](const auto& a, const auto& b) { return a->Priority() < b->Priority(); });
    // Passed as a function so that the logger is fetched only for a deferred delivery or a
    // failure.
    const std::function<ILoggerPtr()> log = [this] { return GetLog(); };
    for (const auto& callback : callbacks) {
        // The try sits inside the loop, so a failing callback does not keep the later ones from
        // being called.
        try {
            callback->Invoke(notificationType, data, requestAsync, log);
        } catch (...) {
            LogCallbackFailure(log(), *callback, notificationType, std::current_exception());
        }
    }
}

QString TOctopus::CallbackIDs(TNotificationType notificationType)
{
    // The ids come in order of registration, not in the priority order that Broadcast uses.
    QStringList ids;
    {
        std::shared_lock lock(FLock);
        for (const TCallbackEntry& entry : FCallBacks[Ordinal(notificationType)])
            ids.append(entry.second->DisplayID());
    }
    return ids.isEmpty() ? QStringLiteral("<none>") : ids.join(u',');
}

bool TOctopus::HasNotifyRegistration(TNotificationType notificationType)
{
    // The answer holds only while the lock does; a subscription may come or go before the caller
    // acts on it.
    std::shared_lock lock(FLock);
    return !FCallBacks[Ordinal(notificationType)].empty();
}

void RegisterOctopus(TContainer& container)
{
    // The notifier must be owned by a shared_ptr, because RegisterNotify calls shared_from_this.
    container.RegisterSingleton<IRefreshNotifier>([] { return std::make_shared<TOctopus>(); });
}

} // namespace qv
