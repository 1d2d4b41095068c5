/*
 * Stands in for the time-series cache so that tests can check which clears and dumps the code
 * under test asked for. Calls fall into three groups: fetches throw, inserts and the series or
 * file-source clears are accepted and ignored, and the live clear, bid-stack clear and dump leave
 * a trace in public fields. A test keeps its own pointer to the object, runs the code, then reads
 * those fields.
 */
#pragma once
// The time-series cache of the data-manager tests and the replay tool.

#include "Avalanche.h"

#include <vector>

namespace qv::test {

// An Avalanche cache that records the day roll-over's clears (and the main window's
// clears and dumps) and serves nothing else.
class TDataManagerAvalanche : public IAvalanche
{
public:
    // Holds the cut-off date of each live clear in call order, duplicates included, so a test can
    // check both how often and with which dates it was called.
    std::vector<TIntDate> LiveClears;
    // Counts up from zero for the life of the object and is not reset here, so a test that acts in
    // several steps should compare against an earlier reading. The fields have no lock, so reads
    // must not overlap calls made on another thread.
    int BidStackClears = 0;
    int Dumps = 0;

    ITimeSeriesDatumPtr GetValueSync(TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet, const QString&) override;
    float GetAggregateValueSync(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                const QString&) override;
    TDatumEnumerable GetDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&, const TCancellationTokenPtr&,
                                 TAvalancheFetchOptionSet, const QString&) override;
    TDatumEnumerable GetGasBBDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&, const TCancellationTokenPtr&,
                                      TAvalancheFetchOptionSet, const QString&) override;
    TDatumEnumerable GetAggregatedDataSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                           const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                           const QString&) override;
    TDatumEnumerables GetMultipleDataSeriesSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                const QString&) override;
    IEnumerablePtr<IQV2CacheEntryPtr> GetQV2Sync(TIntDate, TIntDate, const TCancellationTokenPtr&) override;
    TCancellationTokenPtr GetData(TDatePeriod, TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                  TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetData(const TDatePeriodRanges&, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                  TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetMultipleData(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                          TProcAvalancheMultipleDataCallback, TAvalancheFailureCallback,
                                          const QString&, QObject*) override;
    TCancellationTokenPtr GetAggregatedData(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                            TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                            TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetMultipleDataSeries(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                TAvalancheFetchOptionSet, TAvalancheDataSeriesCallback,
                                                TAvalancheFailureCallback, const QString&, QObject*) override;
    TCancellationTokenPtr GetQV2(TIntDate, TIntDate, TAvalancheQV2Callback, TAvalancheFailureCallback,
                                 QObject*) override;
    // Does nothing instead of throwing, so code that feeds live data into the cache runs on
    // undisturbed; the datum is dropped and cannot be fetched back.
    void InsertLiveDatum(TDatePeriod, const TSeriesSpec&, ITimeSeriesDatumPtr) override {}
    // Leaves no trace, so a test cannot tell from this object whether a series was cleared.
    void ClearSeries(const TSeriesSpec&) override {}
    void ClearFileSource(TSeriesFileSource) override {}
    void ClearLiveBeforeDate(TIntDate aDate) override { LiveClears.push_back(aDate); }
    void ClearBidStacks() override { ++BidStackClears; }
    void DumpAll() override { ++Dumps; }
};

} // namespace qv::test
