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
using qv::test::MessageOf;
using qv::test::TScopedMarketDates;
using qv::test::TestTransitionDate;
using qv::Interval::CreateIntervalHelper;

namespace {

constexpr TIntDate T = TestTransitionDate;

TIntDate Day(int y, int m, int d) { return static_cast<TIntDate>(EncodeDate(y, m, d)); }
TDatePeriod P(TIntDate date, int period, int interval) { return TDatePeriod{date, period, interval}; }

// Wednesday 13 January 2021; its week runs from Sunday 10 to Saturday 16 January.
const TIntDate W = Day(2021, 1, 13);

// What each granularity makes of one period.
struct THelperRow
{
    TInterval interval;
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

const THelperRow HelperTable[] = {
    {TInterval::DispatchInt, typeid(qv::TDispatchIntHelper), P(W, 100, 5), P(W, 100, 5), P(W, 100, 5), P(W, 101, 5),
     P(W, 102, 5), P(W + 1, 100, 5), 288, P(W, 110, 5), 10},
    {TInterval::HalfHourlyStartOfPeriodDIP, typeid(qv::THalfHourlyStartOfPeriodDIPHelper), P(W, 100, 5), P(W, 102, 5),
     P(W, 97, 5), P(W, 103, 5), P(W, 114, 5), P(W, 103, 5), 1, P(W, 110, 5), 3},
    {TInterval::HalfHourlyEndOfPeriodDIP, typeid(qv::THalfHourlyEndOfPeriodDIPHelper), P(W, 100, 5), P(W, 102, 5),
     P(W, 97, 5), P(W, 108, 5), P(W, 114, 5), P(W + 1, 1, 5), 32, P(W, 104, 5), 2},
    {TInterval::HalfHourlyStartOfPeriod, typeid(qv::THalfHourlyStartOfPeriodHelper), P(W, 20, 30), P(W, 20, 30),
     P(W, 20, 30), P(W, 21, 30), P(W, 22, 30), P(W + 1, 20, 30), 48, P(W, 25, 30), 5},
    {TInterval::HalfHourlyEndOfPeriod, typeid(qv::THalfHourlyEndOfPeriodHelper), P(W, 48, 30), P(W, 48, 30),
     P(W, 48, 30), P(W + 1, 1, 30), P(W + 1, 2, 30), P(W + 1, 1, 30), 1, P(W + 1, 1, 30), 1},
    {TInterval::Daily, typeid(qv::TDailyIntHelper), P(W, 100, 5), P(W, 288, 5), P(W, 1, 5), P(W + 1, 1, 5),
     P(W + 2, 288, 5), P(W + 2, 100, 5), 2, P(W + 1, 2, 5), 2},
    {TInterval::Weekly, typeid(qv::TWeeklyIntHelper), P(W, 100, 5), P(W + 3, 288, 5), P(W - 3, 1, 5), P(W + 4, 1, 5),
     P(W + 17, 288, 5), P(W + 4, 1, 5), 1, P(W + 4, 1, 5), 1},
    {TInterval::Monthly, typeid(qv::TMonthlyIntHelper), P(Day(2021, 1, 15), 100, 5), P(Day(2021, 1, 31), 288, 5),
     P(Day(2021, 1, 1), 1, 5), P(Day(2021, 2, 1), 1, 5), P(Day(2021, 3, 31), 288, 5), P(Day(2021, 3, 3), 1, 5), 2,
     P(Day(2021, 3, 1), 1, 5), 2},
    {TInterval::Quarterly, typeid(qv::TQuarterlyIntHelper), P(Day(2020, 11, 15), 100, 5), P(Day(2020, 12, 31), 288, 5),
     P(Day(2020, 10, 1), 1, 5), P(Day(2021, 1, 1), 1, 5), P(Day(2021, 6, 30), 288, 5), P(Day(2021, 2, 15), 1, 5), 1,
     P(Day(2021, 4, 1), 1, 5), 2},
    {TInterval::Yearly, typeid(qv::TYearlyIntHelper), P(W, 100, 5), P(Day(2021, 12, 31), 288, 5), P(Day(2021, 1, 1), 1, 5),
     P(Day(2022, 1, 1), 1, 5), P(Day(2023, 12, 31), 288, 5), P(Day(2024, 7, 1), 1, 5), 3, P(Day(2022, 1, 1), 2, 5), 2},
    {TInterval::TradingIntEndOfPeriod, typeid(qv::TTradingIntEndOfPeriodHelper), P(W, 100, 5), P(W, 100, 5),
     P(W, 100, 5), P(W, 101, 5), P(W, 102, 5), P(W + 1, 100, 5), 288, P(W, 110, 5), 10},
    {TInterval::GasBBFlowInt, typeid(qv::TGasBBIntHelper), P(W, 1, 1440), P(W, 1, 1440), P(W, 1, 1440),
     P(W + 1, 1, 1440), P(W + 2, 1, 1440), P(W + 5, 1, 1440), 5, P(W + 3, 1, 1440), 3},
};

} // namespace

TEST(IntervalHelpers, TableForEachGranularity)
{
    static_assert(std::size(HelperTable) == 12);
    TScopedMarketDates dates(T);
    for (const THelperRow& r : HelperTable) {
        SCOPED_TRACE(static_cast<int>(r.interval));
        const IIntervalHelperPtr h = CreateIntervalHelper(r.interval);
        ASSERT_TRUE(h);
        const qv::IIntervalHelper& helper = *h;
        EXPECT_EQ(typeid(helper), r.type);
        EXPECT_EQ(h->GetIntervalTimeEnding(r.p), r.timeEnding);
        EXPECT_EQ(h->GetIntervalStart(r.p), r.start);
        EXPECT_EQ(h->GetNextInterval(r.p), r.next);
        EXPECT_EQ(h->GetOffsetIntervalEnd(r.p, 2), r.end2);
        EXPECT_EQ(h->GetOffsetIntervalStart(r.p, 0), h->GetIntervalStart(r.p));
        EXPECT_EQ(h->GetOffset(r.p, r.later), r.offset);
        EXPECT_EQ(h->GetOffset(r.later, r.p), -r.offset);
        EXPECT_EQ(h->GetOffset(r.p, r.p), 0);
        EXPECT_EQ(h->GetOffset(r.p, h->GetOffsetIntervalStart(r.p, r.offset)), r.offset);
        EXPECT_EQ(h->GetNumTimeIntervals(r.p, r.windowEnd), r.count);
        // An empty or inverted window touches nothing, at every granularity.
        EXPECT_EQ(h->GetNumTimeIntervals(r.p, r.p), 0);
        EXPECT_EQ(h->GetNumTimeIntervals(r.windowEnd, r.p), 0);
        // Two helpers are two objects.
        EXPECT_NE(CreateIntervalHelper(r.interval), h);
    }
    EXPECT_EQ(MessageOf<qv::Exception>([] { CreateIntervalHelper(static_cast<TInterval>(12)); }), "Invalid interval");
}

TEST(IntervalHelpers, DailyOnFiveMinuteData)
{
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::Daily);
    EXPECT_EQ(h->GetOffset(P(W, 1, 5), P(W + 2, 100, 5)), 2);
    EXPECT_EQ(h->GetIntervalStart(P(W, 100, 5)), P(W, 1, 5));
    EXPECT_EQ(h->GetNumTimeIntervals(P(W, 1, 5), P(W + 1, 1, 5)), 1);
    EXPECT_EQ(h->GetNumTimeIntervals(P(W, 1, 5), P(W + 1, 2, 5)), 2);
    EXPECT_EQ(h->GetOffsetIntervalStart(P(W, 288, 5), -1), P(W - 1, 1, 5));
}

TEST(IntervalHelpers, HalfHours)
{
    const IIntervalHelperPtr start = CreateIntervalHelper(TInterval::HalfHourlyStartOfPeriodDIP);
    const IIntervalHelperPtr end = CreateIntervalHelper(TInterval::HalfHourlyEndOfPeriodDIP);
    EXPECT_EQ(start->GetIntervalTimeEnding(P(W, 7, 5)), P(W, 12, 5));
    EXPECT_EQ(start->GetIntervalStart(P(W, 9, 5)), P(W, 7, 5));
    EXPECT_EQ(start->GetOffset(P(W, 1, 5), P(W, 13, 5)), 2);
    EXPECT_EQ(start->GetNextInterval(P(W, 7, 5)), P(W, 13, 5));
    EXPECT_EQ(end->GetNextInterval(P(W, 7, 5)), P(W, 18, 5));
    EXPECT_EQ(start->GetNextInterval(P(W, 288, 5)), P(W + 1, 1, 5));

    for (TInterval plain : {TInterval::HalfHourlyStartOfPeriod, TInterval::HalfHourlyEndOfPeriod}) {
        const IIntervalHelperPtr h = CreateIntervalHelper(plain);
        EXPECT_EQ(h->GetNextInterval(P(W, 48, 30)), P(W + 1, 1, 30));
        EXPECT_EQ(MessageOf<qv::EUnexpectedException>([&] { h->GetNextInterval(P(W, 7, 5)); }),
                  "HalfHourly interval can only be used for half-hourly underlying data");
    }
}

TEST(IntervalHelpers, CalendarIntervalsStartOnFiveMinutePeriods)
{
    const IIntervalHelperPtr monthly = CreateIntervalHelper(TInterval::Monthly);
    const TDatePeriod jan15 = P(Day(2021, 1, 15), 100, 5);
    EXPECT_EQ(monthly->GetOffset(jan15, P(Day(2021, 3, 3), 1, 5)), 2);
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, 1), P(Day(2021, 2, 1), 1, 5));
    EXPECT_EQ(monthly->GetOffsetIntervalEnd(jan15, 1), P(Day(2021, 2, 28), 288, 5));
    EXPECT_EQ(monthly->GetNumTimeIntervals(jan15, P(Day(2021, 3, 1), 1, 5)), 2);
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, -1), P(Day(2020, 12, 1), 1, 5));
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, -13), P(Day(2019, 12, 1), 1, 5));
    EXPECT_EQ(monthly->GetOffsetIntervalStart(jan15, 23), P(Day(2022, 12, 1), 1, 5));
    // Half-hourly data: starts still carry five minutes, ends and starts keep theirs.
    EXPECT_EQ(monthly->GetOffsetIntervalStart(P(Day(2021, 1, 15), 3, 30), 1), P(Day(2021, 2, 1), 1, 5));
    EXPECT_EQ(monthly->GetIntervalStart(P(Day(2021, 1, 15), 3, 30)), P(Day(2021, 1, 1), 1, 30));
    EXPECT_EQ(monthly->GetIntervalTimeEnding(P(Day(2021, 1, 15), 3, 30)), P(Day(2021, 1, 31), 48, 30));

    const IIntervalHelperPtr quarterly = CreateIntervalHelper(TInterval::Quarterly);
    EXPECT_EQ(quarterly->GetOffset(P(Day(2020, 11, 20), 1, 5), P(Day(2021, 2, 1), 1, 5)), 1);
    EXPECT_EQ(quarterly->GetOffsetIntervalStart(P(Day(2021, 2, 15), 1, 5), 1), P(Day(2021, 4, 1), 1, 5));
    EXPECT_EQ(quarterly->GetOffsetIntervalStart(P(Day(2021, 2, 15), 1, 5), -1), P(Day(2020, 10, 1), 1, 5));

    const IIntervalHelperPtr yearly = CreateIntervalHelper(TInterval::Yearly);
    EXPECT_EQ(yearly->GetOffsetIntervalStart(P(Day(2021, 6, 15), 1, 5), -1), P(Day(2020, 1, 1), 1, 5));
    EXPECT_EQ(yearly->GetOffset(P(Day(2021, 12, 31), 288, 5), P(Day(2022, 1, 1), 1, 5)), 1);
}

TEST(IntervalHelpers, TradingIntervalsAcrossTheTransition)
{
    TScopedMarketDates dates(T);
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::TradingIntEndOfPeriod);
    EXPECT_EQ(h->GetOffset(P(T - 1, 47, 30), P(T, 2, 5)), 3);
    EXPECT_EQ(h->GetOffset(P(T, 2, 5), P(T - 1, 47, 30)), -3);
    EXPECT_EQ(h->GetOffset(P(T - 2, 1, 30), P(T + 1, 1, 5)), 48 + 48 + 288);
    EXPECT_EQ(h->GetOffsetIntervalStart(P(T - 1, 47, 30), 3), P(T, 2, 5));
    EXPECT_EQ(h->GetOffsetIntervalStart(P(T, 2, 5), -3), P(T - 1, 47, 30));
    EXPECT_EQ(h->GetOffsetIntervalEnd(P(T - 1, 48, 30), 1), P(T, 1, 5));
    EXPECT_EQ(h->GetNextInterval(P(T - 1, 48, 30)), P(T, 1, 5));
    EXPECT_EQ(h->GetNextInterval(P(T, 288, 5)), P(T + 1, 1, 5));
    EXPECT_EQ(h->GetNumTimeIntervals(P(T - 1, 47, 30), P(T, 2, 5)), 3);
    EXPECT_EQ(h->GetNumTimeIntervals(P(T, 2, 5), P(T - 1, 47, 30)), 0);

    // Stepping there and back lands where it started, across the transition.
    for (int i = -100; i <= 100; i += 7) {
        const TDatePeriod start = P(T - 1, 30, 30);
        const TDatePeriod there = h->GetOffsetIntervalStart(start, i);
        EXPECT_EQ(h->GetOffset(start, there), i) << i;
        EXPECT_EQ(h->GetOffsetIntervalStart(there, -i), start) << i;
    }
}

TEST(IntervalHelpers, DispatchCountsNoIntervalsInAnInvertedWindow)
{
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::DispatchInt);
    EXPECT_EQ(h->GetNumTimeIntervals(P(W, 10, 5), P(W, 4, 5)), 0);
    EXPECT_EQ(h->GetNumTimeIntervals(P(W, 4, 5), P(W, 10, 5)), 6);
    EXPECT_EQ(h->GetNumTimeIntervals(P(W, 288, 5), P(W + 1, 1, 5)), 1);
    EXPECT_EQ(h->GetOffset(P(W, 10, 5), P(W, 4, 5)), -6); // offsets keep their sign
}

TEST(IntervalEnumeration, StartsOfIntervalsInAWindow)
{
    const auto daily = TIntervalEnumerable::Create(CreateIntervalHelper(TInterval::Daily), P(W, 37, 5), P(W + 3, 1, 5));
    EXPECT_EQ(daily->ToList(), (QList<TDatePeriod>{P(W, 1, 5), P(W + 1, 1, 5), P(W + 2, 1, 5)}));
    EXPECT_EQ(daily->Count(), 3); // enumerated again, the same

    const auto dispatch = TIntervalEnumerable::Create(CreateIntervalHelper(TInterval::DispatchInt), P(W, 287, 5), P(W + 1, 2, 5));
    EXPECT_EQ(dispatch->ToList(), (QList<TDatePeriod>{P(W, 287, 5), P(W, 288, 5), P(W + 1, 1, 5)}));

    const IIntervalHelperPtr d = CreateIntervalHelper(TInterval::DispatchInt);
    EXPECT_EQ(TIntervalEnumerable::Create(d, P(W, 5, 5), P(W, 5, 5))->Count(), 0);
    EXPECT_EQ(TIntervalEnumerable::Create(d, P(W, 5, 5), P(W, 1, 5))->Count(), 0);
    EXPECT_EQ(TIntervalEnumerable::Create(d, P(W, 5, 5), 0)->Count(), 0);
    EXPECT_EQ(TIntervalEnumerable::Create(d, P(W, 5, 5), -2)->Count(), 0);

    const auto monthly = TIntervalEnumerable::Create(CreateIntervalHelper(TInterval::Monthly), P(Day(2021, 1, 15), 100, 5), 3);
    EXPECT_EQ(monthly->ToList(),
              (QList<TDatePeriod>{P(Day(2021, 1, 1), 1, 5), P(Day(2021, 2, 1), 1, 5), P(Day(2021, 3, 1), 1, 5)}));

    std::vector<TDatePeriod> seen;
    const auto two = TIntervalEnumerable::Create(d, P(W, 1, 5), 2);
    for (const TDatePeriod& p : two)
        seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<TDatePeriod>{P(W, 1, 5), P(W, 2, 5)}));
}

TEST(IntervalEnumeration, TradingIntervalsAcrossTheTransition)
{
    TScopedMarketDates dates(T);
    const IIntervalHelperPtr h = CreateIntervalHelper(TInterval::TradingIntEndOfPeriod);
    EXPECT_EQ(TIntervalEnumerable::Create(h, P(T - 1, 47, 30), 4)->ToList(),
              (QList<TDatePeriod>{P(T - 1, 47, 30), P(T - 1, 48, 30), P(T, 1, 5), P(T, 2, 5)}));
    EXPECT_EQ(TIntervalEnumerable::Create(h, P(T - 1, 47, 30), P(T, 3, 5))->Count(), 4);
}

namespace {

// Counts the helper's calls, to show when the enumeration does its work.
class TCountingHelper : public qv::TDispatchIntHelper
{
public:
    TDatePeriod GetOffsetIntervalStart(TDatePeriod windowStart, std::int32_t index) const override
    {
        ++Calls;
        return TDispatchIntHelper::GetOffsetIntervalStart(windowStart, index);
    }
    mutable std::atomic<int> Calls{0};
};

} // namespace

TEST(IntervalEnumeration, ComputesNothingUntilEnumeratedAndAgainEachTime)
{
    const auto helper = std::make_shared<TCountingHelper>();
    const auto seq = TIntervalEnumerable::Create(helper, P(W, 1, 5), P(W, 4, 5));
    EXPECT_EQ(helper->Calls.load(), 0);
    EXPECT_EQ(seq->Count(), 3);
    const int once = helper->Calls.load();
    EXPECT_EQ(once, 4); // the fourth start ends the sequence
    EXPECT_EQ(seq->Count(), 3);
    EXPECT_EQ(helper->Calls.load(), 2 * once);
    // Two enumerations at once each keep their own place.
    auto a = seq->GetEnumerator();
    auto b = seq->GetEnumerator();
    ASSERT_TRUE(a->MoveNext());
    ASSERT_TRUE(a->MoveNext());
    ASSERT_TRUE(b->MoveNext());
    EXPECT_EQ(a->GetCurrent(), P(W, 2, 5));
    EXPECT_EQ(b->GetCurrent(), P(W, 1, 5));
}
