#pragma once
// Public holidays of one region over a date range, as day numbers, with the working-day
// tests built on them. Filled from the holidays file "Holidays.dat", from the rules of
// the Australian national and state holidays, or from the table of exchange-closed days.

#include "DateTimeCore.h"

#include <QChar>
#include <QString>

#include <vector>

namespace qv {

class THolidays
{
public:
    THolidays() = default;

    // The region the list is for; the rule-based fill reads it. "None" at first.
    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }

    void Clear() { FHolidays.clear(); }
    int Count() const { return GetCount(); }
    int GetCount() const { return static_cast<int>(FHolidays.size()); }
    // The day of Value, unless the list holds it already.
    void Add(TDateTime Value);
    // This list's holidays become a copy of Value's; the name stays.
    void Add(const THolidays& Value);
    // 0 for an index outside the list.
    int GetHoliday(int Index) const;
    // Ignored for an index outside the list.
    void SetHoliday(int Index, int Value);
    bool Contains(int Value) const;

    static bool IsWeekDay(int Value);
    bool IsWorking(int Value) const { return IsWeekDay(Value) && !Contains(Value); }
    // Working days StartDate <= d <= EndDate.
    int WorkingDaysBetween(int StartDate, int EndDate) const;
    // The latest working day from EndDate down to StartDate, 0 when none.
    int LatestWorkingDayBetween(int StartDate, int EndDate) const;
    // "W" for a working day, "N" for a Sunday or a holiday, and for a Saturday "S" with
    // three day types, else "N".
    QChar DayCode(int Value, int NumberOfDayTypes) const;

    // The holidays of RegionCode (and those of every region, "NEM") between the dates
    // from the holidays file: FileName, or "Holidays.dat" in the application-local
    // folder. Nothing for an empty code or one beginning with "NON". A file that does not
    // open or a date that does not read raises.
    void AddAustralianHolidays(const QString& RegionCode, TDateTime FromDate, TDateTime ToDate,
                               const QString& FileName = {});
    // The national and state holidays of the region in Name between the dates, by rule.
    void AddAustralianHolidays(TDateTime FromDate, TDateTime ToDate);
    // The days the exchange was closed, 2005 to 2028 (unsorted, after those held).
    void AddExchangeClosedDays();

private:
    static int EasterSunday(int Year);
    void LoadFromFile(const QString& FileName, const QString& RegionCode, TDateTime FromDate, TDateTime ToDate);
    void AddIfWithin(int Day, TDateTime FromDate, TDateTime ToDate);
    void Sort();

    QString FName = QStringLiteral("None");
    std::vector<int> FHolidays;
};

} // namespace qv
