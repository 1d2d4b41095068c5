/*
 * Turns day types into texts and answers which dated amount is in force. Day type texts come from
 * a table indexed by the enum value. The date lookups of a schedule share one backward search that
 * also checks the order of the items it passes, and they differ only in how they report a miss.
 * The lookup by month goes its own way: it ignores years and sorts pointers to the items, so it
 * works on a schedule in any order.
 */
#include "ZuTypes.h"

#include "Exception.h"
#include "Format.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qv {

namespace {

struct TDayTypeText
{
    const char* Code;
    const char* Name;
};

// Indexed by the value of TDayType, so the rows must keep the order of the enum: dtSatSunHoliday
// is 10 and reads "NON", dtSundayHoliday is 11 and reads "S&H". A new day type needs its row at
// the same position.
constexpr std::array<TDayTypeText, 13> DayTypeTexts = {{
    {"???", "Unknown"},
    {"MON", "Monday"},
    {"TUE", "Tuesday"},
    {"WED", "Wednesday"},
    {"THU", "Thursday"},
    {"FRI", "Friday"},
    {"SAT", "Saturday"},
    {"SUN", "Sunday"},
    {"HOL", "Holiday"},
    {"WOR", "Working"},
    {"NON", "Non-working"},
    {"S&H", "Sun & Hols"},
    {"ALL", "All"},
}};

const TDayTypeText& TextOf(TDayType dayType)
{
    const auto i = static_cast<std::size_t>(dayType);
    return DayTypeTexts[i < DayTypeTexts.size() ? i : 0];
}

qv::TDateTime ReadDueDate(const QString& text) { return ZuDateUtils::StrToDateMonthNames(text, 0); }

} // namespace

namespace ZuTypes {

TDayType DateToDayType(qv::TDateTime date)
{
    // ISO weekday 1 (Monday) .. 7 (Sunday) is dtMonday .. dtSunday.
    return static_cast<TDayType>(DayOfTheWeek(date));
}

QString DayTypeToCode(TDayType dayType) { return QString::fromLatin1(TextOf(dayType).Code); }
QString DayTypeToName(TDayType dayType) { return QString::fromLatin1(TextOf(dayType).Name); }

TIntDate QuarterStartDate(TIntDate date) { return static_cast<TIntDate>(ZuDateUtils::StartOfQuarter(date)); }

} // namespace ZuTypes

// ---- TScheduleItem ----------------------------------------------------------------

TScheduleItem::TScheduleItem() : FAmount(std::numeric_limits<double>::quiet_NaN()) {}

// An unreadable amount becomes 0 here, whereas a default-constructed item holds not-a-number.
TScheduleItem::TScheduleItem(const QString& dueDate, const QString& amount)
    : TScheduleItem(dueDate, StrToFloatDef(amount, 0, TFormatSettings::User()))
{
}

// Trunc drops a time of day, leaving the whole day number that the lookups compare.
TScheduleItem::TScheduleItem(const QString& dueDate, double amount)
    : FDueDate(static_cast<TIntDate>(Trunc(ReadDueDate(dueDate)))), FAmount(amount)
{
}

TScheduleItem::TScheduleItem(TIntDate dueDate, double amount) : FDueDate(dueDate), FAmount(amount) {}

QString TScheduleItem::AsString() const
{
    return FloatToStr(FAmount, TFormatSettings::User()) + QStringLiteral(" from ") + ZuDateUtils::DateToStrOrBlank(FDueDate);
}

// ---- TSchedule --------------------------------------------------------------------

void TSchedule::Add(std::unique_ptr<TScheduleItem> scheduleItem) { FItems.push_back(std::move(scheduleItem)); }

// Searches from the latest item back, so the first one due on or before findDate is the one in
// force. With due dates 100, 200 and 300, day 250 gives index 1 and day 50 gives -1. Each visited
// item is checked against its later neighbour before it can be returned, so equal dates raise as
// well; items before the hit are not checked.
int TSchedule::FindItem(TIntDate findDate) const
{
    TIntDate later = std::numeric_limits<TIntDate>::max();
    for (int i = Count() - 1; i >= 0; --i) {
        const TIntDate due = FItems[static_cast<std::size_t>(i)]->DueDate();
        if (due >= later)
            throw Exception(QStringLiteral("%1 Schedule '%2': Dates not in ascending order").arg(TypeCaption(), FScheduleName));
        if (findDate >= due)
            return i;
        later = due;
    }
    return -1;
}

bool TSchedule::HasItemForDate(TIntDate findDate) const { return FindItem(findDate) >= 0; }

double TSchedule::Find(TIntDate findDate) const
{
    double amount = 0;
    if (!Find(findDate, amount))
        throw Exception(QStringLiteral("%1 Schedule '%2': No value for %3")
                            .arg(TypeCaption(), FScheduleName, ZuDateUtils::DateToStrOrBlank(findDate)));
    return amount;
}

// On a miss amount keeps the value the caller gave it.
bool TSchedule::Find(TIntDate findDate, double& amount) const
{
    const int i = FindItem(findDate);
    if (i < 0)
        return false;
    amount = FItems[static_cast<std::size_t>(i)]->Amount();
    return true;
}

int TSchedule::IndexOf(TIntDate findDate) const { return FindItem(findDate); }

// A -1 from IndexOf gives null, not the first item. The schedule keeps ownership, so the pointer
// is valid only until Clear or the schedule's end.
TScheduleItem* TSchedule::NextItem(int index) const
{
    if (index < 0 || index >= Count() - 1)
        return nullptr;
    return FItems[static_cast<std::size_t>(index) + 1].get();
}

double TSchedule::GetValueForMonth(int month) const
{
    if (month < 1 || month > 12)
        throw Exception(QStringLiteral("Invalid value for parameter Month"));
    if (FItems.empty())
        throw EOutOfRangeException(QStringLiteral("Argument out of range"));
    // A sorted copy of the items: the lookups by date need the schedule's own order.
    std::vector<const TScheduleItem*> byMonth;
    byMonth.reserve(FItems.size());
    for (const auto& item : FItems)
        byMonth.push_back(item.get());
    // The sort must be stable: items of the same month in different years keep the schedule's
    // order, and the backward scan below then takes the last of them.
    std::stable_sort(byMonth.begin(), byMonth.end(),
                     [](const TScheduleItem* a, const TScheduleItem* b) { return MonthOf(a->DueDate()) < MonthOf(b->DueDate()); });
    for (auto it = byMonth.rbegin(); it != byMonth.rend(); ++it)
        if (MonthOf((*it)->DueDate()) <= month)
            return (*it)->Amount();
    // No item has a month this early, so last year's latest still applies: with items in March and
    // September, month 5 gives March and month 1 gives September.
    return byMonth.back()->Amount();
}

QString TSchedule::AsString() const
{
    QStringList parts;
    for (const auto& item : FItems)
        parts << item->AsString();
    return parts.join(QStringLiteral(", "));
}

// An unknown type gives an empty caption, and the error messages then begin with a blank.
QString TSchedule::TypeCaption() const
{
    if (FScheduleType == u"I")
        return QStringLiteral("Carbon Intensity");
    if (FScheduleType == u"C")
        return QStringLiteral("Carbon Price");
    if (FScheduleType == u"D")
        return QStringLiteral("Discount");
    return {};
}

} // namespace qv
