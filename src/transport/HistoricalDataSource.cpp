/*
 * Answers a request for historical values with an empty list, whatever the range or series, and
 * registers that source in the container under a name.
 */
#include "HistoricalDataSource.h"

#include "Container.h"

namespace qv {

IEnumerablePtr<IHistoricalDataCollectionPtr> TNullHistoricalDataSource::GetData(TDatePeriod, TDatePeriod,
                                                                                const TSeriesSpec&,
                                                                                const TCancellationTokenPtr&,
                                                                                const QString&)
{
    // An empty list, not a null pointer, so a caller can enumerate the answer straight away.
    return TListEnumerable<IHistoricalDataCollectionPtr>::Create({});
}

void RegisterHistoricalDataSource(TContainer& container)
{
    container.RegisterTransient<IHistoricalDataSource>([] { return std::make_shared<TNullHistoricalDataSource>(); },
                                                       QStringLiteral("NullDataSource"));
}

} // namespace qv
