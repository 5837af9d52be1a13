/*
 * Checks that allocated blocks are 16-byte aligned and usable over their full size, and that
 * impossible sizes give null.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/aligned_memory.h"

TEST(AlignedMemory, BlocksAreAlignedWritableAndFreeable) {
  std::vector<void*> blocks;
  for (size_t size : {0, 1, 7, 8, 15, 16, 17, 64, 1000, 4096, 100000}) {
    void* p = aligned_malloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
    // The whole requested range is usable (ASan reports any overrun).
    std::memset(p, 0xAB, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) aligned_free(p);
}

TEST(AlignedMemory, FreeOfNullAndOversizedRequests) {
  aligned_free(nullptr);
  EXPECT_EQ(aligned_malloc(SIZE_MAX), nullptr);
  // If 16 bytes of padding were added to this size, the sum would wrap around to 5, so it must be
  // refused beforehand.
  EXPECT_EQ(aligned_malloc(SIZE_MAX - 10), nullptr);
}
