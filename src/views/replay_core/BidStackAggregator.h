#pragma once
// The capacity offered in each price bin of the user's settings, interval by interval,
// for the units of a cache bid-stack request: bin 0 holds the fixed load (the bid at
// -10000), bins 1 to 12 the volume offered above the previous bin's limit and up to the
// bin's own (a price equal to a limit falls into that bin). Each bid counts in exactly
// one bin; prices are compared after division by the bid's loss factor when loss
// factors apply. A period gets a datum in a bin only when some bid fell into it.
//
// All the work is done when the aggregator is made; the bins are lists.

#include "Settings.h"
#include "TimeSeriesDatum.h"

#include <array>
#include <memory>

namespace qv {

class IBidStackAggregator
{
public:
    virtual ~IBidStackAggregator() = default;
    // The sums of bin Bin (0 to 12) in period order. Another index raises
    // EArgumentException "List index out of bounds (<index>)".
    virtual IEnumerablePtr<ITimeSeriesDatumPtr> GetBin(int Bin) = 0;
};
using IBidStackAggregatorPtr = std::shared_ptr<IBidStackAggregator>;

class TBidStackAggregator final : public IBidStackAggregator
{
public:
    static constexpr int BinCount = 13;
    static constexpr float FixedLoadPrice = -10000.0f;

    // Base: one sequence of datums per unit; only bid-stack datums count.
    TBidStackAggregator(const IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>>& Base, ISettingsPtr AppSettings,
                        bool ApplyLossFactors);
    static IBidStackAggregatorPtr GetAggregator(const IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>>& Base,
                                                ISettingsPtr AppSettings, bool ApplyLossFactors);

    IEnumerablePtr<ITimeSeriesDatumPtr> GetBin(int Bin) override;

private:
    struct TPeriodSums
    {
        std::array<float, BinCount> Sum{};
        // Bit b set: some bid fell into bin b.
        std::uint16_t Present = 0;
    };

    void AddBidsToBins(const IEnumerablePtr<TBidStackBid>& Bids, TPeriodSums& Sums, bool ApplyLossFactors) const;

    ISettingsPtr FSettings;
    // The settings' limits of bins 1 to 12, read once.
    std::array<double, BinCount - 1> FLimits{};
    std::array<IEnumerablePtr<ITimeSeriesDatumPtr>, BinCount> FBins;
};

} // namespace qv
