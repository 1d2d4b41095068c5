// The price bins of bid stacks from built qv2 days: a cheap band and its fixed load,
// the loss factor moving a band up a bin, and days placed on their own dates when the
// cache leaves one out or yields a null or stray entry.

#include "QV2BidStackBinning.h"

#include "DateTestSupport.h"
#include "ZuDateUtils.h"
#include "ZuQuorvaneFile.h"
#include "ZuVirtualEnumerable.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

class TBuiltEntry final : public IQV2CacheEntry
{
public:
    explicit TBuiltEntry(std::unique_ptr<TQuorvaneFile> File) : FFile(std::move(File)) {}
    const TQuorvaneFile& GetEntry() const override { return *FFile; }

private:
    std::unique_ptr<TQuorvaneFile> FFile;
};

// A day with unit "A" offering Quantity in band 1 at FirstPrice and the other bands
// above every bin, and a fixed load of 3 MW (which replaces the bands) in the market
// day's last two periods.
IQV2CacheEntryPtr Day(TIntDate Date, double FirstPrice, std::int16_t Quantity = 50)
{
    static const IMarketDataPtr market = std::make_shared<TMarketData>();
    static const TScopedMarketDates dates{TestTransitionDate};
    auto file = TQuorvaneFile::Create(Date, market);
    file->AddBidPrice(QStringLiteral("A"), false, 1, FirstPrice);
    for (int band = 2; band <= 10; ++band)
        file->AddBidPrice(QStringLiteral("A"), false, band, 20000);
    for (int p = 1; p <= file->TradingPeriodCount(); ++p) {
        file->AddFixedLoad(QStringLiteral("A"), false, p, p > file->TradingPeriodCount() - 2 ? 3 : 0);
        file->AddBidQuantity(QStringLiteral("A"), false, 1, p, Quantity);
        for (int band = 2; band <= 10; ++band)
            file->AddBidQuantity(QStringLiteral("A"), false, band, p, 7);
    }
    return std::make_shared<TBuiltEntry>(std::move(file));
}

IEnumerablePtr<IQV2CacheEntryPtr> Days(const QList<IQV2CacheEntryPtr>& Entries)
{
    return TListEnumerable<IQV2CacheEntryPtr>::Create(Entries);
}

const TIntDate D0 = static_cast<TIntDate>(EncodeDate(2024, 3, 11));

TQV2BinningInput Input(std::int32_t Days)
{
    TQV2BinningInput input;
    input.FromDate = D0;
    input.ToDate = D0 + Days;
    input.DUIDs = {QStringLiteral("A")};
    // 95, 100, then 200 .. 1100.
    input.PriceBin = [](int Bin) { return Bin == 1 ? 95 : Bin == 2 ? 100 : (Bin - 1) * 100; };
    return input;
}

TEST(QV2BidStackBinning, ACheapBandFillsTheFirstBinAndTheFixedLoadItsOwn)
{
    const TQV2Bins bins = QV2BidStackBins(Days({Day(D0 - 1, -1000), Day(D0, -1000)}), Input(1));
    for (const auto& bin : bins)
        ASSERT_EQ(bin.size(), 288) << "the day's five-minute intervals";
    EXPECT_EQ(bins[0][0]->GetTimestamp(), (TDatePeriod{D0, 1, 5})) << "the first ends 00:05";
    EXPECT_EQ(bins[0][287]->GetTimestamp(), (TDatePeriod{D0, 288, 5}));
    // 03:55 and 04:00 end the day before's market day: its fixed load.
    EXPECT_DOUBLE_EQ(bins[0][47]->AsFloat(), 3);
    EXPECT_DOUBLE_EQ(bins[1][47]->AsFloat(), 0);
    EXPECT_DOUBLE_EQ(bins[0][48]->AsFloat(), 0);
    for (const int k : {0, 100, 287}) {
        EXPECT_DOUBLE_EQ(bins[1][k]->AsFloat(), 50);
        for (std::size_t p = 2; p < bins.size(); ++p)
            EXPECT_DOUBLE_EQ(bins[p][k]->AsFloat(), 0) << "bin " << p << ": bands above every bin are left out";
    }
}

TEST(QV2BidStackBinning, TheLossFactorMovesABandUpABin)
{
    TQV2BinningInput input = Input(1);
    const auto entries = Days({Day(D0 - 1, 90), Day(D0, 90)});
    TQV2Bins bins = QV2BidStackBins(entries, input);
    EXPECT_DOUBLE_EQ(bins[1][10]->AsFloat(), 50) << "90 fits the bin of 95";
    input.LossFactor = [](const QString&, TIntDate) { return 0.9; };
    bins = QV2BidStackBins(entries, input);
    EXPECT_DOUBLE_EQ(bins[1][10]->AsFloat(), 0);
    EXPECT_DOUBLE_EQ(bins[2][10]->AsFloat(), 50) << "90 / 0.9 fits the bin of 100";
}

TEST(QV2BidStackBinning, DaysKeepTheirDatesWhenOneIsMissingAndNullOrStrayEntriesAddNothing)
{
    // Three days shown: files of the day before and the three days; the second shown
    // day's file is missing, a null entry and a day outside the range come along.
    const TQV2Bins bins = QV2BidStackBins(
        Days({Day(D0 - 1, -1000, 10), Day(D0, -1000, 20), nullptr, Day(D0 + 2, -1000, 40), Day(D0 + 9, -1000, 99)}),
        Input(3));
    ASSERT_EQ(bins[1].size(), 3 * 288);
    const auto at = [&](int k) { return bins[1][k]->AsFloat(); };
    EXPECT_DOUBLE_EQ(at(0), 10) << "00:05 on the first day is still the day before's market day";
    EXPECT_DOUBLE_EQ(at(48), 20) << "04:05 starts the first day's market day";
    EXPECT_DOUBLE_EQ(at(288 + 100), 0) << "the missing market day stays empty";
    EXPECT_DOUBLE_EQ(at(2 * 288 + 100), 40) << "the next day on its own date";
    EXPECT_EQ(bins[1][2 * 288]->GetTimestamp(), (TDatePeriod{D0 + 2, 1, 5}));
    for (const auto& bin : bins)
        for (const auto& datum : bin)
            ASSERT_NE(datum->AsFloat(), 99) << "the stray day adds nothing";
}

} // namespace
} // namespace qv::test
