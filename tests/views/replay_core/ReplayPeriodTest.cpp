// The replay windows' period: codes and captions of day ranges, the period buttons'
// ranges and moves, the data limits, and the interval and compare-to texts.
#include "ReplayPeriod.h"

#include "DateTimeCore.h"
#include "ZuDateUtils.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Day ranges are held as 32-bit whole days, hence the cast from the date-time value.
std::int32_t D(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

TEST(ReplayPeriod, CodesAndCaptionsOfDayRanges)
{
    // Both days are included here, whereas the ToDate of a TReplayPeriod is the day after the
    // last. A financial year is named by the year it ends in. For the week, the Sunday on or
    // before 1 January 2024 is 31 December 2023; 10 March is 70 days later, and 70 / 7 + 1 gives
    // week 11.
    const struct
    {
        std::int32_t First, Last;
        const char* Code;
        const char* Caption;
    } cases[] = {
        {D(2024, 1, 1), D(2024, 12, 31), "Y", "Cal 2024"},
        {D(2023, 7, 1), D(2024, 6, 30), "F", "Fin 2024"},
        {D(2024, 4, 1), D(2024, 6, 30), "Q", "Q2 2024"},
        {D(2024, 10, 1), D(2024, 12, 31), "Q", "Q4 2024"},
        {D(2024, 2, 1), D(2024, 2, 29), "M", "Feb 2024"},
        // A week from a Sunday; weeks count from the Sunday on or before 1 January.
        {D(2024, 3, 10), D(2024, 3, 16), "W", "WK11-2024"},
        {D(2024, 3, 15), D(2024, 3, 15), "D", "15 Mar 2024"},
        {D(2024, 3, 15), D(2024, 3, 17), "C", "15 Mar 2024..17 Mar 2024"},
        // A quarter that does not start a quarter is not one; two months neither.
        {D(2024, 2, 1), D(2024, 4, 30), "C", "1 Feb 2024..30 Apr 2024"},
        {D(2024, 1, 1), D(2024, 2, 29), "C", "1 Jan 2024..29 Feb 2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        EXPECT_EQ(PeriodCode(c.First, c.Last), c.Code);
        EXPECT_EQ(PeriodCaption(c.First, c.Last), c.Caption);
    }
    // The MTPASA chart names a month by its last day's year: the same for one month.
    EXPECT_EQ(PeriodCaption(D(2024, 2, 1), D(2024, 2, 29), TCaptionYear::OfLast), "Feb 2024");
    // A calendar year starts and ends in the same year, so this setting changes nothing for it
    // either.
    EXPECT_EQ(PeriodCaption(D(2024, 1, 1), D(2024, 12, 31), TCaptionYear::OfLast), "Cal 2024");
}

// The code records what was chosen, not what the range looks like now: a day extended twice covers
// three days and is still "D".
TEST(ReplayPeriod, PeriodButtonsAndMovesKeepTheirCode)
{
    // ToDate is exclusive, so one day is the 15th to the 16th. A coded period moves by its own
    // unit whatever its width: the day extended to 15..17 moves forward to 16..18. A custom range
    // moves or extends by its width, so 11..21 March goes back ten days to 1..11 March.
    const struct
    {
        const char* Name;
        std::int32_t From, To;
        const char* Code;
        // 'f' forward, 'F' extend forward, 'b' back, 'B' extend back
        const char* Moves;
        std::int32_t WantFrom, WantTo;
    } cases[] = {
        {"day then forward", D(2024, 3, 15), D(2024, 3, 16), "D", "f", D(2024, 3, 16), D(2024, 3, 17)},
        {"day extended twice", D(2024, 3, 15), D(2024, 3, 16), "D", "FF", D(2024, 3, 15), D(2024, 3, 18)},
        {"extended day moves a day", D(2024, 3, 15), D(2024, 3, 16), "D", "Ff", D(2024, 3, 16), D(2024, 3, 18)},
        {"month of 20 February", D(2024, 2, 20), D(2024, 2, 27), "M", "", D(2024, 2, 1), D(2024, 3, 1)},
        {"then March", D(2024, 2, 20), D(2024, 2, 27), "M", "f", D(2024, 3, 1), D(2024, 4, 1)},
        {"financial year of 10 March", D(2024, 3, 10), D(2024, 3, 11), "F", "", D(2023, 7, 1), D(2024, 7, 1)},
        {"financial year of 10 August", D(2024, 8, 10), D(2024, 8, 11), "F", "", D(2024, 7, 1), D(2025, 7, 1)},
        {"week from its Sunday", D(2024, 3, 13), D(2024, 3, 14), "W", "b", D(2024, 3, 3), D(2024, 3, 10)},
        {"quarter", D(2024, 5, 20), D(2024, 5, 21), "Q", "B", D(2024, 1, 1), D(2024, 7, 1)},
        {"year back", D(2024, 5, 20), D(2024, 5, 21), "Y", "b", D(2023, 1, 1), D(2024, 1, 1)},
        {"custom ten days back", D(2024, 3, 11), D(2024, 3, 21), "C", "b", D(2024, 3, 1), D(2024, 3, 11)},
        {"custom extended forward", D(2024, 3, 11), D(2024, 3, 21), "C", "F", D(2024, 3, 11), D(2024, 3, 31)},
        {"custom extended back", D(2024, 3, 11), D(2024, 3, 21), "C", "B", D(2024, 3, 1), D(2024, 3, 21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TReplayPeriod period;
        period.FromDate = c.From;
        period.ToDate = c.To;
        // Choose works from the dates already set, so they must come first. It widens them to the
        // whole unit around FromDate: 20 May with "Q" becomes 1 April to 1 July. "C" leaves the
        // range as it is.
        period.Choose(QString::fromLatin1(c.Code));
        // A capital letter passes true, which moves only the far edge and keeps the other one in
        // place.
        for (const char* m = c.Moves; *m; ++m) {
            if (*m == 'f' || *m == 'F')
                period.MoveForward(*m == 'F');
            else
                period.MoveBack(*m == 'B');
        }
        EXPECT_EQ(period.FromDate, c.WantFrom);
        EXPECT_EQ(period.ToDate, c.WantTo);
        EXPECT_EQ(period.Period, c.Code);
    }
}

TEST(ReplayPeriod, LimitsCutToTheLastMonthsAndLiveRules)
{
    TReplayPeriod period;
    period.FromDate = D(2024, 1, 1);
    period.ToDate = D(2024, 5, 1);
    // January to April is four months, since ToDate is exclusive. The cut moves the start and
    // keeps the end, and the result tells whether anything was cut.
    EXPECT_TRUE(period.LimitToMonths(3));
    EXPECT_EQ(period.FromDate, D(2024, 2, 1));
    EXPECT_EQ(period.Period, "C") << "February to April is not a calendar quarter";
    period.Sync();
    EXPECT_FALSE(period.LimitToMonths(3)) << "three months stay";
    EXPECT_EQ(period.FromDate, D(2024, 2, 1));

    // The end itself: the time machine is no longer live, the MTPASA chart still is.
    period.ToDate = D(2024, 5, 1);
    EXPECT_FALSE(period.IsLive(D(2024, 5, 1), TLiveRangeRule::BeforeEnd));
    EXPECT_TRUE(period.IsLive(D(2024, 5, 1), TLiveRangeRule::NotAfterEnd));
    // Noon on 30 April is still before the end at midnight, so the stricter rule counts it as
    // live.
    EXPECT_TRUE(period.IsLive(D(2024, 4, 30) + 0.5, TLiveRangeRule::BeforeEnd));
}

TEST(ReplayPeriod, IntervalItemsGrowWithTheRangeAndReadIgnoringCase)
{
    EXPECT_EQ(GranularityItems(1), QStringList({"5 minute", "30 minute"}));
    EXPECT_EQ(GranularityItems(7), QStringList({"5 minute", "30 minute", "Daily"}));
    EXPECT_EQ(GranularityItems(366), QStringList({"5 minute", "30 minute", "Daily", "Weekly", "Monthly", "Quarterly"}));
    // Yearly appears only once the range is longer than a leap year: 366 days do not have it, 367
    // do.
    EXPECT_EQ(GranularityItems(367).last(), "Yearly");
    EXPECT_EQ(GranularityInterval("5 MINUTE"), TInterval::DispatchInt);
    EXPECT_EQ(GranularityInterval("daily"), TInterval::Daily);
    EXPECT_EQ(GranularityInterval("Yearly"), TInterval::Yearly);
    // Text that is not one of the items, blank included, falls back to half-hourly rather than
    // failing.
    EXPECT_EQ(GranularityInterval(""), TInterval::HalfHourlyStartOfPeriodDIP);
    EXPECT_EQ(GranularityInterval("Hourly"), TInterval::HalfHourlyStartOfPeriodDIP);
    // A day has 288 five-minute intervals, so the limit is 366 * 288 = 105408: a leap year just
    // fits and one more day does not.
    EXPECT_EQ(IntervalsInDays(TInterval::DispatchInt, 366), MaxChartIntervals);
    EXPECT_GT(IntervalsInDays(TInterval::DispatchInt, 367), MaxChartIntervals);
    EXPECT_EQ(IntervalsInDays(TInterval::HalfHourlyStartOfPeriodDIP, 731), 731 * 48);
}

TEST(ReplayPeriod, CompareToTextsReadBackAndTheRestIsIgnored)
{
    // One number carries both meanings: a negative value is an offset in days, a date is its day
    // number. An empty result marks text that is neither, such as the box's prompt.
    EXPECT_EQ(ParseCompareTo("-7 days"), -7.0);
    EXPECT_EQ(ParseCompareTo("-1 day"), -1.0);
    EXPECT_EQ(ParseCompareTo("-364 days"), -364.0);
    EXPECT_FALSE(ParseCompareTo("Compare to").has_value());
    EXPECT_FALSE(ParseCompareTo("Custom...").has_value());
    EXPECT_FALSE(ParseCompareTo("seven days").has_value());
    // Day first whatever the user's format (the box's own items); the user's own when
    // that locale reads its dates back.
    EXPECT_EQ(ParseCompareTo("15/03/2023"), static_cast<double>(D(2023, 3, 15)));
    const QString local = ZuDateUtils::DateToStrOrBlank(D(2024, 3, 1));
    TDateTime readBack = 0;
    // A locale whose short format does not read back would fail here for reasons unrelated to the
    // parser, so the check is left out for it.
    if (ZuDateUtils::TryStrToDateLocal(local, readBack)) {
        EXPECT_EQ(ParseCompareTo(local), static_cast<double>(D(2024, 3, 1)));
    }
    EXPECT_EQ(CompareToText(-7, true), "-7 days");
    // A single day takes the singular, and the parser accepts both forms.
    EXPECT_EQ(CompareToText(-1, false), "-1 day");
    EXPECT_EQ(CompareToText(D(2024, 3, 1), false), "01/03/2024");
    // The flag selects the user's own date format instead of the fixed day-first one. Offsets read
    // the same with it set, as the -7 case shows.
    EXPECT_EQ(CompareToText(D(2024, 3, 1), true), local);
}

} // namespace
} // namespace qv::test
