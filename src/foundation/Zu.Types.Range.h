#pragma once
// Intervals of time over the calendar records. Every operation returns a new range,
// so they chain: r.Shift(s).Append(2).

#include "Zu.Types.Date.h"

#include <QString>
#include <cstdint>

namespace qv {

// Two dates; null when either end is the null date. Nothing keeps the start before
// the end. Adding or subtracting a span that is not whole days raises
// EInvalidTimeSpan.
class TDateRange
{
public:
    using TDate = Zu::Types::Date::TDate;
    using TTimeSpan = Zu::Types::Date::TTimeSpan;

    TDateRange() = default;
    TDateRange(TDate startDate, TDate endDate) : FStart(startDate), FEnd(endDate) {}
    TDateRange(TDate startDate, TTimeSpan span) : FStart(startDate), FEnd(startDate + span) {}
    TDateRange(TTimeSpan span, TDate endDate) : FStart(endDate - span), FEnd(endDate) {}
    TDateRange(TDate startDate, int days) : FStart(startDate), FEnd(startDate.AddDays(days)) {}
    TDateRange(TDate startDate, int years, int months, int days)
        : FStart(startDate), FEnd(startDate.AddYears(years).AddMonths(months).AddDays(days))
    {
    }

    static TDateRange Null() { return TDateRange(); }
    bool IsNull() const { return FStart.IsNull() || FEnd.IsNull(); }

    TDate Start() const { return FStart; }
    TDate End() const { return FEnd; }
    // Whole days, through the 16-bit day count.
    TTimeSpan Span() const { return FEnd - FStart; }

    TDateRange SetStart(TDate date) const { return TDateRange(date, FEnd); }
    TDateRange SetEnd(TDate date) const { return TDateRange(FStart, date); }
    TDateRange SetSpanFromStart(TTimeSpan span) const { return TDateRange(FStart, FStart + span); }
    TDateRange SetSpanFromEnd(TTimeSpan span) const { return TDateRange(FEnd - span, FEnd); }
    TDateRange Append(TTimeSpan span) const { return TDateRange(FStart, FEnd + span); }
    // Stretched to Factor times its length from its start.
    TDateRange Append(std::int64_t factor) const { return TDateRange(FStart, FStart + Span() * factor); }
    TDateRange Append(int factor) const { return Append(static_cast<std::int64_t>(factor)); }
    TDateRange Append(double factor) const { return TDateRange(FStart, FStart + Span() * factor); }
    TDateRange Prepend(TTimeSpan span) const { return TDateRange(FStart - span, FEnd); }
    // Stretched to Factor times its length back from its end.
    TDateRange Prepend(std::int64_t factor) const { return TDateRange(FEnd - Span() * factor, FEnd); }
    TDateRange Prepend(int factor) const { return Prepend(static_cast<std::int64_t>(factor)); }
    TDateRange Prepend(double factor) const { return TDateRange(FEnd - Span() * factor, FEnd); }
    TDateRange Shift(TTimeSpan span) const { return TDateRange(FStart + span, FEnd + span); }

    explicit operator TTimeSpan() const { return Span(); }
    friend bool operator==(const TDateRange& a, const TDateRange& b) = default;

    // "1/1/2024-31/3/2024"; a null end is an empty side.
    QString ToString() const { return FStart.ToString() + u'-' + FEnd.ToString(); }

private:
    TDate FStart;
    TDate FEnd;
};

// Two date-times; spans of any length and sign are normalised into the dates.
class TDateTimeRange
{
public:
    using TDateTime = Zu::Types::Date::TDateTime;
    using TTimeSpan = Zu::Types::Date::TTimeSpan;

    TDateTimeRange() = default;
    TDateTimeRange(const TDateTime& startDate, const TDateTime& endDate) : FStart(startDate), FEnd(endDate) {}
    TDateTimeRange(const TDateTime& startDate, TTimeSpan span) : FStart(startDate), FEnd(startDate + span) {}
    TDateTimeRange(TTimeSpan span, const TDateTime& endDate) : FStart(endDate - span), FEnd(endDate) {}
    // Midnight of both dates.
    TDateTimeRange(const TDateRange& range) : FStart(range.Start()), FEnd(range.End()) {}

    TDateTime Start() const { return FStart; }
    TDateTime End() const { return FEnd; }
    // The difference of the parts of the two ends.
    TTimeSpan Span() const { return FEnd - FStart; }

    TDateTimeRange SetStart(const TDateTime& date) const { return TDateTimeRange(date, FEnd); }
    TDateTimeRange SetEnd(const TDateTime& date) const { return TDateTimeRange(FStart, date); }
    TDateTimeRange SetSpanFromStart(TTimeSpan span) const { return TDateTimeRange(FStart, FStart + span); }
    TDateTimeRange SetSpanFromEnd(TTimeSpan span) const { return TDateTimeRange(FEnd - span, FEnd); }
    // Centred on the middle of the range; the halves are whole milliseconds.
    TDateTimeRange SetSpanCentered(TTimeSpan span) const
    {
        const TDateTime middle = FStart + Span() / std::int64_t{2};
        const TTimeSpan half = span / std::int64_t{2};
        return TDateTimeRange(middle - half, middle + half);
    }
    TDateTimeRange Append(TTimeSpan span) const { return TDateTimeRange(FStart, FEnd + span); }
    TDateTimeRange Append(std::int64_t factor) const { return TDateTimeRange(FStart, FStart + Span() * factor); }
    TDateTimeRange Append(int factor) const { return Append(static_cast<std::int64_t>(factor)); }
    TDateTimeRange Append(double factor) const { return TDateTimeRange(FStart, FStart + Span() * factor); }
    TDateTimeRange Prepend(TTimeSpan span) const { return TDateTimeRange(FStart - span, FEnd); }
    TDateTimeRange Prepend(std::int64_t factor) const { return TDateTimeRange(FEnd - Span() * factor, FEnd); }
    TDateTimeRange Prepend(int factor) const { return Prepend(static_cast<std::int64_t>(factor)); }
    TDateTimeRange Prepend(double factor) const { return TDateTimeRange(FEnd - Span() * factor, FEnd); }
    TDateTimeRange Shift(TTimeSpan span) const { return TDateTimeRange(FStart + span, FEnd + span); }

    explicit operator TTimeSpan() const { return Span(); }
    // The dates of both ends.
    explicit operator TDateRange() const { return TDateRange(FStart.GetAsDate(), FEnd.GetAsDate()); }
    friend bool operator==(const TDateTimeRange& a, const TDateTimeRange& b) = default;

private:
    TDateTime FStart;
    TDateTime FEnd;
};

} // namespace qv
