// The binning of the cache's bid stacks into the price bins of the settings.

#include "BidStackAggregator.h"

#include "ExceptionMessage.h"
#include "ZuVirtualEnumerable.h"
#include "ReplayTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv::test {
namespace {

// Feeds hand-made bid stacks to the aggregator and reads the thirteen bins back as short
// "period:sum" texts. Input is nested three deep: a series for each unit, a stack for each period,
// and the bids in the stack, each with price, volume and loss factor. A price picks the bin, and
// the volumes of all units are added up there for each period. Bin 0 is the fixed load, and bins 1
// to 12 follow the limits in the settings.
constexpr TIntDate BidDay = 45292;
// Stands for a bid without a usable price. Comparisons with it are false, so it fits under no
// limit.
constexpr float NoPrice = std::numeric_limits<float>::quiet_NaN();

TDatePeriod BidAt(std::int32_t period) { return TDatePeriod{BidDay, period, 5}; }

// The bids become a list enumerable, the usual form of a stack; a stack of another kind is built
// by hand in its own test.
ITimeSeriesDatumPtr Stack(TDatePeriod at, QList<TBidStackBid> bids)
{
    return MakeDatum<TBidStackTimeSeriesDatum>(TListEnumerable<TBidStackBid>::Create(std::move(bids)), at);
}

using TUnit = QList<ITimeSeriesDatumPtr>;

// Wraps both levels at once. It cannot express a missing series, so the test for that builds its
// input directly.
IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>> Units(const QList<TUnit>& units)
{
    QList<IEnumerablePtr<ITimeSeriesDatumPtr>> out;
    for (const TUnit& u : units)
        out.append(TListEnumerable<ITimeSeriesDatumPtr>::Create(u));
    return TListEnumerable<IEnumerablePtr<ITimeSeriesDatumPtr>>::Create(out);
}

// Each bin as "period:sum" items.
using TBins = std::array<QList<QString>, TBidStackAggregator::BinCount>;

// Reads the bins through the interface and checks on the way that each sum is a float datum, so
// the tests need not repeat it.
TBins BinsOf(IBidStackAggregator& aggregator)
{
    TBins bins;
    for (int b = 0; b < TBidStackAggregator::BinCount; ++b)
        for (const ITimeSeriesDatumPtr& d : *aggregator.GetBin(b)) {
            EXPECT_EQ(d->GetType(), TTimeSeriesDatumType::typeFloat);
            bins[static_cast<std::size_t>(b)].append(QString("%1:%2").arg(d->GetTimestamp().Period).arg(d->AsFloat()));
        }
    return bins;
}

// The only bin holding anything, -1 for none, -2 for several.
int OnlyBin(const TBins& bins)
{
    // The first filled bin sets its number, a second turns it to -2, and a third leaves it there,
    // since -2 is no longer -1.
    int found = -1;
    for (int b = 0; b < TBidStackAggregator::BinCount; ++b)
        if (!bins[static_cast<std::size_t>(b)].isEmpty())
            found = found == -1 ? b : -2;
    return found;
}

class BidStackAggregatorTest : public ::testing::Test
{
protected:
    std::shared_ptr<TSettings> FSettings = MakeReplaySettings("bins");
};

} // namespace

TEST_F(BidStackAggregatorTest, EachBidCountsInTheFirstBinWhoseLimitItDoesNotExceed)
{
    // The default limits: -500, 0, 15, 25, 35, 50, 100, 300, 500, 1000, 5000, 99999.
    struct TCase
    {
        float Price;
        float LossFactor;
        bool Apply;
        int Bin; // -1: dropped
    };
    // Limits are inclusive, with a small tolerance: 15.00005 still counts as 15 and lands in bin
    // 3, while 15.0002 goes on to bin 4. Above the last limit a bid is dropped. With the factor
    // applied, 95 / 0.95 = 100 just fits bin 7 and 49 / 0.95 is about 51.6, also bin 7; unapplied,
    // 49 stays in bin 6. A price of -10000 is fixed load, and stays so although 0.5 would take it
    // to -20000.
    const std::vector<TCase> cases = {
        {-1000, 1, false, 1},   {-500, 1, false, 1},   {0, 1, false, 2},        {15.00005f, 1, false, 3},
        {15.0002f, 1, false, 4}, {99999, 1, false, 12}, {100000, 1, false, -1},  {NoPrice, 1, false, -1},
        // The loss factor divides the price only when loss factors apply.
        {95, 0.95f, true, 7},    {49, 0.95f, true, 7},  {49, 0.95f, false, 6},   {100.2f, 0.5f, false, 8},
        // The fixed load, whatever its factor.
        {-10000, 0.5f, true, 0}, {-10000, 2, false, 0},
        // 0 / 0 is not a number.
        {0, 0, true, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QString("%1 at %2%3").arg(c.Price).arg(c.LossFactor).arg(c.Apply ? " applied" : "").toStdString());
        auto aggregator = TBidStackAggregator::GetAggregator(
            Units({{Stack(BidAt(1), {{c.Price, 7, c.LossFactor}})}}), FSettings, c.Apply);
        const TBins bins = BinsOf(*aggregator);
        EXPECT_EQ(OnlyBin(bins), c.Bin);
        // A dropped bid has no bin to look into, and -1 must not be used as an index.
        if (c.Bin >= 0) {
            EXPECT_EQ(bins[static_cast<std::size_t>(c.Bin)], QList<QString>{"1:7"});
        }
    }
}

TEST_F(BidStackAggregatorTest, UnitsAddUpPerPeriodInPeriodOrder)
{
    // The first unit offers period 3 before period 1, so the sorted result cannot come from the
    // input order.
    auto aggregator = TBidStackAggregator::GetAggregator(
        Units({
            {Stack(BidAt(3), {{-10000, 4, 1}, {10, 5, 1}}), Stack(BidAt(1), {{10, -5, 1}, {20, 1, 1}})},
            {Stack(BidAt(1), {{-10000, 6, 1}, {12, 12, 1}, {1, 3, 1}})},
        }),
        FSettings, false);
    const TBins bins = BinsOf(*aggregator);
    EXPECT_EQ(bins[0], (QList<QString>{"1:6", "3:4"}));
    // Each bid counts in its own bin, in whatever order the stack offers them.
    EXPECT_EQ(bins[3], (QList<QString>{"1:10", "3:5"}));
    EXPECT_EQ(bins[4], (QList<QString>{"1:1"}));
    for (int b : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12})
        EXPECT_EQ(aggregator->GetBin(b)->Count(), 0) << b;
}

TEST_F(BidStackAggregatorTest, OtherKindsMissingDatumsAndMissingSeriesAreIgnored)
{
    // Four things to pass over: a null datum, a float datum, an empty pointer and a whole series
    // that is null. Only the stack in period 2 counts, and its price of 30 falls under the limit
    // of 35, bin 5.
    QList<IEnumerablePtr<ITimeSeriesDatumPtr>> units = {
        TListEnumerable<ITimeSeriesDatumPtr>::Create(
            {MakeDatum<TNullTimeSeriesDatum>(BidAt(1)), MakeDatum<TFloatTimeSeriesDatum>(50, BidAt(1)), ITimeSeriesDatumPtr(),
             Stack(BidAt(2), {{30, 8, 1}})}),
        nullptr,
    };
    auto aggregator = TBidStackAggregator::GetAggregator(
        TListEnumerable<IEnumerablePtr<ITimeSeriesDatumPtr>>::Create(units), FSettings, false);
    const TBins bins = BinsOf(*aggregator);
    EXPECT_EQ(OnlyBin(bins), 5);
    EXPECT_EQ(bins[5], QList<QString>{"2:8"});
}

TEST_F(BidStackAggregatorTest, StacksThatAreNoListsAreEnumerated)
{
    auto bids = TListEnumerable<TBidStackBid>::Create({{-10000, 3, 1}, {40, 2, 1}});
    // The mapping changes nothing in the bids; it only hides the list behind an enumerable that
    // has to be walked.
    auto lazy = TMappedEnumerable<TBidStackBid, TBidStackBid>::Create(bids, [](const TBidStackBid& b) { return b; });
    auto aggregator = TBidStackAggregator::GetAggregator(
        Units({{MakeDatum<TBidStackTimeSeriesDatum>(lazy, BidAt(4))}}), FSettings, false);
    const TBins bins = BinsOf(*aggregator);
    EXPECT_EQ(bins[0], QList<QString>{"4:3"});
    EXPECT_EQ(bins[6], QList<QString>{"4:2"});
}

TEST_F(BidStackAggregatorTest, TheLimitsAreTheSettingsOwn)
{
    // With the default limits a price of 5 would be in bin 3. Raising the first limit to 10
    // catches it in bin 1, because the search goes by bin number and stops at the first limit that
    // fits, even though limit 2 is still 0.
    FSettings->SetElectricityPriceBin(1, 10);
    auto aggregator = TBidStackAggregator::GetAggregator(Units({{Stack(BidAt(1), {{5, 2, 1}})}}), FSettings, false);
    EXPECT_EQ(OnlyBin(BinsOf(*aggregator)), 1);
}

TEST_F(BidStackAggregatorTest, ABinOutsideZeroToTwelveIsAnIndexError)
{
    auto aggregator = TBidStackAggregator::GetAggregator(Units({}), FSettings, false);
    // Both ends of the range are valid without any units: the bins exist and are empty, not null.
    for (int b : {0, 12})
        EXPECT_EQ(aggregator->GetBin(b)->Count(), 0);
    for (int b : {-1, 13}) {
        EXPECT_EQ(MessageOf<EArgumentException>([&] { aggregator->GetBin(b); }),
                  QString("List index out of bounds (%1)").arg(b));
    }
}

} // namespace qv::test
