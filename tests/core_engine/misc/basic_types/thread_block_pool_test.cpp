#include "core_engine/misc/basic_types/thread_block_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif

#if defined(POOL_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Pool = ThreadBlockPool;

// A size class of its own for each test, so that blocks other tests left in
// this thread's spares do not count.
constexpr size_t kSameThreadSize = 208;
constexpr size_t kReturnedSize = 1000;
constexpr size_t kOutliveSize = 520;
constexpr size_t kPingPongSize = 312;
constexpr size_t kLimitSize = Pool::kMaxBlockSize;

// What a block of `size` takes from the heap, its header included.
size_t heap_bytes_of(size_t size) {
  return (size + Pool::kGrain - 1) / Pool::kGrain * Pool::kGrain + Pool::kGrain;
}

std::vector<void*> allocate_filled(size_t count, size_t size, uint8_t fill) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) {
    blocks.push_back(Pool::allocate(size));
    std::memset(blocks.back(), fill, size);
  }
  return blocks;
}

bool all_bytes(const void* block, size_t size, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  return std::all_of(bytes, bytes + size, [value](uint8_t b) { return b == value; });
}

// Blocks handed from one thread to another.
class BlockChannel {
 public:
  void put(void* block) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      blocks_.push_back(block);
    }
    ready_.notify_one();
  }
  void* take() {
    std::unique_lock<std::mutex> hold(mutex_);
    ready_.wait(hold, [this] { return !blocks_.empty(); });
    void* block = blocks_.front();
    blocks_.pop_front();
    return block;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<void*> blocks_;
};

}  // namespace

TEST(ThreadBlockPool, FreedBlocksComeBackToTheSameThread) {
  const size_t before = Pool::spare_count(kSameThreadSize);
  void* first = Pool::allocate(kSameThreadSize);
  std::memset(first, 0x5A, kSameThreadSize);
  Pool::release(first, kSameThreadSize);
  EXPECT_EQ(Pool::spare_count(kSameThreadSize), before + 1);
  // Any size of the same class takes it.
  void* again = Pool::allocate(kSameThreadSize - Pool::kGrain + 1);
  EXPECT_EQ(again, first);
  EXPECT_EQ(Pool::spare_count(kSameThreadSize), before);
  Pool::release(again, kSameThreadSize - Pool::kGrain + 1);
  Pool::release(nullptr, kSameThreadSize);
}

TEST(ThreadBlockPool, AlignsBlocksAndSendsLargeOnesToTheHeap) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1023},
                            Pool::kMaxBlockSize, Pool::kMaxBlockSize + 1, size_t{100000}}) {
    SCOPED_TRACE(size);
    void* block = Pool::allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % Pool::kGrain, 0u);
    std::memset(block, 0x33, size);
    Pool::release(block, size);
  }
  EXPECT_EQ(Pool::spare_count(Pool::kMaxBlockSize + 1), 0u);
}

TEST(ThreadBlockPool, KeepsAtMostTheSpareLimit) {
  const size_t block = heap_bytes_of(kLimitSize);
  const size_t count = Pool::kSpareBytes / block + 10;
  std::vector<void*> blocks = allocate_filled(count, kLimitSize, 0x11);
  const size_t spares_before = Pool::spare_bytes();
  for (void* b : blocks) Pool::release(b, kLimitSize);
  EXPECT_LE(Pool::spare_bytes(), Pool::kSpareBytes);
  EXPECT_GT(Pool::spare_bytes(), Pool::kSpareBytes - block);
  EXPECT_EQ(Pool::spare_count(kLimitSize) * block, Pool::spare_bytes() - spares_before);
  // Taken again, the spares leave the count.
  blocks = allocate_filled(Pool::spare_count(kLimitSize), kLimitSize, 0x12);
  EXPECT_EQ(Pool::spare_bytes(), spares_before);
  for (void* b : blocks) Pool::release(b, kLimitSize);
}

TEST(ThreadBlockPoolThreads, BlocksGivenBackPastTheLimitGoToTheHeap) {
  const size_t block = heap_bytes_of(kLimitSize);
  const size_t count = Pool::kSpareBytes / block + 10;
  std::vector<void*> blocks;
  std::thread maker([&] { blocks = allocate_filled(count, kLimitSize, 0x21); });
  maker.join();
  // The maker has ended: these go to the heap one by one.
  for (void* b : blocks) Pool::release(b, kLimitSize);
  blocks = allocate_filled(count, kLimitSize, 0x22);
  std::thread freer([&] {
    for (void* b : blocks) Pool::release(b, kLimitSize);
  });
  freer.join();
  EXPECT_EQ(Pool::spare_count(kLimitSize), count);
  // Taking them over keeps what the limit allows.
  void* one = Pool::allocate(kLimitSize);
  EXPECT_LE(Pool::spare_bytes(), Pool::kSpareBytes);
  EXPECT_GT(Pool::spare_bytes() + 2 * block, Pool::kSpareBytes);
  Pool::release(one, kLimitSize);
}

#if defined(POOL_TEST_ASAN)
TEST(ThreadBlockPool, SpareBlocksArePoisoned) {
  char* block = static_cast<char*>(Pool::allocate(100));
  EXPECT_FALSE(__asan_region_is_poisoned(block, 100));
  // The rounding past the size asked for is not the caller's.
  EXPECT_TRUE(__asan_address_is_poisoned(block + 100));
  Pool::release(block, 100);
  EXPECT_TRUE(__asan_address_is_poisoned(block));
  EXPECT_TRUE(__asan_address_is_poisoned(block + 99));
  char* again = static_cast<char*>(Pool::allocate(100));
  ASSERT_EQ(again, block);
  EXPECT_FALSE(__asan_region_is_poisoned(again, 100));
  Pool::release(again, 100);
}

TEST(ThreadBlockPool, UseAfterReleaseIsReported) {
  EXPECT_DEATH(
      {
        auto* block = static_cast<volatile char*>(Pool::allocate(64));
        Pool::release(const_cast<char*>(block), 64);
        block[3] = 1;
      },
      "use-after-poison");
}
#endif

TEST(ThreadBlockPoolThreads, BlocksFreedElsewhereGoBackToTheirMaker) {
  constexpr size_t kCount = 500;
  BlockChannel to_main;
  BlockChannel to_maker;
  std::set<void*> made;
  std::set<void*> remade;
  size_t spares_before = 0;
  size_t spares_returned = 0;
  size_t spares_reused = 0;
  std::thread maker([&] {
    spares_before = Pool::spare_count(kReturnedSize);
    for (void* block : allocate_filled(kCount, kReturnedSize, 0x77)) {
      made.insert(block);
      to_main.put(block);
    }
    // The main thread has freed them all once it answers.
    to_maker.take();
    spares_returned = Pool::spare_count(kReturnedSize);
    for (void* block : allocate_filled(kCount, kReturnedSize, 0x78)) remade.insert(block);
    spares_reused = Pool::spare_count(kReturnedSize);
    for (void* block : remade) Pool::release(block, kReturnedSize);
  });
  bool intact = true;
  for (size_t i = 0; i < kCount; ++i) {
    void* block = to_main.take();
    intact = intact && all_bytes(block, kReturnedSize, 0x77);
    Pool::release(block, kReturnedSize);
  }
  // None of them joined this thread's spares.
  EXPECT_EQ(Pool::spare_count(kReturnedSize), 0u);
  to_maker.put(nullptr);
  maker.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(spares_before, 0u);
  EXPECT_EQ(spares_returned, kCount);
  EXPECT_EQ(spares_reused, 0u);
  EXPECT_EQ(remade, made);
}

TEST(ThreadBlockPoolThreads, BlocksOutliveTheThreadThatMadeThem) {
  constexpr size_t kCount = 300;
  std::vector<void*> kept;
  std::thread maker([&] {
    kept = allocate_filled(kCount, kOutliveSize, 0x42);
    // Spares of its own and blocks given back before the end: both go to
    // the heap when the thread ends.
    for (void* block : allocate_filled(kCount, kOutliveSize, 0x43)) {
      Pool::release(block, kOutliveSize);
    }
    std::thread([&] {
      for (size_t i = kCount / 2; i < kCount; ++i) Pool::release(kept[i], kOutliveSize);
    }).join();
    kept.resize(kCount / 2);
  });
  maker.join();
  // The maker is gone: these go to the heap, the last one with its lists.
  bool intact = true;
  for (void* block : kept) {
    intact = intact && all_bytes(block, kOutliveSize, 0x42);
    Pool::release(block, kOutliveSize);
  }
  EXPECT_TRUE(intact);
  EXPECT_EQ(Pool::spare_count(kOutliveSize), 0u);
}

TEST(ThreadBlockPoolThreads, BlocksCrossBothWaysUnharmed) {
  constexpr int kRounds = 20000;
  BlockChannel to_a;
  BlockChannel to_b;
  std::atomic<int> damaged{0};
  // Each side makes a block, the other checks and frees it and answers with
  // one of its own.
  const auto side = [&](BlockChannel& mine, BlockChannel& theirs, uint8_t fill, uint8_t other,
                        bool first) {
    for (int round = 0; round < kRounds; ++round) {
      if (!first || round > 0) {
        void* got = mine.take();
        if (!all_bytes(got, kPingPongSize, other)) ++damaged;
        Pool::release(got, kPingPongSize);
      }
      void* block = Pool::allocate(kPingPongSize);
      std::memset(block, fill, kPingPongSize);
      theirs.put(block);
    }
  };
  std::thread a([&] { side(to_a, to_b, 0xA1, 0xB2, true); });
  std::thread b([&] { side(to_b, to_a, 0xB2, 0xA1, false); });
  a.join();
  b.join();
  // b answered a's last block; that answer waits here.
  void* last = to_a.take();
  EXPECT_TRUE(all_bytes(last, kPingPongSize, 0xB2));
  Pool::release(last, kPingPongSize);
  EXPECT_EQ(damaged.load(), 0);
}
