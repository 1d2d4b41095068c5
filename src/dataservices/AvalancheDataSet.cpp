/*
 * Keeps one series' values in memory as ordered chunks that do not overlap, each a run of
 * consecutive intervals, and downloads only what no chunk covers. EnsureAllDataAvailable finds the
 * gaps, fetches them and stores the replies, while SetDatum puts in single live values; DatumAt
 * and Snapshot only read, so the fetch has to come first. Chunks and their start index FStarts
 * change together under FChunkLock, and downloads run under FFetchLock alone. Snapshots share the
 * chunks' blocks instead of copying them, and a later write to a shared slot goes to a new copy of
 * the block. Clear raises FGeneration, which makes a running fetch stop storing.
 */
#include "AvalancheDataSet.h"

#include "ZuVirtualEnumerable.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace qv {

// ---- chunks ----

namespace {

// Hands each item of the collection to take, in order, until take returns false: all
// made at once where the collection reads them as numbers, else enumerated.
template <class F>
void ForEachItem(IHistoricalDataCollection& source, F take)
{
    std::vector<ITimeSeriesDatumPtr> made;
    if (source.ReadItems(made)) {
        for (ITimeSeriesDatumPtr& item : made)
            if (!take(std::move(item)))
                return;
        return;
    }
    const auto items = source.GetEnumerator();
    while (items->MoveNext())
        if (!take(items->GetCurrent()))
            return;
}

} // namespace

// Takes the whole collection, whatever span was asked for; ClippedChunk is the form that cuts to a
// gap.
std::unique_ptr<TAvalancheDataSetChunk> TAvalancheDataSetChunk::Create(IHistoricalDataCollection& source,
                                                                       IIntervalHelperPtr interval)
{
    auto chunk = CreateEmpty(source.GetStartTime(), std::move(interval));
    // The length is what was enumerated: a count that disagrees cannot break the invariant.
    ForEachItem(source, [&](ITimeSeriesDatumPtr item) {
        chunk->Append(std::move(item));
        return true;
    });
    return chunk;
}

std::unique_ptr<TAvalancheDataSetChunk> TAvalancheDataSetChunk::CreateEmpty(TDatePeriod start, IIntervalHelperPtr interval)
{
    return std::make_unique<TAvalancheDataSetChunk>(start, std::move(interval));
}

// FBlocks and FMarks run in parallel and must be changed together at the same index. The new slots
// start out nil.
void TAvalancheDataSetChunk::AddBlock(std::size_t before, std::int32_t size)
{
    FBlocks.insert(FBlocks.begin() + static_cast<std::ptrdiff_t>(before), std::make_shared<ITimeSeriesDatumPtr[]>(size));
    FMarks.insert(FMarks.begin() + static_cast<std::ptrdiff_t>(before), TBlockMarks{size});
}

// Gives a slot that may be overwritten, adding, growing or copying its block first. The position
// counts from slot 0 of the first block, so callers add FFront, and it may lie at most one block
// past the existing ones. Only the last block may be shorter than BlockSize, or the division below
// would find the wrong block.
ITimeSeriesDatumPtr& TAvalancheDataSetChunk::WritableSlot(std::int32_t at)
{
    const auto block = static_cast<std::size_t>(at / BlockSize);
    const std::int32_t slot = at % BlockSize;
    if (block == FBlocks.size()) // a small series keeps a small first block
        AddBlock(block, FBlocks.empty() ? 16 : BlockSize);
    TBlockMarks& marks = FMarks[block];
    if (slot >= marks.Size || marks.Shared(slot)) {
        // An enumerator may be reading this slot, or the block is full: the change goes
        // to a copy. What no snapshot has seen is moved, not counted again.
        const std::int32_t size = slot < marks.Size ? marks.Size : std::min(BlockSize, std::max(2 * marks.Size, slot + 1));
        // Growth doubles: a block of 16 slots asked for slot 16 gets max(32, 17) = 32, capped at
        // BlockSize. As slot is below BlockSize, the cap always leaves room for it. A block copied
        // only because it is shared keeps its size.
        auto copy = std::make_shared<ITimeSeriesDatumPtr[]>(static_cast<std::size_t>(size));
        auto& old = FBlocks[block];
        if (marks.SharedFrom == marks.SharedTo)
            std::move(old.get(), old.get() + marks.Size, copy.get());
        else
            std::copy(old.get(), old.get() + marks.Size, copy.get());
        // The old block lives on for as long as a snapshot's runs hold it. No snapshot has seen
        // the new one, so its marks start afresh.
        old = std::move(copy);
        marks = TBlockMarks{size};
    }
    return FBlocks[block][slot];
}

void TAvalancheDataSetChunk::SetValue(std::int32_t index, ITimeSeriesDatumPtr value)
{
    WritableSlot(FFront + index) = std::move(value);
}

// The value takes the interval right after the last one; the caller must have made sure that it
// belongs there. A nil value takes up an interval too.
void TAvalancheDataSetChunk::Append(ITimeSeriesDatumPtr value)
{
    WritableSlot(FFront + NumValues) = std::move(value);
    ++NumValues;
    // Counted from StartTime each time: three values give the start of the interval at offset 3,
    // which is the first one not covered. No chunk start changes, so no Reindex is needed.
    FDataEndTime = FInterval->GetOffsetIntervalStart(StartTime, NumValues);
}

void TAvalancheDataSetChunk::Prepend(ITimeSeriesDatumPtr value)
{
    if (FFront == 0) {
        // The new front block has full size, since a shorter one would shift every position after
        // it. The old first value now sits at BlockSize, and the decrement below lands on the new
        // block's last slot.
        AddBlock(0, BlockSize);
        FFront = BlockSize;
    }
    --FFront;
    WritableSlot(FFront) = std::move(value);
    // The start moves back by one interval, so the data set must call Reindex after a Prepend.
    StartTime = FInterval->GetOffsetIntervalStart(StartTime, -1);
    ++NumValues;
    UpdateBounds();
}

// Drops the values on days before ADate by moving the front forward, without shifting the rest.
// With values on days 10, 11 and 12 and ADate 11, those of days 11 and 12 stay. The start changes,
// so the owner's FStarts has to be rebuilt afterwards.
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
    FFront += kept;
    NumValues -= kept;
    if (NumValues == 0) {
        FBlocks.clear();
        FMarks.clear();
        FFront = 0;
    } else {
        // Blocks wholly before the front are dropped. An FFront of 2 * BlockSize + 5 loses two
        // blocks and becomes 5, which points at the same value as before.
        const auto whole = static_cast<std::ptrdiff_t>(FFront / BlockSize);
        FBlocks.erase(FBlocks.begin(), FBlocks.begin() + whole);
        FMarks.erase(FMarks.begin(), FMarks.begin() + whole);
        FFront %= BlockSize;
        // Let the dropped values go where no enumerator can still read them.
        for (std::int32_t slot = 0; slot < FFront; ++slot)
            if (!FMarks.front().Shared(slot))
                FBlocks.front()[slot].reset();
    }
    StartTime = keptStart;
    UpdateBounds();
}

// Adds one run per block touched by the values from (inclusive) to to (exclusive) and marks those
// slots as shared. The marks change even though the method is const, so the caller must hold the
// chunk lock.
void TAvalancheDataSetChunk::Share(std::int32_t from, std::int32_t to, std::vector<TAvalancheDatumRun>& out) const
{
    for (std::int32_t at = FFront + from, end = FFront + to; at < end;) {
        const auto block = static_cast<std::size_t>(at / BlockSize);
        const std::int32_t first = at % BlockSize;
        const std::int32_t last = std::min(BlockSize, first + (end - at));
        TBlockMarks& marks = FMarks[block];
        if (marks.SharedFrom == marks.SharedTo) {
            marks.SharedFrom = first;
            marks.SharedTo = last;
        } else {
            // One range per block is kept, so it can only widen: sharing slots 2 to 4 and later 8
            // to 10 marks 2 to 10, and a write to slot 5 then copies as well. The marks stay after
            // the enumerators are gone, until the block is replaced.
            marks.SharedFrom = std::min(marks.SharedFrom, first);
            marks.SharedTo = std::max(marks.SharedTo, last);
        }
        // The run holds the block itself beside the raw pointers, so they stay valid after the
        // chunk drops or replaces it.
        const auto& values = FBlocks[block];
        out.push_back({values, values.get() + first, values.get() + last});
        at += last - first;
    }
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
        // For these sources a reply is kept in full, even outside the gap that was asked for, and
        // is either stored as one chunk or not at all.
        return true;
    default:
        return false;
    }
}

// Walks from StartTime to EndTime, skipping what chunks cover and downloading each gap. With
// chunks 10 to 20 and 30 to 40, a request for 15 to 50 fetches 20 to 30 and then 40 to 50.
void TAvalancheDataSet::EnsureAllDataAvailable(TDatePeriod StartTime, TDatePeriod EndTime,
                                               const TCancellationTokenPtr& CancellationToken,
                                               const QString& ServerCacheSerial)
{
    // Held through the downloads, so a second request for the same series waits and then finds the
    // first one's chunks instead of fetching the same gap again.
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
            // The data set was cleared since this request began. Going on would refill it with
            // values fetched before the clear.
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
        // Replies are stored one at a time, so if the source fails halfway, the chunks stored
        // before that remain.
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
            // Tested under the same lock as the store, so a Clear cannot come between the two.
            if (generation != FGeneration)
                return;
            if (StoredWhole())
                StoreWhole(std::move(chunk));
            else
                StoreUncovered(std::move(chunk));
        }
        // The gap counts as done whatever came back, so the loop always advances. Periods the
        // source did not deliver stay uncovered and are asked for again by the next call.
        cur = gapEnd;
    }
}

TAvalancheDataSet::TChunkPtr TAvalancheDataSet::ClippedChunk(IHistoricalDataCollection& source, TDatePeriod gapStart,
                                                             TDatePeriod gapEnd) const
{
    const TDatePeriod start = source.GetStartTime();
    auto chunk = TAvalancheDataSetChunk::CreateEmpty(start, FInterval);
    // Counts every item from the collection's start, skipped and nil ones included, because an
    // item's period follows from its position alone.
    std::int32_t k = 0;
    ForEachItem(source, [&](ITimeSeriesDatumPtr item) {
        const TDatePeriod period = FInterval->GetOffsetIntervalStart(start, k);
        if (period >= gapEnd)
            return false;
        if (period >= gapStart) {
            // The start has to be set before the first Append, which derives the end from it. For
            // a source starting at 10 and a gap of 13 to 16, three items are skipped, the start
            // becomes 13, and the values of 13, 14 and 15 are kept.
            if (chunk->NumValues == 0 && k > 0)
                chunk->StartTime = period;
            chunk->Append(std::move(item));
        }
        ++k;
        return true;
    });
    return chunk;
}

// The caller holds the chunk lock. Stopping at the first chunk that starts later relies on the
// chunks being in order.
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

// Stores a fetched chunk without replacing anything already there, so a live value that arrived
// during the download wins. The caller holds the chunk lock.
void TAvalancheDataSet::StoreUncovered(TChunkPtr chunk)
{
    const auto insert = [this](TChunkPtr piece) {
        const TDatePeriod start = piece->DataStartTime();
        const auto at = std::find_if(FChunks.begin(), FChunks.end(),
                                     [&](const TChunkPtr& c) { return c->DataStartTime() > start; });
        FChunks.insert(at, std::move(piece));
        Reindex();
    };
    const TDatePeriod first = chunk->DataStartTime();
    const TDatePeriod end = chunk->DataEndTime();
    // Ends are exclusive: chunks 10 to 20 and 20 to 30 touch but do not overlap, and they stay two
    // chunks.
    const bool overlaps = std::any_of(FChunks.begin(), FChunks.end(), [&](const TChunkPtr& c) {
        return c->DataStartTime() < end && first < c->DataEndTime();
    });
    if (!overlaps) {
        insert(std::move(chunk));
        return;
    }
    // Something came in meanwhile (a live insert) or the source overlapped a chunk:
    // store the runs that are still uncovered, each as a chunk of its own.
    TChunkPtr piece;
    // A fetched chunk 10 to 15 that meets a stored value at 12 becomes the pieces 10 to 12 and 13
    // to 15.
    for (std::int32_t k = 0; k < chunk->NumValues; ++k) {
        const TDatePeriod period = chunk->ValuePeriod(k);
        if (Covered(FInterval->GetIntervalStart(period))) {
            if (piece)
                insert(std::move(piece));
            piece.reset();
            continue;
        }
        if (!piece)
            piece = TAvalancheDataSetChunk::CreateEmpty(period, FInterval);
        piece->Append(chunk->Value(k));
    }
    if (piece)
        insert(std::move(piece));
}

void TAvalancheDataSet::StoreWhole(TChunkPtr chunk)
{
    // The reply stored first stays and the later one is dropped as a whole, unlike StoreUncovered,
    // which keeps the uncovered parts.
    const TDatePeriod first = chunk->DataStartTime();
    const TDatePeriod end = chunk->DataEndTime();
    // A reply that overlaps a stored one would make two chunks claim the same periods.
    for (const auto& c : FChunks)
        if (c->DataStartTime() < end && first < c->DataEndTime())
            return;
    const auto at = std::find_if(FChunks.begin(), FChunks.end(), [&](const TChunkPtr& c) { return c->DataStartTime() > first; });
    FChunks.insert(at, std::move(chunk));
    Reindex();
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
    // The source is asked once, right here. Each enumeration then walks those collections with
    // enumerators of its own and touches neither chunks nor locks.
    const auto collections = FHistoricalDataSource->GetData(StartTime, EndTime, Variable, CancellationToken, ServerCacheSerial);
    return TVirtualEnumerable<ITimeSeriesDatumPtr, TBypassState>::Create(
        [collections] { return TBypassState{collections->GetEnumerator(), nullptr}; },
        [](TBypassState& state, ITimeSeriesDatumPtr& current) {
            // Loops until a value turns up, so nil and empty collections are passed over. Values
            // come as the source gives them, not clipped to the span.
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

// FStarts[i] must equal the start of FChunks[i], or DatumAt picks the wrong chunk. Call it under
// the chunk lock after a chunk is inserted or its start moves; an append needs no call.
void TAvalancheDataSet::Reindex()
{
    FStarts.resize(FChunks.size());
    for (std::size_t i = 0; i < FChunks.size(); ++i)
        FStarts[i] = FChunks[i]->DataStartTime();
}

namespace {

// a < b as TDatePeriod orders them (date, then period, then interval), on fields.
bool PeriodBefore(TIntDate aDate, std::int32_t aPeriod, std::int32_t aInterval, const TDatePeriod& b)
{
    if (aDate != b.Date)
        return aDate < b.Date;
    if (aPeriod != b.Period)
        return aPeriod < b.Period;
    return aInterval < b.Interval;
}

// The period put together in registers (see DatumAt): built field by field, the
// compiler assembles the first two fields in memory.
TDatePeriod PeriodInRegisters(TIntDate date, std::int32_t period, std::int32_t interval)
{
    static_assert(offsetof(TDatePeriod, Date) == 0 && offsetof(TDatePeriod, Period) == 4);
    // The unsigned 32-bit casts keep a negative field from spreading its sign bits over the other
    // half.
    const std::uint64_t d = static_cast<std::uint32_t>(date);
    const std::uint64_t p = static_cast<std::uint32_t>(period);
    // Date must land in bytes 0 to 3 and Period in 4 to 7. On a little-endian machine date 3 and
    // period 2 give 0x0000000200000003; a big-endian one needs the halves the other way round.
    const std::uint64_t low = std::endian::native == std::endian::little ? d | p << 32 : p | d << 32;
    TDatePeriod r;
    std::memcpy(static_cast<void*>(&r), &low, sizeof low);
    r.Interval = interval;
    return r;
}

} // namespace

ITimeSeriesDatumPtr TAvalancheDataSet::DatumAt(TIntDate date, std::int32_t period, std::int32_t interval) const
{
    std::lock_guard lock(FChunkLock);
    // The chunks are in order and apart: the last one starting at or before the period
    // is the only one that can hold it.
    const TDatePeriod* after = FStarts.data();
    // Finds the first start after the period. For starts 10, 20, 30 and period 25, the test
    // against 20 moves after to index 2, the one against 30 ends the search, and the chunk at
    // index 1 is taken.
    for (std::size_t n = FStarts.size(); n > 0;) {
        const std::size_t half = n / 2;
        if (PeriodBefore(date, period, interval, after[half])) {
            n = half;
        } else {
            after += half + 1;
            n -= half + 1;
        }
    }
    if (after == FStarts.data())
        return nullptr;
    const TAvalancheDataSetChunk& chunk = *FChunks[static_cast<std::size_t>(after - FStarts.data()) - 1];
    // The period lies in a gap behind that chunk or past the last one. The result is nil, just as
    // for a stored nil value.
    if (!PeriodBefore(date, period, interval, chunk.DataEndTime()))
        return nullptr;
    const std::int32_t offset = FInterval->GetOffset(chunk.StartTime, PeriodInRegisters(date, period, interval));
    return offset >= 0 && offset < chunk.NumValues ? chunk.Value(offset) : nullptr;
}

// Puts a value at its period: it overwrites inside a chunk, extends a chunk that borders on it, or
// else starts a new chunk in order.
void TAvalancheDataSet::SetDatum(TDatePeriod time, ITimeSeriesDatumPtr value)
{
    std::lock_guard lock(FChunkLock);
    // Past every chunk (the live feed's usual case) the walk below can only end at the
    // last chunk: decide there at once.
    if (!FChunks.empty() && !(time < FChunks.back()->DataEndTime())) {
        TAvalancheDataSetChunk& last = *FChunks.back();
        // With a last chunk of 10 to 20, a value at 20 extends it. One at 22 starts a new chunk,
        // which leaves 20 to 22 as a gap for a later fetch to fill.
        if (FInterval->GetOffset(last.DataEndTime(), time) == 0) {
            last.Append(std::move(value));
        } else {
            auto fresh = TAvalancheDataSetChunk::CreateEmpty(time, FInterval);
            fresh->Append(std::move(value));
            FChunks.push_back(std::move(fresh));
            Reindex();
        }
        return;
    }
    // A chunk ending right at time is only remembered at first, because the next chunk may already
    // hold that period. With chunks 10 to 20 and 20 to 30, a value for 20 must overwrite in the
    // second; appending to the first would make them overlap.
    TAvalancheDataSetChunk* appendTo = nullptr;
    for (std::size_t i = 0; i < FChunks.size(); ++i) {
        TAvalancheDataSetChunk& chunk = *FChunks[i];
        const TDatePeriod chunkStart = chunk.DataStartTime();
        const TDatePeriod chunkEnd = chunk.DataEndTime();
        if (chunkStart <= time && time < chunkEnd) {
            const std::int32_t offset = FInterval->GetOffset(chunk.StartTime, time);
            if (offset >= 0 && offset < chunk.NumValues)
                chunk.SetValue(offset, std::move(value));
            return;
        }
        // A one-interval gap between two chunks goes to the earlier one.
        if (appendTo) {
            appendTo->Append(std::move(value));
            return;
        }
        if (FInterval->GetOffset(chunk.StartTime, time) == -1) {
            chunk.Prepend(std::move(value));
            // Prepend moved the chunk's start, so the index is stale until this call.
            Reindex();
            return;
        }
        if (chunkStart > time) {
            auto fresh = TAvalancheDataSetChunk::CreateEmpty(time, FInterval);
            fresh->Append(std::move(value));
            // No earlier chunk borders on the period and this one starts later, so inserting
            // before it keeps the order.
            FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(i), std::move(fresh));
            Reindex();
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
    Reindex();
}

void TAvalancheDataSet::SetDatum(TDatePeriod time, float value)
{
    // The datum is built before the other overload takes the chunk lock, and it carries the same
    // time that decides its place.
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

// Takes just the chunk lock, so it does not wait for a running download. Enumerators already made
// keep their blocks and finish with the old values.
void TAvalancheDataSet::Clear()
{
    std::vector<TChunkPtr> dropped;
    {
        std::lock_guard lock(FChunkLock);
        dropped.swap(FChunks);
        FStarts.clear();
        ++FGeneration;
    }
    // The values are released after the lock: a year of them takes a while.
}

// Collects runs over the cached values of the span without copying a value and without fetching;
// periods that are not cached are simply left out.
std::vector<TAvalancheDatumRun> TAvalancheDataSet::Snapshot(TDatePeriod StartTime, TDatePeriod EndTime) const
{
    std::vector<TAvalancheDatumRun> out;
    std::lock_guard lock(FChunkLock);
    auto chunk = std::find_if(FChunks.begin(), FChunks.end(), [&](const TChunkPtr& c) { return c->DataEndTime() > StartTime; });
    if (chunk == FChunks.end() || (*chunk)->DataStartTime() >= EndTime)
        return out;
    // The offset is negative when the span starts before the chunk, hence the floor of 0. Only the
    // first chunk can be entered midway; the loop sets element back to 0 for the others.
    std::int32_t element = std::max(0, FInterval->GetOffset((*chunk)->StartTime, StartTime));
    for (; chunk != FChunks.end(); ++chunk, element = 0) {
        const TAvalancheDataSetChunk& c = **chunk;
        if (c.StartTime >= EndTime)
            break;
        // Interval ends grow with the index: the values up to the first whose interval
        // ends at or after the span's end.
        std::int32_t lo = element;
        std::int32_t hi = c.NumValues;
        // With interval ends 12, 14, 16 and 18 and a span end of 16, the search tries index 2,
        // then 1, and stops at lo = 2, so the values at 0 and 1 are shared.
        while (lo < hi) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            if (FInterval->GetOffsetIntervalEnd(c.StartTime, mid) >= EndTime)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (element < lo)
            c.Share(element, lo, out);
        // The span ended inside this chunk, and later chunks start later still.
        if (lo < c.NumValues)
            break;
    }
    return out;
}

// ---- the view and its enumerator ----

IEnumeratorPtr<ITimeSeriesDatumPtr> TAvalancheDataCollection::GetEnumerator()
{
    // The snapshot is taken for each enumerator, not when the view is made: values stored in
    // between are seen, while later changes do not reach an enumerator already made.
    return std::make_shared<TAvalancheDataEnumerator>(FDataSet->Snapshot(FStartTime, FEndTime));
}

bool TAvalancheDataEnumerator::MoveNext()
{
    for (;;) {
        while (FAt != FEnd) {
            const ITimeSeriesDatumPtr* at = FAt++;
            // Nil values hold a place in their chunk but are not handed out, so a reader can't
            // tell them from a gap.
            if (*at) {
                FCurrent = at;
                return true;
            }
        }
        // Nothing moves once the runs are used up, so further calls keep returning false.
        if (FNextRun == FRuns.size()) {
            FCurrent = nullptr;
            return false;
        }
        FAt = FRuns[FNextRun].First;
        FEnd = FRuns[FNextRun].Last;
        ++FNextRun;
    }
}

const ITimeSeriesDatumPtr& TAvalancheDataEnumerator::GetCurrent()
{
    // The result is a reference, so a lasting nil object is needed for when there is no current
    // value, as after the end.
    static const ITimeSeriesDatumPtr none;
    return FCurrent ? *FCurrent : none;
}

} // namespace qv
