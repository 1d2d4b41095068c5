/*
 * Turns each new-alert broadcast into an immutable TAlarm, filed by day number and alert ID. The
 * broadcast carries just an ID, so the handler fetches the alert's data from the notify service,
 * stores the alarm and then announces it to the hub's other listeners. Initialise has to run
 * before alerts are raised, since earlier ones are not collected afterwards. TAlarm works out its
 * display texts once, in the constructor; FAppliesTo is built from FIsVicGas, so the class must
 * keep declaring FIsVicGas first.
 */
#include "Alarms.h"

#include "Container.h"
#include "Format.h"
#include "Logger.h"

#include <QHash>

#include <cmath>

namespace qv {

// --- TAlarm ---

TAlarm::TAlarm(const TNotifyData& Data)
    : FID(Data.ID)
    , FAlertType(Data.AlertType)
    , FDescription(Data.AlertDesc)
    , FRegion(Data.AlertRegion)
    , FTrigger(Data.AlertTrigger)
    , FAdditional(Data.AlertAdditional)
    , FCompare(Data.AlertCompare)
    , FAlertTime(Data.AlertTime)
    , FSourceTime(Data.AlertSourceGenTime)
    , FAlarmTime(QuorvaneNotify::IsGasAlertType(Data.AlertType) ? Data.AlertSourceGenTime : Data.AlertTime)
    , FIsVicGas(QuorvaneNotify::IsGasAlertType(Data.AlertType) && Data.AlertRegion.startsWith(QStringLiteral("VicGas")))
    , FAppliesTo(FIsVicGas ? Data.AlertRegion + QStringLiteral("  ") + FormatDateTime(u"d mmm h am/pm", Data.AlertTime)
                           : Data.AlertRegion)
    , FTriggerText(TriggerText(Data))
    , FValueText(Data.AlertValue)
    , FUnitOfMeasurement(Data.UnitOfMeasurement)
    , FValue(Data.RealValue)
{
}

QString TAlarm::TriggerText(const TNotifyData& Data)
{
    switch (Data.AlertType) {
    case TNotifyType::tntGenerationOutage:
    case TNotifyType::tntLoadOutage:
    case TNotifyType::tntGenerationStart:
    case TNotifyType::tntLoadStart:
        return Data.AlertAdditional;
    default:
        break;
    }
    // An "Exceeds" type with trigger "300" and additional text "NSW" reads "Exceeds 300 (NSW)";
    // without the additional text the brackets go too.
    if (!Data.AlertTrigger.isEmpty() && Data.AlertCompare) {
        QString text = (QuorvaneNotify::IsBelowType(Data.AlertType) ? QStringLiteral("Below ") : QStringLiteral("Exceeds ")) +
                       Data.AlertTrigger;
        if (!Data.AlertAdditional.isEmpty())
            text += QStringLiteral(" (") + Data.AlertAdditional + u')';
        return text;
    }
    // Types that are not compared show one text, the trigger first; if both are empty the result
    // is empty.
    return Data.AlertTrigger.isEmpty() ? Data.AlertAdditional : Data.AlertTrigger;
}

bool TAlarm::ContainsWord(const QString& Keyword) const
{
    // Derived texts are searched as well, so "exceeds" finds alarms by wording that only
    // TriggerText adds. An empty keyword matches everything.
    for (const QString* text : {&FDescription, &FRegion, &FTrigger, &FValueText, &FAdditional, &FAppliesTo, &FTriggerText})
        if (text->contains(Keyword, Qt::CaseInsensitive))
            return true;
    return false;
}

// --- TAlarmService ---

namespace {

struct TAlarmStore
{
    // Day number -> alert ID -> alarm.
    QHash<int, QHash<QString, TAlarmPtr>> Days;
    ILoggerPtr Log;
    IRefreshNotifierPtr Hub;
    IQuorvaneNotifyServicePtr Notify;
    // Declared last, so it is destroyed first, while the hub and the alarms still exist.
    TNotifierReference Subscription;
};

TAlarmStore& Store()
{
    static TAlarmStore store;
    return store;
}

// The whole part of the time is the day: 45000.75 files under 45000.
int DayNumber(TDateTime time) { return static_cast<int>(Trunc(time)); }

void NewAlertCreated(const IBroadcastDataPtr& data)
{
    TAlarmStore& store = Store();
    if (!store.Notify || !data)
        return;
    TNotifyData alert;
    // An alert that has already left the service's list makes no alarm.
    if (!store.Notify->GetNotification(data->GetSource(), alert))
        return;
    auto alarm = std::make_shared<const TAlarm>(alert);
    QHash<QString, TAlarmPtr>& day = store.Days[DayNumber(alarm->AlarmTime())];
    // A repeated ID within a day keeps the first alarm and is not announced again.
    if (day.contains(alarm->ID()))
        return;
    day.insert(alarm->ID(), alarm);
    // Sent after the insert, so a listener can already find the alarm through GetAlarm. The
    // payload is a raw pointer; shared ownership lets listeners take their own hold on it.
    if (store.Hub)
        store.Hub->Broadcast(TNotificationType::ntNewAlarmCreated, TBroadcastData::Create(alarm->ID(), alarm.get()),
                             false);
}

} // namespace

void TAlarmService::Initialise()
{
    TContainer& container = TContainer::Global();
    Initialise(container.TryResolve<IRefreshNotifier>(),
               container.TryResolve<IQuorvaneNotifyService>(QuorvaneNotifyServiceName));
}

void TAlarmService::Initialise(IRefreshNotifierPtr Hub, IQuorvaneNotifyServicePtr Notify)
{
    TAlarmStore& store = Store();
    // Dropping the old subscription first keeps a repeated call from leaving two handlers. Alarms
    // already stored stay.
    store.Subscription.reset();
    store.Log = Logger::GetLogger(QStringLiteral("TAlarmService"));
    store.Hub = std::move(Hub);
    store.Notify = std::move(Notify);
    if (store.Hub)
        store.Subscription = store.Hub->RegisterNotify(
            {TNotificationType::ntNewAlertCreated},
            [](TNotificationType, const IBroadcastDataPtr& data) { NewAlertCreated(data); }, QString(), 100, false);
    else
        store.Log->Warn(QStringLiteral("No notification hub: alerts make no alarms"));
}

void TAlarmService::Finalise()
{
    TAlarmStore& store = Store();
    // Goes first, so that no alert arrives while the store is being emptied.
    store.Subscription.reset();
    store.Days.clear();
    store.Notify.reset();
    store.Hub.reset();
    store.Log.reset();
}

QList<TAlarmPtr> TAlarmService::GetAlarms(TDateTime DateFrom, TDateTime DateTo)
{
    QList<TAlarmPtr> result;
    const TAlarmStore& store = Store();
    // Times of day are ignored: 45000.9 to 45001.1 returns both days whole. A start day after the
    // end day returns nothing.
    for (int day = DayNumber(DateFrom); day <= DayNumber(DateTo); ++day) {
        const auto it = store.Days.constFind(day);
        if (it != store.Days.constEnd())
            for (const TAlarmPtr& alarm : *it)
                result.append(alarm);
    }
    return result;
}

TAlarmPtr TAlarmService::GetAlarm(int Day, const QString& ID)
{
    // An unknown day or ID gives a null pointer, and the lookup adds no entry.
    return Store().Days.value(Day).value(ID);
}

} // namespace qv
