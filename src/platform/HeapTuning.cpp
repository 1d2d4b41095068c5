/*
 * Raises glibc's heap trim threshold to 64 MiB; does nothing elsewhere.
 */
#include "HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

void TuneHeapForRepeatedLoads()
{
#if defined(__GLIBC__)
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace qv
