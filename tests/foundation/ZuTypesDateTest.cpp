/*
 * Checks time spans, calendar dates and date-times: how they are built, split into parts, moved,
 * compared and printed. Dates and date-times take spans as operands and return them as
 * differences, so the span rules tested first carry through the later tests. A date-time pairs a
 * day number with a time of day that stays within one day. Several tests run a local table of
 * cases through one loop, and a failure prints the case's own text or values. The last test reads
 * the current time from a fixed clock under two time zones.
 */
#include "DateTestSupport.h"
#include "Format.h"
#include "Zu.Types.Date.h"

#include <gtest/gtest.h>

using namespace qv::Zu::Types::Date;
using qv::EArgumentException;
using qv::EConvertError;
using qv::test::FixedClockTest;
using qv::test::TScopedTimeZone;

namespace {

constexpr std::int64_t Hour = TTimeSpan::MillisPerHour;
constexpr std::int64_t Day = TTimeSpan::MillisPerDay;

// Raw milliseconds can express day counts that the 16-bit day part cannot: Span(40000 * Day)
// really is 40000 days long, while SetDays(40000) wraps to a negative count.
TTimeSpan Span(std::int64_t ms) { return TTimeSpan(ms); }

} // namespace

// Each part is what remains after the larger units are taken out, and it carries the sign of the
// total. So -90 minutes splits into hours -1 and minutes -30, not into hours -2 and minutes 30.
TEST(TTimeSpan, PartsTruncateTowardZero)
{
    struct Case { TTimeSpan span; int days, hours, minutes, seconds, millis; const char* text; };
    // Three constructor arguments mean hours, minutes and seconds, four put days in front, and a
    // fifth adds milliseconds. The expected texts show that the parts are printed with their own
    // signs and without padding.
    const Case cases[] = {
        {TTimeSpan(1, 2, 3, 4, 5), 1, 2, 3, 4, 5, "1 2:3:4.5"},
        {TTimeSpan::FromMinutes(90), 0, 1, 30, 0, 0, "0 1:30:0.0"},
        {TTimeSpan::FromMinutes(-90), 0, -1, -30, 0, 0, "0 -1:-30:0.0"},
        {TTimeSpan(2, 3, 4), 0, 2, 3, 4, 0, "0 2:3:4.0"},
        {TTimeSpan(-1, 0, 0, -1), -1, 0, 0, -1, 0, "-1 0:0:-1.0"},
        {Span(-1), 0, 0, 0, 0, -1, "0 0:0:0.-1"},
        // The day count reads 0 from 32767 days on; the total is untouched.
        {TTimeSpan::FromDays(32766), 32766, 0, 0, 0, 0, "32766 0:0:0.0"},
        {Span(32767 * Day), 0, 0, 0, 0, 0, "0 0:0:0.0"},
        {Span(-32767 * Day), 0, 0, 0, 0, 0, "0 0:0:0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.span.Days(), c.days);
        EXPECT_EQ(c.span.Hours(), c.hours);
        EXPECT_EQ(c.span.Minutes(), c.minutes);
        EXPECT_EQ(c.span.Seconds(), c.seconds);
        EXPECT_EQ(c.span.Millis(), c.millis);
        EXPECT_EQ(c.span.ToString(), QString::fromLatin1(c.text));
    }
    // TotalDays works on the whole total, so a span too long for Days still reports its true
    // length. Code that may meet long spans has to use the totals.
    EXPECT_DOUBLE_EQ(Span(40000 * Day).TotalDays(), 40000.0);
    EXPECT_EQ(Span(40000 * Day).Days(), 0);
}

// Setting a part returns a new span rebuilt from the parts, so each line below starts again from 1
// 2:3:4.5.
TEST(TTimeSpan, SixteenBitPartsWrap)
{
    // 40000 minutes does not fit the 16-bit part: it wraps to -25536.
    EXPECT_EQ(TTimeSpan(0, 0, static_cast<std::int16_t>(40000), 0, 0).TotalMillis(), -25536 * TTimeSpan::MillisPerMinute);
    const TTimeSpan span(1, 2, 3, 4, 5);
    EXPECT_EQ(span.SetHours(7), TTimeSpan(1, 7, 3, 4, 5));
    EXPECT_EQ(span.SetMinutes(59), TTimeSpan(1, 2, 59, 4, 5));
    EXPECT_EQ(span.SetSeconds(0), TTimeSpan(1, 2, 3, 0, 5));
    EXPECT_EQ(span.SetMillis(999), TTimeSpan(1, 2, 3, 4, 999));
    EXPECT_EQ(span.SetDays(3), TTimeSpan(3, 2, 3, 4, 5));
    // The day part wraps in the same way, 40000 - 65536 = -25536, and the other parts are kept.
    EXPECT_EQ(span.SetDays(40000), TTimeSpan(-25536, 2, 3, 4, 5));
    // A part beyond its unit is carried by the total, not rejected.
    EXPECT_EQ(span.SetHours(25), TTimeSpan(2, 1, 3, 4, 5));
    // A span beyond the day limit loses its days when a part is replaced.
    EXPECT_EQ(Span(40000 * Day + Hour).SetMinutes(1), TTimeSpan(0, 1, 1, 0, 0));
}

TEST(TTimeSpan, ArithmeticOnTheTotals)
{
    const TTimeSpan h = TTimeSpan::FromHours(1);
    EXPECT_EQ(h + TTimeSpan::FromMinutes(30), TTimeSpan::FromMinutes(90));
    EXPECT_EQ(h - TTimeSpan::FromHours(3), TTimeSpan::FromHours(-2));
    EXPECT_EQ(h * 3, TTimeSpan::FromHours(3));
    EXPECT_EQ(h * std::int64_t{-2}, TTimeSpan::FromHours(-2));
    // Results with a fraction are cut toward zero, not rounded: 10 * -0.25 = -2.5 becomes -2, and
    // 7 / 2.0 = 3.5 becomes 3. The integer division of -7 by 2 follows the same rule.
    EXPECT_EQ(Span(10) * 0.25, Span(2));
    EXPECT_EQ(Span(10) * -0.25, Span(-2));
    EXPECT_EQ(Span(7) / 2, Span(3));
    EXPECT_EQ(Span(-7) / 2, Span(-3));
    EXPECT_EQ(Span(7) / 2.0, Span(3));
    // A span divided by a span is a plain ratio, here 180 minutes over 90.
    EXPECT_DOUBLE_EQ(TTimeSpan::FromHours(3) / TTimeSpan::FromMinutes(90), 2.0);
    // The hour added by the starting value cancels against AddHours(-1), which leaves exactly one
    // day before the smaller parts are added.
    EXPECT_EQ(h.AddDays(1).AddHours(-1).AddMinutes(2).AddSeconds(3).AddMillis(4), TTimeSpan(1, 0, 2, 3, 4));
    EXPECT_LT(TTimeSpan::FromMinutes(59), h);
    EXPECT_GE(h, TTimeSpan::FromSeconds(3600));
    EXPECT_NE(h, TTimeSpan::FromSeconds(3599));
    // A zero divisor raises for integers and doubles alike. The huge factor must raise too,
    // because converting a double beyond the 64-bit range to an integer is undefined in C++.
    EXPECT_THROW(h / 0, EArgumentException);
    EXPECT_THROW(h / 0.0, EArgumentException);
    EXPECT_THROW(h * 1e300, EArgumentException);
}

// Day 0 is 30 December 1899. A fractional day number is cut toward zero, so 44470.99 stays on day
// 44470 and -1.5 becomes day -1.
TEST(TDate, DayNumbersCountFromTheEndOf1899)
{
    EXPECT_EQ(TDate(2021, 10, 1).ToInteger(), 44470);
    EXPECT_EQ(TDate(1899, 12, 30).ToInteger(), 0);
    EXPECT_EQ(TDate(44470).Year(), 2021);
    EXPECT_EQ(TDate(44470).Month(), 10);
    EXPECT_EQ(TDate(44470).Day(), 1);
    EXPECT_EQ(TDate(44470.99).ToInteger(), 44470);
    EXPECT_EQ(TDate(-1.5).ToInteger(), -1);
    EXPECT_DOUBLE_EQ(TDate(44470).ToSystemDateTime(), 44470.0);
    EXPECT_THROW(TDate(2023, 2, 29), EConvertError);

    // The date starts at day 5 so that a failed TryCreate can be seen to leave its output
    // untouched.
    TDate date(5);
    EXPECT_FALSE(TDate::TryCreate(2024, 2, 30, date));
    EXPECT_EQ(date.ToInteger(), 5);
    EXPECT_TRUE(TDate::TryCreate(2024, 2, 29, date));
    EXPECT_EQ(date, TDate(2024, 2, 29));

    // The two null checks are not opposites: day 0 is null, day 1 is not null, and day -1 answers
    // false to both. Replacing one check with the negation of the other would change the result
    // for negative days.
    EXPECT_TRUE(TDate::Null().IsNull());
    EXPECT_FALSE(TDate::Null().IsNotNull());
    EXPECT_TRUE(TDate(1).IsNotNull());
    EXPECT_FALSE(TDate(-1).IsNull());
    EXPECT_FALSE(TDate(-1).IsNotNull());
}

// Weekdays run from 1 for Sunday to 7 for Saturday, and day 0 is a Saturday. Negative days are the
// delicate ones, since in C++ -1 % 7 is -1, whereas the expected answer for day -1 is Friday, 6.
TEST(TDate, WeekdayRunsFromSunday)
{
    struct Case { TDate date; int weekday; };
    const Case cases[] = {
        {TDate(2023, 1, 1), 1},   // Sunday
        {TDate(2023, 1, 7), 7},   // Saturday
        {TDate(2024, 2, 29), 5},  // Thursday
        {TDate(1899, 12, 31), 1}, // day 1, a Sunday
        // Before the epoch the weekday stays true instead of running below 1.
        {TDate(0), 7},
        {TDate(-1), 6},
        {TDate(-7), 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.date.Weekday(), c.weekday) << c.date.ToInteger();
}

// The target month is settled first and the day is then cut to that month's length. 31 January
// 2024 plus 13 months lands in February 2025, which has 28 days, so the result is the 28th and
// never spills into March.
TEST(TDate, MonthArithmeticClampsToTheMonthsLength)
{
    struct Case { TDate from; int months; TDate expected; };
    const Case cases[] = {
        {TDate(2024, 1, 31), 1, TDate(2024, 2, 29)},
        {TDate(2024, 1, 31), 13, TDate(2025, 2, 28)},
        {TDate(2024, 3, 31), -1, TDate(2024, 2, 29)},
        {TDate(2024, 12, 15), 1, TDate(2025, 1, 15)},
        {TDate(2024, 1, 15), -1, TDate(2023, 12, 15)},
        {TDate(2024, 5, 31), 0, TDate(2024, 5, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from.AddMonths(c.months), c.expected) << c.from.ToISO8601().toStdString() << " + " << c.months;
    // Quarters and years clamp in the same way: 30 November plus three months is 29 February 2024.
    // Going back four years reaches another leap year, so the 29th survives.
    EXPECT_EQ(TDate(2023, 11, 30).AddQuarters(1), TDate(2024, 2, 29));
    EXPECT_EQ(TDate(2024, 2, 29).AddYears(1), TDate(2025, 2, 28));
    EXPECT_EQ(TDate(2024, 2, 29).AddYears(-4), TDate(2020, 2, 29));
    EXPECT_EQ(TDate(2024, 1, 31).AddDays(1), TDate(2024, 2, 1));
}

// Replacing a part does not clamp as adding months does. 31 January with its month set to 2 would
// be 31 February, so it raises, while AddMonths(1) from the same day gives the 29th.
TEST(TDate, SettingAPartToAnImpossibleDateRaises)
{
    EXPECT_THROW(TDate(2024, 1, 31).SetMonth(2), EConvertError);
    EXPECT_THROW(TDate(2024, 2, 29).SetYear(2023), EConvertError);
    EXPECT_THROW(TDate(2024, 4, 1).SetDay(31), EConvertError);
    EXPECT_EQ(TDate(2024, 1, 31).SetMonth(3), TDate(2024, 3, 31));
    EXPECT_EQ(TDate(2024, 2, 29).SetYear(2028), TDate(2028, 2, 29));
    EXPECT_EQ(TDate(2024, 4, 1).SetDay(30), TDate(2024, 4, 30));
}

// A span is judged by its length, not by the unit it was made from: 24 hours count as one day,
// while 12 hours are refused because a date has nowhere to keep them.
TEST(TDate, SpansMustBeWholeDays)
{
    const TDate d(2024, 1, 31);
    EXPECT_EQ(d + TTimeSpan::FromHours(24), TDate(2024, 2, 1));
    EXPECT_EQ(d - TTimeSpan::FromDays(31), TDate(2023, 12, 31));
    EXPECT_EQ(d + TTimeSpan::FromDays(-1), TDate(2024, 1, 30));
    // The explicit try block gives access to the message, and FAIL ends the test if the sum goes
    // through without raising.
    try {
        (void)(d + TTimeSpan::FromHours(12));
        FAIL() << "a half day was applied to a date";
    } catch (const EInvalidTimeSpan& e) {
        EXPECT_EQ(e.Message(), "TimeSpan contained Time element when being applied to a Date");
    }
    EXPECT_THROW((void)(d - TTimeSpan::FromMillis(1)), EInvalidTimeSpan);
    // February 2024 has 29 days, and swapping the operands only turns the sign.
    EXPECT_EQ(TDate(2024, 3, 1) - TDate(2024, 2, 1), TTimeSpan::FromDays(29));
    EXPECT_EQ(TDate(2024, 2, 1) - TDate(2024, 3, 1), TTimeSpan::FromDays(-29));
    EXPECT_LT(TDate(2024, 2, 1), TDate(2024, 3, 1));
}

TEST(TDate, Texts)
{
    // The expected text takes its separator from the user's settings, because a fixed slash would
    // fail where another one is configured. The ISO form has fixed hyphens and pads with zeros.
    const QChar sep = qv::TFormatSettings::User().DateSeparator;
    EXPECT_EQ(TDate(2024, 1, 5).ToString(), QStringLiteral("5/1/2024").replace(u'/', sep));
    EXPECT_EQ(TDate(2024, 12, 25).ToString(), QStringLiteral("25/12/2024").replace(u'/', sep));
    EXPECT_EQ(TDate(2024, 1, 5).ToISO8601(), "2024-01-05");
    // Day 0 prints as an empty text in both forms, unlike a default TDateTime, which prints its
    // date.
    EXPECT_EQ(TDate().ToString(), "");
    EXPECT_EQ(TDate().ToISO8601(), "");
}

// Whatever is added or set, the time of day ends up at or above zero and below one day, and the
// excess moves the date. Going 49 hours back from midnight on 1 January takes three days off and
// leaves 23:00 on 29 December.
TEST(TDateTime, NormalisesTheTimeOfDayIntoTheDate)
{
    struct Case { TDateTime actual; TDateTime expected; const char* what; };
    const Case cases[] = {
        {TDateTime(2023, 12, 31, 23, 59, 0).AddMinutes(2), TDateTime(2024, 1, 1, 0, 1, 0), "minutes across the year end"},
        {TDateTime(2024, 1, 1).AddMinutes(-1440), TDateTime(2023, 12, 31), "a day of minutes back"},
        {TDateTime(2024, 1, 1, 23, 0, 0) + TTimeSpan::FromHours(2), TDateTime(2024, 1, 2, 1, 0, 0), "23:00 + 2 h"},
        {TDateTime(2024, 1, 1, 0, 30, 0) - TTimeSpan::FromHours(1), TDateTime(2023, 12, 31, 23, 30, 0), "00:30 - 1 h"},
        {TDateTime(2024, 1, 1, 10, 30, 0).SetHour(25), TDateTime(2024, 1, 2, 1, 30, 0), "hour 25"},
        {TDateTime(2024, 1, 1, 10, 30, 0).SetMinute(0), TDateTime(2024, 1, 1, 10, 0, 0), "minute 0"},
        {TDateTime(2024, 1, 1, 10, 30, 15).SetSecond(45), TDateTime(2024, 1, 1, 10, 30, 45), "second 45"},
        {TDateTime(2024, 1, 1, 10, 30, 0).SetMilli(1500), TDateTime(2024, 1, 1, 10, 30, 1, 500), "1500 ms"},
        {TDateTime(2024, 1, 1, 0, 0, 0).AddMillis(-1), TDateTime(2023, 12, 31, 23, 59, 59, 999), "1 ms back"},
        {TDateTime(2024, 1, 31, 6, 0, 0).AddMonths(1), TDateTime(2024, 2, 29, 6, 0, 0), "a month on, time kept"},
        {TDateTime(2024, 2, 29, 6, 0, 0).AddYears(1), TDateTime(2025, 2, 28, 6, 0, 0), "a year on"},
        {TDateTime(2024, 1, 31, 6, 0, 0).SetDay(1), TDateTime(2024, 1, 1, 6, 0, 0), "day 1"},
        {TDateTime(2024, 1, 1, 0, 0, 0).AddHours(-49), TDateTime(2023, 12, 29, 23, 0, 0), "49 hours back"},
        {TDateTime(2024, 1, 1, 0, 0, 0).AddSeconds(86400 * 3), TDateTime(2024, 1, 4), "three days of seconds"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.what;
        // Equality could still hold if both sides kept the same out-of-range time, so the stored
        // time of day is checked directly as well.
        EXPECT_GE(c.actual.GetTime().TotalMillis(), 0) << c.what;
        EXPECT_LT(c.actual.GetTime().TotalMillis(), Day) << c.what;
    }
}

// Only the calendar date can make creation fail; time parts outside their range are carried.
// Minute -1 on 1 March becomes 23:59 on 29 February.
TEST(TDateTime, TryCreateRejectsImpossibleDatesOnly)
{
    TDateTime dt;
    EXPECT_FALSE(TDateTime::TryCreate(2024, 2, 30, 0, 0, 0, 0, dt));
    // ASSERT stops the test here on failure, since the comparison after it would otherwise look at
    // a value left from before.
    ASSERT_TRUE(TDateTime::TryCreate(2024, 3, 1, 24, 0, 0, 0, dt));
    EXPECT_EQ(dt, TDateTime(2024, 3, 2));
    ASSERT_TRUE(TDateTime::TryCreate(2024, 3, 1, 25, 0, 0, 0, dt));
    EXPECT_EQ(dt, TDateTime(2024, 3, 2, 1, 0, 0));
    ASSERT_TRUE(TDateTime::TryCreate(2024, 3, 1, 0, -1, 0, 0, dt));
    EXPECT_EQ(dt, TDateTime(2024, 2, 29, 23, 59, 0));
    EXPECT_THROW(TDateTime(2023, 2, 29, 1, 0, 0), EConvertError);
}

TEST(TDateTime, DifferenceIsBuiltFromTheParts)
{
    // The dates are one day apart and the times -1:30, which together make 22:30.
    EXPECT_EQ(TDateTime(2024, 1, 1, 10, 0, 0) - TDateTime(2023, 12, 31, 11, 30, 0), TTimeSpan(22, 30, 0));
    EXPECT_EQ(TDateTime(2023, 12, 31, 11, 30, 0) - TDateTime(2024, 1, 1, 10, 0, 0), TTimeSpan(-22, -30, 0));
    EXPECT_EQ(TDateTime(2024, 1, 1, 0, 0, 0, 250) - TDateTime(2024, 1, 1, 0, 0, 1, 0), TTimeSpan::FromMillis(-750));
}

// The whole part of the double selects the day and the fraction counts forward from that day's
// midnight, even for negative values. So -1.25 is 06:00 on day -1, not a quarter day before it.
TEST(TDateTime, PlatformDateTimesRoundTripToTheMillisecond)
{
    struct Case { double value; int dayNumber, hour, minute, second, milli; };
    const Case cases[] = {
        {qv::EncodeDateTime(2024, 1, 5, 9, 3, 7, 250), 45296, 9, 3, 7, 250},
        {44470.5, 44470, 12, 0, 0, 0},
        // Before the epoch the fraction still runs forwards through the day.
        {-1.25, -1, 6, 0, 0, 0},
        // Just short of midnight rounds to the next day, not to midnight of the same one.
        {45296.0 + (qv::MSecsPerDay - 0.2) / qv::MSecsPerDay, 45297, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TDateTime dt(c.value);
        EXPECT_EQ(dt.GetAsDate().ToInteger(), c.dayNumber) << c.value;
        EXPECT_EQ(dt.Hour(), c.hour) << c.value;
        EXPECT_EQ(dt.Minute(), c.minute) << c.value;
        EXPECT_EQ(dt.Second(), c.second) << c.value;
        EXPECT_EQ(dt.Milli(), c.milli) << c.value;
        // The comparison is between date-times, not doubles, because the input may hold a fraction
        // of a millisecond that rounding has already removed.
        EXPECT_EQ(TDateTime(dt.ToSystemDateTime()), dt) << c.value;
    }
    EXPECT_DOUBLE_EQ(TDateTime(-1.25).ToSystemDateTime(), -1.25);
    EXPECT_EQ(TDateTime(44470), TDateTime(2021, 10, 1));
    // Both conversions drop the time: the cast yields a TDate, GetDate a TDateTime at midnight.
    EXPECT_EQ(static_cast<TDate>(TDateTime(2024, 1, 5, 9, 0, 0)), TDate(2024, 1, 5));
    EXPECT_EQ(TDateTime(2024, 1, 5, 9, 0, 0).GetDate(), TDateTime(TDate(2024, 1, 5)));
}

// -1.25 is 06:00 and -1.5 is noon of the same day, so the larger double is the earlier instant.
// Comparing the raw doubles would reverse them.
TEST(TDateTime, OrderFollowsTheTimeLine)
{
    const TDateTime a(2024, 1, 5, 9, 0, 0);
    const TDateTime b(2024, 1, 5, 9, 0, 0, 1);
    const TDateTime c(2024, 1, 6);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_GT(c, a);
    EXPECT_LE(a, TDateTime(a.ToSystemDateTime()));
    EXPECT_NE(a, b);
    // Days before the epoch order by the instant, not by the raw double.
    EXPECT_LT(TDateTime(-1.25), TDateTime(-1.5));
}

// Here day and month are padded to two digits, unlike in TDate's text. The ISO form leaves out the
// 250 milliseconds.
TEST(TDateTime, Texts)
{
    const qv::TFormatSettings user = qv::TFormatSettings::User();
    const TDateTime dt(2024, 1, 31, 13, 5, 0);
    EXPECT_EQ(dt.ToString(), QStringLiteral("31/01/2024 13:05:00").replace(u'/', user.DateSeparator).replace(u':', user.TimeSeparator));
    EXPECT_EQ(TDateTime(2024, 1, 5, 9, 3, 7, 250).ToISO8601(), "2024-01-05T09:03:07");
    EXPECT_EQ(TDateTime().ToISO8601(), "1899-12-30T00:00:00");
}

class TDateTimeNow : public FixedClockTest {};

TEST_F(TDateTimeNow, TodayAndNowAreTheComputersLocalClock)
{
    // 18:00 UTC on 31 January is 05:00 on 1 February in Sydney (daylight time) and
    // 13:00 on 31 January in New York.
    {
        // The zone object lives only until its block ends, so the two zones never overlap.
        TScopedTimeZone tz(qv::test::TzSydney);
        EXPECT_EQ(TDateTime::Now(), TDateTime(2024, 2, 1, 5, 0, 0));
        EXPECT_EQ(TDate::Today(), TDate(2024, 2, 1));
    }
    {
        TScopedTimeZone tz(qv::test::TzNewYork);
        EXPECT_EQ(TDateTime::Now(), TDateTime(2024, 1, 31, 13, 0, 0));
        EXPECT_EQ(TDate::Today(), TDate(2024, 1, 31));
    }
}
