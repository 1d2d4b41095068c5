#include "ZuBidSlotMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QV_SLOT_MEMORY_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SLOT_MEMORY_FROM_HEAP 1
#endif
#endif

namespace qv::BidSlotMemory {

namespace {

constexpr std::size_t RegionBytes = std::size_t(2) << 20;
// Empty regions kept for the next load: room for a large day's arrays.
constexpr std::size_t MaxSpareRegions = 128;
// Blocks this small gain nothing from regions of their own.
constexpr std::size_t SmallestRegionBlock = 4096;

std::size_t BlockBytes(std::size_t Count) { return Count * sizeof(double); }

double* HeapBlock(std::size_t Count)
{
    auto* block = static_cast<double*>(std::calloc(std::max<std::size_t>(Count, 1), sizeof(double)));
    if (!block)
        throw std::bad_alloc();
    return block;
}

// 2 MB aligned, so that the kernel can map it with one huge page.
char* MapRegion()
{
    void* mapped = mmap(nullptr, 2 * RegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + RegionBytes - 1) & ~(RegionBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + 2 * RegionBytes;
    if (end > aligned + RegionBytes)
        munmap(reinterpret_cast<void*>(aligned + RegionBytes), end - aligned - RegionBytes);
    // Advice only: without huge pages the region still serves, page by page.
    madvise(reinterpret_cast<void*>(aligned), RegionBytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

struct TRegion
{
    char* Base = nullptr;
    std::size_t BlockBytes = 0;
    int Capacity = 0;
    int Used = 0;
    int Untouched = 0;          // blocks from here on were never handed out since it was mapped or kept
    std::vector<int> Released;  // handed out before and back now
    bool Dirty = false;         // kept once emptied: its untouched blocks hold old values too
    bool Full() const { return Released.empty() && Untouched == Capacity; }
};

class TPool
{
public:
    double* Allocate(std::size_t Count)
    {
        const std::size_t bytes = BlockBytes(Count);
        std::lock_guard lock(FMutex);
        TRegion* region = nullptr;
        for (TRegion* open : FOpen)
            if (open->BlockBytes == bytes) {
                region = open;
                break;
            }
        if (!region)
            region = NewRegion(bytes);
        char* block = nullptr;
        if (!region->Released.empty()) {
            block = region->Base + std::size_t(region->Released.back()) * bytes;
            region->Released.pop_back();
            std::memset(block, 0, bytes);
        } else {
            block = region->Base + std::size_t(region->Untouched++) * bytes;
            if (region->Dirty)
                std::memset(block, 0, bytes);
        }
        ++region->Used;
        if (region->Full())
            FOpen.erase(std::find(FOpen.begin(), FOpen.end(), region));
        return reinterpret_cast<double*>(block);
    }

    void Release(double* Block, std::size_t Count)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(Block);
        std::lock_guard lock(FMutex);
        const auto it = FRegions.find(address & ~(RegionBytes - 1));
        if (it == FRegions.end())
            std::abort(); // not a block of ours: the heap would be corrupt from here on
        TRegion& region = it->second;
        const bool wasFull = region.Full();
        region.Released.push_back(int((address - reinterpret_cast<std::uintptr_t>(region.Base)) / BlockBytes(Count)));
        --region.Used;
        if (wasFull)
            FOpen.push_back(&region);
        if (region.Used > 0)
            return;
        FOpen.erase(std::find(FOpen.begin(), FOpen.end(), &region));
        if (FSpares.size() >= MaxSpareRegions) {
            Unmap(region);
            return;
        }
        // Kept for the next day loaded, so that its blocks need no fresh pages; the
        // kernel may still take the pages back when memory runs short.
        madvise(region.Base, RegionBytes, MADV_FREE);
        region.Released.clear();
        region.Untouched = 0;
        region.Dirty = true;
        FSpares.push_back(&region);
    }

    std::size_t BytesHeld()
    {
        std::lock_guard lock(FMutex);
        return FRegions.size() * RegionBytes;
    }

    std::size_t BytesInUse()
    {
        std::lock_guard lock(FMutex);
        return (FRegions.size() - FSpares.size()) * RegionBytes;
    }

private:
    TRegion* NewRegion(std::size_t Bytes)
    {
        for (auto it = FSpares.rbegin(); it != FSpares.rend(); ++it)
            if ((*it)->BlockBytes == Bytes) {
                TRegion* spare = *it;
                FSpares.erase(std::next(it).base());
                FOpen.push_back(spare);
                return spare;
            }
        char* base = MapRegion();
        TRegion& region = FRegions[reinterpret_cast<std::uintptr_t>(base)];
        region.Base = base;
        region.BlockBytes = Bytes;
        region.Capacity = int(RegionBytes / Bytes);
        FOpen.push_back(&region);
        return &region;
    }

    void Unmap(TRegion& Region)
    {
        char* base = Region.Base;
        munmap(base, RegionBytes);
        FRegions.erase(reinterpret_cast<std::uintptr_t>(base));
    }

    std::mutex FMutex;
    std::unordered_map<std::uintptr_t, TRegion> FRegions; // by base address
    std::vector<TRegion*> FOpen;                          // regions with a free block
    std::vector<TRegion*> FSpares;                        // empty regions kept
};

// Never destroyed: stacks held by static objects may be released after any
// destructor at exit would have run.
TPool& Pool()
{
    static TPool* pool = new TPool;
    return *pool;
}

// Under the address sanitizer every block is the heap's, so that a write past a
// block's end is caught rather than landing in the next block of its region.
#ifdef QV_SLOT_MEMORY_FROM_HEAP
constexpr bool UseRegions = false;
#else
constexpr bool UseRegions = true;
#endif

bool FromRegion(std::size_t Count)
{
    const std::size_t bytes = BlockBytes(Count);
    return UseRegions && bytes >= SmallestRegionBlock && bytes <= RegionBytes;
}

} // namespace

double* Allocate(std::size_t Count)
{
    return FromRegion(Count) ? Pool().Allocate(Count) : HeapBlock(Count);
}

void Release(double* Block, std::size_t Count)
{
    if (!Block)
        return;
    if (FromRegion(Count))
        Pool().Release(Block, Count);
    else
        std::free(Block);
}

std::size_t BytesHeld() { return Pool().BytesHeld(); }

std::size_t BytesInUse() { return Pool().BytesInUse(); }

} // namespace qv::BidSlotMemory
