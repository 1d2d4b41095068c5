/*
 * Adds up the fixed load and the offered band quantities of the chosen units per five-minute
 * interval. Each file fills one slot of 288 intervals in market-day order, the first slot being
 * the day before FromDate, and units and bands accumulate in the shared sums. The last loop then
 * cuts the calendar range out of those slots and turns the totals into datums.
 */
#include "QV2BidStackBinning.h"

#include "ZuQuorvaneFile.h"

#include <vector>

namespace qv {

namespace {
constexpr int cIntervals = 288;
constexpr int cBands = 10;
// Periods of the market day before the one ending 00:05.
constexpr int cBeforeMidnight = 240;
} // namespace

TQV2Bins QV2BidStackBins(const IEnumerablePtr<IQV2CacheEntryPtr>& Days, const TQV2BinningInput& Input)
{
    // One slot more than the days shown, as the early hours of FromDate lie in the file before:
    // FromDate 100 and ToDate 102 give 3 slots, for files 99, 100 and 101.
    const int dayCount = std::max(0, Input.ToDate - Input.FromDate + 1);
    const std::size_t size = static_cast<std::size_t>(dayCount) * cIntervals;
    std::array<std::vector<double>, 13> sums;
    for (auto& bin : sums)
        bin.assign(size, 0.0);
    std::array<double, 13> limits{};
    // The margin keeps a band priced right at a limit in its bin despite rounding in the division
    // by the loss factor.
    for (int p = 1; p <= 12; ++p)
        limits[static_cast<std::size_t>(p)] = (Input.PriceBin ? Input.PriceBin(p) : 0) + 0.0001;

    if (Days)
        for (auto e = Days->GetEnumerator(); e->MoveNext();) {
            const IQV2CacheEntryPtr& entry = e->GetCurrent();
            if (!entry)
                continue;
            const TQuorvaneFile& file = entry->GetEntry();
            const int day = static_cast<int>(file.FileDate()) - (Input.FromDate - 1);
            if (day < 0 || day >= dayCount)
                continue;
            const std::size_t base = static_cast<std::size_t>(day) * cIntervals;
            int trading[cIntervals + 1];
            for (int j = 1; j <= cIntervals; ++j)
                trading[j] = file.DispatchPeriodToTradingPeriod(j);
            for (const QString& duid : Input.DUIDs) {
                const int u = file.UnitIndex(duid, Input.Direction);
                if (u < 0)
                    continue;
                const double lf = Input.LossFactor ? Input.LossFactor(duid, file.FileDate()) : 1.0;
                for (int j = 1; j <= cIntervals; ++j)
                    sums[0][base + j - 1] += file.FixedLoad(u, trading[j], Input.Direction, false);
                // Bands in their offered order: each goes to the first bin, from the
                // current one on, that its price fits; one above every bin is left out.
                int b = 1;
                int p = 1;
                // Neither b nor p goes back: with limits 0, 50 and 300, bands at -10, 40, 200 and
                // 20 go to bins 1, 2, 3 and 3.
                while (b <= cBands && p < 13) {
                    while (b <= cBands && file.BidPrice(u, b, Input.Direction) / lf <= limits[static_cast<std::size_t>(p)]) {
                        auto& bin = sums[static_cast<std::size_t>(p)];
                        for (int j = 1; j <= cIntervals; ++j)
                            bin[base + j - 1] += file.BidQuantity(u, b, trading[j], Input.Direction, false);
                        ++b;
                    }
                    ++p;
                }
            }
        }

    TQV2Bins bins;
    const std::size_t first = cBeforeMidnight;
    // Drops the 48 intervals after the closing midnight: size 576 gives k from 240 to 527. The
    // test keeps the unsigned subtraction from wrapping when size is 0.
    const std::size_t last = size >= cIntervals ? size - cIntervals + cBeforeMidnight : 0;
    for (std::size_t p = 0; p < bins.size(); ++p) {
        bins[p].reserve(static_cast<qsizetype>(last > first ? last - first : 0));
        for (std::size_t k = first; k < last; ++k)
            bins[p].append(MakeDatum<TFloatTimeSeriesDatum>(
                sums[p][k], TDatePeriod{Input.FromDate + static_cast<std::int32_t>((k - first) / cIntervals),
                                        static_cast<std::int32_t>((k - first) % cIntervals) + 1, 5}));
    }
    return bins;
}

} // namespace qv
