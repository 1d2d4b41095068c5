#pragma once
// A historical source for the data-set tests: it records every request and answers
// from a script, by default one collection of float values (the period's offset from a
// base) over the whole range asked for.

#include "AvalancheDataSet.h"

#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace qv::test {

inline constexpr TDatePeriod AvalancheBase = TDatePeriod::Create(45292, 1, 5);

inline TDatePeriod AvAt(std::int32_t offset)
{
    return AvalancheBase + offset;
}

inline ITimeSeriesDatumPtr AvValue(std::int32_t offset)
{
    return MakeDatum<TFloatTimeSeriesDatum>(offset, AvAt(offset));
}

// A collection over the offsets [from, to) of the base, with values at each but those in holes.
inline IHistoricalDataCollectionPtr AvRun(const TSeriesSpec& spec, std::int32_t from, std::int32_t to,
                                          const QList<std::int32_t>& holes = {})
{
    QList<ITimeSeriesDatumPtr> items;
    for (std::int32_t k = from; k < to; ++k)
        items.append(holes.contains(k) ? ITimeSeriesDatumPtr() : AvValue(k));
    return std::make_shared<TListHistoricalDataCollection>(spec, AvAt(from), items);
}

class TRecordingSource : public IHistoricalDataSource
{
public:
    using TScript = std::function<QList<IHistoricalDataCollectionPtr>(std::int32_t from, std::int32_t to)>;

    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr& CancellationToken,
                                                         const QString& ServerCacheSerial) override
    {
        const std::int32_t from = StartTime - AvalancheBase;
        const std::int32_t to = EndTime - AvalancheBase;
        {
            std::lock_guard lock(FLock);
            FRequests.append({from, to});
            LastSerial = ServerCacheSerial;
            LastVariable = Variable;
        }
        if (BeforeAnswer)
            BeforeAnswer();
        if (CancellationToken)
            CancellationToken->ThrowIfSignalled();
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(Script ? Script(from, to)
                                                                            : QList{AvRun(Variable, from, to)});
    }

    QList<std::pair<std::int32_t, std::int32_t>> Requests() const
    {
        std::lock_guard lock(FLock);
        return FRequests;
    }

    TScript Script;
    // Runs on the fetching thread before the answer is made (to block or slow a fetch).
    std::function<void()> BeforeAnswer;
    QString LastSerial;
    TSeriesSpec LastVariable;

private:
    mutable std::mutex FLock;
    QList<std::pair<std::int32_t, std::int32_t>> FRequests;
};

inline TSeriesSpec AvSpec(TSeriesFileSource source = TSeriesFileSource::Dispatch)
{
    return TSeriesSpec::Create(TNodeType::Region, "NSW1", TVariable::DispatchRRP, source);
}

// The chunk map as (offset from the base, count) pairs.
inline QList<std::pair<std::int32_t, std::int32_t>> AvMap(const TAvalancheDataSet& set)
{
    QList<std::pair<std::int32_t, std::int32_t>> out;
    for (const auto& e : set.GetChunkMap())
        out.append({e.StartTime - AvalancheBase, e.NumValues});
    return out;
}

// The offsets of the values a walk of [from, to) yields.
inline QList<std::int32_t> AvWalk(const TAvalancheDataSetHolder& set, std::int32_t from, std::int32_t to)
{
    QList<std::int32_t> out;
    const auto view = TAvalancheDataCollection::Create(set, AvAt(from), AvAt(to), set->Interval());
    for (const auto& d : *view)
        out.append(d->GetTimestamp() - AvalancheBase);
    return out;
}

} // namespace qv::test
