#include "tests/support/heap_watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

// clang links its ThreadSanitizer runtime statically, and that runtime
// brings its own operator new: there the watch cannot replace it, and a
// watch started says so and stops the binary rather than count nothing.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_HEAP_WATCH_UNAVAILABLE 1
#endif
#endif

namespace {

void check_available() {
#if defined(ORV_HEAP_WATCH_UNAVAILABLE)
  std::fputs("heap watch: not available under clang's ThreadSanitizer\n", stderr);
  std::abort();
#endif
}

// Every block carries its size and whether the peak watch counted it, in a
// header aligned as operator new's blocks are.
struct alignas(std::max_align_t) Header {
  size_t size;
  bool counted;
};

thread_local bool counting = false;
thread_local uint64_t count = 0;

std::atomic<bool> measuring_largest{false};
std::atomic<size_t> largest{0};

thread_local bool measuring_peak = false;
thread_local uint64_t live = 0;
thread_local uint64_t peak = 0;

[[maybe_unused]] void* allocate(size_t size) {
  if (counting) ++count;
  if (measuring_largest.load(std::memory_order_relaxed)) {
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (!header) return nullptr;
  header->size = size;
  header->counted = measuring_peak;
  if (measuring_peak) {
    live += size;
    if (live > peak) peak = live;
  }
  return header + 1;
}

[[maybe_unused]] void release(void* p) noexcept {
  if (!p) return;
  Header* header = static_cast<Header*>(p) - 1;
  // Counted while measuring, and freed on the measuring thread.
  if (header->counted && measuring_peak && live >= header->size) live -= header->size;
  std::free(header);
}

}  // namespace

namespace allocation_counter {
void start() {
  check_available();
  count = 0;
  counting = true;
}
uint64_t stop() {
  counting = false;
  return count;
}
}  // namespace allocation_counter

namespace largest_allocation {
void start() {
  check_available();
  largest.store(0);
  measuring_largest.store(true);
}
size_t stop() {
  measuring_largest.store(false);
  return largest.load();
}
}  // namespace largest_allocation

namespace peak_heap {
void start() {
  check_available();
  live = 0;
  peak = 0;
  measuring_peak = true;
}
uint64_t stop() {
  measuring_peak = false;
  return peak;
}
}  // namespace peak_heap

#if !defined(ORV_HEAP_WATCH_UNAVAILABLE)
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
  release(p);
}

void operator delete[](void* p) noexcept {
  release(p);
}

void operator delete(void* p, size_t) noexcept {
  release(p);
}

void operator delete[](void* p, size_t) noexcept {
  release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
#endif
