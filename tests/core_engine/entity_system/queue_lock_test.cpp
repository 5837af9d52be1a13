#include "core_engine/entity_system/queue_lock.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Threads that find the lock taken spin, then sleep until the holder wakes
// them; none gets in while another holds it, and none is left asleep.
TEST(QueueLockThreads, KeepsOneHolderAtATimeAndWakesTheSleepers) {
  for (const auto hold_time : {std::chrono::microseconds(0), std::chrono::microseconds(200)}) {
    SCOPED_TRACE(hold_time.count());
    QueueLock lock;
    int64_t counter = 0;
    int inside = 0;
    int overlaps = 0;
    constexpr int kThreads = 4;
    const int rounds = hold_time.count() ? 50 : 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
          const std::lock_guard<QueueLock> hold(lock);
          if (++inside != 1) ++overlaps;
          ++counter;
          // Long enough for the others to give up spinning and sleep.
          if (hold_time.count()) std::this_thread::sleep_for(hold_time);
          --inside;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    const std::lock_guard<QueueLock> hold(lock);
    EXPECT_EQ(counter, int64_t{kThreads} * rounds);
    EXPECT_EQ(overlaps, 0);
  }
}

}  // namespace
