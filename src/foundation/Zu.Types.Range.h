#pragma once
// Intervals of time over the calendar records. Every operation returns a new range,
// so they chain: r.Shift(s).Append(2).

#include "Zu.Types.Date.h"

#include <QString>
#include <cstdint>

namespace qv {

// What date ranges and date-time ranges share; TRange is the range type itself, so
// every operation returns one of its own kind.
template <class TEnd, class TRange>
class TRangeOf
{
public:
    using TTimeSpan = Zu::Types::Date::TTimeSpan;

    TEnd Start() const { return FStart; }
    TEnd End() const { return FEnd; }
    // The end minus the start.
    TTimeSpan Span() const { return FEnd - FStart; }

    TRange SetStart(const TEnd& date) const { return TRange(date, FEnd); }
    TRange SetEnd(const TEnd& date) const { return TRange(FStart, date); }
    TRange SetSpanFromStart(TTimeSpan span) const { return TRange(FStart, FStart + span); }
    TRange SetSpanFromEnd(TTimeSpan span) const { return TRange(FEnd - span, FEnd); }
    TRange Append(TTimeSpan span) const { return TRange(FStart, FEnd + span); }
    // Stretched to Factor times its length from its start.
    TRange Append(std::int64_t factor) const { return TRange(FStart, FStart + Span() * factor); }
    TRange Append(int factor) const { return Append(static_cast<std::int64_t>(factor)); }
    // The stretched span is truncated to whole milliseconds.
    TRange Append(double factor) const { return TRange(FStart, FStart + Span() * factor); }
    TRange Prepend(TTimeSpan span) const { return TRange(FStart - span, FEnd); }
    // Stretched to Factor times its length back from its end.
    TRange Prepend(std::int64_t factor) const { return TRange(FEnd - Span() * factor, FEnd); }
    TRange Prepend(int factor) const { return Prepend(static_cast<std::int64_t>(factor)); }
    TRange Prepend(double factor) const { return TRange(FEnd - Span() * factor, FEnd); }
    TRange Shift(TTimeSpan span) const { return TRange(FStart + span, FEnd + span); }

    explicit operator TTimeSpan() const { return Span(); }
    friend bool operator==(const TRangeOf& a, const TRangeOf& b) = default;

protected:
    TRangeOf() = default;
    TRangeOf(const TEnd& start, const TEnd& end) : FStart(start), FEnd(end) {}

    TEnd FStart;
    TEnd FEnd;
};

// Two dates; null when either end is the null date. Nothing keeps the start before
// the end. Adding or subtracting a span that is not whole days raises
// EInvalidTimeSpan; the span is whole days through the 16-bit day count.
class TDateRange : public TRangeOf<Zu::Types::Date::TDate, TDateRange>
{
public:
    using TDate = Zu::Types::Date::TDate;

    TDateRange() = default;
    TDateRange(TDate startDate, TDate endDate) : TRangeOf(startDate, endDate) {}
    TDateRange(TDate startDate, TTimeSpan span) : TRangeOf(startDate, startDate + span) {}
    TDateRange(TTimeSpan span, TDate endDate) : TRangeOf(endDate - span, endDate) {}
    TDateRange(TDate startDate, int days) : TRangeOf(startDate, startDate.AddDays(days)) {}
    TDateRange(TDate startDate, int years, int months, int days)
        : TRangeOf(startDate, startDate.AddYears(years).AddMonths(months).AddDays(days))
    {
    }

    static TDateRange Null() { return TDateRange(); }
    bool IsNull() const { return FStart.IsNull() || FEnd.IsNull(); }

    // "1/1/2024-31/3/2024"; a null end is an empty side.
    QString ToString() const { return FStart.ToString() + u'-' + FEnd.ToString(); }
};

// Two date-times; spans of any length and sign are normalised into the dates.
class TDateTimeRange : public TRangeOf<Zu::Types::Date::TDateTime, TDateTimeRange>
{
public:
    using TDateTime = Zu::Types::Date::TDateTime;

    TDateTimeRange() = default;
    TDateTimeRange(const TDateTime& startDate, const TDateTime& endDate) : TRangeOf(startDate, endDate) {}
    TDateTimeRange(const TDateTime& startDate, TTimeSpan span) : TRangeOf(startDate, startDate + span) {}
    TDateTimeRange(TTimeSpan span, const TDateTime& endDate) : TRangeOf(endDate - span, endDate) {}
    // Midnight of both dates.
    TDateTimeRange(const TDateRange& range) : TRangeOf(range.Start(), range.End()) {}

    // Centred on the middle of the range; the halves are whole milliseconds.
    TDateTimeRange SetSpanCentered(TTimeSpan span) const
    {
        const TDateTime middle = FStart + Span() / std::int64_t{2};
        const TTimeSpan half = span / std::int64_t{2};
        return TDateTimeRange(middle - half, middle + half);
    }

    // The dates of both ends.
    explicit operator TDateRange() const { return TDateRange(FStart.GetAsDate(), FEnd.GetAsDate()); }
};

} // namespace qv
