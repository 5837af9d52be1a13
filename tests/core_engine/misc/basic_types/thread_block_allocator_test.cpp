/*
 * Checks the pool-backed allocator through direct calls, inside standard containers and across
 * threads. The pool tests read ThreadBlockPool's spare count for one block size, let a block make
 * its round trip, and compare the new count with the first reading.
 */
#include "core_engine/misc/basic_types/thread_block_allocator.h"

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/thread_block_pool.h"

namespace {

// Sizes of their own, so that blocks other tests left in this thread's
// spares do not count.
struct Odd {
  char bytes[1176];
};
constexpr size_t kVectorCount = 147;  // 1176 bytes of uint64_t

using Pool = ThreadBlockPool;

}  // namespace

TEST(ThreadBlockAllocator, BlocksComeFromAndGoBackToThePool) {
  ThreadBlockAllocator<Odd> allocator;
  const size_t before = Pool::spare_count(sizeof(Odd));
  Odd* first = allocator.allocate(1);
  first->bytes[0] = 'x';
  allocator.deallocate(first, 1);
  EXPECT_EQ(Pool::spare_count(sizeof(Odd)), before + 1);
  // The block just freed is the next one given.
  EXPECT_EQ(allocator.allocate(1), first);
  allocator.deallocate(first, 1);
  // Rebound copies are interchangeable.
  EXPECT_TRUE(ThreadBlockAllocator<int>(allocator) == allocator);
}

TEST(ThreadBlockAllocator, ContainersKeepTheirValues) {
  using Map = std::multimap<uint64_t, std::string, std::less<uint64_t>,
                            ThreadBlockAllocator<std::pair<const uint64_t, std::string>>>;
  Map map;
  // Key 3 goes in twice, so the four entries end up with only three distinct keys.
  for (uint64_t key : {3u, 1u, 3u, 2u}) map.emplace(key, "v" + std::to_string(key));
  std::vector<std::string> seen;
  for (const auto& [key, value] : map) seen.push_back(value);
  EXPECT_EQ(seen, (std::vector<std::string>{"v1", "v2", "v3", "v3"}));
  Map copy = map;
  // The copy has nodes of its own, so giving the source's nodes back must not disturb its four
  // entries.
  map.clear();
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy.count(3), 2u);
}

TEST(ThreadBlockAllocatorThreads, ElementsFreedOnAnotherThreadReturnToTheirMaker) {
  const size_t bytes = kVectorCount * sizeof(uint64_t);
  const size_t before = Pool::spare_count(bytes);
  // The vector object comes from plain new; only its 147 elements of 8 bytes, 1176 in all, go
  // through the allocator.
  auto* made = new std::vector<uint64_t, ThreadBlockAllocator<uint64_t>>(kVectorCount, 7);
  // The join makes sure the delete has finished before this thread, which made the block, reads
  // its count.
  std::thread([made] { delete made; }).join();
  EXPECT_EQ(Pool::spare_count(bytes), before + 1);
}
