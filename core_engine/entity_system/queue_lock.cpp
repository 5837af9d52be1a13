#include "core_engine/entity_system/queue_lock.h"

namespace {
// Holds last a few hundred nanoseconds: a short spin usually sees the end.
constexpr int kSpins = 100;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

void QueueLock::lock_contended() {
  for (int i = 0; i < kSpins; ++i) {
    uint32_t expected = kFree;
    if (state_.load(std::memory_order_relaxed) == kFree &&
        state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return;
    }
    relax();
  }
  // From here on the word says a thread may sleep, so that the holder's
  // unlock wakes one; a thread that takes the lock this way keeps saying so,
  // which at worst costs one needless wake.
  while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
  }
}

void QueueLock::wake_one() {
  state_.notify_one();
}
