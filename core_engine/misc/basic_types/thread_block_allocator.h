#pragma once

#include <cstddef>

#include "core_engine/misc/basic_types/thread_block_pool.h"

// A standard allocator over ThreadBlockPool, for the nodes of containers
// that are filled on one thread and emptied on another, or by the thousand.
// Stateless: any two compare equal.
template <typename T>
class ThreadBlockAllocator {
 public:
  using value_type = T;
  static_assert(alignof(T) <= ThreadBlockPool::kGrain, "the pool aligns to its grain only");

  ThreadBlockAllocator() noexcept = default;
  template <typename U>
  ThreadBlockAllocator(const ThreadBlockAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return static_cast<T*>(ThreadBlockPool::allocate(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { ThreadBlockPool::release(block, n * sizeof(T)); }

  template <typename U>
  bool operator==(const ThreadBlockAllocator<U>&) const noexcept {
    return true;
  }
};
