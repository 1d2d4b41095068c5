/*
 * Stands in for the cache behind IAvalanche so that a test can run a line processor and then look
 * at what it wrote. InsertLiveDatum files each value under its series and period, the two Clear
 * methods that take a source or a series remove values again, and Value, GetValueSync and
 * GetDataSync answer from what is left. They share one map without any locking, so calls from
 * several threads must be serialised by the caller. Interface methods that have no answer here
 * throw.
 */
#pragma once
// An Avalanche cache stand-in for the live-file and search tests and the fuzzer: it
// keeps the live inserts and the source clears, serves GetDataSync from what was
// inserted, and serves nothing else.

#include "Avalanche.h"
#include "Exception.h"

#include <QHash>
#include <QList>

#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace qv::test {

// The state is public so that tests read it directly. Values shrinks when a source or series is
// cleared, while Clears, Inserts and Reads are histories that no method here resets.
class TLiveAvalancheRecorder final : public IAvalanche
{
public:
    // Series -> period -> value; the last insert at a period wins.
    QHash<TSeriesSpec, std::map<std::pair<TIntDate, std::int32_t>, ITimeSeriesDatumPtr>> Values;
    // One entry per ClearFileSource call, in call order, including repeats and calls that removed
    // nothing. ClearSeries leaves no entry.
    QList<TSeriesFileSource> Clears;
    // Counts calls, not stored values: two inserts at the same series and period give 2 here but
    // one entry in Values, and clearing does not lower it.
    int Inserts = 0;

    // Returns null when the series is unknown or has nothing at the period. Only Date and Period
    // form the key, so the Interval of the asked period plays no part in the lookup.
    ITimeSeriesDatumPtr Value(const TSeriesSpec& Series, TDatePeriod Period) const
    {
        const auto it = Values.constFind(Series);
        if (it == Values.constEnd())
            return nullptr;
        const auto v = it->find({Period.Date, Period.Period});
        return v == it->end() ? nullptr : v->second;
    }

    void InsertLiveDatum(TDatePeriod Period, const TSeriesSpec& Variable, ITimeSeriesDatumPtr Value) override
    {
        ++Inserts;
        // The subscripts create the series and the period when they are missing, so a series is a
        // key of Values only once something was inserted for it. Tests rely on that when they
        // check Values.contains.
        Values[Variable][{Period.Date, Period.Period}] = std::move(Value);
    }
    void ClearFileSource(TSeriesFileSource Source) override
    {
        Clears.append(Source);
        // erase already returns the following entry, so the iterator is advanced by hand only when
        // the entry is kept.
        for (auto it = Values.begin(); it != Values.end();)
            it = it.key().FileSource == Source ? Values.erase(it) : std::next(it);
    }
    void ClearSeries(const TSeriesSpec& Variable) override { Values.remove(Variable); }

    ITimeSeriesDatumPtr GetValueSync(TDatePeriod Period, const TSeriesSpec& Variable, TAvalancheFetchOptionSet,
                                     const QString&) override
    {
        return Value(Variable, Period);
    }
    float GetAggregateValueSync(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet, const QString&) override
    {
        return Unused<float>();
    }
    // Each GetDataSync call: the series' node, start and end.
    QList<std::tuple<QString, TDatePeriod, TDatePeriod>> Reads;
    // Called before a read is answered; may raise.
    std::function<void(const TSeriesSpec&, TDatePeriod)> BeforeRead;

    // Gives the values from Start up to but not including End: with Start at period 1 and End at
    // period 3 of a day, those of periods 1 and 2. The std::map keeps its keys sorted, so they
    // come out by date and then period. An unknown series gives an empty enumerable, not an error.
    TDatumEnumerable GetDataSync(TDatePeriod Start, TDatePeriod End, const TSeriesSpec& Variable,
                                 const TCancellationTokenPtr&, TAvalancheFetchOptionSet, const QString&) override
    {
        // Logged before the hook runs, so a read that BeforeRead makes fail still appears in
        // Reads.
        Reads.append({Variable.NodeName, Start, End});
        // The hook is optional, and calling an empty std::function would throw. It runs before the
        // lookup, so values it inserts or clears already count for this read.
        if (BeforeRead)
            BeforeRead(Variable, Start);
        // Stored keys carry no interval, so each is rebuilt with that of Start before it is
        // compared with the bounds.
        QList<ITimeSeriesDatumPtr> out;
        if (const auto it = Values.constFind(Variable); it != Values.constEnd())
            for (const auto& [at, v] : *it)
                if (const TDatePeriod p{at.first, at.second, Start.Interval}; p >= Start && p < End)
                    out.append(v);
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(out);
    }
    TDatumEnumerable GetGasBBDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&, const TCancellationTokenPtr&,
                                      TAvalancheFetchOptionSet, const QString&) override
    {
        return Unused<TDatumEnumerable>();
    }
    TDatumEnumerable GetAggregatedDataSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                           const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                           const QString&) override
    {
        return Unused<TDatumEnumerable>();
    }
    TDatumEnumerables GetMultipleDataSeriesSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                const QString&) override
    {
        return Unused<TDatumEnumerables>();
    }
    IEnumerablePtr<IQV2CacheEntryPtr> GetQV2Sync(TIntDate, TIntDate, const TCancellationTokenPtr&) override
    {
        return Unused<IEnumerablePtr<IQV2CacheEntryPtr>>();
    }
    TCancellationTokenPtr GetData(TDatePeriod, TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                  TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override
    {
        return Unused<TCancellationTokenPtr>();
    }
    TCancellationTokenPtr GetData(const TDatePeriodRanges&, const TSeriesSpec&, TAvalancheFetchOptionSet,
                                  TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override
    {
        return Unused<TCancellationTokenPtr>();
    }
    TCancellationTokenPtr GetMultipleData(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                          TProcAvalancheMultipleDataCallback, TAvalancheFailureCallback,
                                          const QString&, QObject*) override
    {
        return Unused<TCancellationTokenPtr>();
    }
    TCancellationTokenPtr GetAggregatedData(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                            TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                            TAvalancheFailureCallback, const QString&, QObject*) override
    {
        return Unused<TCancellationTokenPtr>();
    }
    TCancellationTokenPtr GetMultipleDataSeries(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                TAvalancheFetchOptionSet, TAvalancheDataSeriesCallback,
                                                TAvalancheFailureCallback, const QString&, QObject*) override
    {
        return Unused<TCancellationTokenPtr>();
    }
    TCancellationTokenPtr GetQV2(TIntDate, TIntDate, TAvalancheQV2Callback, TAvalancheFailureCallback, QObject*) override
    {
        return Unused<TCancellationTokenPtr>();
    }
    void ClearLiveBeforeDate(TIntDate) override { Unused<int>(); }
    void ClearBidStacks() override { Unused<int>(); }
    void DumpAll() override { Unused<int>(); }

private:
    // Throws instead of returning a default, so an unexpected call cannot pass for an empty
    // answer. T only supplies the return type the caller needs; the void methods name int because
    // T cannot be deduced.
    template <class T>
    [[noreturn]] static T Unused()
    {
        throw Exception(QStringLiteral("not served by the live-file recorder"));
    }
};

} // namespace qv::test
