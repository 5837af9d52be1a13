#pragma once

#include <cstddef>

// Small blocks kept for reuse by the thread that made them. A block freed on
// another thread goes back to its maker through a lock-free list, which the
// maker takes over once its own spare blocks run out. Objects made on one
// thread and freed on another (messages and their records) thus never free
// into another thread's malloc arena, whose lock that thread's own
// allocations hold most of the time.
//
// Each thread keeps at most about kSpareBytes of spare blocks (headers
// included); the rest go back to the heap. A thread's spares are freed when
// it ends; its blocks still in use then go to the heap when they are freed.
//
// Under AddressSanitizer a spare block is poisoned, so a use after free is
// still reported (as a use after poison).
class ThreadBlockPool {
 public:
  // Larger sizes go straight to the heap.
  static constexpr size_t kMaxBlockSize = 2048;
  // Blocks are rounded up to this size and aligned to it.
  static constexpr size_t kGrain = 16;
  // Enough for the records that a load of some ten thousand resources
  // frees at once.
  static constexpr size_t kSpareBytes = size_t{32} << 20;

  // Never null; throws std::bad_alloc when the heap is exhausted.
  static void* allocate(size_t size);
  // `size` is the one given to allocate; null is ignored. Any thread may
  // free any block.
  static void release(void* block, size_t size) noexcept;

  // Spare blocks of the size class of `size` that the calling thread holds
  // now, counting those other threads have given back but it has not taken
  // over yet.
  static size_t spare_count(size_t size);
  // Bytes of the calling thread's spare blocks, headers included, as far as
  // it has taken over those given back.
  static size_t spare_bytes();
};
