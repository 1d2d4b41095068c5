/*
 * Tests the price search over a recording cache. A test stores a few prices, picks a start and a
 * direction, and checks the interval found and, in places, the reads the searcher made. Going
 * forward, the search takes windows of five days and reads five regions for a window; a price
 * passes when it is above 300. The fixed clock sets the end of the search, so TearDown has to
 * release it for later tests.
 */
#include "LiveAvalancheRecorder.h"
#include "QV2Searcher.h"

#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "QuorvaneExceptions.h"
#include "ZuDateUtils.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

class QV2SearcherTest : public ::testing::Test
{
protected:
    // The market clock at noon of 1 March 2024: the latest interval searched is that
    // day's 04:05.
    void SetUp() override { ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 3, 1, 2, 0, 0, 0)); }
    void TearDown() override { ZuDateUtils::SetFixedUTCNow(std::nullopt); }

    // Counts five-minute intervals from midnight: 08:25 is 505 / 5 = 101. Give minutes in
    // multiples of five, as the division drops a remainder.
    static TDatePeriod At(int day, int hour, int minute) { return TDatePeriod::Create(2024, 2, day, (hour * 60 + minute) / 5, 5); }

    void Price(const QString& region, TDatePeriod at, double value)
    {
        Cache->InsertLiveDatum(at, TSeriesSpec::Create(TNodeType::Region, region, TVariable::DispatchRRP,
                                                       TSeriesFileSource::Dispatch),
                               MakeDatum<TFloatTimeSeriesDatum>(value, at));
    }

    std::optional<TDatePeriod> Search(TDatePeriod from, bool backwards, TCancellationTokenPtr token = {})
    {
        return Searcher.SearchForPrice(from, backwards, [](float p) { return p > 300; }, token);
    }

    TLogCapture Logs;
    std::shared_ptr<TLiveAvalancheRecorder> Cache = std::make_shared<TLiveAvalancheRecorder>();
    TQV2Searcher Searcher{Cache};
};

TEST_F(QV2SearcherTest, TheNextIntervalAlreadyPassing)
{
    // Passes the price test too, but it is the start itself, which the search leaves out.
    Price("NSW1", At(20, 8, 25), 301);
    Price("NSW1", At(20, 8, 30), 500);
    EXPECT_EQ(Search(At(20, 8, 25), false), At(20, 8, 30));
    // One window, every region read, in order.
    ASSERT_EQ(Cache->Reads.size(), 5);
    EXPECT_EQ(std::get<0>(Cache->Reads[0]), "QLD1");
    EXPECT_EQ(std::get<0>(Cache->Reads[4]), "TAS1");
    EXPECT_EQ(std::get<1>(Cache->Reads[0]), At(20, 8, 30));
    // 1440 intervals of five minutes are five days.
    EXPECT_EQ(std::get<2>(Cache->Reads[0]), At(20, 8, 30) + 1440);
}

TEST_F(QV2SearcherTest, BoundsGiveNoneAtOnce)
{
    // Interval 49 ends after 49 * 5 = 245 minutes, at 04:05. The price stored one interval later
    // would pass but lies beyond the search.
    const TDatePeriod latest = TDatePeriod::Create(2024, 3, 1, 49, 5);
    Price("SA1", latest + 1, 1000);
    for (const TDatePeriod from : {latest, latest + 30})
        EXPECT_FALSE(Search(from, false));
    for (const TDatePeriod from : {TDatePeriod::Create(2009, 1, 1, 49, 5), TDatePeriod::Create(2009, 1, 1, 10, 5)})
        EXPECT_FALSE(Search(from, true));
    EXPECT_TRUE(Cache->Reads.isEmpty());
    // Forward, the last window ends with the latest interval.
    Price("SA1", latest, 1000);
    EXPECT_EQ(Search(latest - 3, false), latest);
}

TEST_F(QV2SearcherTest, TheNearestMatchOfAllRegions)
{
    Price("SA1", At(20, 10, 5), 400);
    // QLD1 is read before SA1, yet the forward search must return SA1's earlier interval, so the
    // first region with a match does not simply win.
    Price("QLD1", At(20, 10, 10), 400);
    EXPECT_EQ(Search(At(20, 0, 5), false), At(20, 10, 5));
    EXPECT_EQ(Search(At(20, 16, 0), true), At(20, 10, 10));
}

TEST_F(QV2SearcherTest, PricesAreTestedInSinglePrecision)
{
    // Floats near 300 lie about 0.00003 apart, so 300.00001 becomes exactly 300 and is not above
    // it.
    Price("VIC1", At(20, 8, 30), 300.00001);
    EXPECT_FALSE(Search(At(20, 8, 25), false));
    // Two windows up to the current market day, five regions each.
    EXPECT_EQ(Cache->Reads.size(), 10);
    Price("VIC1", At(28, 8, 30), 300.1);
    EXPECT_EQ(Search(At(20, 8, 25), false), At(28, 8, 30));
}

TEST_F(QV2SearcherTest, ACancelBetweenWindowsAndAFailedRegion)
{
    const auto token = std::make_shared<TCancellationToken>();
    // The token is set from the first read on, yet five reads are counted: a window that has begun
    // is finished.
    Cache->BeforeRead = [&](const TSeriesSpec&, TDatePeriod) { token->Signal(); };
    EXPECT_THROW(Search(At(20, 8, 25), false, token), ECancelledException);
    EXPECT_EQ(Cache->Reads.size(), 5);

    // A region that cannot be read is logged and counts as no match.
    Cache->Reads.clear();
    Price("QLD1", At(10, 8, 30), 999);
    Price("TAS1", At(10, 9, 0), 999);
    // QLD1's 08:30 would be the nearer match, so the answer 09:00 comes from going on to the other
    // regions.
    Cache->BeforeRead = [](const TSeriesSpec& s, TDatePeriod) {
        if (s.NodeName == "QLD1")
            throw EInOutError("disk failure");
    };
    EXPECT_EQ(Search(At(10, 8, 25), false), At(10, 9, 0));
    EXPECT_EQ(Logs.Count(TLogLevel::Error, "SearchForPrice: Failed to retrieve QLD1 from 10/02/2024 to 15/02/2024 - disk failure"), 1);
}

} // namespace
