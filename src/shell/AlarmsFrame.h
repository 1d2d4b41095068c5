#pragma once
// The alarm list: the alarms of a date range (by default the market day before today
// and the two after it), filtered by a search word and optionally by the latest
// dispatch interval, coloured by alert type. A double-click opens the view of an alarm
// through the main window. Placed by the alarms window and the market overview.

#include "Alarms.h"
#include "PriceBarIntf.h"
#include "SearchableListFrame.h"
#include "Settings.h"

namespace qv {

class TFraAlarms : public TFraSearchableList
{
    Q_OBJECT
public:
    // settings: none means the session's.
    explicit TFraAlarms(QWidget* Owner = nullptr, IRefreshNotifierPtr Hub = nullptr, ISettingsPtr Settings = nullptr);

    // The main window (not owned), through which alarms open their views.
    void Init(IPriceBarForm* PriceBar);

    bool IsReady() const override;
    int CompareItems(const TListItem& Item1, const TListItem& Item2) const override;
    void RefreshList() override;

    // The text colour of an alert type's rows in the current theme.
    static QColor AlarmColour(TNotifyType Type);
    // The alarm a row stands for; none for a row without one.
    static const TAlarm* AlarmOf(const TListItem& Item);

    QAction* N2;
    QAction* MnuShowCurrentPeriodOnly;

protected:
    void Setup() override;

    void ListAlarms();
    // The row it went in at.
    int AddAlarmItem(const TAlarmPtr& Alarm);
    void ListDblClick();
    void MnuShowCurrentPeriodOnlyClick(bool Checked);

private:
    void HubCallback(TNotificationType Kind, const IBroadcastDataPtr& Data);
    bool ShowCurrentPeriodOnly() const;

    IPriceBarForm* FPriceBar = nullptr;
    ISettingsPtr FSettings;
};

} // namespace qv
