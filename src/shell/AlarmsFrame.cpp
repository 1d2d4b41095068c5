/*
 * Lists the stored alarms as rows that each share ownership of their alarm, and keeps the list
 * current from hub broadcasts. RefreshList rebuilds the rows from TAlarmService through the date,
 * interval and word filters, while HubCallback adds or removes single rows without a rebuild.
 * Sorting, colouring and double-clicks all get back to the alarm through AlarmOf. Init must supply
 * the main window first: until then IsReady is false, and refreshes list nothing and double-clicks
 * do nothing.
 */
#include "AlarmsFrame.h"

#include "Format.h"
#include "GlobalFunctions.h"
#include "QuorvaneConstants.h"
#include "QuorvaneThemes.h"
#include "SearchInDateRangeFrame.h"
#include "Session.h"
#include "ZuDateUtils.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const QString ShowCurrentPeriodOnlyKey = QStringLiteral("ShowCurrentPeriodOnly");

// Limited to -1, 0 and 1, because CompareItems multiplies the results by weights and adds them up.
int AlarmSign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareAlarmTexts(const QString& a, const QString& b)
{
    // QString::compare may return any magnitude, which would upset the weights in CompareItems, so
    // only the sign is kept.
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Values that are not a number come first.
int CompareAlarmValues(double a, double b)
{
    // AlarmSign would call NaN equal to every number, which is no consistent order for sorting.
    // Two NaNs tie.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? -1 : 1);
    return AlarmSign(a, b);
}

bool InTypes(int i, int low, int high) { return i >= low && i <= high; }

} // namespace

TFraAlarms::TFraAlarms(QWidget* Owner, IRefreshNotifierPtr Hub, ISettingsPtr Settings)
    : TFraSearchableList(Owner, std::move(Hub))
    , FSettings(Settings ? std::move(Settings) : Session::GetSettings())
{
    setObjectName(QStringLiteral("FraAlarms"));
    SetColumns({{QStringLiteral("Time"), 80},
                {QStringLiteral("Alarm"), 155},
                {QStringLiteral("Applies to"), 150},
                {QStringLiteral("Value"), 100, Qt::AlignRight | Qt::AlignVCenter},
                {QStringLiteral("Trigger"), 160}});
    SetSortColumn(0);
    SetSortDescending(true);
    SetDefaultFrom(ZuDateUtils::AESTToday() - 1);
    SetDefaultTo(DefaultFrom() + 2);

    N2 = Popup->addSeparator();
    MnuShowCurrentPeriodOnly = Popup->addAction(QStringLiteral("Show Current Period Only"));
    MnuShowCurrentPeriodOnly->setObjectName(QStringLiteral("MnuShowCurrentPeriodOnly"));
    MnuShowCurrentPeriodOnly->setCheckable(true);
    // The triggered signal comes from the user's choice and not from setChecked, so the code can
    // set the tick without running the click handler.
    connect(MnuShowCurrentPeriodOnly, &QAction::triggered, this,
            [this](bool checked) { MnuShowCurrentPeriodOnlyClick(checked); });
    // Read again at each opening, as another list using the same settings may have changed the
    // value.
    connect(Popup, &QMenu::aboutToShow, this, [this] { MnuShowCurrentPeriodOnly->setChecked(ShowCurrentPeriodOnly()); });
    connect(List, &QAbstractItemView::doubleClicked, this, [this] { ListDblClick(); });

    Items().SetCustomDraw([](const TListItem& item, TListItemColours& colours) {
        if (const TAlarm* alarm = AlarmOf(item)) {
            colours.Background = TQuorvaneThemes::StyleColor(TStyleColor::scListBox);
            colours.Text = AlarmColour(alarm->AlertType());
        }
    });

    // Without a hub the list changes only when it is refreshed.
    if (Octopus())
        SetNotifierRef(Octopus()->RegisterNotify(
            {TNotificationType::ntNewAlarmCreated, TNotificationType::ntAlarmOverridden},
            [this](TNotificationType kind, const IBroadcastDataPtr& data) { HubCallback(kind, data); }, QString(), 100,
            false));
}

void TFraAlarms::Init(IPriceBarForm* PriceBar) { FPriceBar = PriceBar; }

bool TFraAlarms::IsReady() const { return TFraSearchableList::IsReady() && FPriceBar; }

void TFraAlarms::Setup()
{
    TFraSearchableList::Setup();
    // No range may start before the alarms this run can hold.
    const TDateTime yesterday = ZuDateUtils::AESTToday() - 1;
    // A start time of 0 counts as unset. With today at 45000, a run started at 44990.3 allows
    // dates from 44990; one started today still allows 44999.
    const TDateTime started = Session::StartTime() > 0 ? DateOf(Session::StartTime()) : yesterday;
    FraSearch->DtpFrom->setMinimumDate(ToQDateTime(std::min(yesterday, started)).date());
    MnuShowCurrentPeriodOnly->setChecked(ShowCurrentPeriodOnly());
}

void TFraAlarms::RefreshList()
{
    if (IsReady())
        ListAlarms();
    TFraSearchableList::RefreshList();
}

bool TFraAlarms::ShowCurrentPeriodOnly() const { return FSettings->GetBooleanDefault(ShowCurrentPeriodOnlyKey, false); }

void TFraAlarms::ListAlarms()
{
    QList<TAlarmPtr> alarms = TAlarmService::GetAlarms(DateFrom(), DateTo());
    // The store returns a day's alarms in hash order; this puts them newest first before SortItems
    // applies the chosen column.
    std::stable_sort(alarms.begin(), alarms.end(),
                     [](const TAlarmPtr& a, const TAlarmPtr& b) { return a->AlarmTime() > b->AlarmTime(); });
    Items().BeginUpdate();
    Items().Clear();
    // The interval filter gives way once the range has been changed, so the chosen dates show all
    // their alarms even with the menu item ticked.
    const bool currentOnly = !RangeChanged() && ShowCurrentPeriodOnly();
    // Read once, so that every row is tested against the same interval even if a new one arrives
    // meanwhile.
    const TDateTime latest = LatestDispatchTime.load();
    const QString word = SearchWord();
    for (const TAlarmPtr& alarm : std::as_const(alarms)) {
        // Compares the alert time, not AlarmTime, which for gas alerts is the source time.
        if (currentOnly && alarm->AlertTime() != latest)
            continue;
        if (!word.isEmpty() && !alarm->ContainsWord(word))
            continue;
        AddAlarmItem(alarm);
    }
    Items().EndUpdate();
    SortItems();
}

int TFraAlarms::AddAlarmItem(const TAlarmPtr& Alarm)
{
    // The texts follow the column order of the constructor, which the case numbers in CompareItems
    // also rely on. The shared pointer keeps the alarm alive as long as the row.
    return Items().Add({{FormatDateTime(u"ddd hh:mm", Alarm->AlarmTime()), Alarm->Description(), Alarm->AppliesTo(),
                  Alarm->ValueText(), Alarm->TriggerText()},
                 Alarm});
}

const TAlarm* TFraAlarms::AlarmOf(const TListItem& Item)
{
    // The pointer form of any_cast gives null for other contents instead of throwing. The type
    // must match exactly, so rows have to store a TAlarmPtr.
    const auto* alarm = std::any_cast<TAlarmPtr>(&Item.Data);
    return alarm ? alarm->get() : nullptr;
}

void TFraAlarms::HubCallback(TNotificationType Kind, const IBroadcastDataPtr& Data)
{
    const TAlarm* alarm = Data ? Data->DataAs<const TAlarm>() : nullptr;
    if (!alarm)
        return;
    if (Kind == TNotificationType::ntNewAlarmCreated) {
        // The row keeps the alarm; one that nobody holds cannot be listed.
        const TAlarmPtr held = alarm->weak_from_this().lock();
        if (!held)
            return;
        // Shown whatever the filters: a new alarm is never hidden as it arrives.
        const int row = AddAlarmItem(held);
        SortItems();
        FocusItem(row);
    } else if (Kind == TNotificationType::ntAlarmOverridden) {
        // Rows are matched by address, not by ID, so the broadcast has to carry the same object
        // the row holds.
        for (int r = 0; r < Items().Count(); ++r)
            if (AlarmOf(Items().Item(r)) == alarm) {
                Items().Remove(r);
                break;
            }
        SortItems();
    }
}

int TFraAlarms::CompareItems(const TListItem& Item1, const TListItem& Item2) const
{
    const TAlarm* a = AlarmOf(Item1);
    const TAlarm* b = AlarmOf(Item2);
    if (!a || !b)
        return 0;
    // Each weight exceeds the sum of those below it (4 > 2 + 1, 8 > 4 + 2 + 1), so a lesser key
    // decides only when the greater ones tie. Sorting by time descending with a the earlier: 4 *
    // -1 * -1 = 4, and the other keys take away at most 3, so a goes after b. The direction d
    // turns only the chosen column; the tie-breakers keep theirs.
    const int d = SortDescending() ? -1 : 1;
    const int time = AlarmSign(a->AlarmTime(), b->AlarmTime());
    const int description = CompareAlarmTexts(a->Description(), b->Description());
    int sum = 0;
    switch (SortColumn()) {
    case 1:
        sum = 4 * d * description - 2 * time + CompareAlarmTexts(a->Region(), b->Region());
        break;
    case 2:
        sum = 4 * d * CompareAlarmTexts(a->AppliesTo(), b->AppliesTo()) - 2 * time + description;
        break;
    case 3:
        // Values are compared only within one unit and description, so amounts in different units
        // are not ranked against each other. Clicking for the other direction reverses the values
        // inside each group, not the groups.
        sum = -8 * CompareAlarmTexts(a->UnitOfMeasurement(), b->UnitOfMeasurement()) + 4 * description +
              2 * d * CompareAlarmValues(a->Value(), b->Value()) - time;
        break;
    case 4:
        sum = 4 * d * CompareAlarmTexts(a->TriggerText(), b->TriggerText()) - 2 * time + description;
        break;
    default:
        sum = 4 * d * time + 2 * description + CompareAlarmTexts(a->Region(), b->Region());
        break;
    }
    return (sum > 0) - (sum < 0);
}

QColor TFraAlarms::AlarmColour(TNotifyType Type)
{
    // The ranges test the numeric values of TNotifyType, so inserting or reordering enumerators
    // shifts the colours without a compile error. Type 14, for instance, falls in 13 to 15 and
    // gets the purple pair. Numbers that no branch covers, such as 0, 1 or 42, keep the olive set
    // here.
    const int t = static_cast<int>(Type);
    QColor light(128, 128, 0);
    QColor dark = light;
    if (InTypes(t, 2, 5)) {
        light = dark = QColor(255, 0, 0);
    } else if (t == 6 || InTypes(t, 13, 15)) {
        light = QColor(128, 0, 128);
        dark = QColor(224, 71, 153);
    } else if (t == 7) {
        light = QColor(0, 0, 255);
        dark = QColor(166, 202, 240);
    } else if (InTypes(t, 8, 11)) {
        light = QColor(0, 128, 0);
        dark = QColor(0, 255, 0);
    } else if (t == 12) {
        light = dark = QColor(255, 165, 0);
    } else if (InTypes(t, 16, 22)) {
        light = QColor(128, 0, 0);
        dark = QColor(166, 85, 104);
    } else if (InTypes(t, 23, 28) || t == 36 || t == 37) {
        light = dark = QColor(255, 0, 255);
    } else if (InTypes(t, 29, 32) || InTypes(t, 38, 40)) {
        light = QColor(0, 0, 128);
        dark = QColor(94, 121, 178);
    } else if (InTypes(t, 33, 35) || t == 41) {
        light = QColor(0, 128, 128);
        dark = QColor(76, 173, 171);
    }
    return TQuorvaneThemes::SoftenColour(TQuorvaneThemes::LightOrDark(light, dark));
}

void TFraAlarms::ListDblClick()
{
    if (!IsReady())
        return;
    const TListItem* item = SelectedItem();
    const TAlarm* alarm = item ? AlarmOf(*item) : nullptr;
    if (!alarm)
        return;
    switch (alarm->AlertType()) {
    case TNotifyType::tntGenerationOutage:
    case TNotifyType::tntLoadOutage:
    case TNotifyType::tntGenerationStart:
    case TNotifyType::tntLoadStart:
        // For these four types the additional text names the unit, the same text TriggerText
        // shows.
        FPriceBar->NewTimeMachine(alarm->Additional(), 0, true, QStringLiteral("New Market Time Machine"));
        break;
    case TNotifyType::tntInterconnectorConstrained:
        // A name that cannot be turned into an ID is logged and the click has no effect; the
        // exception must not escape into Qt's event handling.
        try {
            FPriceBar->NewConstraintsList(GlobalFunctions::InterconnectorNameToID(alarm->AppliesTo()));
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("No constraints list for the alarm of ") + alarm->AppliesTo(), e);
        }
        break;
    case TNotifyType::tntNewBindingConstraint:
        // This view is requested over the hub rather than from the main window, so without a hub
        // nothing opens.
        if (Octopus())
            Octopus()->Broadcast(TNotificationType::ntShowConstraintDetails, TBroadcastData::Create(alarm->AppliesTo()),
                                 false);
        break;
    default:
        break;
    }
}

void TFraAlarms::MnuShowCurrentPeriodOnlyClick(bool Checked)
{
    if (!IsReady()) {
        // Qt has already flipped the tick when the handler runs, so it is put back to the stored
        // setting.
        MnuShowCurrentPeriodOnly->setChecked(ShowCurrentPeriodOnly());
        return;
    }
    // Stored before the refresh, because ListAlarms reads the setting back.
    FSettings->SetAsBoolean(ShowCurrentPeriodOnlyKey, Checked);
    RefreshList();
}

} // namespace qv
