#pragma once
// The bid stacks of chosen units from the daily qv2 files, summed by price bin for
// every five-minute interval of a range: the fixed load first, then the offered
// quantity of the bands priced at or below each of the twelve price bins.

#include "QV2Cache.h"
#include "TimeSeriesDatum.h"
#include "ZuNemMarket.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace qv {

struct TQV2BinningInput
{
    // The days shown: FromDate to the day before ToDate.
    std::int32_t FromDate = 0;
    std::int32_t ToDate = 0;
    QStringList DUIDs;
    TPowerFlowDirection Direction = TPowerFlowDirection::Generation;
    // The upper price of bin 1 to 12.
    std::function<int(int Bin)> PriceBin;
    // The loss factor of a unit on a file's day; none: 1.
    std::function<double(const QString& DUID, TIntDate Date)> LossFactor;
};

using TQV2Bins = std::array<QList<ITimeSeriesDatumPtr>, 13>;

// Days is the cache's answer, one file a market day from the day before FromDate to
// the day before ToDate (a market day runs from 04:00). Each file counts on its own
// date, so a day the cache left out stays zero; a null entry or one dated outside the
// days asked adds nothing. Every bin gets one float per five-minute interval from the
// one ending 00:05 on FromDate to the one ending at midnight that ends the range.
TQV2Bins QV2BidStackBins(const IEnumerablePtr<IQV2CacheEntryPtr>& Days, const TQV2BinningInput& Input);

} // namespace qv
