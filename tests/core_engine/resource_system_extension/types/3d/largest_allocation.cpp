/*
 * Replaces the binary's global operator new and delete with versions built on malloc and free, so
 * a test can learn the largest single request made between start and stop. The new operators all
 * go through allocate, which updates two shared atomics only while measuring is on.
 */
#include "tests/core_engine/resource_system_extension/types/3d/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> measuring{false};
std::atomic<size_t> largest{0};
// A request this large while measuring is what the test looks for: refused
// rather than handed to the sanitizer's allocator, which would abort.
constexpr size_t kRefused = size_t{1} << 30;

void* allocate(size_t size) {
  if (measuring.load(std::memory_order_relaxed)) {
    size_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`. With 100 stored and a request of 300, another thread
    // storing 400 first ends the loop with 400 kept.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which the throwing forms would report as bad_alloc.
  return std::malloc(size ? size : 1);
}

}  // namespace

namespace largest_allocation {

void start() {
  // Cleared before measuring goes on, so an earlier run's maximum cannot leak in.
  largest.store(0);
  measuring.store(true);
}

size_t stop() {
  measuring.store(false);
  return largest.load();
}

}  // namespace largest_allocation

void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* operator new[](size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
