/*
 * Replaces the binary's global new and delete so that heap requests can be counted. The forms of
 * new defined here go through allocate, which tallies a request if its thread is counting and
 * takes the memory from malloc; the deletes hand it back to free. start and stop must run on the
 * same thread, since both variables are per thread.
 */
#include "tests/core_engine/scene/visual/nodes/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so a driver or sanitizer thread allocating meanwhile is not
// counted against the frame.
thread_local bool counting = false;
thread_local uint64_t count = 0;

// Counts a request before trying it, so failed ones count too. A size of 0 becomes 1, because
// malloc(0) may return null and that would look like a failure.
void* allocate(size_t size) {
  if (counting) ++count;
  return std::malloc(size ? size : 1);
}

}  // namespace

namespace allocation_counter {

void start() {
  count = 0;
  counting = true;
}

uint64_t stop() {
  counting = false;
  return count;
}

}  // namespace allocation_counter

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
