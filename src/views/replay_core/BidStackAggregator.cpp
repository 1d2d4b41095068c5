#include "BidStackAggregator.h"

#include <QList>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace qv {

namespace {

// The margin above a limit that still counts as the limit.
constexpr double BinLimitMargin = 0.0001;

} // namespace

TBidStackAggregator::TBidStackAggregator(const IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>>& Base,
                                         ISettingsPtr AppSettings, bool ApplyLossFactors)
    : FSettings(std::move(AppSettings))
{
    for (int i = 1; i < BinCount; ++i)
        FLimits[static_cast<std::size_t>(i - 1)] = FSettings->GetElectricityPriceBin(i) + BinLimitMargin;

    // The sums per period in the order first seen, found by hash; the units of one
    // request mostly share their periods in the same order, so the entry at the
    // unit's position is tried first.
    std::vector<std::pair<TDatePeriod, TPeriodSums>> periods;
    std::unordered_map<TDatePeriod, std::size_t> index;
    for (const IEnumerablePtr<ITimeSeriesDatumPtr>& unit : *Base) {
        if (!unit)
            continue;
        std::size_t at = 0;
        for (const ITimeSeriesDatumPtr& datum : *unit) {
            if (!datum || datum->GetType() != TTimeSeriesDatumType::typeBidStack)
                continue;
            const TDatePeriod period = datum->GetTimestamp();
            if (at >= periods.size() || !(periods[at].first == period)) {
                const auto [found, added] = index.try_emplace(period, periods.size());
                if (added)
                    periods.push_back({period, {}});
                at = found->second;
            }
            AddBidsToBins(datum->AsBidStack(), periods[at].second, ApplyLossFactors);
            ++at;
        }
    }

    std::sort(periods.begin(), periods.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int bin = 0; bin < BinCount; ++bin) {
        const auto bit = static_cast<std::uint16_t>(1u << bin);
        QList<ITimeSeriesDatumPtr> items;
        for (const auto& [period, s] : periods)
            if (s.Present & bit)
                items.append(MakeDatum<TFloatTimeSeriesDatum>(s.Sum[static_cast<std::size_t>(bin)], period));
        FBins[static_cast<std::size_t>(bin)] = TListEnumerable<ITimeSeriesDatumPtr>::Create(std::move(items));
    }
}

IBidStackAggregatorPtr TBidStackAggregator::GetAggregator(const IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>>& Base,
                                                          ISettingsPtr AppSettings, bool ApplyLossFactors)
{
    return std::make_shared<TBidStackAggregator>(Base, std::move(AppSettings), ApplyLossFactors);
}

IEnumerablePtr<ITimeSeriesDatumPtr> TBidStackAggregator::GetBin(int Bin)
{
    if (Bin < 0 || Bin >= BinCount)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(Bin));
    return FBins[static_cast<std::size_t>(Bin)];
}

void TBidStackAggregator::AddBidsToBins(const IEnumerablePtr<TBidStackBid>& Bids, TPeriodSums& Sums,
                                        bool ApplyLossFactors) const
{
    if (!Bids)
        return;
    const auto add = [&](const TBidStackBid& bid) {
        int bin = -1;
        const double price = bid.Price;
        if (price == static_cast<double>(FixedLoadPrice)) {
            bin = 0;
        } else {
            const double quotient = price / (ApplyLossFactors ? static_cast<double>(bid.LossFactor) : 1.0);
            // A quotient that is not a number passes no limit; one above the last is dropped.
            for (int i = 0; i < BinCount - 1; ++i)
                if (FLimits[static_cast<std::size_t>(i)] >= quotient) {
                    bin = i + 1;
                    break;
                }
            if (bin < 0)
                return;
        }
        float& sum = Sums.Sum[static_cast<std::size_t>(bin)];
        sum = static_cast<float>(static_cast<double>(sum) + bid.Volume);
        Sums.Present = static_cast<std::uint16_t>(Sums.Present | (1u << bin));
    };
    // The stacks the qv2 files give are lists: read them without an enumerator.
    if (const auto* list = dynamic_cast<const TListEnumerable<TBidStackBid>*>(Bids.get())) {
        for (const TBidStackBid& bid : list->Items())
            add(bid);
        return;
    }
    for (const TBidStackBid& bid : *Bids)
        add(bid);
}

} // namespace qv
