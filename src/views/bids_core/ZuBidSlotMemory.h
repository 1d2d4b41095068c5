#pragma once
// Memory for the slot arrays of bid stacks. A day's arrays run to a few hundred
// megabytes, each block written once as its period rows are read, so the cost of
// loading is mostly the kernel's first touch of fresh pages. Blocks of one size are
// carved from 2 MB regions the kernel may back with huge pages (one page fault per
// region instead of one per 4 KB). A region emptied is kept for the next load (up to
// 256 MB of them), its pages left for the kernel to take back when memory runs short;
// beyond that it goes back to the system.

#include <cstddef>

namespace qv::BidSlotMemory {

// Count doubles, every one 0.
double* Allocate(std::size_t Count);
// A block from Allocate with the same Count; null is ignored.
void Release(double* Block, std::size_t Count);
// Bytes the regions hold from the system now, kept ones among them; smaller blocks
// are the heap's.
std::size_t BytesHeld();
// Bytes of the regions holding a block in use.
std::size_t BytesInUse();

} // namespace qv::BidSlotMemory
