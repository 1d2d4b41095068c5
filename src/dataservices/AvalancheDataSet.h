#pragma once
// The cached values of one series: runs of consecutive intervals (chunks) in time order,
// filled gap by gap from the series' historical source and by live inserts.
//
// A data set carries two locks. The short chunk lock guards the chunk list and is held
// only to look up, insert, snapshot or clear, never while a source downloads. The fetch
// lock makes the fetches of one series run one after the other, so the second finds
// the first's chunks. A Clear during a fetch wins: the fetch's results are dropped.

#include "HistoricalDataSource.h"
#include "Interval.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// Consecutive values of one of a chunk's blocks, kept alive by the run.
struct TAvalancheDatumRun
{
    std::shared_ptr<const ITimeSeriesDatumPtr[]> Block;
    const ITimeSeriesDatumPtr* First = nullptr;
    const ITimeSeriesDatumPtr* Last = nullptr;
};

// A chunk keeps its datum references in blocks that it shares with enumerators. Once a
// snapshot has shared a block, the slots it may read are never written again: a change
// there goes to a copy of the block, so an enumerator yields the values as of its
// creation without a lock and without a counted reference per value.
class TAvalancheDataSetChunk
{
public:
    // The slots of a full block; the block a chunk starts with begins small and grows.
    static constexpr std::int32_t BlockSize = 512;

    // Every value of the collection, in enumeration order; StartTime as the collection's.
    static std::unique_ptr<TAvalancheDataSetChunk> Create(IHistoricalDataCollection& source, IIntervalHelperPtr interval);
    static std::unique_ptr<TAvalancheDataSetChunk> CreateEmpty(TDatePeriod start, IIntervalHelperPtr interval);

    TAvalancheDataSetChunk(TDatePeriod start, IIntervalHelperPtr interval) : StartTime(start), FInterval(std::move(interval))
    {
        UpdateBounds();
    }

    TDatePeriod DataStartTime() const { return FDataStartTime; }
    // The first period after the last interval.
    TDatePeriod DataEndTime() const { return FDataEndTime; }
    // The bounds are kept, not reckoned at each lookup: call this after changing
    // StartTime directly.
    void UpdateBounds()
    {
        FDataStartTime = FInterval->GetIntervalStart(StartTime);
        FDataEndTime = FInterval->GetOffsetIntervalStart(StartTime, NumValues);
    }
    // The period that value Index stands for, reckoned from its position.
    TDatePeriod ValuePeriod(std::int32_t index) const
    {
        return index == 0 ? StartTime : FInterval->GetOffsetIntervalStart(StartTime, index);
    }

    // 0 <= index < NumValues.
    const ITimeSeriesDatumPtr& Value(std::int32_t index) const
    {
        const auto at = static_cast<std::uint32_t>(FFront + index);
        return FBlocks[at / BlockSize][at % BlockSize];
    }
    void SetValue(std::int32_t index, ITimeSeriesDatumPtr value);
    void Append(ITimeSeriesDatumPtr value);
    // StartTime moves one interval back.
    void Prepend(ITimeSeriesDatumPtr value);
    // Drops the leading values whose period lies on a day before ADate. StartTime becomes
    // the period of the first value kept (empty values included), or day 0, period 0,
    // interval 5 when none is left.
    void ClearBeforeDate(TIntDate ADate);
    // Adds the values [from, to) to out as runs of the blocks, which stay as they are now
    // (the slots are marked shared).
    void Share(std::int32_t from, std::int32_t to, std::vector<TAvalancheDatumRun>& out) const;

    TDatePeriod StartTime;
    // Kept by the methods above.
    std::int32_t NumValues = 0;

private:
    struct TBlockMarks
    {
        std::int32_t Size = 0;
        // The slots some snapshot may read, [SharedFrom, SharedTo).
        std::int32_t SharedFrom = 0;
        std::int32_t SharedTo = 0;
        bool Shared(std::int32_t slot) const { return SharedFrom <= slot && slot < SharedTo; }
    };

    // The slot at position at (from the first block's first slot), ready to be written.
    ITimeSeriesDatumPtr& WritableSlot(std::int32_t at);
    void AddBlock(std::size_t before, std::int32_t size);

    IIntervalHelperPtr FInterval;
    TDatePeriod FDataStartTime;
    TDatePeriod FDataEndTime;
    std::vector<std::shared_ptr<ITimeSeriesDatumPtr[]>> FBlocks;
    mutable std::vector<TBlockMarks> FMarks; // one per block; Share marks them
    // The position of value 0 in the first block.
    std::int32_t FFront = 0;
};

struct TChunkMapEntry
{
    TDatePeriod StartTime;
    std::int32_t NumValues = 0;
    friend bool operator==(const TChunkMapEntry&, const TChunkMapEntry&) = default;
};

class TAvalancheDataSet;
// The shared holder: keeps a data set alive and gives access to its locks.
using TAvalancheDataSetHolder = std::shared_ptr<TAvalancheDataSet>;

class TAvalancheDataSet : public std::enable_shared_from_this<TAvalancheDataSet>
{
public:
    TAvalancheDataSet(TSeriesSpec Variable, IHistoricalDataSourcePtr DataSource, IIntervalHelperPtr Interval);
    static TAvalancheDataSetHolder Create(TSeriesSpec Variable, IHistoricalDataSourcePtr DataSource,
                                          IIntervalHelperPtr Interval)
    {
        return std::make_shared<TAvalancheDataSet>(std::move(Variable), std::move(DataSource), std::move(Interval));
    }

    // Asks the source for every part of [StartTime, EndTime) no chunk covers, one request
    // per gap, and stores each returned collection as a chunk. An exception of the source
    // propagates; what was stored before it stays.
    void EnsureAllDataAvailable(TDatePeriod StartTime, TDatePeriod EndTime,
                                const TCancellationTokenPtr& CancellationToken, const QString& ServerCacheSerial);
    // Straight from the source, empty items included; the chunks are left alone.
    IEnumerablePtr<ITimeSeriesDatumPtr> GetDataBypassCache(TDatePeriod StartTime, TDatePeriod EndTime,
                                                           const TSeriesSpec& Variable,
                                                           const TCancellationTokenPtr& CancellationToken,
                                                           const QString& ServerCacheSerial);
    ITimeSeriesDatumPtr GetDatum(TDatePeriod time) const { return DatumAt(time.Date, time.Period, time.Interval); }
    void SetDatum(TDatePeriod time, ITimeSeriesDatumPtr value);
    void SetDatum(TDatePeriod time, float value);
    void SetDatum(TDatePeriod time, IEnumerablePtr<TConstraintValue> value);
    QList<TChunkMapEntry> GetChunkMap() const;
    void Clear();
    // The daily clear of live data: a chunk whose end lies on a day before ADate goes;
    // one that starts before it is trimmed and goes when left empty. A trim that raises
    // is reported (chunk index, chunk, error) and the walk goes on.
    using TTrimFailure = std::function<void(std::int32_t, const TAvalancheDataSetChunk&, const std::exception&)>;
    void ClearBeforeDate(TIntDate ADate, const TTrimFailure& OnTrimFailure);

    // The values of the span as they are now, empty ones included (the enumeration's
    // snapshot): runs of the chunks' blocks, which stay unchanged for them.
    std::vector<TAvalancheDatumRun> Snapshot(TDatePeriod StartTime, TDatePeriod EndTime) const;

    const TSeriesSpec& Variable() const { return FIVar; }
    const IIntervalHelperPtr& Interval() const { return FInterval; }

private:
    using TChunkPtr = std::unique_ptr<TAvalancheDataSetChunk>;
    // With the chunk lock held.
    void StoreUncovered(TChunkPtr chunk);
    void StoreWhole(TChunkPtr chunk);
    bool Covered(TDatePeriod period) const;
    // Values of the collection whose interval starts inside [gapStart, gapEnd).
    TChunkPtr ClippedChunk(IHistoricalDataCollection& source, TDatePeriod gapStart, TDatePeriod gapEnd) const;
    bool StoredWhole() const;
    // After any change to the chunk list or a chunk's first period.
    void Reindex();
    // GetDatum takes the period apart at the caller: a period the caller has just
    // reckoned is often put together in memory from its halves, and the processor cannot
    // forward that to a whole load, so the lookup would wait for all earlier stores, i.e.
    // for the caller's previous cache misses, and lookups in a row would not overlap.
    ITimeSeriesDatumPtr DatumAt(TIntDate date, std::int32_t period, std::int32_t interval) const;

    TSeriesSpec FIVar;
    IHistoricalDataSourcePtr FHistoricalDataSource;
    IIntervalHelperPtr FInterval;

    mutable std::mutex FChunkLock; // never taken twice: nothing it guards calls out
    std::recursive_mutex FFetchLock;
    std::uint64_t FGeneration = 0; // moved on by every Clear
    std::vector<TChunkPtr> FChunks;
    // FStarts[i] is FChunks[i]'s first period: the lookups search these side by side.
    std::vector<TDatePeriod> FStarts;
};

// A cheap view of a span of a data set; every enumeration reads the chunks afresh.
class TAvalancheDataCollection : public IEnumerable<ITimeSeriesDatumPtr>
{
public:
    TAvalancheDataCollection(TAvalancheDataSetHolder VarDataSet, TDatePeriod StartTime, TDatePeriod EndTime,
                             IIntervalHelperPtr Interval)
        : FStartTime(StartTime), FEndTime(EndTime), FDataSet(std::move(VarDataSet)), FInterval(std::move(Interval))
    {
    }
    static std::shared_ptr<TAvalancheDataCollection> Create(TAvalancheDataSetHolder VarDataSet, TDatePeriod StartTime,
                                                            TDatePeriod EndTime, IIntervalHelperPtr Interval)
    {
        return std::make_shared<TAvalancheDataCollection>(std::move(VarDataSet), StartTime, EndTime, std::move(Interval));
    }

    // The values as of this call: taken under the chunk lock, which is released at once.
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override;

    TDatePeriod StartTime() const { return FStartTime; }
    TDatePeriod EndTime() const { return FEndTime; }
    const IIntervalHelperPtr& Interval() const { return FInterval; }

private:
    TDatePeriod FStartTime;
    TDatePeriod FEndTime;
    TAvalancheDataSetHolder FDataSet;
    IIntervalHelperPtr FInterval;
};

class TAvalancheDataEnumerator : public IEnumerator<ITimeSeriesDatumPtr>
{
public:
    explicit TAvalancheDataEnumerator(std::vector<TAvalancheDatumRun> runs) : FRuns(std::move(runs)) {}
    // Skips empty values.
    bool MoveNext() override;
    const ITimeSeriesDatumPtr& GetCurrent() override;

private:
    std::vector<TAvalancheDatumRun> FRuns;
    std::size_t FNextRun = 0;
    // The rest of the current run; the current value is read in place, not copied.
    const ITimeSeriesDatumPtr* FAt = nullptr;
    const ITimeSeriesDatumPtr* FEnd = nullptr;
    const ITimeSeriesDatumPtr* FCurrent = nullptr;
};

} // namespace qv
