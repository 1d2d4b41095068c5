/*
 * Snaps date-times to regular periods of three kinds (spans that divide a day, groups of months,
 * calendar years), counts whole periods between two moments and steps by them. The constructors
 * reject lengths the arithmetic cannot handle, so the methods divide by the stored span or count
 * without testing it again. GetPeriodBeginning and GetPeriodEnding find the boundaries, and
 * GetPeriodRange pairs them for all three kinds. Counting and stepping work from the date-time as
 * given and never snap it first.
 */
#include "Zu.Types.Period.h"

#include <tuple>
#include <utility>

namespace qv {

namespace ztd = Zu::Types::Date;

namespace {

// Rounds toward minus infinity where plain division rounds toward zero: FloorDiv(-1, 3) is -1, not
// 0. The divisor must not be zero.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Whether the end falls earlier in its month (year) than the start does in its own:
// then the last month (year) is incomplete. The day and time are compared as they
// are, never by moving the end into the start's month, where 31 May or 29 February
// might not exist.
bool EarlierInTheMonth(const ztd::TDateTime& end, const ztd::TDateTime& start)
{
    // The time decides only when the days are equal. 31 January to 28 February compares 28 with
    // 31, so that month is incomplete.
    return std::pair(end.Day(), end.GetTime()) < std::pair(start.Day(), start.GetTime());
}

bool EarlierInTheYear(const ztd::TDateTime& end, const ztd::TDateTime& start)
{
    // From 29 February 2024, 28 February 2025 is still earlier in its year, while 1 March 2025
    // completes the year.
    return std::tuple(end.Month(), end.Day(), end.GetTime()) < std::tuple(start.Month(), start.Day(), start.GetTime());
}

// The count from a start to an end with the count of the reverse when the end comes first.
template <class Count>
int SignedCount(const ztd::TDateTime& start, const ztd::TDateTime& end, Count count)
{
    // The callbacks take one off for an incomplete last month or year, which is right only when
    // start is not after end. From 15 March back to 20 January the swap gives -(2 - 1) = -1;
    // without it the result would be -2.
    return start > end ? -count(end, start) : count(start, end);
}

} // namespace

EPeriodBadArgument EPeriodBadArgument::Create_InvalidDay() { return EPeriodBadArgument(QStringLiteral("Day of month invalid: Must be between [1, 28]")); }
EPeriodBadArgument EPeriodBadArgument::Create_SpanCannotDivide() { return EPeriodBadArgument(QStringLiteral("Span does not divide evenly")); }
EPeriodBadArgument EPeriodBadArgument::Create_SpanIsNegative() { return EPeriodBadArgument(QStringLiteral("Span is negative")); }
EPeriodBadArgument EPeriodBadArgument::Create_SpanIsZero() { return EPeriodBadArgument(QStringLiteral("Span is of length zero")); }
EPeriodBadArgument EPeriodBadArgument::Create_SpanTooLarge() { return EPeriodBadArgument(QStringLiteral("Span too large")); }
EPeriodBadArgument EPeriodBadArgument::Create_TimeNotRounded() { return EPeriodBadArgument(QStringLiteral("DateTime not snapped to period boundry")); }

// ---- TPeriod ----------------------------------------------------------------------

std::shared_ptr<IPeriod> TPeriod::Create(ztd::TTimeSpan span) { return std::make_shared<TDailyPeriod>(span); }
std::shared_ptr<IPeriod> TPeriod::CreateMonthly(int months, int dayOfMonth) { return std::make_shared<TMonthlyPeriod>(months, dayOfMonth); }
std::shared_ptr<IPeriod> TPeriod::CreateYearly(int years) { return std::make_shared<TYearlyPeriod>(years); }

// On a boundary the range starts at the date-time itself and ends one period later, so it is not
// empty.
TDateTimeRange TPeriod::GetPeriodRange(const ztd::TDateTime& dateTime) const
{
    return TDateTimeRange(GetPeriodBeginning(dateTime), GetPeriodEnding(dateTime));
}

// ---- TDailyPeriod -----------------------------------------------------------------

TDailyPeriod::TDailyPeriod(ztd::TTimeSpan span) : FSpan(span)
{
    const std::int64_t ms = span.TotalMillis();
    if (ms == 0)
        throw EPeriodBadArgument::Create_SpanIsZero();
    if (ms < 0)
        throw EPeriodBadArgument::Create_SpanIsNegative();
    // A longer span would fail the remainder test below as well; testing it here gives the more
    // exact message.
    if (ms > ztd::TTimeSpan::MillisPerDay)
        throw EPeriodBadArgument::Create_SpanTooLarge();
    // Even division puts a boundary on every midnight, so each day can be divided on its own.
    // Seven hours fail, as 24 hours leave a remainder of 3.
    if (ztd::TTimeSpan::MillisPerDay % ms != 0)
        throw EPeriodBadArgument::Create_SpanCannotDivide();
}

ztd::TDateTime TDailyPeriod::GetPeriodBeginning(const ztd::TDateTime& dateTime) const
{
    const std::int64_t ms = dateTime.GetTime().TotalMillis();
    // The time of day is never negative, so taking off the remainder rounds down. With 15 minutes,
    // 10:22 has a remainder of 7 minutes and becomes 10:15.
    return ztd::TDateTime(dateTime.GetAsDate(), ztd::TTimeSpan(ms - ms % FSpan.TotalMillis()));
}

ztd::TDateTime TDailyPeriod::GetPeriodEnding(const ztd::TDateTime& dateTime) const
{
    if (IsRounded(dateTime))
        return dateTime + FSpan;
    // The sum carries into the date: 23:50 with 15 minutes snaps to 23:45 and ends at 00:00 the
    // next day.
    return GetPeriodBeginning(dateTime) + FSpan;
}

int TDailyPeriod::GetPeriodCount(const ztd::TDateTime& startDateTime, const ztd::TDateTime& endDateTime) const
{
    // Counts full spans elapsed, not boundaries crossed, and drops the rest toward zero: 10:07 to
    // 10:50 holds two spans of 15 minutes.
    return static_cast<int>((endDateTime - startDateTime).TotalMillis() / FSpan.TotalMillis());
}

bool TDailyPeriod::IsRounded(const ztd::TDateTime& dateTime) const { return dateTime.GetTime().TotalMillis() % FSpan.TotalMillis() == 0; }

ztd::TDateTime TDailyPeriod::AddPeriods(const ztd::TDateTime& dateTime, int count) const { return dateTime + FSpan * count; }

// ---- TMonthlyPeriod ---------------------------------------------------------------

TMonthlyPeriod::TMonthlyPeriod(int count, int day) : FCount(count), FDay(day)
{
    if (count == 0)
        throw EPeriodBadArgument::Create_SpanIsZero();
    if (count < 0)
        throw EPeriodBadArgument::Create_SpanIsNegative();
    if (count > 12)
        throw EPeriodBadArgument::Create_SpanTooLarge();
    if (12 % count != 0)
        throw EPeriodBadArgument::Create_SpanCannotDivide();
    // Days up to 28 exist in every month, so a period beginning can always be built and AddMonths
    // never has to shorten it.
    if (day < 1 || day > 28)
        throw EPeriodBadArgument::Create_InvalidDay();
}

ztd::TDateTime TMonthlyPeriod::GetPeriodBeginning(const ztd::TDateTime& dateTime) const
{
    // Months counted from January of the date's year; a negative index reaches back
    // into the year before.
    const int k = dateTime.Month() - 1 - (dateTime.Day() < FDay ? 1 : 0);
    // For 10 January with FCount 3 and FDay 15, k is -1, index is -3 and yearShift is -1, which
    // gives month 10: 15 October of the year before.
    const int index = FloorDiv(k, FCount) * FCount;
    const int yearShift = FloorDiv(index, 12);
    return ztd::TDateTime(dateTime.Year() + yearShift, index - yearShift * 12 + 1, FDay);
}

ztd::TDateTime TMonthlyPeriod::GetPeriodEnding(const ztd::TDateTime& dateTime) const
{
    return (IsRounded(dateTime) ? dateTime : GetPeriodBeginning(dateTime)).AddMonths(FCount);
}

int TMonthlyPeriod::GetPeriodCount(const ztd::TDateTime& startDateTime, const ztd::TDateTime& endDateTime) const
{
    return SignedCount(startDateTime, endDateTime, [this](const ztd::TDateTime& start, const ztd::TDateTime& end) {
        int n = (end.Year() - start.Year()) * 12 + end.Month() - start.Month();
        if (EarlierInTheMonth(end, start))
            --n;
        // FDay plays no part, as months run from the start's own day. 15 January to 14 July is 6 -
        // 1 = 5 months, so one whole quarter.
        return n / FCount;
    });
}

bool TMonthlyPeriod::IsRounded(const ztd::TDateTime& dateTime) const
{
    return dateTime.GetTime().TotalMillis() == 0 && (dateTime.Month() - 1) % FCount == 0 && dateTime.Day() == FDay;
}

// A day missing from the target month becomes its last day, so single steps can differ from one
// long step: 31 January 2024 plus two months is 31 March, but by way of 29 February it is 29
// March.
ztd::TDateTime TMonthlyPeriod::AddPeriods(const ztd::TDateTime& dateTime, int count) const { return dateTime.AddMonths(count * FCount); }

// ---- TYearlyPeriod ----------------------------------------------------------------

TYearlyPeriod::TYearlyPeriod(int count) : FCount(count)
{
    if (count == 0)
        throw EPeriodBadArgument::Create_SpanIsZero();
    if (count < 0)
        throw EPeriodBadArgument::Create_SpanIsNegative();
}

ztd::TDateTime TYearlyPeriod::GetPeriodBeginning(const ztd::TDateTime& dateTime) const { return ztd::TDateTime(dateTime.Year(), 1, 1); }
// Needs no test for a boundary: 1 January at 00:00 already gives the next 1 January.
ztd::TDateTime TYearlyPeriod::GetPeriodEnding(const ztd::TDateTime& dateTime) const { return ztd::TDateTime(dateTime.Year() + 1, 1, 1); }

int TYearlyPeriod::GetPeriodCount(const ztd::TDateTime& startDateTime, const ztd::TDateTime& endDateTime) const
{
    return SignedCount(startDateTime, endDateTime, [](const ztd::TDateTime& start, const ztd::TDateTime& end) {
        int n = end.Year() - start.Year();
        if (EarlierInTheYear(end, start))
            --n;
        return n;
    });
}

bool TYearlyPeriod::IsRounded(const ztd::TDateTime& dateTime) const { return dateTime == GetPeriodBeginning(dateTime); }

// Month, day and time are kept, except that 29 February becomes 28 February when the target year
// is not a leap year.
ztd::TDateTime TYearlyPeriod::AddPeriods(const ztd::TDateTime& dateTime, int count) const { return dateTime.AddYears(count * FCount); }

} // namespace qv
