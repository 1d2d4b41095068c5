#pragma once
// Process-wide allocator settings for the long-running programs.

namespace qv {

// Keeps freed memory at the top of the heap (up to 64 MiB) instead of giving it back to
// the system after every large free: the market-file pass frees and takes again a
// file's buffers for each of hundreds of files, and returning and refaulting those
// pages each time made the later files of a day cost nearly twice the first.
void TuneHeapForRepeatedLoads();

} // namespace qv
