#include "core/memory_tuning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIRO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUMIRO_TEST_ASAN 1
#endif

namespace lumiro {
namespace {

// Each test runs in a process of its own, so the settings reach no other test.
TEST(MemoryTuning, AFreedListBlockStaysOnTheHeapForTheNextList) {
#if !defined(__GLIBC__) || defined(LUMIRO_TEST_ASAN)
    GTEST_SKIP() << "only the GNU C library's own allocator takes these settings";
#else
    keep_freed_memory_for_reuse();
    // By default blocks this large are mapped on their own and unmapped when
    // freed, so the next list faults every page in again. 8 MB is a list of
    // about 15,000 records; 160 MB the records of 300,000, above the largest
    // size the allocator's own mapping threshold can be raised to.
    for (const std::size_t megabytes : {8, 160}) {
        SCOPED_TRACE(megabytes);
        const std::size_t bytes = megabytes << 20;
        const std::size_t mapped_before = mallinfo2().hblkhd;
        void* block = std::malloc(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, bytes);
        EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "the block was mapped on its own";
        std::free(block);
        EXPECT_GE(mallinfo2().arena, bytes) << "the freed block left the heap";
    }
#endif
}

}  // namespace
}  // namespace lumiro
