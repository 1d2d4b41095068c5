#pragma once
// Small shared types of the calendar: the integer day number, day types with their
// three-letter codes, and dated schedules that give the value in force at a date or
// for a month.

#include "DateTimeCore.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// Days since 30 December 1899: the whole part of a platform date-time.
using TIntDate = std::int32_t;
using TDoubleArray = std::vector<double>;

enum class TDayType : std::uint8_t {
    dtUnknown,
    dtMonday,
    dtTuesday,
    dtWednesday,
    dtThursday,
    dtFriday,
    dtSaturday,
    dtSunday,
    dtHoliday,
    dtWorking,
    dtSatSunHoliday,
    dtSundayHoliday,
    dtAll,
};

namespace ZuTypes {

// dtMonday .. dtSunday by the weekday.
TDayType DateToDayType(qv::TDateTime date);
// "MON", "S&H", ...
QString DayTypeToCode(TDayType dayType);
// "Monday", "Sun & Hols", ...
QString DayTypeToName(TDayType dayType);
// The first day of the date's calendar quarter.
TIntDate QuarterStartDate(TIntDate date);

} // namespace ZuTypes

class TScheduleItem
{
public:
    // Due date 0, amount not a number.
    TScheduleItem();
    // The date is read with month names allowed and the amount in the user's locale;
    // text that does not read gives 0, never an error.
    TScheduleItem(const QString& dueDate, const QString& amount);
    TScheduleItem(const QString& dueDate, double amount);
    TScheduleItem(TIntDate dueDate, double amount);

    TIntDate DueDate() const { return FDueDate; }
    void SetDueDate(TIntDate value) { FDueDate = value; }
    double Amount() const { return FAmount; }
    void SetAmount(double value) { FAmount = value; }

    // "<amount> from <due date>".
    QString AsString() const;

private:
    TIntDate FDueDate = 0;
    double FAmount;
};

// The items are expected in strictly ascending order of due date; the lookups raise
// on disorder among the items they visit.
class TSchedule
{
public:
    using TItems = std::vector<std::unique_ptr<TScheduleItem>>;

    const QString& ScheduleName() const { return FScheduleName; }
    void SetScheduleName(const QString& value) { FScheduleName = value; }
    // "I" carbon intensity, "C" carbon price, "D" discount.
    const QString& ScheduleType() const { return FScheduleType; }
    void SetScheduleType(const QString& value) { FScheduleType = value; }
    int Id() const { return FId; }
    void SetId(int value) { FId = value; }
    const TItems& Items() const { return FItems; }

    void Add(std::unique_ptr<TScheduleItem> scheduleItem);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

    bool HasItemForDate(TIntDate findDate) const;
    // The amount of the item in force (the last one due on or before the date); raises
    // Exception "<caption> Schedule '<name>': No value for <date>" when there is none.
    double Find(TIntDate findDate) const;
    bool Find(TIntDate findDate, double& amount) const;
    int IndexOf(TIntDate findDate) const;
    // The item after Index; null when there is none.
    TScheduleItem* NextItem(int index) const;
    // The amount in force for a month of any year: the item of the latest month not
    // after it, wrapping round to the latest month of the year. Raises Exception
    // "Invalid value for parameter Month" outside 1..12 and EOutOfRangeException on
    // an empty schedule. The schedule's own order is left alone.
    double GetValueForMonth(int month) const;
    QString AsString() const;
    // "Carbon Intensity", "Carbon Price", "Discount" or empty.
    QString TypeCaption() const;

private:
    // The index of the item in force, -1 when none.
    int FindItem(TIntDate findDate) const;

    QString FScheduleName;
    QString FScheduleType;
    int FId = -1;
    TItems FItems;
};

} // namespace qv
