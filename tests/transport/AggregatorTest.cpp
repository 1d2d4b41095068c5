/*
 * Checks the merging of several time series into one, ordered by timestamp, with values at equal
 * timestamps added up. Small helpers build the streams and walk the result into plain points. The
 * input streams count their enumerations, which lets the last test show that work starts with an
 * enumerator and not with the call that creates the merged series.
 */
#include "Aggregator.h"

#include "ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qv;

namespace {

// One day for all points, so that period and interval alone decide their order.
constexpr TIntDate AggregatorDay = 45292;

TDatePeriod AggAt(std::int32_t period, std::int32_t interval = 5)
{
    return TDatePeriod::Create(AggregatorDay, period, interval);
}

ITimeSeriesDatumPtr AggFloat(double value, TDatePeriod t)
{
    return MakeDatum<TFloatTimeSeriesDatum>(value, t);
}

// A stream that counts how often it is enumerated.
class TCountedStream : public IEnumerable<ITimeSeriesDatumPtr>
{
public:
    explicit TCountedStream(QList<ITimeSeriesDatumPtr> items) : FItems(TListEnumerable<ITimeSeriesDatumPtr>::Create(std::move(items))) {}
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override
    {
        // Counts requests for an enumerator, not items read.
        ++Enumerations;
        return FItems->GetEnumerator();
    }
    int Enumerations = 0;

private:
    std::shared_ptr<TListEnumerable<ITimeSeriesDatumPtr>> FItems;
};

TDatumStreams AggStreams(const QList<QList<ITimeSeriesDatumPtr>>& streams)
{
    QList<IEnumerablePtr<ITimeSeriesDatumPtr>> list;
    for (const auto& s : streams)
        list.append(std::make_shared<TCountedStream>(s));
    return TListEnumerable<IEnumerablePtr<ITimeSeriesDatumPtr>>::Create(list);
}

struct TAggPoint
{
    TDatePeriod t;
    double value;
};

// Starts one new enumeration per call, which the counts in the last test rely on. It also expects
// each merged item to be of the float type, whatever type went in.
std::vector<TAggPoint> AggWalk(const IEnumerablePtr<ITimeSeriesDatumPtr>& merged)
{
    std::vector<TAggPoint> out;
    const auto e = merged->GetEnumerator();
    while (e->MoveNext()) {
        EXPECT_EQ(e->GetCurrent()->GetType(), TTimeSeriesDatumType::typeFloat);
        out.push_back({e->GetCurrent()->GetTimestamp(), e->GetCurrent()->AsFloat()});
    }
    return out;
}

} // namespace

TEST(AggregatorTest, NoStreamsOrOnlyEmptyOnesGiveNothing)
{
    for (const auto& streams : {QList<QList<ITimeSeriesDatumPtr>>{}, QList<QList<ITimeSeriesDatumPtr>>{{}, {}}}) {
        // The merged series is a temporary here, so the enumerator has to work without the caller
        // holding on to it.
        const auto e = TAggregator::GetAggregator(AggStreams(streams))->GetEnumerator();
        // Reading the current item is refused before the first move and again after the end, and a
        // further move past the end still returns false.
        EXPECT_EQ(test::RaisedMessage([&] { e->GetCurrent(); }), "Enumerator invalid");
        EXPECT_FALSE(e->MoveNext());
        EXPECT_EQ(test::RaisedMessage([&] { e->GetCurrent(); }), "Enumerator invalid");
        EXPECT_FALSE(e->MoveNext());
    }
}

TEST(AggregatorTest, MergesByTimestampSummingTheSharedOnes)
{
    const auto merged = TAggregator::GetAggregator(AggStreams({{AggFloat(1, AggAt(121)), AggFloat(2, AggAt(122))},
                                                               {AggFloat(10, AggAt(122)), AggFloat(20, AggAt(123))}}));
    const auto got = AggWalk(merged);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].t, AggAt(121));
    EXPECT_EQ(got[0].value, 1);
    EXPECT_EQ(got[1].t, AggAt(122));
    // Period 122 is in both streams: 2 + 10 = 12. The other two points pass through unchanged.
    EXPECT_EQ(got[1].value, 12);
    EXPECT_EQ(got[2].t, AggAt(123));
    EXPECT_EQ(got[2].value, 20);
}

TEST(AggregatorTest, SumsInSinglePrecision)
{
    auto got = AggWalk(TAggregator::GetAggregator(AggStreams({{AggFloat(0.1, AggAt(1))}})));
    ASSERT_EQ(got.size(), 1u);
    // 0.1 rounded to single precision and widened again; a sum kept in double precision would give
    // 0.1.
    EXPECT_EQ(got[0].value, 0.10000000149011612);
    // 16777216 is 2 to the power 24. From there single precision cannot hold the next odd number,
    // so adding 1 rounds back to the same value.
    got = AggWalk(TAggregator::GetAggregator(AggStreams({{AggFloat(16777216, AggAt(1))}, {AggFloat(1, AggAt(1))}})));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 16777216);
    // A value that is not a number is added like any other and makes the sum not a number; it is
    // not skipped.
    got = AggWalk(TAggregator::GetAggregator(
        AggStreams({{AggFloat(1, AggAt(1))}, {AggFloat(std::numeric_limits<double>::quiet_NaN(), AggAt(1))}})));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::isnan(got[0].value));
}

TEST(AggregatorTest, KeepsApartWhatDiffersInIntervalAndRepeatsWhatAStreamRepeats)
{
    // Same period number but intervals of 30 and 5: these count as two timestamps, and the smaller
    // interval comes first although its stream is second.
    auto got = AggWalk(TAggregator::GetAggregator(AggStreams({{AggFloat(1, AggAt(7, 30))}, {AggFloat(2, AggAt(7, 5))}})));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].t, AggAt(7, 5));
    EXPECT_EQ(got[0].value, 2);
    EXPECT_EQ(got[1].t, AggAt(7, 30));
    EXPECT_EQ(got[1].value, 1);

    // A stream gives at most one item to each sum. The first step adds 1 + 10 = 11, and the
    // repeated 2 follows as its own point instead of making 13.
    got = AggWalk(TAggregator::GetAggregator(
        AggStreams({{AggFloat(1, AggAt(3)), AggFloat(2, AggAt(3))}, {AggFloat(10, AggAt(3))}})));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].t, AggAt(3));
    EXPECT_EQ(got[0].value, 11);
    EXPECT_EQ(got[1].t, AggAt(3));
    EXPECT_EQ(got[1].value, 2);
}

TEST(AggregatorTest, RefusesWhatIsNotAFloatButSumsRooftopPV)
{
    const TDatePeriod t = AggAt(5);
    const auto noConstraints = TListEnumerable<TConstraintValue>::Create({});
    const auto noSetters = TListEnumerable<TSetterUnit>::Create({});
    const auto noBids = TListEnumerable<TBidStackBid>::Create({});
    for (const ITimeSeriesDatumPtr& odd : {ITimeSeriesDatumPtr(MakeDatum<TNullTimeSeriesDatum>(t)),
                                           ITimeSeriesDatumPtr(MakeDatum<TConstraintsTimeSeriesDatum>(noConstraints, t)),
                                           ITimeSeriesDatumPtr(MakeDatum<TSetterTimeSeriesDatum>(noSetters, t)),
                                           ITimeSeriesDatumPtr(MakeDatum<TBidStackTimeSeriesDatum>(noBids, t))}) {
        SCOPED_TRACE(static_cast<int>(odd->GetType()));
        // The odd item shares its timestamp with a float. Creating the series and its enumerator
        // succeeds; the error comes with the first move.
        const auto e = TAggregator::GetAggregator(AggStreams({{AggFloat(1, t)}, {odd}}))->GetEnumerator();
        EXPECT_EQ(test::RaisedMessage([&] { e->MoveNext(); }), "Cannot sum non-float data");
    }
    const auto got = AggWalk(TAggregator::GetAggregator(
        AggStreams({{AggFloat(1.5, t)}, {MakeDatum<TRooftopPVTimeSeriesDatum>(t, 2.25, 0.0)}})));
    ASSERT_EQ(got.size(), 1u);
    // 1.5 + 2.25, both exact in binary, so plain equality holds.
    EXPECT_EQ(got[0].value, 3.75);
}

TEST(AggregatorTest, IsLazyCannotResetAndStartsAfreshEachEnumeration)
{
    auto first = std::make_shared<TCountedStream>(QList<ITimeSeriesDatumPtr>{AggFloat(1, AggAt(1)), AggFloat(2, AggAt(2))});
    auto second = std::make_shared<TCountedStream>(QList<ITimeSeriesDatumPtr>{AggFloat(4, AggAt(2))});
    const auto merged = TAggregator::GetAggregator(
        TListEnumerable<IEnumerablePtr<ITimeSeriesDatumPtr>>::Create({first, second}));
    EXPECT_EQ(first->Enumerations, 0);

    // This enumerator counts as the first enumeration and the two walks below as the second and
    // third, hence the 3 expected of both streams.
    const auto e = merged->GetEnumerator();
    EXPECT_EQ(test::RaisedMessage([&] { e->Reset(); }), "Not implemented");
    const auto once = AggWalk(merged);
    const auto twice = AggWalk(merged);
    ASSERT_EQ(once.size(), 2u);
    ASSERT_EQ(twice.size(), 2u);
    // Period 2 gives 2 + 4 on the second walk as well, so nothing is left over from the first.
    EXPECT_EQ(twice[1].value, 6);
    EXPECT_EQ(first->Enumerations, 3);
    EXPECT_EQ(second->Enumerations, 3);
}
