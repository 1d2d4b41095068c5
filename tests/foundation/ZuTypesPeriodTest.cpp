/*
 * Checks periods that cut time into equal steps of minutes, months or years, and the clocks that
 * tell local and market time. A period is made by a factory that refuses unsuitable lengths, and
 * is then used through the shared IPeriod interface to snap a time to a boundary, step by whole
 * periods or count them. Snapping follows a fixed grid, while stepping and counting start from the
 * given time. The clock tests set one UTC instant and read it under several time zones.
 */
#include "DateExtensions.h"
#include "DateTestSupport.h"
#include "Zu.Types.Clock.h"
#include "Zu.Types.Period.h"

#include <functional>
#include <gtest/gtest.h>

using namespace qv::Zu::Types::Date;
using qv::EArgumentException;
using qv::EncodeDateTime;
using qv::EPeriodBadArgument;
using qv::IPeriod;
using qv::TLocalClock;
using qv::TLocalTimezoneClock;
using qv::TPeriod;
namespace DateExtensions = qv::DateExtensions;
namespace ZuDateUtils = qv::ZuDateUtils;
using qv::test::TScopedTimeZone;

namespace {

// The fixed day is the last of January, so a step past midnight also has to change the month.
TDateTime T(int h, int n, int s = 0, int z = 0) { return TDateTime(2024, 1, 31, h, n, s, z); }

} // namespace

// A length must be positive, no longer than a day or a year for its kind, and an exact divisor of
// it: 1440 minutes cannot be cut into sevens, nor 12 months into fives. 25 hours reports "too
// large" although it does not divide a day either, so the size complaint takes precedence.
TEST(PeriodFactories, RefuseWhatDoesNotDivideTime)
{
    // Each creation is wrapped in a function so that it runs inside the try block below, not while
    // the table is being built.
    struct Case { std::function<void()> create; const char* message; };
    const Case cases[] = {
        {[] { TPeriod::Create(TTimeSpan::FromMinutes(7)); }, "Span does not divide evenly"},
        {[] { TPeriod::Create(TTimeSpan()); }, "Span is of length zero"},
        {[] { TPeriod::Create(TTimeSpan::FromMinutes(-5)); }, "Span is negative"},
        {[] { TPeriod::Create(TTimeSpan::FromHours(25)); }, "Span too large"},
        {[] { TPeriod::Create(TTimeSpan::FromHours(48)); }, "Span too large"},
        {[] { TPeriod::CreateMonthly(5, 1); }, "Span does not divide evenly"},
        {[] { TPeriod::CreateMonthly(1, 29); }, "Day of month invalid: Must be between [1, 28]"},
        {[] { TPeriod::CreateMonthly(1, 0); }, "Day of month invalid: Must be between [1, 28]"},
        {[] { TPeriod::CreateMonthly(0, 1); }, "Span is of length zero"},
        {[] { TPeriod::CreateMonthly(-3, 1); }, "Span is negative"},
        {[] { TPeriod::CreateMonthly(24, 1); }, "Span too large"},
        {[] { TPeriod::CreateYearly(0); }, "Span is of length zero"},
        {[] { TPeriod::CreateYearly(-1); }, "Span is negative"},
    };
    for (const Case& c : cases) {
        try {
            c.create();
            // ADD_FAILURE records the problem without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "created: " << c.message;
        } catch (const EPeriodBadArgument& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
    // The upper limits themselves are allowed: a full day, twelve months and anchor day 28, which
    // exists in every month.
    EXPECT_NO_THROW(TPeriod::Create(TTimeSpan::FromHours(24)));
    EXPECT_NO_THROW(TPeriod::Create(TTimeSpan::FromMinutes(30)));
    EXPECT_NO_THROW(TPeriod::CreateMonthly(12, 28));
    EXPECT_EQ(EPeriodBadArgument::Create_TimeNotRounded().Message(), "DateTime not snapped to period boundry");
    // EXPECT_THROW also accepts derived types, so this shows that handlers for EArgumentException
    // catch period errors too.
    EXPECT_THROW(throw EPeriodBadArgument::Create_SpanIsZero(), EArgumentException);
}

// A period includes its beginning and excludes its ending. A time exactly on a boundary is
// therefore its own beginning, and its ending is the next boundary: 10:05 gives 10:05 and 10:10.
TEST(FiveMinutePeriod, SnapsCountsAndSteps)
{
    const std::shared_ptr<IPeriod> p = TPeriod::Create(TTimeSpan::FromMinutes(5));
    EXPECT_EQ(p->GetPeriodBeginning(T(10, 7, 30)), T(10, 5));
    EXPECT_EQ(p->GetPeriodEnding(T(10, 7, 30)), T(10, 10));
    EXPECT_EQ(p->GetPeriodBeginning(T(10, 5)), T(10, 5));
    EXPECT_EQ(p->GetPeriodEnding(T(10, 5)), T(10, 10));
    EXPECT_EQ(p->GetPeriodEnding(T(23, 57)), TDateTime(2024, 2, 1));
    EXPECT_EQ(p->GetPeriodEnding(T(23, 55)), TDateTime(2024, 2, 1));
    EXPECT_EQ(p->GetPeriodRange(T(0, 0, 0, 1)).Start(), T(0, 0));
    EXPECT_EQ(p->GetPeriodRange(T(0, 0, 0, 1)).End(), T(0, 5));
    EXPECT_TRUE(p->IsRounded(T(10, 5)));
    EXPECT_FALSE(p->IsRounded(T(10, 5, 0, 1)));
    EXPECT_EQ(p->AddPeriods(T(23, 55), 1), TDateTime(2024, 2, 1));
    EXPECT_EQ(p->AddPeriods(T(0, 5), -2), TDateTime(2024, 1, 30, 23, 55, 0));
    // 288 steps of five minutes make 1440 minutes, exactly one day.
    EXPECT_EQ(p->AddPeriods(T(4, 0), 288), TDateTime(2024, 2, 1, 4, 0, 0));
    // Only complete periods count, cut toward zero in both directions: 14 minutes hold two whole
    // fives, and the reversed order gives -2.
    EXPECT_EQ(p->GetPeriodCount(T(10, 0), T(10, 14)), 2);
    EXPECT_EQ(p->GetPeriodCount(T(10, 14), T(10, 0)), -2);
    EXPECT_EQ(p->GetPeriodCount(T(23, 50), TDateTime(2024, 2, 1, 0, 10, 0)), 4);

    // With the longest span allowed, midnight is still a beginning, so its ending is the following
    // midnight.
    const std::shared_ptr<IPeriod> day = TPeriod::Create(TTimeSpan::FromHours(24));
    EXPECT_EQ(day->GetPeriodEnding(T(13, 0)), TDateTime(2024, 2, 1));
    EXPECT_EQ(day->GetPeriodEnding(TDateTime(2024, 1, 31)), TDateTime(2024, 2, 1));
}

TEST(MonthlyPeriod, MonthsFromAnAnchorDay)
{
    const std::shared_ptr<IPeriod> month = TPeriod::CreateMonthly(1, 1);
    EXPECT_EQ(month->GetPeriodBeginning(TDateTime(2024, 1, 10, 14, 0, 0)), TDateTime(2024, 1, 1));
    EXPECT_EQ(month->GetPeriodEnding(TDateTime(2024, 1, 10, 14, 0, 0)), TDateTime(2024, 2, 1));
    EXPECT_EQ(month->GetPeriodEnding(TDateTime(2024, 12, 1)), TDateTime(2025, 1, 1));
    // Counting starts from the given date, not from the anchor day. From 15 January the second
    // month is complete on 15 March, so the 14th still gives 1, although two firsts of the month
    // have passed.
    EXPECT_EQ(month->GetPeriodCount(TDateTime(2024, 1, 15), TDateTime(2024, 3, 14)), 1);
    EXPECT_EQ(month->GetPeriodCount(TDateTime(2024, 1, 15), TDateTime(2024, 3, 15)), 2);
    EXPECT_EQ(month->GetPeriodCount(TDateTime(2024, 3, 15), TDateTime(2024, 1, 15)), -2);
    // Stepping does not snap: the time of day is kept and the day is clamped to the shorter month.
    EXPECT_EQ(month->AddPeriods(TDateTime(2024, 1, 31, 6, 0, 0), 1), TDateTime(2024, 2, 29, 6, 0, 0));

    // Quarters from the 15th, reaching back across the year end.
    const std::shared_ptr<IPeriod> quarter = TPeriod::CreateMonthly(3, 15);
    // The boundaries are the 15th of January, April, July and October. A day before the 15th in a
    // boundary month belongs to the quarter before, so 10 January falls back to 15 October of the
    // previous year.
    struct Case { TDateTime at; TDateTime beginning; };
    const Case cases[] = {
        {TDateTime(2024, 5, 20), TDateTime(2024, 4, 15)},
        {TDateTime(2024, 4, 10), TDateTime(2024, 1, 15)},
        {TDateTime(2024, 1, 10), TDateTime(2023, 10, 15)},
        {TDateTime(2024, 1, 15), TDateTime(2024, 1, 15)},
        {TDateTime(2023, 12, 31, 23, 0, 0), TDateTime(2023, 10, 15)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarter->GetPeriodBeginning(c.at), c.beginning) << c.at.ToISO8601().toStdString();
    EXPECT_EQ(quarter->GetPeriodEnding(TDateTime(2024, 1, 10)), TDateTime(2024, 1, 15));
    EXPECT_EQ(quarter->GetPeriodEnding(TDateTime(2024, 1, 15)), TDateTime(2024, 4, 15));
    // Being rounded takes the right month, the anchor day and midnight together; 15 May fails on
    // the month alone.
    EXPECT_TRUE(quarter->IsRounded(TDateTime(2024, 4, 15)));
    EXPECT_FALSE(quarter->IsRounded(TDateTime(2024, 5, 15)));
    EXPECT_FALSE(quarter->IsRounded(TDateTime(2024, 4, 15, 0, 0, 1)));
    // Complete months are divided by three with the rest dropped. 15 January to 10 May holds three
    // complete months, hence one quarter.
    EXPECT_EQ(quarter->GetPeriodCount(TDateTime(2024, 1, 15), TDateTime(2024, 5, 10)), 1);
    EXPECT_EQ(quarter->GetPeriodCount(TDateTime(2024, 1, 15), TDateTime(2024, 3, 10)), 0);
    EXPECT_EQ(quarter->GetPeriodCount(TDateTime(2023, 11, 15), TDateTime(2024, 2, 20)), 1);
    EXPECT_EQ(quarter->AddPeriods(TDateTime(2023, 10, 15), 2), TDateTime(2024, 4, 15));
}

// A month is complete once the end reaches the start's day and time in the later month. The time
// decides only when the days are equal: from noon on 28 February, 10:00 on 28 March is too early,
// but 10:00 on 31 March is enough. The count does not undo the clamping of AddPeriods, so 31
// December to 29 February is one month, not two.
TEST(MonthlyPeriod, CountsAcrossMonthsOfDifferentLengths)
{
    const std::shared_ptr<IPeriod> month = TPeriod::CreateMonthly(1, 1);
    struct Case { TDateTime start, end; int count; };
    const Case cases[] = {
        // An end on a day the start's month does not have.
        {TDateTime(2024, 4, 15), TDateTime(2024, 5, 31), 1},
        {TDateTime(2024, 4, 30), TDateTime(2024, 5, 31), 1},
        {TDateTime(2023, 2, 10), TDateTime(2023, 3, 31), 1},
        {TDateTime(2023, 2, 28, 12, 0, 0), TDateTime(2023, 3, 31, 10, 0, 0), 1},
        {TDateTime(2023, 2, 28, 12, 0, 0), TDateTime(2023, 3, 28, 10, 0, 0), 0},
        {TDateTime(2023, 2, 28, 12, 0, 0), TDateTime(2023, 3, 28, 12, 0, 0), 1},
        {TDateTime(2023, 12, 31), TDateTime(2024, 2, 29), 1},
        {TDateTime(2024, 5, 31), TDateTime(2024, 4, 15), -1},
        {TDateTime(2024, 1, 31), TDateTime(2024, 3, 31), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(month->GetPeriodCount(c.start, c.end), c.count)
            << c.start.ToISO8601().toStdString() << " .. " << c.end.ToISO8601().toStdString();
}

TEST(YearlyPeriod, CalendarYears)
{
    const std::shared_ptr<IPeriod> year = TPeriod::CreateYearly(1);
    EXPECT_EQ(year->GetPeriodBeginning(TDateTime(2024, 7, 1, 5, 0, 0)), TDateTime(2024, 1, 1));
    EXPECT_EQ(year->GetPeriodEnding(TDateTime(2024, 7, 1)), TDateTime(2025, 1, 1));
    EXPECT_EQ(year->GetPeriodEnding(TDateTime(2024, 1, 1)), TDateTime(2025, 1, 1));
    EXPECT_TRUE(year->IsRounded(TDateTime(2024, 1, 1)));
    EXPECT_FALSE(year->IsRounded(TDateTime(2024, 1, 1, 0, 0, 1)));
    struct Case { TDateTime start, end; int count; };
    // Years compare month, day and time in the same way. From 29 February 2024, 28 February 2025
    // falls a day short and gives 0, although adding a year would land on that very date.
    const Case cases[] = {
        {TDateTime(2020, 7, 1), TDateTime(2024, 6, 30), 3},
        {TDateTime(2020, 7, 1), TDateTime(2024, 7, 1), 4},
        {TDateTime(2024, 7, 1), TDateTime(2020, 7, 1), -4},
        // An end on 29 February, a start in a common year and the other way round.
        {TDateTime(2023, 3, 1), TDateTime(2024, 2, 29), 0},
        {TDateTime(2023, 2, 28), TDateTime(2024, 2, 29), 1},
        {TDateTime(2024, 2, 29), TDateTime(2025, 2, 28), 0},
        {TDateTime(2024, 2, 29), TDateTime(2025, 3, 1), 1},
        {TDateTime(2022, 2, 28, 12, 0, 0), TDateTime(2024, 2, 29, 6, 0, 0), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(year->GetPeriodCount(c.start, c.end), c.count)
            << c.start.ToISO8601().toStdString() << " .. " << c.end.ToISO8601().toStdString();
    const std::shared_ptr<IPeriod> twoYears = TPeriod::CreateYearly(2);
    // One step is two years, and 2026 has no 29 February, so the day is clamped. The next line
    // goes back two steps, which is four years.
    EXPECT_EQ(twoYears->AddPeriods(TDateTime(2024, 2, 29), 1), TDateTime(2026, 2, 28));
    EXPECT_EQ(twoYears->AddPeriods(TDateTime(2024, 3, 1), -2), TDateTime(2020, 3, 1));
}

TEST(DateExtensions, SharedFiveMinutePeriod)
{
    // Comparing the raw pointers shows that repeated calls hand out the same object instead of
    // building a new one.
    EXPECT_EQ(DateExtensions::FiveMinutePeriod().get(), DateExtensions::FiveMinutePeriod().get());
    EXPECT_EQ(DateExtensions::AddFiveMinutePeriods(T(23, 50), 3), TDateTime(2024, 2, 1, 0, 5, 0));
    EXPECT_EQ(DateExtensions::AddFiveMinutePeriods(T(0, 0), -1), TDateTime(2024, 1, 30, 23, 55, 0));
    // This moves on by five minutes without snapping, so 10:07:30 becomes 10:12:30 and not 10:10.
    EXPECT_EQ(DateExtensions::NextFiveMinutePeriod(T(10, 7, 30)), T(10, 12, 30));
}

class Clocks : public qv::test::FixedClockTest {};

TEST_F(Clocks, MarketClockIsUtcPlusTenHoursWhateverTheZone)
{
    // 13:30 UTC on 31 January 2024: 00:30 on 1 February in Sydney (daylight time),
    // 21:30 on 31 January in Perth, 23:30 on 31 January market time.
    FNow.Set(EncodeDateTime(2024, 1, 31, 13, 30, 0, 0));
    const TLocalTimezoneClock market(TTimeSpan::FromHours(10));
    const TLocalClock local;
    struct Case { const char* tz; TDateTime localNow; TTimeSpan bias; };
    // The bias is market time minus local time. New York is five hours behind UTC and the market
    // ten ahead, which makes 15; Sydney in daylight time is eleven ahead, which makes -1.
    const Case cases[] = {
        {qv::test::TzSydney, TDateTime(2024, 2, 1, 0, 30, 0), TTimeSpan::FromHours(-1)},
        {qv::test::TzPerth, TDateTime(2024, 1, 31, 21, 30, 0), TTimeSpan::FromHours(2)},
        {qv::test::TzUtc, TDateTime(2024, 1, 31, 13, 30, 0), TTimeSpan::FromHours(10)},
        {qv::test::TzNewYork, TDateTime(2024, 1, 31, 8, 30, 0), TTimeSpan::FromHours(15)},
    };
    for (const Case& c : cases) {
        TScopedTimeZone tz(c.tz);
        EXPECT_EQ(market.GetNow(), TDateTime(2024, 1, 31, 23, 30, 0)) << c.tz;
        EXPECT_EQ(DateExtensions::MarketClockNow(), TDateTime(2024, 1, 31, 23, 30, 0)) << c.tz;
        EXPECT_EQ(local.GetNow(), c.localNow) << c.tz;
        EXPECT_EQ(market.GetBias(), c.bias) << c.tz;
        // Adding the bias to local time has to give market time in each zone, which ties the two
        // clocks together.
        EXPECT_EQ(local.GetNow() + market.GetBias(), market.GetNow()) << c.tz;
        // Today is the computer's local date for every clock.
        EXPECT_EQ(market.GetToday(), c.localNow.GetAsDate()) << c.tz;
        // In Sydney the market clock still shows 31 January while today is already 1 February, so
        // GetToday cannot be derived from GetNow.
        EXPECT_EQ(DateExtensions::MarketClock()->GetToday(), c.localNow.GetAsDate()) << c.tz;
    }
}

// The fixed instant is 18:00 UTC on 31 January, hence 04:00 on 1 February at ten hours ahead. An
// offset of 1.0 puts AESTNow one day back and leaves MarketClockNow where it was.
TEST_F(Clocks, MarketClockNowIgnoresTheTestOffset)
{
    TScopedTimeZone tz(qv::test::TzUtc);
    ZuDateUtils::SetTimeOffset(1.0);
    EXPECT_EQ(DateExtensions::MarketClockNow(), TDateTime(2024, 2, 1, 4, 0, 0));
    EXPECT_EQ(TDateTime(ZuDateUtils::AESTNow()), TDateTime(2024, 1, 31, 4, 0, 0));
}
