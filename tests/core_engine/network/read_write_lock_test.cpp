/*
 * Puts a reader/writer lock through its naming rules, two overlapping readers, and a mix of three
 * writers and two readers. The threaded tests share local variables with their threads by
 * reference, so each thread is joined before the results are read and before those locals go out
 * of scope.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/network/read_write_lock.h"

TEST(ReadWriteLock, KeepsACopyOfItsName) {
  ReadWriteLock unnamed;
  EXPECT_EQ(unnamed.get_name(), nullptr);

  // The caller's buffer is changed after construction, so the old text can only come from
  // characters the lock stored itself.
  std::string name = "entity_manager_mutex";
  ReadWriteLock lock(name.c_str());
  name[0] = 'X';
  EXPECT_STREQ(lock.get_name(), "entity_manager_mutex");
  lock.set_name("table");
  EXPECT_STREQ(lock.get_name(), "table");
  lock.set_name(nullptr);
  EXPECT_EQ(lock.get_name(), nullptr);
  // An empty name stays distinct from no name: null gives null back, "" gives an empty string.
  lock.set_name("");
  EXPECT_STREQ(lock.get_name(), "");
}

TEST(ReadWriteLockThreads, ReadersShareTheLock) {
  ReadWriteLock lock("shared");
  std::atomic<int> holding{0};
  std::atomic<bool> both_seen{false};
  auto reader = [&] {
    lock.read_lock();
    ++holding;
    // Both readers hold at once, or the deadline ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (holding.load() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (holding.load() == 2) both_seen = true;
    lock.read_unlock();
  };
  std::thread a(reader);
  std::thread b(reader);
  a.join();
  b.join();
  EXPECT_TRUE(both_seen.load());
}

TEST(ReadWriteLockThreads, WritersExcludeReadersAndEachOther) {
  ReadWriteLock lock("pair");
  // Written only under the exclusive hold; readers check they never see a
  // half-made change.
  int64_t first = 0;
  int64_t second = 0;
  std::atomic<int> torn{0};
  constexpr int kWriters = 3;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // The guard is released at the end of each round, so readers and the other writers can get
        // in between two increments of the pair.
        std::unique_lock<ReadWriteLock> hold(lock);
        ++first;
        ++second;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.read_lock();
        if (first != second) ++torn;
        lock.read_unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  // Three writers of 20000 rounds make 60000. Plain integers would lose increments if two writers
  // overlapped, and they may be read without the lock here because the threads have ended.
  EXPECT_EQ(first, int64_t{kWriters} * kRounds);
  EXPECT_EQ(second, first);
}
