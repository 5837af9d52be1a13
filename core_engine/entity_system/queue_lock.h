#pragma once

#include <atomic>
#include <cstdint>

// The lock of an entity message queue: held for a push, a swap or a count,
// never across a delivery. Taking and giving it back free is one atomic
// operation each, without a call; a thread that finds it held spins a
// little and then sleeps on the word until the holder wakes it. Not
// recursive. lock/unlock let std::lock_guard hold it.
class QueueLock {
 public:
  QueueLock() = default;
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

  void lock() {
    uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      lock_contended();
    }
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) wake_one();
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  // Held, and a thread may sleep on the word: its unlock wakes one.
  static constexpr uint32_t kHeldWithSleepers = 2;

  void lock_contended();
  void wake_one();

  std::atomic<uint32_t> state_{kFree};
};
