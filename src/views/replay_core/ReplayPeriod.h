#pragma once
// The period a replay window shows (the market time machine, the MTPASA unit
// availability chart): a range of whole market days, first day inclusive, the day
// after the last one exclusive, with the code of the period button it matches ("D",
// "W", "M", "Q", "F", "Y", or "C" for a custom range), the chart's caption of it, and
// the moves of the period buttons, "<<", ">>", "<+" and "+>". Also the interval and
// compare-to texts of the time machine's boxes. No widget: the windows hold a
// TReplayPeriod and show it.

#include "DateTimeCore.h"
#include "Interval.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qv {

// Which day names the year of a caption: the time machine names a calendar year,
// quarter or month by its first day's year, the MTPASA chart by its last day's.
enum class TCaptionYear : std::uint8_t { OfFirst, OfLast };

// The code of first..last (last inclusive), tested in this order: "Y" a calendar
// year, "F" a financial year (1 July to 30 June), "Q" a calendar quarter, "M" a
// calendar month, "W" seven days, "D" one day, else "C".
QString PeriodCode(std::int32_t First, std::int32_t Last);
// The chart's text of first..last by the same tests: "Cal 2024", "Fin 2024" (the year
// it ends), "Q1 2024", "Mar 2024", "WK11-2024", "15 Mar 2024", else
// "15 Mar 2024..17 Mar 2024".
QString PeriodCaption(std::int32_t First, std::int32_t Last, TCaptionYear Year = TCaptionYear::OfFirst);

// When "Auto-refresh" may be ticked: the time machine while the market clock is
// before the range's end, the MTPASA chart while it is not after it.
enum class TLiveRangeRule : std::uint8_t { BeforeEnd, NotAfterEnd };

struct TReplayPeriod
{
    QString Period = QStringLiteral("C");
    std::int32_t FromDate = 0; // the first day shown
    std::int32_t ToDate = 0;   // the day after the last day shown

    std::int32_t Days() const { return ToDate - FromDate; }
    // The range for a period button's code, from FromDate: "D" its day, "W" its AEMO
    // week (from the Sunday on or before it), "M" its month, "Q" its quarter, "F" its
    // financial year, "Y" its year; "C" changes nothing.
    void Choose(const QString& Code);
    // ">>" (one period later) and "+>" (extended by one period); "<<" and "<+" the
    // same backwards. The code stays: an extended day moves a day at a time.
    void MoveForward(bool Extend) { Move(true, Extend); }
    void MoveBack(bool Extend) { Move(false, Extend); }
    void Move(bool Forward, bool Extend);
    // Period := the code of the range as it stands.
    void Sync() { Period = PeriodCode(FromDate, ToDate - 1); }
    // Cuts the range to its last Months calendar months when it spans more than that
    // many months of 30.4375 days; true when it was cut (the code is then synced).
    bool LimitToMonths(int Months);
    QString Caption(TCaptionYear Year = TCaptionYear::OfFirst) const { return PeriodCaption(FromDate, ToDate - 1, Year); }
    // Whether new data may still arrive for the range at the market time Now.
    bool IsLive(TDateTime Now, TLiveRangeRule Rule) const;
};

// ---- The time machine's interval box ----

// "5 minute", "30 minute", then "Daily" for a range longer than 1 day, "Weekly" longer
// than 7, "Monthly" longer than 31, "Quarterly" longer than 92, "Yearly" longer than 366.
QStringList GranularityItems(std::int32_t RangeDays);
// The interval of an item's text (letter case ignored); any other text, the empty one
// too, the half hours.
TInterval GranularityInterval(const QString& Text);
// How many intervals of that kind a range of whole days holds (rounded up).
std::int64_t IntervalsInDays(TInterval Interval, std::int32_t RangeDays);
// 366 days of five-minute intervals: more than this switches the box one item on.
inline constexpr std::int64_t MaxChartIntervals = 105408;

// ---- Compare-to entries ----

// A date in the user's short date format, or written "dd/mm/yyyy" as the compare box's
// own items are, is an absolute date (positive); otherwise
// the text up to its first " day" read as a whole number, a number of days (negative
// for the past); otherwise nothing.
std::optional<double> ParseCompareTo(const QString& Text);
// "-7 days" and "-1 day" for a number of days; an absolute date in the user's short
// date format when Locale, else "dd/MM/yyyy".
QString CompareToText(double Value, bool Locale);

} // namespace qv
