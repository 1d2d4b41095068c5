/*
 * Checks how a trading day, running from 04:00 to 04:00, is cut into numbered periods, and how
 * those numbers convert to and from moments, five-minute dispatch periods and periods of other
 * days. The fixture sets up market dates around T, where half hours give way to five minutes, and
 * Day builds the object for one trading date. Most care goes to T - 1, which has both lengths. The
 * last test is apart from the fixture and places an offer time in the dispatch period where it
 * takes effect.
 */
#include "DateTestSupport.h"
#include "ZuMarketDateTime.h"

#include <gtest/gtest.h>

using qv::EncodeDate;
using qv::EncodeTime;
using qv::TIntDate;
using qv::TTradingPeriods4AMDay;
using qv::test::TScopedMarketDates;
using qv::test::TestTransitionDate;

namespace {

// Dates are whole day numbers and times are fractions of a day, so adding the two gives a moment:
// T - 1 + At(4, 30) is half past four on the day before the transition.
constexpr TIntDate T = TestTransitionDate;
// One millisecond as a fraction of a day. Moments are compared within it, since sums of such
// fractions are seldom exact.
constexpr double Ms = 1.0 / 86400000.0;

double At(int h, int n, int s = 0, int z = 0) { return EncodeTime(h, n, s, z); }

// The trading days around the transition: T - 1 runs 40 half hours and then 48
// five-minute periods.
class TradingDayTest : public ::testing::Test
{
protected:
    static TTradingPeriods4AMDay Day(TIntDate tradingDate)
    {
        TTradingPeriods4AMDay day;
        day.Initialise(tradingDate);
        return day;
    }

    // A member, so the dates stay set up for the whole test body, including days built halfway
    // through.
    TScopedMarketDates FDates{T};
};

} // namespace

TEST_F(TradingDayTest, PeriodCountsAcrossTheTransition)
{
    // day1 counts the periods up to midnight and all the whole day. From 04:00 to midnight is 20
    // hours, or 40 half hours or 240 five-minute periods; the 4 hours left add 8 or 48. That makes
    // T - 1 come to 40 + 48 = 88.
    struct Case { TIntDate date; int day1, all, interval1, interval2; };
    const Case cases[] = {
        {T - 2, 40, 48, 30, 30}, {T - 1, 40, 88, 30, 5}, {T, 240, 288, 5, 5}, {T + 1, 240, 288, 5, 5},
    };
    for (const Case& c : cases) {
        const TTradingPeriods4AMDay day = Day(c.date);
        EXPECT_EQ(day.FTradingDate, c.date);
        EXPECT_EQ(day.FTradingPeriodCountDay1, c.day1) << c.date - T;
        EXPECT_EQ(day.FTradingPeriodCount, c.all) << c.date - T;
        EXPECT_EQ(day.FTradingPeriodsDay1.Interval, c.interval1);
        EXPECT_EQ(day.FTradingPeriodsDay2.Interval, c.interval2);
    }
}

TEST_F(TradingDayTest, NumbersTheTransitionDayFromFourInTheMorning)
{
    const TTradingPeriods4AMDay day = Day(T - 1);
    // Forty half hours from 04:00 end exactly at midnight, which is T. From there on the steps are
    // five minutes: period 88 ends (88 - 40) * 5 = 240 minutes later, at 04:00.
    struct Case { int period; double end; };
    const Case cases[] = {
        {1, T - 1 + At(4, 30)}, {39, T - 1 + At(23, 30)}, {40, T}, {41, T + At(0, 5)}, {42, T + At(0, 10)}, {88, T + At(4, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(day.TradingDateTimeEnding(c.period), c.end, Ms) << c.period;
        EXPECT_EQ(day.DateTimeToTradingPeriod(c.end), c.period) << c.period;
    }
    // A moment inside a period belongs to the period that ends next: 00:02:30 lies before 00:05,
    // the end of period 41.
    EXPECT_EQ(day.DateTimeToTradingPeriod(T + At(0, 2, 30)), 41);
    EXPECT_EQ(day.DateTimeToTradingPeriod(T - 1 + At(23, 45)), 40);

    // Every period's end gives the period back, on both kinds of day and between.
    for (TIntDate date : {T - 2, T - 1, T}) {
        const TTradingPeriods4AMDay d = Day(date);
        for (int p = 1; p <= d.FTradingPeriodCount; ++p) {
            const double end = d.TradingDateTimeEnding(p);
            ASSERT_EQ(d.DateTimeToTradingPeriod(end), p) << date - T << " " << qv::test::Show(end);
            ASSERT_TRUE(d.IncludesDateTime(end)) << p;
            // The last period ends at 04:00 on the next calendar date and still has to name the
            // date its trading day began.
            ASSERT_EQ(TTradingPeriods4AMDay::DateTimeToTradingDate(end), date) << p;
        }
    }
}

TEST_F(TradingDayTest, TradingDateOfAPeriodEnd)
{
    const TIntDate d = T + 20;
    EXPECT_EQ(TTradingPeriods4AMDay::DateTimeToTradingDate(d + At(4, 0)), d - 1);
    // Half a second past 04:00 still counts as the end of the day before. IncludesDateTime,
    // checked below, is stricter and changes over after one millisecond.
    EXPECT_EQ(TTradingPeriods4AMDay::DateTimeToTradingDate(d + At(4, 0, 0, 500)), d - 1);
    EXPECT_EQ(TTradingPeriods4AMDay::DateTimeToTradingDate(d + At(4, 5)), d);
    EXPECT_EQ(TTradingPeriods4AMDay::DateTimeToTradingDate(d + At(3, 55)), d - 1);

    const TTradingPeriods4AMDay day = Day(d);
    // The start is excluded and the end included, so 04:00 belongs to exactly one of two adjoining
    // days.
    EXPECT_FALSE(day.IncludesDateTime(d + At(4, 0)));
    EXPECT_TRUE(day.IncludesDateTime(d + At(4, 0, 0, 1)));
    EXPECT_TRUE(day.IncludesDateTime(d + 1 + At(4, 0)));
    EXPECT_FALSE(day.IncludesDateTime(d + 1 + At(4, 0, 0, 1)));
}

TEST_F(TradingDayTest, DispatchPeriodsToTradingPeriods)
{
    // Six dispatch periods fill a half hour, so up to 240 the number is (dp - 1) / 6 + 1 in whole
    // numbers: 235 to 240 give 40. Past midnight each one is a period of its own and the numbers
    // differ by 200, so 288 gives 88.
    const TTradingPeriods4AMDay transition = Day(T - 1);
    for (int dp = 1; dp <= 6; ++dp)
        EXPECT_EQ(transition.DispatchPeriodToTradingPeriod(dp), 1) << dp;
    for (int dp = 235; dp <= 240; ++dp)
        EXPECT_EQ(transition.DispatchPeriodToTradingPeriod(dp), 40) << dp;
    EXPECT_EQ(transition.DispatchPeriodToTradingPeriod(241), 41);
    EXPECT_EQ(transition.DispatchPeriodToTradingPeriod(242), 42);
    EXPECT_EQ(transition.DispatchPeriodToTradingPeriod(288), 88);

    const TTradingPeriods4AMDay halfHours = Day(T - 2);
    EXPECT_EQ(halfHours.DispatchPeriodToTradingPeriod(241), 41);
    EXPECT_EQ(halfHours.DispatchPeriodToTradingPeriod(288), 48);
    const TTradingPeriods4AMDay fiveMinutes = Day(T);
    for (int dp : {1, 240, 241, 288})
        EXPECT_EQ(fiveMinutes.DispatchPeriodToTradingPeriod(dp), dp);

    struct Case { const TTradingPeriods4AMDay* day; int trading, firstDispatch; };
    // The way back gives the first of the six: half hour 48 starts at 47 * 6 + 1 = 283.
    const Case back[] = {
        {&halfHours, 1, 1}, {&halfHours, 2, 7}, {&halfHours, 48, 283},
        {&transition, 40, 235}, {&transition, 41, 241}, {&transition, 88, 288}, {&fiveMinutes, 100, 100},
    };
    for (const Case& c : back)
        EXPECT_EQ(c.day->TradingPeriodToFirstDispatchPeriod(c.trading), c.firstDispatch) << c.trading;

    // Round trip over the transition day: each dispatch period lies in the trading
    // period whose first dispatch period is at or before it.
    for (int dp = 1; dp <= 288; ++dp) {
        const int tp = transition.DispatchPeriodToTradingPeriod(dp);
        ASSERT_LE(transition.TradingPeriodToFirstDispatchPeriod(tp), dp);
        // For dp 288 this asks about period 89, one past the day's last, so the conversion has to
        // keep counting beyond the end of the day.
        ASSERT_GT(transition.TradingPeriodToFirstDispatchPeriod(tp + 1), dp);
    }
}

TEST_F(TradingDayTest, FixedIntervalAndNextDayPeriods)
{
    const TTradingPeriods4AMDay transition = Day(T - 1);
    // The period is numbered as if the whole day had the given interval; first and count name the
    // day's own periods that cover it. On T - 1 half hour 48 is the eighth after midnight: 40 + 7
    // * 6 + 1 = 83, and six periods, 83 to 88, fill it. A shorter interval gives the one longer
    // period around it.
    struct Case { const TTradingPeriods4AMDay day; int period, interval, first, count; };
    const Case cases[] = {
        {transition, 41, 30, 41, 6}, {transition, 48, 30, 83, 6}, {transition, 1, 30, 1, 1},
        {transition, 6, 5, 1, 1},    {transition, 241, 5, 41, 1}, {Day(T), 1, 30, 1, 6},
        {Day(T), 2, 30, 7, 6},       {Day(T - 2), 5, 30, 5, 1},
    };
    for (const Case& c : cases) {
        int first = 0, count = 0;
        c.day.FixedIntervalPeriodToTradingPeriod(c.period, c.interval, first, count);
        EXPECT_EQ(first, c.first) << c.period << "/" << c.interval;
        EXPECT_EQ(count, c.count) << c.period << "/" << c.interval;
    }
    int first = 0, count = 0;
    // No period of the day is seven minutes long, and such an interval must raise and not be
    // rounded.
    EXPECT_THROW(transition.FixedIntervalPeriodToTradingPeriod(3, 7, first, count), qv::Exception);

    // On T - 1 the number passed in counts five-minute periods, so 240 becomes 40 and 241 becomes
    // 41. On a half-hourly day it comes back unchanged.
    EXPECT_EQ(transition.NextDayPeriodToTradingPeriod(241), 41);
    EXPECT_EQ(transition.NextDayPeriodToTradingPeriod(6), 1);
    EXPECT_EQ(transition.NextDayPeriodToTradingPeriod(240), 40);
    EXPECT_EQ(transition.NextDayPeriodToTradingPeriod(288), 88);
    EXPECT_EQ(Day(T - 2).NextDayPeriodToTradingPeriod(17), 17);
}

TEST_F(TradingDayTest, MapsPeriodEndsOfOtherTradingDays)
{
    const TTradingPeriods4AMDay day = Day(T - 1);
    EXPECT_NEAR(day.MapDateTimeEndingToTradingDate(T - 10 + At(10, 0)), T - 1 + At(10, 0), Ms);
    // 02:00 on T - 9 still belongs to trading day T - 10, so it lands after midnight on the target
    // day, which is T and not T - 1.
    EXPECT_NEAR(day.MapDateTimeEndingToTradingDate(T - 9 + At(2, 0)), T + At(2, 0), Ms);
    EXPECT_NEAR(day.MapDateTimeEndingToTradingDate(T - 9 + At(4, 0)), T + At(4, 0), Ms);

    // This overload gives a period number and a count, because lengths can differ between the two
    // days. The half hour ending 00:30 covers six five-minute periods, 41 to 46, while 23:00 is 19
    // hours after 04:00 and so falls in half hour 38.
    struct Case { double end; int periodID, periodCount; };
    const Case cases[] = {
        {T + At(0, 5), 41, 1},         // its own
        {T - 10 + At(10, 0), 12, 1},   // a half-hourly day, before midnight
        {T - 5 + At(0, 30), 41, 6},    // a half-hourly day after midnight: six of ours
        {T + 5 + At(23, 0), 38, 1},    // a five-minute day before midnight: within one of ours
        {T + 5 + At(0, 5), 41, 1},     // a five-minute day after midnight
    };
    for (const Case& c : cases) {
        int id = 0, count = 0;
        day.MapDateTimeEndingToTradingDate(c.end, id, count);
        EXPECT_EQ(id, c.periodID) << qv::test::Show(c.end);
        EXPECT_EQ(count, c.periodCount) << qv::test::Show(c.end);
    }
}

TEST(OfferDateTimeToDispatch, TakesEffectAfterTheNextBoundaryButOne)
{
    const TIntDate d = static_cast<TIntDate>(EncodeDate(2022, 3, 14));
    // The index counts from 0 at 04:00, and the end is written as if the day began at midnight. A
    // period ending 10:10 is 370 minutes in, so its end is d + 74 / 288 and its index 73. The
    // switch comes one minute before a five-minute mark: 10:03:59 still makes 10:05, 10:04:00 has
    // to wait for 10:10.
    struct Case { double offer; int index; double end; };
    const Case cases[] = {
        {d + At(10, 3, 59), 73, d + 74 / 288.0},          // into 10:05-10:10
        {d + At(10, 3, 59, 999), 73, d + 74 / 288.0},
        {d + At(10, 4, 0), 74, d + 75 / 288.0},           // on the boundary: 10:10-10:15
        {d + At(10, 4, 0, 500), 74, d + 75 / 288.0},      // the milliseconds do not count
        {d + At(10, 4, 1), 74, d + 75 / 288.0},
        {d + At(3, 53, 59), 287, d + 0.0},                // the previous trading day's last
        {d + At(3, 54, 0), 0, d + 1 / 288.0},             // 04:00-04:05 of this trading day
        {d + At(3, 50, 0), 287, d + 0.0},
    };
    for (const Case& c : cases) {
        double end = 0;
        // Starts at -1 because 0 is a valid index, so a call that left it alone would show.
        int index = -1;
        TTradingPeriods4AMDay::OfferDateTimeToDispatch(c.offer, end, index);
        EXPECT_EQ(index, c.index) << qv::test::Show(c.offer);
        EXPECT_NEAR(end, c.end, Ms) << qv::test::Show(c.offer);
    }
}
