#pragma once
// The historical data source over the qv2 day files, for series of the five-minute
// dispatch file source. A request is cut into runs of consecutive available market
// days, one collection each; a day whose file cannot be had is a gap, not an error.
// Days are made present through the qv2 downloader and read through the day cache.

#include "HistoricalDataSource.h"
#include "QV2Cache.h"
#include "QV2Downloader.h"

namespace qv {

class TContainer;

// Holds no state of its own: loaded days live in the process-wide day cache.
class TQV2DataSource : public IHistoricalDataSource
{
public:
    explicit TQV2DataSource(IQV2DownloaderPtr Downloader);

    // The runs in ascending order; "Invalid dates" when StartTime is after EndTime.
    // Raises ECancelledException before each day's availability question when the
    // token is signalled. The days are only made present here, not read.
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                         const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr& CancellationToken,
                                                         const QString& ServerCacheSerial) override;
    // The market days First to Last (both included) that could be had, each one loaded
    // into the day cache before the call returns, and Last + 1 with them; a day that
    // fails to load is left out. Each enumeration reads the day cache anew and yields
    // an empty entry for a day that no longer loads.
    IEnumerablePtr<IQV2CacheEntryPtr> GetRawData(TIntDate First, TIntDate Last,
                                                 const TCancellationTokenPtr& CancellationToken);
    // Cached, or its file in the qv2 folder now (downloaded when needed).
    bool IsDayAvailable(TIntDate QV2Date, const TCancellationTokenPtr& CancellationToken);

    // The market day that a five-minute period belongs to.
    static TIntDate MarketDayOf(const TDatePeriod& Period);

private:
    IQV2DownloaderPtr FDownloader;
};

// Registers TQV2DataSource as IHistoricalDataSource "QV2DataSource", a new one per
// resolution, given the container's IQV2Downloader.
void RegisterQV2DataSource(TContainer& container);

} // namespace qv
