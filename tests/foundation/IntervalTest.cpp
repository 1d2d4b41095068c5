/*
 * These tests cover the helpers that map a date period to the interval around it, for
 * granularities from five minutes to a year, and the enumeration of interval starts built on them.
 * A table gives one worked example per granularity, and further tests look at edges such as month
 * ends, midnight and the date on which trading intervals change from 30 to 5 minutes. A period is
 * written DP(day, number, minutes), with numbers starting at 1. Windows include their start and
 * exclude their end. TIntervalEnumerable asks its helper for one start after another and does so
 * only while it is being enumerated.
 */
#include "DateTestSupport.h"
#include "Interval.h"
#include "ZuExceptions.h"

#include <atomic>
#include <gtest/gtest.h>
#include <typeinfo>

using qv::EncodeDate;
using qv::IIntervalHelperPtr;
using qv::TDatePeriod;
using qv::TIntDate;
using qv::TInterval;
using qv::TIntervalEnumerable;
using qv::test::DayNumber;
using qv::test::DP;
using qv::test::MessageOf;
using qv::test::TScopedMarketDates;
using qv::test::TestTransitionDate;
using qv::Interval::CreateIntervalHelper;

namespace {

// The day on which trading intervals become five minutes long: day T - 1 has 48 of them and day T
// has 288.
constexpr TIntDate T = TestTransitionDate;


// Wednesday 13 January 2021; its week runs from Sunday 10 to Saturday 16 January.
const TIntDate W = DayNumber(2021, 1, 13);

// What each granularity makes of one period.
struct THelperRow
{
    TInterval interval;
    // Held by reference because type_info cannot be copied; the objects that typeid refers to live
    // until the program ends.
    const std::type_info& type;
    TDatePeriod p;          // a period inside an interval
    TDatePeriod timeEnding; // GetIntervalTimeEnding(p)
    TDatePeriod start;      // GetIntervalStart(p)
    TDatePeriod next;       // GetNextInterval(p)
    TDatePeriod end2;       // GetOffsetIntervalEnd(p, 2)
    TDatePeriod later;      // a period some intervals on
    int offset;             // GetOffset(p, later)
    TDatePeriod windowEnd;  // the end of a window from p
    int count;              // GetNumTimeIntervals(p, windowEnd)
};

// Periods are numbered from 1, so five-minute period 100 lies in the half hour made of periods 97
// to 102. The two DIP rows share that half hour but differ in GetNextInterval: the start-of-period
// helper answers 103, where the next half hour begins, and the end-of-period helper answers 108,
// where it ends. Window ends are exclusive: from period 100 to 110 the last period inside is 109,
// so three half hours are touched, those starting at 97, 103 and 109.
const THelperRow HelperTable[] = {
    {TInterval::DispatchInt, typeid(qv::TDispatchIntHelper), DP(W, 100, 5), DP(W, 100, 5), DP(W, 100, 5), DP(W, 101, 5),
     DP(W, 102, 5), DP(W + 1, 100, 5), 288, DP(W, 110, 5), 10},
    {TInterval::HalfHourlyStartOfPeriodDIP, typeid(qv::THalfHourlyStartOfPeriodDIPHelper), DP(W, 100, 5), DP(W, 102, 5),
     DP(W, 97, 5), DP(W, 103, 5), DP(W, 114, 5), DP(W, 103, 5), 1, DP(W, 110, 5), 3},
    {TInterval::HalfHourlyEndOfPeriodDIP, typeid(qv::THalfHourlyEndOfPeriodDIPHelper), DP(W, 100, 5), DP(W, 102, 5),
     DP(W, 97, 5), DP(W, 108, 5), DP(W, 114, 5), DP(W + 1, 1, 5), 32, DP(W, 104, 5), 2},
    {TInterval::HalfHourlyStartOfPeriod, typeid(qv::THalfHourlyStartOfPeriodHelper), DP(W, 20, 30), DP(W, 20, 30),
     DP(W, 20, 30), DP(W, 21, 30), DP(W, 22, 30), DP(W + 1, 20, 30), 48, DP(W, 25, 30), 5},
    {TInterval::HalfHourlyEndOfPeriod, typeid(qv::THalfHourlyEndOfPeriodHelper), DP(W, 48, 30), DP(W, 48, 30),
     DP(W, 48, 30), DP(W + 1, 1, 30), DP(W + 1, 2, 30), DP(W + 1, 1, 30), 1, DP(W + 1, 1, 30), 1},
    {TInterval::Daily, typeid(qv::TDailyIntHelper), DP(W, 100, 5), DP(W, 288, 5), DP(W, 1, 5), DP(W + 1, 1, 5),
     DP(W + 2, 288, 5), DP(W + 2, 100, 5), 2, DP(W + 1, 2, 5), 2},
    {TInterval::Weekly, typeid(qv::TWeeklyIntHelper), DP(W, 100, 5), DP(W + 3, 288, 5), DP(W - 3, 1, 5), DP(W + 4, 1, 5),
     DP(W + 17, 288, 5), DP(W + 4, 1, 5), 1, DP(W + 4, 1, 5), 1},
    {TInterval::Monthly, typeid(qv::TMonthlyIntHelper), DP(DayNumber(2021, 1, 15), 100, 5), DP(DayNumber(2021, 1, 31), 288, 5),
     DP(DayNumber(2021, 1, 1), 1, 5), DP(DayNumber(2021, 2, 1), 1, 5), DP(DayNumber(2021, 3, 31), 288, 5), DP(DayNumber(2021, 3, 3), 1, 5), 2,
     DP(DayNumber(2021, 3, 1), 1, 5), 2},
    {TInterval::Quarterly, typeid(qv::TQuarterlyIntHelper), DP(DayNumber(2020, 11, 15), 100, 5), DP(DayNumber(2020, 12, 31), 288, 5),
     DP(DayNumber(2020, 10, 1), 1, 5), DP(DayNumber(2021, 1, 1), 1, 5), DP(DayNumber(2021, 6, 30), 288, 5), DP(DayNumber(2021, 2, 15), 1, 5), 1,
     DP(DayNumber(2021, 4, 1), 1, 5), 2},
    {TInterval::Yearly, typeid(qv::TYearlyIntHelper), DP(W, 100, 5), DP(DayNumber(2021, 12, 31), 288, 5), DP(DayNumber(2021, 1, 1), 1, 5),
     DP(DayNumber(2022, 1, 1), 1, 5), DP(DayNumber(2023, 12, 31), 288, 5), DP(DayNumber(2024, 7, 1), 1, 5), 3, DP(DayNumber(2022, 1, 1), 2, 5), 2},
    {TInterval::TradingIntEndOfPeriod, typeid(qv::TTradingIntEndOfPeriodHelper), DP(W, 100, 5), DP(W, 100, 5),
     DP(W, 100, 5), DP(W, 101, 5), DP(W, 102, 5), DP(W + 1, 100, 5), 288, DP(W, 110, 5), 10},
    {TInterval::GasBBFlowInt, typeid(qv::TGasBBIntHelper), DP(W, 1, 1440), DP(W, 1, 1440), DP(W, 1, 1440),
     DP(W + 1, 1, 1440), DP(W + 2, 1, 1440), DP(W + 5, 1, 1440), 5, DP(W + 3, 1, 1440), 3},
};

} // namespace

TEST(IntervalHelpers, TableForEachGranularity)
{
    // A granularity added to the table has to be counted here too.
    static_assert(std::size(HelperTable) == 12);
    // The trading interval row needs a known transition date, because its expected numbers depend
    // on which side of T the day W lies.
    TScopedMarketDates dates(T);
    for (const THelperRow& r : HelperTable) {
        // Names the granularity in the output when one of the checks below fails.
        SCOPED_TRACE(static_cast<int>(r.interval));
        const IIntervalHelperPtr h = CreateIntervalHelper(r.interval);
        ASSERT_TRUE(h);
        // typeid on a reference to a polymorphic object gives the type of the object itself, so
        // this shows which helper the factory chose.
        const qv::IIntervalHelper& helper = *h;
        EXPECT_EQ(typeid(helper), r.type);
        EXPECT_EQ(h->GetIntervalTimeEnding(r.p), r.timeEnding);
        EXPECT_EQ(h->GetIntervalStart(r.p), r.start);
        EXPECT_EQ(h->GetNextInterval(r.p), r.next);
        EXPECT_EQ(h->GetOffsetIntervalEnd(r.p, 2), r.end2);
        // Offset 0 means the interval that contains the period, not the period itself: for Daily
        // both calls give period 1 of the day.
        EXPECT_EQ(h->GetOffsetIntervalStart(r.p, 0), h->GetIntervalStart(r.p));
        EXPECT_EQ(h->GetOffset(r.p, r.later), r.offset);
        // Offsets are signed, so swapping the arguments only changes the sign. The count of
        // intervals further down has no sign and stops at 0.
        EXPECT_EQ(h->GetOffset(r.later, r.p), -r.offset);
        EXPECT_EQ(h->GetOffset(r.p, r.p), 0);
        // GetOffset undoes GetOffsetIntervalStart even when the period lies in the middle of its
        // interval, because both work in whole intervals.
        EXPECT_EQ(h->GetOffset(r.p, h->GetOffsetIntervalStart(r.p, r.offset)), r.offset);
        EXPECT_EQ(h->GetNumTimeIntervals(r.p, r.windowEnd), r.count);
        // An empty or inverted window touches nothing, at every granularity.
        EXPECT_EQ(h->GetNumTimeIntervals(r.p, r.p), 0);
        EXPECT_EQ(h->GetNumTimeIntervals(r.windowEnd, r.p), 0);
        // Two helpers are two objects.
        EXPECT_NE(CreateIntervalHelper(r.interval), h);
    }
    // The first number after the twelve granularities must raise instead of returning a null
    // helper.
    EXPECT_EQ(MessageOf<qv::Exception>([] { CreateIntervalHelper(static_cast<TInterval>(12)); }), "Invalid interval");
}

TEST(IntervalHelpers, DailyOnFiveMinuteData)
{
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::Daily);
    EXPECT_EQ(h->GetOffset(DP(W, 1, 5), DP(W + 2, 100, 5)), 2);
    EXPECT_EQ(h->GetIntervalStart(DP(W, 100, 5)), DP(W, 1, 5));
    // The window ends just before period 1 of the next day, so that day is not touched. One period
    // more, on the next line, brings it in and the count becomes 2.
    EXPECT_EQ(h->GetNumTimeIntervals(DP(W, 1, 5), DP(W + 1, 1, 5)), 1);
    EXPECT_EQ(h->GetNumTimeIntervals(DP(W, 1, 5), DP(W + 1, 2, 5)), 2);
    // Starting from the last period of the day still gives the first period of the day before: the
    // position within the day is dropped.
    EXPECT_EQ(h->GetOffsetIntervalStart(DP(W, 288, 5), -1), DP(W - 1, 1, 5));
}

TEST(IntervalHelpers, HalfHours)
{
    const IIntervalHelperPtr start = CreateIntervalHelper(TInterval::HalfHourlyStartOfPeriodDIP);
    const IIntervalHelperPtr end = CreateIntervalHelper(TInterval::HalfHourlyEndOfPeriodDIP);
    // Period 7 opens the half hour 7 to 12, so its end is 12 and the next one starts at 13 and
    // ends at 18.
    EXPECT_EQ(start->GetIntervalTimeEnding(DP(W, 7, 5)), DP(W, 12, 5));
    EXPECT_EQ(start->GetIntervalStart(DP(W, 9, 5)), DP(W, 7, 5));
    EXPECT_EQ(start->GetOffset(DP(W, 1, 5), DP(W, 13, 5)), 2);
    EXPECT_EQ(start->GetNextInterval(DP(W, 7, 5)), DP(W, 13, 5));
    EXPECT_EQ(end->GetNextInterval(DP(W, 7, 5)), DP(W, 18, 5));
    // Period 288 is the last five minutes of the day, so the next half hour belongs to the
    // following day.
    EXPECT_EQ(start->GetNextInterval(DP(W, 288, 5)), DP(W + 1, 1, 5));

    for (TInterval plain : {TInterval::HalfHourlyStartOfPeriod, TInterval::HalfHourlyEndOfPeriod}) {
        const IIntervalHelperPtr h = CreateIntervalHelper(plain);
        EXPECT_EQ(h->GetNextInterval(DP(W, 48, 30)), DP(W + 1, 1, 30));
        // The helpers without DIP step by whole 30-minute periods and raise on a five-minute
        // period, as they do no conversion.
        EXPECT_EQ(MessageOf<qv::EUnexpectedException>([&] { h->GetNextInterval(DP(W, 7, 5)); }),
                  "HalfHourly interval can only be used for half-hourly underlying data");
    }
}

TEST(IntervalHelpers, CalendarIntervalsStartOnFiveMinutePeriods)
{
    const IIntervalHelperPtr monthly = CreateIntervalHelper(TInterval::Monthly);
    const TDatePeriod jan15 = DP(DayNumber(2021, 1, 15), 100, 5);
    EXPECT_EQ(monthly->GetOffset(jan15, DP(DayNumber(2021, 3, 3), 1, 5)), 2);
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, 1), DP(DayNumber(2021, 2, 1), 1, 5));
    // The end comes from the length of the target month, here 28 days, and not from the 31 days of
    // January.
    EXPECT_EQ(monthly->GetOffsetIntervalEnd(jan15, 1), DP(DayNumber(2021, 2, 28), 288, 5));
    EXPECT_EQ(monthly->GetNumTimeIntervals(jan15, DP(DayNumber(2021, 3, 1), 1, 5)), 2);
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, -1), DP(DayNumber(2020, 12, 1), 1, 5));
    // Steps must carry across years in both directions. Thirteen months back from January 2021 is
    // December 2019, and 23 months on is December 2022; both land on month 12, where a plain
    // remainder would give 0.
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, -13), DP(DayNumber(2019, 12, 1), 1, 5));
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, 23), DP(DayNumber(2022, 12, 1), 1, 5));
    // Half-hourly data: starts still carry five minutes, ends and starts keep theirs.
    EXPECT_EQ(monthly->GetOffsetIntervalStart(DP(DayNumber(2021, 1, 15), 3, 30), 1), DP(DayNumber(2021, 2, 1), 1, 5));
    // Unlike the offset start above, the start of the containing interval keeps the period length
    // it was given. With 30-minute data the day ends at period 48, as the next check shows.
    EXPECT_EQ(monthly->GetIntervalStart(DP(DayNumber(2021, 1, 15), 3, 30)), DP(DayNumber(2021, 1, 1), 1, 30));
    EXPECT_EQ(monthly->GetIntervalTimeEnding(DP(DayNumber(2021, 1, 15), 3, 30)), DP(DayNumber(2021, 1, 31), 48, 30));

    const IIntervalHelperPtr quarterly = CreateIntervalHelper(TInterval::Quarterly);
    // November lies in the quarter from October and February in the one from January, so the
    // offset is 1 although the dates are three months apart.
    EXPECT_EQ(quarterly->GetOffset(DP(DayNumber(2020, 11, 20), 1, 5), DP(DayNumber(2021, 2, 1), 1, 5)), 1);
    EXPECT_EQ(quarterly->GetOffsetIntervalStart(DP(DayNumber(2021, 2, 15), 1, 5), 1), DP(DayNumber(2021, 4, 1), 1, 5));
    EXPECT_EQ(quarterly->GetOffsetIntervalStart(DP(DayNumber(2021, 2, 15), 1, 5), -1), DP(DayNumber(2020, 10, 1), 1, 5));

    const IIntervalHelperPtr yearly = CreateIntervalHelper(TInterval::Yearly);
    EXPECT_EQ(yearly->GetOffsetIntervalStart(DP(DayNumber(2021, 6, 15), 1, 5), -1), DP(DayNumber(2020, 1, 1), 1, 5));
    // The offset counts calendar years and not elapsed time: these two periods are neighbours, yet
    // one year apart.
    EXPECT_EQ(yearly->GetOffset(DP(DayNumber(2021, 12, 31), 288, 5), DP(DayNumber(2022, 1, 1), 1, 5)), 1);
}

TEST(IntervalHelpers, TradingIntervalsAcrossTheTransition)
{
    TScopedMarketDates dates(T);
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::TradingIntEndOfPeriod);
    // The steps are half hour 48 of T - 1, then periods 1 and 2 of T, which makes three although
    // the period lengths differ.
    EXPECT_EQ(h->GetOffset(DP(T - 1, 47, 30), DP(T, 2, 5)), 3);
    EXPECT_EQ(h->GetOffset(DP(T, 2, 5), DP(T - 1, 47, 30)), -3);
    // Days T - 2 and T - 1 give 48 intervals each and day T gives 288, so one fixed number of
    // intervals per day would be wrong here.
    EXPECT_EQ(h->GetOffset(DP(T - 2, 1, 30), DP(T + 1, 1, 5)), 48 + 48 + 288);
    EXPECT_EQ(h->GetOffsetIntervalStart(DP(T - 1, 47, 30), 3), DP(T, 2, 5));
    EXPECT_EQ(h->GetOffsetIntervalStart(DP(T, 2, 5), -3), DP(T - 1, 47, 30));
    // The period length changes together with the day: the interval after the last half hour of T
    // - 1 is five minutes long.
    EXPECT_EQ(h->GetOffsetIntervalEnd(DP(T - 1, 48, 30), 1), DP(T, 1, 5));
    EXPECT_EQ(h->GetNextInterval(DP(T - 1, 48, 30)), DP(T, 1, 5));
    EXPECT_EQ(h->GetNextInterval(DP(T, 288, 5)), DP(T + 1, 1, 5));
    EXPECT_EQ(h->GetNumTimeIntervals(DP(T - 1, 47, 30), DP(T, 2, 5)), 3);
    EXPECT_EQ(h->GetNumTimeIntervals(DP(T, 2, 5), DP(T - 1, 47, 30)), 0);

    // Stepping there and back lands where it started, across the transition.
    for (int i = -100; i <= 100; i += 7) {
        // From half hour 30, eighteen intervals remain on T - 1, so offset 19, which the loop
        // visits, lands exactly on the first five-minute interval of T. Offsets of 18 or less stay
        // on half-hourly days.
        const TDatePeriod start = DP(T - 1, 30, 30);
        const TDatePeriod there = h->GetOffsetIntervalStart(start, i);
        EXPECT_EQ(h->GetOffset(start, there), i) << i;
        EXPECT_EQ(h->GetOffsetIntervalStart(there, -i), start) << i;
    }
}

TEST(IntervalHelpers, DispatchCountsNoIntervalsInAnInvertedWindow)
{
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::DispatchInt);
    EXPECT_EQ(h->GetNumTimeIntervals(DP(W, 10, 5), DP(W, 4, 5)), 0);
    // The end is exclusive, so periods 4 to 9 count and period 10 does not.
    EXPECT_EQ(h->GetNumTimeIntervals(DP(W, 4, 5), DP(W, 10, 5)), 6);
    EXPECT_EQ(h->GetNumTimeIntervals(DP(W, 288, 5), DP(W + 1, 1, 5)), 1);
    EXPECT_EQ(h->GetOffset(DP(W, 10, 5), DP(W, 4, 5)), -6); // offsets keep their sign
}

TEST(IntervalEnumeration, StartsOfIntervalsInAWindow)
{
    const auto daily = TIntervalEnumerable::Create(CreateIntervalHelper(TInterval::Daily), DP(W, 37, 5), DP(W + 3, 1, 5));
    // The first element is the start of the interval that contains the window start, so it can lie
    // before the window: period 37 gives period 1. The end at period 1 of W + 3 is excluded, so
    // that day does not appear.
    EXPECT_EQ(daily->ToList(), (QList<TDatePeriod>{DP(W, 1, 5), DP(W + 1, 1, 5), DP(W + 2, 1, 5)}));
    EXPECT_EQ(daily->Count(), 3); // enumerated again, the same

    const auto dispatch = TIntervalEnumerable::Create(CreateIntervalHelper(TInterval::DispatchInt), DP(W, 287, 5), DP(W + 1, 2, 5));
    EXPECT_EQ(dispatch->ToList(), (QList<TDatePeriod>{DP(W, 287, 5), DP(W, 288, 5), DP(W + 1, 1, 5)}));

    const IIntervalHelperPtr d = CreateIntervalHelper(TInterval::DispatchInt);
    // An empty window, an inverted window and a count of zero or less all give an empty sequence
    // and raise nothing.
    EXPECT_EQ(TIntervalEnumerable::Create(d, DP(W, 5, 5), DP(W, 5, 5))->Count(), 0);
    EXPECT_EQ(TIntervalEnumerable::Create(d, DP(W, 5, 5), DP(W, 1, 5))->Count(), 0);
    EXPECT_EQ(TIntervalEnumerable::Create(d, DP(W, 5, 5), 0)->Count(), 0);
    EXPECT_EQ(TIntervalEnumerable::Create(d, DP(W, 5, 5), -2)->Count(), 0);

    // The last argument is a number of intervals here, not an end period. January counts as the
    // first of the three although the window starts on the 15th.
    const auto monthly = TIntervalEnumerable::Create(CreateIntervalHelper(TInterval::Monthly), DP(DayNumber(2021, 1, 15), 100, 5), 3);
    EXPECT_EQ(monthly->ToList(),
              (QList<TDatePeriod>{DP(DayNumber(2021, 1, 1), 1, 5), DP(DayNumber(2021, 2, 1), 1, 5), DP(DayNumber(2021, 3, 1), 1, 5)}));

    std::vector<TDatePeriod> seen;
    const auto two = TIntervalEnumerable::Create(d, DP(W, 1, 5), 2);
    // The result of Create also works directly in a range-based for, without going through ToList.
    for (const TDatePeriod& p : two)
        seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<TDatePeriod>{DP(W, 1, 5), DP(W, 2, 5)}));
}

TEST(IntervalEnumeration, TradingIntervalsAcrossTheTransition)
{
    // Has to be in place before the sequences are enumerated, since the starts are computed at
    // that time.
    TScopedMarketDates dates(T);
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::TradingIntEndOfPeriod);
    EXPECT_EQ(TIntervalEnumerable::Create(h, DP(T - 1, 47, 30), 4)->ToList(),
              (QList<TDatePeriod>{DP(T - 1, 47, 30), DP(T - 1, 48, 30), DP(T, 1, 5), DP(T, 2, 5)}));
    // The elements are half hours 47 and 48 and periods 1 and 2; period 3 is the excluded end.
    EXPECT_EQ(TIntervalEnumerable::Create(h, DP(T - 1, 47, 30), DP(T, 3, 5))->Count(), 4);
}

namespace {

// Counts the helper's calls, to show when the enumeration does its work.
class TCountingHelper : public qv::TDispatchIntHelper
{
public:
    // Counts the call and leaves the result to the dispatch helper, so the sequence is the same as
    // without counting.
    TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const override
    {
        ++Calls;
        return TDispatchIntHelper::GetOffsetIntervalStart(windowStart, index);
    }
    // Mutable because the counted method is const.
    mutable std::atomic<int> Calls{0};
};

} // namespace

TEST(IntervalEnumeration, ComputesNothingUntilEnumeratedAndAgainEachTime)
{
    const auto helper = std::make_shared<TCountingHelper>();
    const auto seq = TIntervalEnumerable::Create(helper, DP(W, 1, 5), DP(W, 4, 5));
    EXPECT_EQ(helper->Calls.load(), 0);
    EXPECT_EQ(seq->Count(), 3);
    // A window of three intervals costs four calls: the starts at periods 1, 2 and 3 are
    // delivered, and the one at period 4 reaches the end.
    const int once = helper->Calls.load();
    EXPECT_EQ(once, 4); // the fourth start ends the sequence
    EXPECT_EQ(seq->Count(), 3);
    // Nothing is kept from the first pass, so a second Count asks the helper four more times.
    EXPECT_EQ(helper->Calls.load(), 2 * once);
    // Two enumerations at once each keep their own place.
    auto a = seq->GetEnumerator();
    auto b = seq->GetEnumerator();
    // MoveNext comes before the first GetCurrent. Two steps on a and one on b must leave them at
    // different periods.
    ASSERT_TRUE(a->MoveNext());
    ASSERT_TRUE(a->MoveNext());
    ASSERT_TRUE(b->MoveNext());
    EXPECT_EQ(a->GetCurrent(), DP(W, 2, 5));
    EXPECT_EQ(b->GetCurrent(), DP(W, 1, 5));
}
