/*
 * Drops the chunks that end before a cut-off date, trims a chunk that straddles it, and reindexes
 * the rest under the chunk lock.
 */
#include "AvalancheDataSet.h"

namespace qv {

void TAvalancheDataSet::ClearBeforeDate(TIntDate ADate, const TTrimFailure& OnTrimFailure)
{
    std::lock_guard lock(FChunkLock);
    // Going from last to first, an erase moves only chunks already visited, so i stays right.
    for (auto i = static_cast<std::int32_t>(FChunks.size()) - 1; i >= 0; --i) {
        TAvalancheDataSetChunk& chunk = *FChunks[static_cast<std::size_t>(i)];
        if (ADate > chunk.DataEndTime().Date) {
            FChunks.erase(FChunks.begin() + i);
        } else if (ADate > chunk.StartTime.Date) {
            try {
                chunk.ClearBeforeDate(ADate);
            } catch (const std::exception& e) {
                if (OnTrimFailure)
                    OnTrimFailure(i, chunk, e);
            }
            if (chunk.NumValues == 0)
                FChunks.erase(FChunks.begin() + i);
        }
    }
    Reindex();
}

} // namespace qv
