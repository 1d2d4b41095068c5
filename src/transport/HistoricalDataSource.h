#pragma once
// The one contract through which the time-series cache obtains historical values of a
// series from a back end. A source answers a half-open range [StartTime, EndTime) with
// collections in ascending time order that do not overlap; each collection is a gapless
// run with exactly one item per interval (an item may be empty) and GetCount items. A
// source may leave parts of the range out; no collections means nothing is available.
// A source that sees its cancellation token signalled raises ECancelledException.

#include "CancellationToken.h"
#include "Enumerable.h"
#include "SeriesSpec.h"
#include "TimeSeriesDatum.h"
#include "ZuDatePeriod.h"

#include <memory>
#include <vector>

namespace qv {

class TContainer;

class IHistoricalDataCollection
{
public:
    virtual ~IHistoricalDataCollection() = default;
    // The items of the run in interval order; an empty item is a null pointer.
    virtual IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() = 0;
    virtual std::int32_t GetCount() = 0;
    virtual TDatePeriod GetStartTime() = 0;
    virtual TSeriesSpec GetSeries() = 0;
    // The run's items made at once from plain numbers, for a collection that reads
    // those faster than its enumerator makes its items; they equal what the enumerator
    // yields. False, with items untouched, for a collection without such a path; it
    // raises what the enumerator raises.
    virtual bool ReadItems(std::vector<ITimeSeriesDatumPtr>& items)
    {
        (void)items;
        return false;
    }
};
using IHistoricalDataCollectionPtr = std::shared_ptr<IHistoricalDataCollection>;

class IHistoricalDataSource
{
public:
    virtual ~IHistoricalDataSource() = default;
    // CancellationToken may be null. ServerCacheSerial is passed on by sources backed
    // by a server cache and ignored by the others.
    virtual IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                                 const TSeriesSpec& Variable,
                                                                 const TCancellationTokenPtr& CancellationToken,
                                                                 const QString& ServerCacheSerial) = 0;
};
using IHistoricalDataSourcePtr = std::shared_ptr<IHistoricalDataSource>;

// For series with no historical back end: a cache over them holds only live inserts.
class TNullHistoricalDataSource : public IHistoricalDataSource
{
public:
    // Always a new, empty list; never raises, never looks at the token.
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                         const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr& CancellationToken,
                                                         const QString& ServerCacheSerial) override;
};

// A collection over a list of items already made, for sources that build them eagerly.
class TListHistoricalDataCollection : public IHistoricalDataCollection
{
public:
    TListHistoricalDataCollection(TSeriesSpec series, TDatePeriod startTime, QList<ITimeSeriesDatumPtr> items)
        : FSeries(std::move(series)), FStartTime(startTime), FItems(TListEnumerable<ITimeSeriesDatumPtr>::Create(std::move(items)))
    {
    }
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override { return FItems->GetEnumerator(); }
    std::int32_t GetCount() override { return static_cast<std::int32_t>(FItems->Items().size()); }
    TDatePeriod GetStartTime() override { return FStartTime; }
    TSeriesSpec GetSeries() override { return FSeries; }

private:
    TSeriesSpec FSeries;
    TDatePeriod FStartTime;
    std::shared_ptr<TListEnumerable<ITimeSeriesDatumPtr>> FItems;
};

// Registers TNullHistoricalDataSource as IHistoricalDataSource "NullDataSource", a new
// one per resolution.
void RegisterHistoricalDataSource(TContainer& container);

} // namespace qv
