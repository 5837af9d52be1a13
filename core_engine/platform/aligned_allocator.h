#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "core_engine/platform/aligned_memory.h"

// Standard allocator over aligned_malloc, for containers of records that
// embed matrices and are handed to SIMD code or uploaded as they lie.
template <typename T>
class AlignedAllocator {
 public:
  using value_type = T;

  AlignedAllocator() = default;
  template <typename U>
  AlignedAllocator(const AlignedAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = aligned_malloc(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t) noexcept { aligned_free(p); }

  template <typename U>
  bool operator==(const AlignedAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose elements start on 16-byte boundaries.
template <typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;
