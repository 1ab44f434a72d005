#pragma once

namespace lumiro {

// Process-wide allocator settings of the programs (not of the store): freed
// memory is kept for the next list instead of being handed back to the
// system at once. Call once at the start of main.
void keep_freed_memory_for_reuse();

}  // namespace lumiro
