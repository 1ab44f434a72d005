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
TEST(MemoryTuning, AFreedBlockOfSeveralMegabytesStaysOnTheHeapForTheNextList) {
#if !defined(__GLIBC__) || defined(LUMIRO_TEST_ASAN)
    GTEST_SKIP() << "only the GNU C library's own allocator takes these settings";
#else
    keep_freed_memory_for_reuse();
    // By default a block this large is mapped on its own and unmapped when
    // freed, so the next list faults every page in again.
    constexpr std::size_t kBytes = std::size_t{8} << 20;
    void* block = std::malloc(kBytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBytes);
    EXPECT_LT(mallinfo2().hblkhd, kBytes) << "the block was mapped on its own";
    std::free(block);
    EXPECT_GE(mallinfo2().arena, kBytes) << "the freed block left the heap";
#endif
}

}  // namespace
}  // namespace lumiro
