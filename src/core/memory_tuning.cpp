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
    // on the heap. By default the allocator hands freed heap back to the
    // system at once, so every refresh of such a list faulted in the same
    // pages afresh, one 4 KiB page at a time; that was a quarter of a full
    // list's time. Up to 128 MB of freed heap is now kept for the next list.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    // Setting the trim threshold stops the allocator from raising its mmap
    // threshold by itself; this fixes it at the largest value it would
    // reach, so buffers up to 32 MB come from the kept heap too.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Texts freed with a list are merged as they are freed rather than
    // parked and merged all at once when the next large block is asked for,
    // which a list of tens of thousands of tasks paid on every refresh.
    mallopt(M_MXFAST, 0);
#endif
}

}  // namespace lumiro
