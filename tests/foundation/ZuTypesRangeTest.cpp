/*
 * Checks ranges made of a start and an end, first over whole dates and then over date-times.
 * Operations that stretch, shift or replace an end return a new range, so calls can be chained and
 * the operand stays as it was. Date ranges accept only changes that come to whole days, while
 * date-time ranges also take parts of a day. The two kinds convert into each other, and the way
 * back to dates loses the time of day.
 */
#include "DateTestSupport.h"
#include "Format.h"
#include "Zu.Types.Range.h"

#include <gtest/gtest.h>

using namespace qv::Zu::Types::Date;
using qv::TDateRange;
using qv::TDateTimeRange;
using qv::TFormatSettings;

namespace {

// The day is the first of the year, so ranges reaching back past midnight also change month and
// year.
TDateTime At(int h, int n) { return TDateTime(2024, 1, 1, h, n, 0); }

} // namespace

// A number passed to Append or Prepend scales the length, while a span is added to it. Append(2)
// turns 7 days into 14 with the start fixed, and Append of 3 days gives 10. Prepend does the same
// with the end fixed.
TEST(TDateRange, StretchingAndShifting)
{
    const TDateRange week(TDate(2024, 1, 1), TDate(2024, 1, 8));
    struct Case { TDateRange actual; TDateRange expected; const char* what; };
    // The chained case runs from left to right: the shift gives 8 to 15 January, doubling moves
    // the end to the 22nd, and prepending a day moves the start to the 7th. The case with years,
    // months and days ends on 1 March 2025 whether the year or the day is applied first, so it
    // does not settle their order.
    const Case cases[] = {
        {week.Append(2), TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 15)), "append x2"},
        {week.Prepend(2), TDateRange(TDate(2023, 12, 25), TDate(2024, 1, 8)), "prepend x2"},
        {week.Append(2.0), TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 15)), "append x2.0"},
        {week.Prepend(0.5 * 2), week, "prepend x1.0"},
        {week.Append(TTimeSpan::FromDays(3)), TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 11)), "append 3 days"},
        {week.Prepend(TTimeSpan::FromDays(3)), TDateRange(TDate(2023, 12, 29), TDate(2024, 1, 8)), "prepend 3 days"},
        {week.Shift(TTimeSpan::FromDays(-1)), TDateRange(TDate(2023, 12, 31), TDate(2024, 1, 7)), "shift back a day"},
        {week.SetSpanFromStart(TTimeSpan::FromDays(1)), TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 2)), "span from start"},
        {week.SetSpanFromEnd(TTimeSpan::FromDays(1)), TDateRange(TDate(2024, 1, 7), TDate(2024, 1, 8)), "span from end"},
        {week.SetStart(TDate(2024, 1, 5)), TDateRange(TDate(2024, 1, 5), TDate(2024, 1, 8)), "set start"},
        {week.SetEnd(TDate(2024, 2, 1)), TDateRange(TDate(2024, 1, 1), TDate(2024, 2, 1)), "set end"},
        {TDateRange(TDate(2024, 1, 31), 0, 1, 0), TDateRange(TDate(2024, 1, 31), TDate(2024, 2, 29)), "a month from 31 January"},
        {TDateRange(TDate(2024, 2, 29), 1, 0, 1), TDateRange(TDate(2024, 2, 29), TDate(2025, 3, 1)), "years, months, days"},
        {TDateRange(TDate(2024, 1, 1), 7), week, "start and days"},
        {TDateRange(TDate(2024, 1, 1), TTimeSpan::FromDays(7)), week, "start and span"},
        {TDateRange(TTimeSpan::FromDays(7), TDate(2024, 1, 8)), week, "span and end"},
        {week.Shift(TTimeSpan::FromDays(7)).Append(2).Prepend(TTimeSpan::FromDays(1)),
         TDateRange(TDate(2024, 1, 7), TDate(2024, 1, 22)), "chained"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    EXPECT_EQ(week, TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 8))) << "operations leave their operand alone";
    EXPECT_EQ(week.Span(), TTimeSpan::FromDays(7));
    EXPECT_EQ(static_cast<TTimeSpan>(week), TTimeSpan::FromDays(7));
}

// The result in days is what counts, not the factor: 1.5 times 7 days is 10.5 days and raises,
// while a factor of 2.0 is accepted above.
TEST(TDateRange, PartDaysRaise)
{
    const TDateRange week(TDate(2024, 1, 1), TDate(2024, 1, 8));
    EXPECT_THROW(week.Append(1.5), EInvalidTimeSpan); // 10.5 days
    EXPECT_THROW(week.Prepend(1.5), EInvalidTimeSpan);
    EXPECT_THROW(week.Shift(TTimeSpan::FromHours(36)), EInvalidTimeSpan);
    EXPECT_THROW(TDateRange(TDate(2024, 1, 1), TTimeSpan::FromHours(1)), EInvalidTimeSpan);
    EXPECT_THROW(week.SetSpanFromEnd(TTimeSpan::FromMinutes(1)), EInvalidTimeSpan);
}

TEST(TDateRange, NullAndText)
{
    EXPECT_TRUE(TDateRange::Null().IsNull());
    // One missing end is enough to make a range null, but a range of length zero with two real
    // dates is not null.
    EXPECT_TRUE(TDateRange(TDate(2024, 1, 1), TDate()).IsNull());
    EXPECT_TRUE(TDateRange(TDate(), TDate(2024, 1, 1)).IsNull());
    EXPECT_FALSE(TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 1)).IsNull());
    const QChar sep = TFormatSettings::User().DateSeparator;
    EXPECT_EQ(TDateRange(TDate(2024, 1, 1), TDate(2024, 3, 31)).ToString(), QStringLiteral("1/1/2024-31/3/2024").replace(u'/', sep));
    // A missing end prints as nothing, and the hyphen stays in place.
    EXPECT_EQ(TDateRange(TDate(2024, 1, 1), TDate()).ToString(), QStringLiteral("1/1/2024-").replace(u'/', sep));
}

// Centring keeps the middle of the range, 10:30 here, and puts half the new span on each side.
// Half of 3 ms is cut to 1 ms, so that range runs from 10:29:59.999 to 10:30:00.001 and is only 2
// ms long. Fractional factors work here, as 1.5 times an hour is 90 minutes, which moves the start
// back to 9:30.
TEST(TDateTimeRange, CentringStretchingAndShifting)
{
    const TDateTimeRange hour(At(10, 0), At(11, 0));
    struct Case { TDateTimeRange actual; TDateTimeRange expected; const char* what; };
    const Case cases[] = {
        {hour.SetSpanCentered(TTimeSpan::FromMinutes(30)), TDateTimeRange(At(10, 15), At(10, 45)), "narrower"},
        {hour.SetSpanCentered(TTimeSpan::FromHours(3)), TDateTimeRange(At(9, 0), At(12, 0)), "wider"},
        {hour.SetSpanCentered(TTimeSpan::FromMillis(3)),
         TDateTimeRange(TDateTime(2024, 1, 1, 10, 29, 59, 999), TDateTime(2024, 1, 1, 10, 30, 0, 1)), "odd milliseconds"},
        {hour.Append(3), TDateTimeRange(At(10, 0), At(13, 0)), "append x3"},
        {hour.Prepend(1.5), TDateTimeRange(At(9, 30), At(11, 0)), "prepend x1.5"},
        {hour.Append(TTimeSpan::FromHours(14)), TDateTimeRange(At(10, 0), TDateTime(2024, 1, 2, 1, 0, 0)), "past midnight"},
        {hour.Prepend(TTimeSpan::FromHours(11)), TDateTimeRange(TDateTime(2023, 12, 31, 23, 0, 0), At(11, 0)), "before midnight"},
        {hour.Shift(TTimeSpan::FromHours(-12)), TDateTimeRange(TDateTime(2023, 12, 31, 22, 0, 0), TDateTime(2023, 12, 31, 23, 0, 0)), "shift"},
        {TDateTimeRange(At(10, 0), TTimeSpan::FromMinutes(5)), TDateTimeRange(At(10, 0), At(10, 5)), "start and span"},
        {TDateTimeRange(TTimeSpan::FromMinutes(5), At(10, 0)), TDateTimeRange(At(9, 55), At(10, 0)), "span and end"},
        {hour.SetSpanFromEnd(TTimeSpan::FromMinutes(10)), TDateTimeRange(At(10, 50), At(11, 0)), "span from end"},
    };
    for (const Case& c : cases) {
        // Comparing the two ends separately shows in a failure which of them is off.
        EXPECT_EQ(c.actual.Start(), c.expected.Start()) << c.what;
        EXPECT_EQ(c.actual.End(), c.expected.End()) << c.what;
    }
    EXPECT_EQ(hour.Span(), TTimeSpan::FromHours(1));
}

TEST(TDateTimeRange, ConversionsWithDateRanges)
{
    const TDateRange days(TDate(2024, 1, 1), TDate(2024, 1, 3));
    // A date range converts without a cast, and both of its ends become midnight.
    const TDateTimeRange asTimes = days;
    EXPECT_EQ(asTimes.Start(), TDateTime(2024, 1, 1));
    EXPECT_EQ(asTimes.End(), TDateTime(2024, 1, 3));
    EXPECT_EQ(static_cast<TDateRange>(asTimes), days);
    EXPECT_EQ(static_cast<TTimeSpan>(asTimes), TTimeSpan::FromDays(2));
    // Each end loses its time on its own, so a range of two hours across midnight becomes a range
    // of one whole day.
    EXPECT_EQ(static_cast<TDateRange>(TDateTimeRange(TDateTime(2024, 1, 1, 23, 0, 0), TDateTime(2024, 1, 2, 1, 0, 0))),
              TDateRange(TDate(2024, 1, 1), TDate(2024, 1, 2)));
}
