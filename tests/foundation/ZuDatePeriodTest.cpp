/*
 * Checks a small value made of a date, a period number and an interval in minutes, and the ranges
 * built from pairs of such values. Periods count from 1, and period 288 of five minutes ends at
 * midnight. Creation, stepping and differences depend on the number of periods in a day, 1440
 * divided by the interval, so stepping from a value without one raises an error. Comparison and
 * hashing instead work on the three fields as they stand, so two values that end at the same
 * moment can still differ.
 */
#include "DateTestSupport.h"
#include "Format.h"
#include "ZuDatePeriod.h"

#include <QSet>
#include <gtest/gtest.h>
#include <unordered_set>

using qv::EConvertError;
using qv::EncodeDate;
using qv::EncodeTime;
using qv::EZeroIntervalError;
using qv::TDatePeriod;
using qv::TDatePeriodRange;
using qv::TDatePeriodRanges;
using qv::TIntDate;
using qv::test::DayNumber;
using qv::test::DP;
using qv::test::MessageOf;
namespace ZuDatePeriod = qv::ZuDatePeriod;

namespace {


// A Wednesday.
const TIntDate D = DayNumber(2021, 10, 13);

} // namespace

TEST(DatePeriod, IsASmallPlainValue)
{
    // Twelve bytes leave room for three 4-byte fields and no padding.
    static_assert(sizeof(TDatePeriod) == 12);
    static_assert(std::is_trivially_copyable_v<TDatePeriod>);
    static_assert(std::is_standard_layout_v<TDatePeriod>);
    const TDatePeriod none;
    EXPECT_EQ(none, DP(0, 0, 0));
    EXPECT_EQ(DP(D, 1, 5).StandardPeriodCount(), 288);
    EXPECT_EQ(DP(D, 1, 30).StandardPeriodCount(), 48);
    EXPECT_EQ(DP(D, 1, 1440).StandardPeriodCount(), 1);
    // A zero interval gives a count of 0 instead of a division by zero.
    EXPECT_EQ(none.StandardPeriodCount(), 0);
}

TEST(DatePeriod, CreateNormalisesOneStepOnly)
{
    struct Case { TDatePeriod in, out; };
    // Only a period above the day's count moves, and by one day at most: 577 - 288 = 289, which is
    // still above 288 but is left there. Zero and negative periods are kept as given.
    const Case cases[] = {
        {DP(D, 289, 5), DP(D + 1, 1, 5)},
        {DP(D, 577, 5), DP(D + 1, 289, 5)},
        {DP(D, 288, 5), DP(D, 288, 5)},
        {DP(D, 0, 5), DP(D, 0, 5)},
        {DP(D, -3, 5), DP(D, -3, 5)},
        {DP(D, 49, 30), DP(D + 1, 1, 30)},
        {DP(D, 2, 1440), DP(D + 1, 1, 1440)},
        // A value without an interval has no period count to move by.
        {DP(D, 5, 0), DP(D, 5, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDatePeriod::Create(c.in.Date, c.in.Period, c.in.Interval), c.out) << c.in.Period << "/" << c.in.Interval;

    EXPECT_EQ(TDatePeriod::Create(2021, 10, 1, 300, 5), DP(DayNumber(2021, 10, 1), 300, 5)); // no normalisation from y, m, d
    // 2021 is not a leap year; the date raises an error and does not roll on to 1 March.
    EXPECT_THROW(TDatePeriod::Create(2021, 2, 29, 1, 5), EConvertError);
}

TEST(DatePeriod, FromTimeEndingNamesThePeriodThatEndsThere)
{
    struct Case { double dt; int interval; TDatePeriod expected; };
    // The time of day is divided by the interval and rounded to the nearest period. 00:02:29 is
    // 149 / 300, which rounds to 0, and period 0 is renamed as the last period of the day before,
    // 288. 00:02:31 is 151 / 300 and rounds to 1. Midnight at D + 1.0 is likewise period 0 of the
    // next date, hence 288 of D.
    const Case cases[] = {
        {D + 1.0, 5, DP(D, 288, 5)},
        {D + 1.0, 30, DP(D, 48, 30)},
        {D + EncodeTime(0, 5, 0, 0), 5, DP(D, 1, 5)},
        {D + EncodeTime(0, 2, 29, 0), 5, DP(D - 1, 288, 5)}, // rounds to period 0
        {D + EncodeTime(0, 2, 31, 0), 5, DP(D, 1, 5)},
        {D + EncodeTime(0, 2, 30, 0), 5, DP(D - 1, 288, 5)}, // half way: ties to even
        {D + EncodeTime(0, 7, 30, 0), 5, DP(D, 2, 5)},        // 1.5 rounds to 2
        {D + EncodeTime(13, 30, 0, 0), 30, DP(D, 27, 30)},
        {D + 0.75, 1440, DP(D, 1, 1440)},
        {D + 0.5, 1440, DP(D - 1, 1, 1440)}, // half a day rounds to even, to 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDatePeriod::CreateFromTimeEnding(c.dt, c.interval), c.expected) << qv::test::Show(c.dt);
}

TEST(DatePeriod, FromDateTimeNamesThePeriodThatHoldsTheInstant)
{
    struct Case { double dt; TDatePeriod expected; };
    // An instant on a boundary belongs to the period that starts there: 00:05 gives period 2,
    // where CreateFromTimeEnding gives 1. Midnight is the exception, as D + 1.0 stays in period
    // 288 of D. One millisecond later it is period 1 of the new date.
    const Case cases[] = {
        {D + 1.0, DP(D, 288, 5)},
        {D + EncodeTime(0, 5, 0, 0), DP(D, 2, 5)},
        {D + 299.9995 / 86400.0, DP(D, 2, 5)}, // less than a millisecond before the boundary
        {D + EncodeTime(0, 4, 59, 0), DP(D, 1, 5)},
        {D + EncodeTime(0, 0, 0, 1), DP(D, 1, 5)},
        {D + EncodeTime(23, 59, 59, 0), DP(D, 288, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDatePeriod::CreateFromDateTime(c.dt, 5), c.expected) << qv::test::Show(c.dt);
    EXPECT_EQ(TDatePeriod::CreateFromDateTime(D + EncodeTime(0, 30, 0, 0), 30), DP(D, 2, 30));
}

TEST(DatePeriod, DispatchIntervalIdentifiersCountFromFourInTheMorning)
{
    const TIntDate oct1 = DayNumber(2021, 10, 1);
    // The last three digits count five-minute intervals from 04:00, which is 48 periods into the
    // day. So 001 is period 49, 240 is 288, and 241 passes midnight to period 1 of the next date.
    // 288 ends at 04:00 on that next date.
    EXPECT_EQ(TDatePeriod::CreateFromDIString(u"20211001001"), DP(oct1, 49, 5));
    EXPECT_EQ(TDatePeriod::CreateFromDIString(u"20211001240"), DP(oct1, 288, 5));
    EXPECT_EQ(TDatePeriod::CreateFromDIString(u"20211001241"), DP(oct1 + 1, 1, 5));
    EXPECT_EQ(TDatePeriod::CreateFromDIString(u"20211001288"), DP(oct1 + 1, 48, 5));

    // Decimal digits only: "x101" and "$0A" would read as hexadecimal.
    for (const char16_t* bad : {u"", u"2021100", u"2021A001001", u"20211001AB1", u"2024x101001", u"20240101x10",
                                u"2024$A01001"})
        EXPECT_THROW(TDatePeriod::CreateFromDIString(bad), EConvertError) << QString::fromUtf16(bad).toStdString();
    // The message names just the two month characters, so the fields are converted one at a time.
    EXPECT_EQ(MessageOf<EConvertError>([] { TDatePeriod::CreateFromDIString(u"2021A001001"); }),
              "'A0' is not a valid integer value");
    // All digits are valid here, but there is no month 13.
    EXPECT_THROW(TDatePeriod::CreateFromDIString(u"20211301001"), EConvertError);
}

TEST(DatePeriod, EndsAsDateTimes)
{
    // The end is the date plus period times interval: 84 * 5 = 420 minutes, or 7/24 of a day.
    // Without an interval the result is 0.0 and the date is not used.
    EXPECT_DOUBLE_EQ(DP(D, 288, 5).ToDateTime(), D + 1.0);
    EXPECT_DOUBLE_EQ(DP(D, 1, 30).ToDateTime(), D + 1.0 / 48);
    EXPECT_DOUBLE_EQ(DP(D, 84, 5).ToDateTime(), D + 7.0 / 24);
    EXPECT_EQ(DP(D, 7, 0).ToDateTime(), 0.0);
}

TEST(DatePeriod, ChangesIntervalKeepingTheEnd)
{
    struct Case { TDatePeriod in; int to; TDatePeriod out; };
    // The result is the new period that contains the old end, rounding up. Period 7 of five
    // minutes ends at minute 35 and falls in half hour 2; period 12 ends at 60 and is still in 2;
    // period 13 ends at 65 and moves to 3. Towards a shorter interval it is the last one inside:
    // half hour 2 becomes period 12. A value without an interval keeps its period number and just
    // takes the new interval.
    const Case cases[] = {
        {DP(D, 7, 5), 30, DP(D, 2, 30)},
        {DP(D, 12, 5), 30, DP(D, 2, 30)},
        {DP(D, 13, 5), 30, DP(D, 3, 30)},
        {DP(D, 288, 5), 30, DP(D, 48, 30)},
        {DP(D, 2, 30), 5, DP(D, 12, 5)},
        {DP(D, 48, 30), 5, DP(D, 288, 5)},
        {DP(D, 100, 5), 1440, DP(D, 1, 1440)},
        {DP(D, 0, 5), 30, DP(D, 0, 30)},
        {DP(D, 7, 5), 5, DP(D, 7, 5)},
        {DP(D, 7, 0), 30, DP(D, 7, 30)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in.ChangeInterval(c.to), c.out) << c.in.Period << "/" << c.in.Interval << " to " << c.to;
}

TEST(DatePeriod, LastDispatchPeriodOfTheContainingInterval)
{
    // Period 7 ends at minute 35, in the half hour that ends at 60, and 60 / 5 is period 12. A
    // period already at such an end stays where it is.
    EXPECT_EQ(DP(D, 7, 5).LastDispatchPeriodForInterval(30), DP(D, 12, 5));
    EXPECT_EQ(DP(D, 12, 5).LastDispatchPeriodForInterval(30), DP(D, 12, 5));
    EXPECT_EQ(DP(D, 288, 5).LastDispatchPeriodForInterval(30), DP(D, 288, 5));
    EXPECT_EQ(DP(D, 1, 5).LastDispatchPeriodForInterval(1440), DP(D, 288, 5));
    EXPECT_EQ(DP(D, 7, 5).LastDispatchPeriodForInterval(5), DP(D, 7, 5));
    EXPECT_EQ(DP(D, 2, 30).LastDispatchPeriodForInterval(5), DP(D, 12, 30)); // keeps its own interval
}

TEST(DatePeriod, NextFourAm)
{
    // The target is the first period after 04:00: 240 / 5 + 1 = 49, or 240 / 30 + 1 = 9 for half
    // hours. The result is strictly later than the start, so period 49 itself leads to the next
    // day.
    EXPECT_EQ(DP(D, 48, 5).Next4am(), DP(D, 49, 5));
    EXPECT_EQ(DP(D, 49, 5).Next4am(), DP(D + 1, 49, 5));
    EXPECT_EQ(DP(D, 0, 5).Next4am(), DP(D, 49, 5));
    EXPECT_EQ(DP(D, 8, 30).Next4am(), DP(D, 9, 30));
    EXPECT_EQ(DP(D, 9, 30).Next4am(), DP(D + 1, 9, 30));
    EXPECT_EQ(MessageOf<qv::Exception>([] { DP(D, 3, 0).Next4am(); }), "TDatePeriod.Next4am requires interval");
}

TEST(DatePeriod, CalendarEnds)
{
    const TDatePeriod p = DP(D, 100, 5); // Wednesday 13 October 2021
    EXPECT_EQ(p.GetDailyInterval(), DP(D, 288, 5));
    // Weeks run from Sunday to Saturday, so this Wednesday leads to Saturday 16 October. The
    // calendar ends keep the interval and take the last period of the day: 288, 48 or 1.
    EXPECT_EQ(p.GetWeeklyInterval(), DP(DayNumber(2021, 10, 16), 288, 5));
    EXPECT_EQ(DP(DayNumber(2021, 10, 10), 1, 5).GetWeeklyInterval(), DP(DayNumber(2021, 10, 16), 288, 5)); // Sunday starts it
    EXPECT_EQ(DP(DayNumber(2021, 10, 16), 1, 5).GetWeeklyInterval(), DP(DayNumber(2021, 10, 16), 288, 5));
    EXPECT_EQ(p.GetMonthlyInterval(), DP(DayNumber(2021, 10, 31), 288, 5));
    EXPECT_EQ(DP(DayNumber(2024, 2, 3), 5, 30).GetMonthlyInterval(), DP(DayNumber(2024, 2, 29), 48, 30));
    EXPECT_EQ(DP(DayNumber(2024, 2, 3), 1, 1440).GetMonthlyInterval(), DP(DayNumber(2024, 2, 29), 1, 1440));
    EXPECT_EQ(p.GetQuarterlyInterval(), DP(DayNumber(2021, 12, 31), 288, 5));
    EXPECT_EQ(DP(DayNumber(2021, 2, 15), 1, 5).GetQuarterlyInterval(), DP(DayNumber(2021, 3, 31), 288, 5));
    EXPECT_EQ(DP(DayNumber(2021, 6, 30), 1, 5).GetQuarterlyInterval(), DP(DayNumber(2021, 6, 30), 288, 5));
    EXPECT_EQ(p.GetYearlyInterval(), DP(DayNumber(2021, 12, 31), 288, 5));

    EXPECT_EQ(p.GetMonthlyIntervalStart(), DP(DayNumber(2021, 10, 1), 1, 5));
    // The start forms take period 1 of the first day, again with the value's own interval.
    EXPECT_EQ(DP(DayNumber(2021, 3, 31), 48, 30).GetQuarterlyIntervalStart(), DP(DayNumber(2021, 1, 1), 1, 30));
    EXPECT_EQ(p.GetQuarterlyIntervalStart(), DP(DayNumber(2021, 10, 1), 1, 5));
    EXPECT_EQ(p.GetYearlyIntervalStart(), DP(DayNumber(2021, 1, 1), 1, 5));
}

// Fields are compared without converting them to a time, so sorting values of mixed intervals does
// not give time order.
TEST(DatePeriod, OrdersByDateThenPeriodThenInterval)
{
    // Both end at 01:00 but are different values.
    EXPECT_GT(DP(D, 12, 5), DP(D, 2, 30));
    EXPECT_NE(DP(D, 12, 5), DP(D, 12, 30));
    EXPECT_LT(DP(D, 12, 5), DP(D, 12, 30));
    EXPECT_LT(DP(D, 288, 5), DP(D + 1, 1, 5));
    EXPECT_LT(DP(D, -1, 5), DP(D, 0, 5));

    EXPECT_EQ(DP(D, 1, 5).CompareTo(DP(D, 2, 5)), -1);
    EXPECT_EQ(DP(D, 2, 5).CompareTo(DP(D, 1, 5)), 1);
    EXPECT_EQ(DP(D, 2, 5).CompareTo(DP(D, 2, 5)), 0);
    // Min and Max follow the same field order. Period 3 of five minutes ends at 00:15 and half
    // hour 2 at 01:00, yet Min returns the half hour because 2 is less than 3.
    EXPECT_EQ(TDatePeriod::Min(DP(D, 3, 5), DP(D, 2, 30)), DP(D, 2, 30));
    EXPECT_EQ(TDatePeriod::Max(DP(D, 3, 5), DP(D, 2, 30)), DP(D, 3, 5));
}

TEST(DatePeriod, StepsAcrossDates)
{
    struct Case { TDatePeriod from; int n; TDatePeriod to; bool inverse = true; };
    // The new period is split into whole days and a remainder from 1 to 288. From period 5, +600
    // gives 605 = 2 * 288 + 29, two days on; -600 gives -595 = -3 * 288 + 269, three days back.
    const Case cases[] = {
        {DP(D, 288, 5), 1, DP(D + 1, 1, 5)},
        {DP(D, 1, 5), -1, DP(D - 1, 288, 5)},
        {DP(D, 5, 5), 600, DP(D + 2, 29, 5)},
        {DP(D, 5, 5), -600, DP(D - 3, 269, 5)},
        {DP(D, 1, 5), -288, DP(D - 1, 1, 5)},
        {DP(D, 48, 30), 1, DP(D + 1, 1, 30)},
        {DP(D, 1, 1440), 7, DP(D + 7, 1, 1440)},
        {DP(D, 0, 5), 0, DP(D - 1, 288, 5), false}, // out-of-range periods come back into range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from + c.n, c.to) << c.n;
        // Adding 0 to period 0 already turns it into 288 of the day before, and subtracting 0
        // again cannot restore it.
        if (c.inverse) {
            EXPECT_EQ(c.to - c.n, c.from) << c.n;
        }
    }
    // Stepping and counting are inverse over several days of both lengths.
    for (int interval : {5, 30}) {
        const TDatePeriod base = DP(D, 7, interval);
        // 700 steps are more than two days of five-minute periods and more than fourteen days of
        // half hours, in both directions.
        for (int n = -700; n <= 700; n += 13) {
            EXPECT_EQ((base + n) - base, n) << interval << " " << n;
            EXPECT_EQ((base + n) - n, base) << interval << " " << n;
        }
    }
    TDatePeriod p = DP(D, 288, 5);
    p += 2;
    EXPECT_EQ(p, DP(D + 1, 2, 5));
    // 2 - 3 = -1 lies two periods before period 1, which is 287 of the previous date.
    p -= 3;
    EXPECT_EQ(p, DP(D, 287, 5));
}

TEST(DatePeriod, DifferenceCountsInTheFirstOperandsInterval)
{
    // Days apart times the first operand's periods per day, plus the difference of the period
    // numbers: 10 * 48 = 480 in the last case. The second operand's interval is not converted, so
    // 12 - 2 gives 10 although both values end at 01:00.
    EXPECT_EQ(DP(D + 1, 1, 5) - DP(D, 288, 5), 1);
    EXPECT_EQ(DP(D, 2, 30) - DP(D, 12, 5), -10);
    EXPECT_EQ(DP(D, 12, 5) - DP(D, 2, 30), 10);
    EXPECT_EQ(DP(D + 10, 1, 30) - DP(D, 1, 30), 480);
}

TEST(DatePeriod, ArithmeticWithoutAnIntervalRaises)
{
    const TDatePeriod none = DP(D, 5, 0);
    const TDatePeriod tooLong = DP(D, 1, 2880); // no whole period per day either
    EXPECT_THROW(none + 1, EZeroIntervalError);
    EXPECT_THROW(none - 1, EZeroIntervalError);
    EXPECT_THROW(tooLong + 1, EZeroIntervalError);
    EXPECT_THROW((void)(none - DP(D, 1, 5)), EZeroIntervalError);
    // Both the value's own interval and the requested one must be non-zero.
    EXPECT_THROW(none.LastDispatchPeriodForInterval(30), EZeroIntervalError);
    EXPECT_THROW(DP(D, 5, 30).LastDispatchPeriodForInterval(0), EZeroIntervalError);
    EXPECT_THROW(none.Next4am(), EZeroIntervalError);
    EXPECT_EQ(MessageOf<EZeroIntervalError>([&] { (void)(none + 1); }), "TDatePeriod addition requires interval");
    // The error is of the base class, as callers catch it.
    EXPECT_THROW(none + 1, qv::Exception);
    // Subtracting a value without an interval from one with an interval is defined.
    EXPECT_EQ(DP(D, 3, 5) - none, -2);
}

TEST(DatePeriod, HashesAllThreeFields)
{
    const TDatePeriod p = DP(D, 100, 5);
    const std::hash<TDatePeriod> h;
    EXPECT_EQ(h(p), h(DP(D, 100, 5)));
    EXPECT_EQ(qHash(p), qHash(DP(D, 100, 5)));
    EXPECT_NE(h(p), h(DP(D + 1, 100, 5)));
    EXPECT_NE(h(p), h(DP(D, 101, 5)));
    EXPECT_NE(h(p), h(DP(D, 100, 30)));
    // The seed must take part in the result, as Qt's containers pass one in.
    EXPECT_NE(qHash(p, 1), qHash(p, 2));

    // A year of five-minute periods and of half hours: no two hash alike.
    std::unordered_set<std::size_t> hashes;
    QSet<TDatePeriod> set;
    std::size_t count = 0;
    for (int interval : {5, 30}) {
        const TDatePeriod start = DP(DayNumber(2021, 1, 1), 1, interval);
        // Together the two intervals give 365 * 288 + 365 * 48 = 122640 values. One set collects
        // bare hash numbers and so reveals collisions; the other collects the values and tests
        // equality as well.
        const int n = 365 * start.StandardPeriodCount();
        for (int i = 0; i < n; ++i) {
            const TDatePeriod v = start + i;
            hashes.insert(h(v));
            set.insert(v);
            ++count;
        }
    }
    EXPECT_EQ(hashes.size(), count);
    EXPECT_EQ(static_cast<std::size_t>(set.size()), count);
    EXPECT_TRUE(set.contains(DP(DayNumber(2021, 7, 1), 12, 30)));
    EXPECT_FALSE(set.contains(DP(DayNumber(2022, 7, 1), 12, 30)));

    // These two end at the same time but are separate keys. The lookup with interval 30 shares
    // date and period with the first key and must still miss.
    std::unordered_set<TDatePeriod> keys{DP(D, 12, 5), DP(D, 2, 30)};
    EXPECT_EQ(keys.count(DP(D, 12, 5)), 1u);
    EXPECT_EQ(keys.count(DP(D, 12, 30)), 0u);
}

TEST(DatePeriod, TextShowsDateAndPeriod)
{
    // Separator and month name depend on the user's settings, so the expected text is built from
    // them. Month names are indexed from 0, which puts October at 9.
    const qv::TFormatSettings user = qv::TFormatSettings::User();
    const QString oct1 = "01" + QString(user.DateSeparator) + user.ShortMonthNames[9] + user.DateSeparator + "2021";
    // The period is padded to at least two digits: P07, but P123.
    EXPECT_EQ(DP(DayNumber(2021, 10, 1), 7, 5).ToString(), oct1 + " P07");
    EXPECT_EQ(DP(DayNumber(2021, 10, 1), 123, 5).ToString(), oct1 + " P123");
    if (user.ShortMonthNames[9] == "Oct" && user.DateSeparator == u'/') {
        EXPECT_EQ(DP(DayNumber(2021, 10, 1), 7, 5).ToString(), "01/Oct/2021 P07");
    }
    const TDatePeriodRange r{DP(DayNumber(2021, 10, 1), 7, 5), DP(DayNumber(2021, 10, 1), 123, 5)};
    // The text of a single value leaves the interval out, so the range adds it once at the end.
    EXPECT_EQ(r.ToString(), "From " + oct1 + " P07 to " + oct1 + " P123 / 5 mins");
}

TEST(DatePeriod, SplitsRangesAtQuarterStarts)
{
    const TDatePeriod mar15 = DP(DayNumber(2021, 3, 15), 1, 5);
    const TDatePeriod apr1 = DP(DayNumber(2021, 4, 1), 1, 5);
    const TDatePeriod may10 = DP(DayNumber(2021, 5, 10), 1, 5);
    const TDatePeriod feb2 = DP(DayNumber(2021, 2, 2), 7, 5);

    TDatePeriodRanges ranges{{mar15, may10}, {feb2, apr1}, {may10, DP(DayNumber(2021, 5, 11), 1, 5)}};
    // The list is changed in place, and the pieces of a split range stand where the range stood. A
    // range's end is not part of it: one that ends at period 1 of 1 April holds nothing from April
    // and is not cut there.
    ZuDatePeriod::SplitRangesByQuarter(ranges);
    const TDatePeriodRanges expected{
        {mar15, apr1}, {apr1, may10},
        {feb2, apr1},                                  // its last period is in March
        {may10, DP(DayNumber(2021, 5, 11), 1, 5)},            // within one quarter
    };
    EXPECT_EQ(ranges, expected);

    // Over a year and more, with half hours: one piece per quarter touched.
    TDatePeriodRanges long_{{DP(DayNumber(2020, 11, 5), 3, 30), DP(DayNumber(2022, 2, 1), 1, 30)}};
    ZuDatePeriod::SplitRangesByQuarter(long_);
    // The quarters touched are the last of 2020, all four of 2021 and the first of 2022. The test
    // stops here on a wrong size, because the lines below index into the list.
    ASSERT_EQ(long_.size(), 6u);
    EXPECT_EQ(long_.front().StartDatePeriod, DP(DayNumber(2020, 11, 5), 3, 30));
    // The cut points take the interval of the range being split, here 30.
    EXPECT_EQ(long_[1].StartDatePeriod, DP(DayNumber(2021, 1, 1), 1, 30));
    EXPECT_EQ(long_[4].StartDatePeriod, DP(DayNumber(2021, 10, 1), 1, 30));
    EXPECT_EQ(long_.back(), (TDatePeriodRange{DP(DayNumber(2022, 1, 1), 1, 30), DP(DayNumber(2022, 2, 1), 1, 30)}));
    // Each piece must start exactly where the one before it ends, so no period is lost or counted
    // twice.
    for (std::size_t i = 1; i < long_.size(); ++i)
        EXPECT_EQ(long_[i - 1].EndDatePeriod, long_[i].StartDatePeriod);

    // An empty list must be accepted and stay empty.
    TDatePeriodRanges none;
    ZuDatePeriod::SplitRangesByQuarter(none);
    EXPECT_TRUE(none.empty());
}
