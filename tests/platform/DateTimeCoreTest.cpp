/*
 * Checks the date-time value, a double whose whole part counts days from 30 December 1899 and
 * whose fraction is the time of day. Known dates are encoded and decoded in both directions,
 * around the epoch, at the calendar's limits and close to midnight. The rounding, weekday and
 * month helpers are held to fixed results. The tests share no state.
 */
#include "DateTimeCore.h"
#include "Exception.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(DateTimeCore, EncodeAndDecodeKnownDays)
{
    struct Case { int y, m, d; double serial; };
    const Case cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1899, 12, 29, -1},
        {2021, 10, 1, 44470}, {2000, 2, 29, 36585}, {1970, 1, 1, 25569}, {9999, 12, 31, 2958465},
        {1, 1, 1, -693593},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

TEST(DateTimeCore, TimeBeforeTheEpochRunsForwardsThroughTheDay)
{
    // Before the epoch the fraction grows away from zero: day -1 and a quarter of a day give
    // -1.25. Plain addition would give -0.75, which is 18:00 on the 30th, as the second decode
    // shows.
    TDateTime dt = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    EXPECT_DOUBLE_EQ(dt, -1.25);
    int y, m, d, h, n, s, z;
    DecodeDateTime(-1.25, y, m, d, h, n, s, z);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    DecodeDateTime(-0.75, y, m, d, h, n, s, z);
    EXPECT_EQ(d, 30);
    EXPECT_EQ(h, 18);
}

TEST(DateTimeCore, MillisecondRoundingMovesToTheNextDay)
{
    // This is 0.2 ms before the end of 1 October 2021. Rounded to whole milliseconds it fills the
    // day, so it must carry to day 2 instead of showing hour 24.
    TDateTime almost = 44470.0 + (MSecsPerDay - 0.2) / MSecsPerDay;
    int y, m, d, h, n, s, z;
    DecodeDateTime(almost, y, m, d, h, n, s, z);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(z, 0);
    DecodeDateTime(EncodeDateTime(2024, 1, 5, 14, 30, 15, 999), y, m, d, h, n, s, z);
    EXPECT_EQ(s, 15);
    EXPECT_EQ(z, 999);
}

TEST(DateTimeCore, RejectsInvalidFields)
{
    TDateTime r;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
    EXPECT_FALSE(TryEncodeDate(2023, 13, 1, r));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
    EXPECT_FALSE(TryEncodeTime(23, 60, 0, 0, r));
    // Exactly 24:00 passes as a time, although minute 60 does not.
    EXPECT_TRUE(TryEncodeTime(24, 0, 0, 0, r));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
}

TEST(DateTimeCore, RoundIsTiesToEven)
{
    EXPECT_EQ(Round(0.5), 0);
    EXPECT_EQ(Round(1.5), 2);
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(Round(2.51), 3);
    EXPECT_EQ(Trunc(-1.7), -1);
    EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
}

TEST(DateTimeCore, WeekdaysAndMonthArithmetic)
{
    // DayOfWeek counts from Sunday as 1, DayOfTheWeek from Monday as 1.
    EXPECT_EQ(DayOfWeek(0), 7);                       // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2021, 10, 1)), 6); // Friday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 1, 1)), 1);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 12, 31)), 7);
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
    // Thirteen months back is February 2023, so day 31 is cut to 28.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -13), EncodeDate(2023, 2, 28));
    EXPECT_DOUBLE_EQ(IncMonth(EncodeDateTime(2024, 1, 15, 6, 0, 0, 0), 12), EncodeDateTime(2025, 1, 15, 6, 0, 0, 0));
    EXPECT_DOUBLE_EQ(IncMinute(EncodeDate(2024, 1, 1), -5), EncodeDateTime(2023, 12, 31, 23, 55, 0, 0));
}
