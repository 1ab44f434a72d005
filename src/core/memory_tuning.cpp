#include "core/memory_tuning.h"

// Any header of the C library defines the macros that tell which library it
// is; without one, the test below is always false and the settings vanish.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumiro {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // A list of a few hundred thousand tasks puts tens of megabytes of texts
    // on the heap, and its records take a block of 150 MB. By default the
    // allocator hands freed heap back to the system at once and maps every
    // block over a threshold (32 MB at most) on its own, unmapping it when freed, so every refresh
    // of such a list faulted in and zeroed the same pages afresh, one 4 KiB
    // page at a time: about 15 % of a full list's time at 300,000 tasks. Every
    // block now comes from the heap, and up to 512 MB of freed heap is kept
    // for the next list; the memory a process holds is then that of the
    // largest list it has read. (Where the heap cannot grow, the allocator
    // still maps memory as a fallback.)
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    // Texts freed with a list are merged as they are freed rather than
    // parked and merged all at once when the next large block is asked for,
    // which a list of tens of thousands of tasks paid on every refresh.
    mallopt(M_MXFAST, 0);
#endif
}

}  // namespace lumiro
