#include "AvalancheDataSet.h"

#include "ZuVirtualEnumerable.h"

#include <algorithm>

namespace qv {

// ---- chunks ----

std::unique_ptr<TAvalancheDataSetChunk> TAvalancheDataSetChunk::Create(IHistoricalDataCollection& source,
                                                                       IIntervalHelperPtr interval)
{
    auto chunk = CreateEmpty(source.GetStartTime(), std::move(interval));
    chunk->Values.reserve(static_cast<std::size_t>(std::max(0, source.GetCount())));
    const auto items = source.GetEnumerator();
    while (items->MoveNext())
        chunk->Values.push_back(items->GetCurrent());
    // The length is what was enumerated: a count that disagrees cannot break the invariant.
    chunk->NumValues = static_cast<std::int32_t>(chunk->Values.size());
    chunk->UpdateBounds();
    return chunk;
}

std::unique_ptr<TAvalancheDataSetChunk> TAvalancheDataSetChunk::CreateEmpty(TDatePeriod start, IIntervalHelperPtr interval)
{
    return std::make_unique<TAvalancheDataSetChunk>(start, std::move(interval));
}

void TAvalancheDataSetChunk::Append(ITimeSeriesDatumPtr value)
{
    Values.push_back(std::move(value));
    ++NumValues;
    FDataEndTime = FInterval->GetOffsetIntervalStart(StartTime, NumValues);
}

void TAvalancheDataSetChunk::Prepend(ITimeSeriesDatumPtr value)
{
    Values.insert(Values.begin(), std::move(value));
    StartTime = FInterval->GetOffsetIntervalStart(StartTime, -1);
    ++NumValues;
    UpdateBounds();
}

void TAvalancheDataSetChunk::ClearBeforeDate(TIntDate ADate)
{
    // Periods by position: an empty value has no time stamp of its own.
    std::int32_t kept = 0;
    TDatePeriod keptStart = TDatePeriod::Create(0, 0, 5);
    while (kept < NumValues) {
        const TDatePeriod period = ValuePeriod(kept);
        if (ADate <= period.Date) {
            keptStart = period;
            break;
        }
        ++kept;
    }
    Values.erase(Values.begin(), Values.begin() + kept);
    NumValues -= kept;
    StartTime = keptStart;
    UpdateBounds();
}

// ---- the data set ----

TAvalancheDataSet::TAvalancheDataSet(TSeriesSpec Variable, IHistoricalDataSourcePtr DataSource, IIntervalHelperPtr Interval)
    : FIVar(std::move(Variable)), FHistoricalDataSource(std::move(DataSource)), FInterval(std::move(Interval))
{
}

bool TAvalancheDataSet::StoredWhole() const
{
    // Their splitters make one collection per reply, not a grid of intervals.
    switch (FIVar.FileSource) {
    case TSeriesFileSource::RESTGasBBStatic:
    case TSeriesFileSource::RESTGasBBDynamic:
    case TSeriesFileSource::RESTMTPASADUIDAvailDataSets:
    case TSeriesFileSource::RESTMTPASADUIDAvailability:
    case TSeriesFileSource::RESTForwardPrices:
        return true;
    default:
        return false;
    }
}

void TAvalancheDataSet::EnsureAllDataAvailable(TDatePeriod StartTime, TDatePeriod EndTime,
                                               const TCancellationTokenPtr& CancellationToken,
                                               const QString& ServerCacheSerial)
{
    std::lock_guard fetch(FFetchLock);
    std::uint64_t generation;
    {
        std::lock_guard lock(FChunkLock);
        generation = FGeneration;
    }
    TDatePeriod cur = StartTime;
    while (cur < EndTime) {
        TDatePeriod gapEnd = EndTime;
        {
            std::lock_guard lock(FChunkLock);
            if (generation != FGeneration)
                return;
            for (const auto& chunk : FChunks) {
                if (chunk->DataEndTime() <= cur)
                    continue;
                const TDatePeriod chunkStart = chunk->DataStartTime();
                if (chunkStart > cur) {
                    gapEnd = TDatePeriod::Min(chunkStart, EndTime);
                    break;
                }
                cur = chunk->DataEndTime();
            }
        }
        if (cur >= EndTime)
            break;
        // The download runs without the chunk lock: live inserts and reads go on meanwhile.
        const auto collections = FHistoricalDataSource->GetData(cur, gapEnd, FIVar, CancellationToken, ServerCacheSerial);
        const auto walk = collections->GetEnumerator();
        while (walk->MoveNext()) {
            const IHistoricalDataCollectionPtr collection = walk->GetCurrent();
            if (!collection)
                continue;
            TChunkPtr chunk = StoredWhole() ? TAvalancheDataSetChunk::Create(*collection, FInterval)
                                            : ClippedChunk(*collection, cur, gapEnd);
            if (!chunk || chunk->NumValues == 0)
                continue;
            std::lock_guard lock(FChunkLock);
            if (generation != FGeneration)
                return;
            if (StoredWhole())
                StoreWhole(std::move(chunk));
            else
                StoreUncovered(*chunk);
        }
        cur = gapEnd;
    }
}

TAvalancheDataSet::TChunkPtr TAvalancheDataSet::ClippedChunk(IHistoricalDataCollection& source, TDatePeriod gapStart,
                                                             TDatePeriod gapEnd) const
{
    const TDatePeriod start = source.GetStartTime();
    auto chunk = TAvalancheDataSetChunk::CreateEmpty(start, FInterval);
    const auto items = source.GetEnumerator();
    for (std::int32_t k = 0; items->MoveNext(); ++k) {
        const TDatePeriod period = FInterval->GetOffsetIntervalStart(start, k);
        if (period < gapStart)
            continue;
        if (period >= gapEnd)
            break;
        if (chunk->NumValues == 0 && k > 0)
            chunk->StartTime = period;
        chunk->Append(items->GetCurrent());
    }
    return chunk;
}

bool TAvalancheDataSet::Covered(TDatePeriod period) const
{
    for (const auto& chunk : FChunks) {
        if (chunk->DataStartTime() > period)
            return false;
        if (period < chunk->DataEndTime())
            return true;
    }
    return false;
}

void TAvalancheDataSet::StoreUncovered(const TAvalancheDataSetChunk& chunk)
{
    const auto insert = [this](TChunkPtr piece) {
        const TDatePeriod start = piece->DataStartTime();
        const auto at = std::find_if(FChunks.begin(), FChunks.end(),
                                     [&](const TChunkPtr& c) { return c->DataStartTime() > start; });
        FChunks.insert(at, std::move(piece));
    };
    const TDatePeriod first = chunk.DataStartTime();
    const TDatePeriod end = chunk.DataEndTime();
    const bool overlaps = std::any_of(FChunks.begin(), FChunks.end(), [&](const TChunkPtr& c) {
        return c->DataStartTime() < end && first < c->DataEndTime();
    });
    if (!overlaps) {
        auto whole = TAvalancheDataSetChunk::CreateEmpty(chunk.StartTime, FInterval);
        whole->Values = chunk.Values;
        whole->NumValues = chunk.NumValues;
        whole->UpdateBounds();
        insert(std::move(whole));
        return;
    }
    // Something came in meanwhile (a live insert) or the source overlapped a chunk:
    // store the runs that are still uncovered, each as a chunk of its own.
    TChunkPtr piece;
    for (std::int32_t k = 0; k < chunk.NumValues; ++k) {
        const TDatePeriod period = chunk.ValuePeriod(k);
        if (Covered(FInterval->GetIntervalStart(period))) {
            if (piece)
                insert(std::move(piece));
            piece.reset();
            continue;
        }
        if (!piece)
            piece = TAvalancheDataSetChunk::CreateEmpty(period, FInterval);
        piece->Append(chunk.Values[static_cast<std::size_t>(k)]);
    }
    if (piece)
        insert(std::move(piece));
}

void TAvalancheDataSet::StoreWhole(TChunkPtr chunk)
{
    const TDatePeriod first = chunk->DataStartTime();
    const TDatePeriod end = chunk->DataEndTime();
    // A reply that overlaps a stored one would make two chunks claim the same periods.
    for (const auto& c : FChunks)
        if (c->DataStartTime() < end && first < c->DataEndTime())
            return;
    const auto at = std::find_if(FChunks.begin(), FChunks.end(), [&](const TChunkPtr& c) { return c->DataStartTime() > first; });
    FChunks.insert(at, std::move(chunk));
}

IEnumerablePtr<ITimeSeriesDatumPtr> TAvalancheDataSet::GetDataBypassCache(TDatePeriod StartTime, TDatePeriod EndTime,
                                                                          const TSeriesSpec& Variable,
                                                                          const TCancellationTokenPtr& CancellationToken,
                                                                          const QString& ServerCacheSerial)
{
    struct TBypassState
    {
        IEnumeratorPtr<IHistoricalDataCollectionPtr> collections;
        IEnumeratorPtr<ITimeSeriesDatumPtr> items;
    };
    const auto collections = FHistoricalDataSource->GetData(StartTime, EndTime, Variable, CancellationToken, ServerCacheSerial);
    return TVirtualEnumerable<ITimeSeriesDatumPtr, TBypassState>::Create(
        [collections] { return TBypassState{collections->GetEnumerator(), nullptr}; },
        [](TBypassState& state, ITimeSeriesDatumPtr& current) {
            for (;;) {
                if (state.items && state.items->MoveNext()) {
                    current = state.items->GetCurrent();
                    return true;
                }
                if (!state.collections->MoveNext())
                    return false;
                const auto& collection = state.collections->GetCurrent();
                state.items = collection ? collection->GetEnumerator() : nullptr;
            }
        });
}

ITimeSeriesDatumPtr TAvalancheDataSet::GetDatum(TDatePeriod time) const
{
    std::lock_guard lock(FChunkLock);
    // The chunks are in order and apart: the last one starting at or before time is
    // the only one that can hold it.
    auto after = std::upper_bound(FChunks.begin(), FChunks.end(), time,
                                  [](TDatePeriod t, const TChunkPtr& c) { return t < c->DataStartTime(); });
    if (after == FChunks.begin())
        return nullptr;
    const TAvalancheDataSetChunk& chunk = **std::prev(after);
    if (!(time < chunk.DataEndTime()))
        return nullptr;
    const std::int32_t offset = FInterval->GetOffset(chunk.StartTime, time);
    return offset >= 0 && offset < chunk.NumValues ? chunk.Values[static_cast<std::size_t>(offset)] : nullptr;
}

void TAvalancheDataSet::SetDatum(TDatePeriod time, ITimeSeriesDatumPtr value)
{
    std::lock_guard lock(FChunkLock);
    // Past every chunk (the live feed's usual case) the walk below can only end at the
    // last chunk: decide there at once.
    if (!FChunks.empty() && !(time < FChunks.back()->DataEndTime())) {
        TAvalancheDataSetChunk& last = *FChunks.back();
        if (FInterval->GetOffset(last.DataEndTime(), time) == 0) {
            last.Append(std::move(value));
        } else {
            auto fresh = TAvalancheDataSetChunk::CreateEmpty(time, FInterval);
            fresh->Append(std::move(value));
            FChunks.push_back(std::move(fresh));
        }
        return;
    }
    TAvalancheDataSetChunk* appendTo = nullptr;
    for (std::size_t i = 0; i < FChunks.size(); ++i) {
        TAvalancheDataSetChunk& chunk = *FChunks[i];
        const TDatePeriod chunkStart = chunk.DataStartTime();
        const TDatePeriod chunkEnd = chunk.DataEndTime();
        if (chunkStart <= time && time < chunkEnd) {
            const std::int32_t offset = FInterval->GetOffset(chunk.StartTime, time);
            if (offset >= 0 && offset < chunk.NumValues)
                chunk.Values[static_cast<std::size_t>(offset)] = std::move(value);
            return;
        }
        // A one-interval gap between two chunks goes to the earlier one.
        if (appendTo) {
            appendTo->Append(std::move(value));
            return;
        }
        if (FInterval->GetOffset(chunk.StartTime, time) == -1) {
            chunk.Prepend(std::move(value));
            return;
        }
        if (chunkStart > time) {
            auto fresh = TAvalancheDataSetChunk::CreateEmpty(time, FInterval);
            fresh->Append(std::move(value));
            FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(i), std::move(fresh));
            return;
        }
        if (FInterval->GetOffset(chunkEnd, time) == 0)
            appendTo = &chunk;
    }
    if (appendTo) {
        appendTo->Append(std::move(value));
        return;
    }
    auto fresh = TAvalancheDataSetChunk::CreateEmpty(time, FInterval);
    fresh->Append(std::move(value));
    FChunks.push_back(std::move(fresh));
}

void TAvalancheDataSet::SetDatum(TDatePeriod time, float value)
{
    SetDatum(time, MakeDatum<TFloatTimeSeriesDatum>(value, time));
}

void TAvalancheDataSet::SetDatum(TDatePeriod time, IEnumerablePtr<TConstraintValue> value)
{
    SetDatum(time, MakeDatum<TConstraintsTimeSeriesDatum>(std::move(value), time));
}

QList<TChunkMapEntry> TAvalancheDataSet::GetChunkMap() const
{
    std::lock_guard lock(FChunkLock);
    QList<TChunkMapEntry> map;
    map.reserve(static_cast<qsizetype>(FChunks.size()));
    for (const auto& chunk : FChunks)
        map.append(TChunkMapEntry{chunk->StartTime, chunk->NumValues});
    return map;
}

void TAvalancheDataSet::Clear()
{
    std::lock_guard lock(FChunkLock);
    FChunks.clear();
    ++FGeneration;
}

std::vector<ITimeSeriesDatumPtr> TAvalancheDataSet::Snapshot(TDatePeriod StartTime, TDatePeriod EndTime) const
{
    std::vector<ITimeSeriesDatumPtr> out;
    std::lock_guard lock(FChunkLock);
    out.reserve(static_cast<std::size_t>(std::max(0, FInterval->GetNumTimeIntervals(StartTime, EndTime))));
    auto chunk = std::find_if(FChunks.begin(), FChunks.end(), [&](const TChunkPtr& c) { return c->DataEndTime() > StartTime; });
    if (chunk == FChunks.end() || (*chunk)->DataStartTime() >= EndTime)
        return out;
    std::int32_t element = std::max(0, FInterval->GetOffset((*chunk)->StartTime, StartTime));
    for (; chunk != FChunks.end(); ++chunk, element = 0) {
        const TAvalancheDataSetChunk& c = **chunk;
        if (c.StartTime >= EndTime)
            break;
        // Interval ends grow with the index: only a chunk whose last one reaches the
        // span's end needs a look at each.
        const bool whole = c.NumValues == 0 || FInterval->GetOffsetIntervalEnd(c.StartTime, c.NumValues - 1) < EndTime;
        for (; element < c.NumValues; ++element) {
            if (!whole && FInterval->GetOffsetIntervalEnd(c.StartTime, element) >= EndTime)
                return out;
            if (const auto& value = c.Values[static_cast<std::size_t>(element)])
                out.push_back(value);
        }
    }
    return out;
}

// ---- the view and its enumerator ----

IEnumeratorPtr<ITimeSeriesDatumPtr> TAvalancheDataCollection::GetEnumerator()
{
    return std::make_shared<TAvalancheDataEnumerator>(FDataSet->Snapshot(FStartTime, FEndTime));
}

bool TAvalancheDataEnumerator::MoveNext()
{
    if (FNext >= FValues.size()) {
        FValid = false;
        return false;
    }
    ++FNext;
    FValid = true;
    return true;
}

const ITimeSeriesDatumPtr& TAvalancheDataEnumerator::GetCurrent()
{
    static const ITimeSeriesDatumPtr none;
    return FValid ? FValues[FNext - 1] : none;
}

} // namespace qv
