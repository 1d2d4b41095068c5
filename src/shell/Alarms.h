#pragma once
// The alarms: the user-facing record of the alerts raised during the run. Every new
// alert of the alert service becomes a TAlarm, kept in memory under its market day
// for the rest of the run (nothing is saved; a new run starts with none). The store is
// one per process; UI thread only.

#include "IQuorvaneNotifyService.h"
#include "Octopus.h"

#include <QList>
#include <QString>

#include <memory>

namespace qv {

class TAlarm : public std::enable_shared_from_this<TAlarm>
{
public:
    explicit TAlarm(const TNotifyData& Data);

    const QString& ID() const { return FID; }
    TNotifyType AlertType() const { return FAlertType; }
    const QString& Description() const { return FDescription; }
    const QString& Region() const { return FRegion; }
    const QString& Trigger() const { return FTrigger; }
    const QString& Additional() const { return FAdditional; }
    bool Compare() const { return FCompare; }
    TDateTime AlertTime() const { return FAlertTime; }
    TDateTime SourceTime() const { return FSourceTime; }
    // The source time for gas alerts, the alert time for the others: it files the
    // alarm under its day.
    TDateTime AlarmTime() const { return FAlarmTime; }
    bool IsVicGas() const { return FIsVicGas; }
    // The region; for the Victorian gas market followed by two blanks and the alert time.
    const QString& AppliesTo() const { return FAppliesTo; }
    const QString& TriggerText() const { return FTriggerText; }
    const QString& ValueText() const { return FValueText; }
    const QString& UnitOfMeasurement() const { return FUnitOfMeasurement; }
    double Value() const { return FValue; }

    // Whether the keyword occurs, ignoring case, in any text the alarm shows or holds.
    bool ContainsWord(const QString& Keyword) const;

    // What the list shows as the trigger: the unit for units stopping and starting,
    // "Exceeds"/"Below" and the trigger for compared types, else the trigger or the
    // additional text.
    static QString TriggerText(const TNotifyData& Data);

private:
    QString FID;
    TNotifyType FAlertType;
    QString FDescription;
    QString FRegion;
    QString FTrigger;
    QString FAdditional;
    bool FCompare;
    TDateTime FAlertTime;
    TDateTime FSourceTime;
    TDateTime FAlarmTime;
    bool FIsVicGas;
    QString FAppliesTo;
    QString FTriggerText;
    QString FValueText;
    QString FUnitOfMeasurement;
    double FValue;
};
using TAlarmPtr = std::shared_ptr<const TAlarm>;

class TAlarmService
{
public:
    TAlarmService() = delete;

    // Once, at start-up: subscribes to the hub's new alerts and reads them back from
    // the alert service, both from the service locator.
    static void Initialise();
    // The same with the services given (either may be none: then no alarm is made).
    static void Initialise(IRefreshNotifierPtr Hub, IQuorvaneNotifyServicePtr Notify);
    // Ends the subscription and forgets every alarm: the end of the run.
    static void Finalise();

    // The alarms of every day from DateFrom's to DateTo's inclusive, day by day; within
    // a day in no particular order.
    static QList<TAlarmPtr> GetAlarms(TDateTime DateFrom, TDateTime DateTo);
    static TAlarmPtr GetAlarm(int Day, const QString& ID);
};

} // namespace qv
