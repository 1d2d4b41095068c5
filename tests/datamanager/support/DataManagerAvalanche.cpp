/*
 * Implements the fetching half of the test cache: each method defined here, synchronous or
 * callback-based, ends in NotServed, which throws. A test whose code path unexpectedly asks the
 * cache for data therefore stops at that call instead of carrying on with made-up values. The
 * clears and dumps that tests do expect are handled inline in the header and never come through
 * here.
 */
#include "DataManagerAvalanche.h"

#include "Exception.h"

namespace qv::test {

namespace {

// Marked noreturn so that the methods below, which have return types, may end in this call without
// a return statement. It must go on throwing: returning from a noreturn function is undefined
// behaviour.
[[noreturn]] void NotServed() { throw Exception(QStringLiteral("not served by the data-manager test cache")); }

} // namespace

// ---- TDataManagerAvalanche ---------------------------------------------------------------

ITimeSeriesDatumPtr TDataManagerAvalanche::GetValueSync(TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                                        const QString&)
{
    // Throws rather than returning a null datum, which a caller could take for a period without a
    // value.
    NotServed();
}
float TDataManagerAvalanche::GetAggregateValueSync(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                                   const QString&)
{
    // Any float returned here, zero included, could pass for a real aggregate, so the exception is
    // the only clear answer.
    NotServed();
}
TDatumEnumerable TDataManagerAvalanche::GetDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&,
                                                    const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                    const QString&)
{
    // The exception leaves at the call itself, not later when a caller would start to walk the
    // enumerable.
    NotServed();
}
TDatumEnumerable TDataManagerAvalanche::GetGasBBDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&,
                                                         const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                         const QString&)
{
    NotServed();
}
TDatumEnumerable TDataManagerAvalanche::GetAggregatedDataSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                              const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                              const QString&)
{
    NotServed();
}
TDatumEnumerables TDataManagerAvalanche::GetMultipleDataSeriesSync(TDatePeriod, TDatePeriod,
                                                                   const QList<TSeriesSpec>&,
                                                                   const TCancellationTokenPtr&,
                                                                   TAvalancheFetchOptionSet, const QString&)
{
    NotServed();
}
IEnumerablePtr<IQV2CacheEntryPtr> TDataManagerAvalanche::GetQV2Sync(TIntDate, TIntDate, const TCancellationTokenPtr&)
{
    NotServed();
}
TCancellationTokenPtr TDataManagerAvalanche::GetData(TDatePeriod, TDatePeriod, const TSeriesSpec&,
                                                     TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                                     TAvalancheFailureCallback, const QString&, QObject*)
{
    // Throws in the calling thread before any work starts: neither callback is invoked and no
    // cancellation token comes back. Code that handles errors only in its failure callback will
    // not see this one. The other callback-based methods below behave the same way.
    NotServed();
}
TCancellationTokenPtr TDataManagerAvalanche::GetData(const TDatePeriodRanges&, const TSeriesSpec&,
                                                     TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                                     TAvalancheFailureCallback, const QString&, QObject*)
{
    NotServed();
}
TCancellationTokenPtr TDataManagerAvalanche::GetMultipleData(TDatePeriod, const QList<TSeriesSpec>&,
                                                             TAvalancheFetchOptionSet,
                                                             TProcAvalancheMultipleDataCallback,
                                                             TAvalancheFailureCallback, const QString&, QObject*)
{
    NotServed();
}
TCancellationTokenPtr TDataManagerAvalanche::GetAggregatedData(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                               TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                                               TAvalancheFailureCallback, const QString&, QObject*)
{
    NotServed();
}
TCancellationTokenPtr TDataManagerAvalanche::GetMultipleDataSeries(TDatePeriod, TDatePeriod,
                                                                   const QList<TSeriesSpec>&,
                                                                   TAvalancheFetchOptionSet,
                                                                   TAvalancheDataSeriesCallback,
                                                                   TAvalancheFailureCallback, const QString&,
                                                                   QObject*)
{
    NotServed();
}
TCancellationTokenPtr TDataManagerAvalanche::GetQV2(TIntDate, TIntDate, TAvalancheQV2Callback,
                                                    TAvalancheFailureCallback, QObject*)
{
    // The failure callback is left uncalled here too, so a test cannot use this cache to exercise
    // a caller's handling of a failed fetch.
    NotServed();
}

} // namespace qv::test
