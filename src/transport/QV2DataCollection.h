#pragma once
// The collections of the qv2 data source: one run of consecutive available market
// days, enumerated one five-minute datum per period, read day by day from the day
// files through the day cache. A collection holds no values; every enumeration reads
// the days anew. Which value of a day file a series stands for is picked by a value
// getter from the series specification.

#include "HistoricalDataSource.h"
#include "QV2Cache.h"

#include <functional>
#include <vector>

namespace qv {

// From an interval number of the market day (1, ending 04:05, to 288, ending 04:00 on
// the next date) to a datum or to nothing.
using TValueGetterFunc = std::function<ITimeSeriesDatumPtr(int)>;

class TQV2DataCollection : public IHistoricalDataCollection, public std::enable_shared_from_this<TQV2DataCollection>
{
public:
    // The periods from StartTime up to, not including, EndTime.
    TQV2DataCollection(const TSeriesSpec& Series, TDatePeriod StartTime, TDatePeriod EndTime);

    // Loads the first market day already, so it raises the day cache's load errors.
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override;
    // The run's values as plain numbers in period order, NaN where the series has none.
    // Region and interconnector series and units' targets and initial MW are read
    // without a datum per value and without decoding the rest of each day (from the day
    // cache when it holds the day, else from its file, which is then not cached); other
    // series through the enumerator.
    // Raises what the enumerator raises.
    std::vector<double> ReadValues();
    // Float items from those numbers, for the series ReadValues reads without datums.
    bool ReadItems(std::vector<ITimeSeriesDatumPtr>& items) override;
    std::int32_t GetCount() override { return FNumValues; }
    TDatePeriod GetStartTime() override { return FStartTime; }
    TSeriesSpec GetSeries() override { return FSeries; }

private:
    // The selective read of the run: false for series it does not serve. present[i] is
    // false where the enumerator's item is empty.
    bool ReadNumbers(std::vector<double>& values, std::vector<bool>* present);

    std::int32_t FNumValues;
    TDatePeriod FStartTime;
    TSeriesSpec FSeries;
};

// Used by one thread; it holds one day at a time: for the series the selective read
// serves only that series' 288 values, read without decoding the rest of the day (from
// the day cache when it holds the day, else from its file, which is then not cached),
// for the others the whole day entry from the day cache.
class TQV2DataEnumerator : public IEnumerator<ITimeSeriesDatumPtr>
{
public:
    explicit TQV2DataEnumerator(std::shared_ptr<IHistoricalDataCollection> Collection);

    // A day that cannot be loaded raises here; false after the last period, again.
    bool MoveNext() override;
    // The datum of the last successful move; may be empty.
    const ITimeSeriesDatumPtr& GetCurrent() override { return FCurrent; }

    // The getter of a series that needs the whole day (a unit's bid stack, the
    // constraints) over the current day entry; node indexes are looked up in that day,
    // so a new day needs a new getter. Empty items for every other series.
    TValueGetterFunc GetValueGetter(const TSeriesSpec& Series);

    // A market day starts four hours after its date does.
    static constexpr std::int32_t MarketDayShift = 48;
    // Interval N of market day D: period N of D moved forward by 48 five-minute periods.
    static TDatePeriod DatePeriodOf(TIntDate QV2Date, int Interval);

private:
    // Makes the market day current: its series' values read, or its entry and getter.
    // Raises what the day cache raises, and then nothing changes.
    void LoadDay(TIntDate QV2Date);

    // The next period to produce, moved back by 48 periods: its date is the market day,
    // its period the interval number within it.
    TDatePeriod FQV2DatePeriodIterator;
    ITimeSeriesDatumPtr FCurrent;
    IQV2CacheEntryPtr FCurrentQV2;
    // The selective read's values of the current day (NaN where none), whether the day
    // holds the series, and whether a missing value has no item (a unit's).
    bool FSelective = false;
    bool FDayHasSeries = false;
    bool FUnit = false;
    std::array<double, QV2::DispatchPeriods> FDayValues{};
    TValueGetterFunc FValueGetter;
    TIntDate FQV2Date = 0;
    std::shared_ptr<IHistoricalDataCollection> FCollection;
    TDatePeriod FEnd;
};

} // namespace qv
