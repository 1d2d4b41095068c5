// The time machine's price bins of fifty units' bid stacks over 31 qv2 days, beside the
// bare limit: a loop over the same fixed-load, band-price and band-quantity reads of
// the same day files with no bins or datums made. The aim is within twice the bare
// loop.
#include "QV2BenchDay.h"
#include "QV2BidStackBinning.h"
#include "ZuQuorvaneFile.h"
#include "ZuVirtualEnumerable.h"

#include <benchmark/benchmark.h>

namespace QV2BinningBench {

using namespace qv;

const TIntDate FirstDay = static_cast<TIntDate>(EncodeDate(2024, 7, 1));
constexpr int Days = 31;
constexpr int Units = 50;

class TBenchEntry final : public IQV2CacheEntry
{
public:
    explicit TBenchEntry(std::unique_ptr<TQuorvaneFile> File) : FFile(std::move(File)) {}
    const TQuorvaneFile& GetEntry() const override { return *FFile; }

private:
    std::unique_ptr<TQuorvaneFile> FFile;
};

// The day before the first shown and the 31 days, made once for the run.
const QList<IQV2CacheEntryPtr>& Entries()
{
    static const QList<IQV2CacheEntryPtr> entries = [] {
        QList<IQV2CacheEntryPtr> out;
        for (int d = -1; d < Days; ++d)
            out.append(std::make_shared<TBenchEntry>(RealisticDay(FirstDay + d, 42 + static_cast<unsigned>(d + 1))));
        return out;
    }();
    return entries;
}

TQV2BinningInput Input()
{
    TQV2BinningInput input;
    input.FromDate = FirstDay;
    input.ToDate = FirstDay + Days;
    for (int i = 0; i < Units; ++i)
        input.DUIDs << QStringLiteral("UNIT%1").arg(i * 7);
    input.Direction = TPowerFlowDirection::Generation;
    input.PriceBin = [](int Bin) { return -1000 + Bin * 150; };
    return input;
}

void BM_QV2Binning(benchmark::State& state)
{
    const auto days = TListEnumerable<IQV2CacheEntryPtr>::Create(Entries());
    const TQV2BinningInput input = Input();
    for (auto _ : state) {
        const TQV2Bins bins = QV2BidStackBins(days, input);
        benchmark::DoNotOptimize(bins[1].size());
    }
}
BENCHMARK(BM_QV2Binning)->Unit(benchmark::kMillisecond);

// The same reads of the same files, summed into one number.
void BM_QV2BinningBareReads(benchmark::State& state)
{
    const TQV2BinningInput input = Input();
    for (auto _ : state) {
        double total = 0;
        for (const IQV2CacheEntryPtr& entry : Entries()) {
            const TQuorvaneFile& file = entry->GetEntry();
            for (const QString& duid : input.DUIDs) {
                const int u = file.UnitIndex(duid, input.Direction);
                if (u < 0)
                    continue;
                for (int b = 1; b <= 10; ++b)
                    total += file.BidPrice(u, b, input.Direction);
                for (int j = 1; j <= 288; ++j) {
                    const int tp = file.DispatchPeriodToTradingPeriod(j);
                    total += file.FixedLoad(u, tp, input.Direction, false);
                    for (int b = 1; b <= 10; ++b)
                        total += file.BidQuantity(u, b, tp, input.Direction, false);
                }
            }
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_QV2BinningBareReads)->Unit(benchmark::kMillisecond);

} // namespace QV2BinningBench
