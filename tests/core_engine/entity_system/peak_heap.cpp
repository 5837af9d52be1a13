#include "tests/core_engine/entity_system/peak_heap.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size and whether it was made while measuring, in
// a header aligned as operator new's blocks are.
struct alignas(std::max_align_t) Header {
  size_t size;
  bool counted;
};

thread_local bool measuring = false;
thread_local uint64_t live = 0;
thread_local uint64_t peak = 0;

void* allocate(size_t size) {
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (!header) return nullptr;
  header->size = size;
  header->counted = measuring;
  if (measuring) {
    live += size;
    if (live > peak) peak = live;
  }
  return header + 1;
}

void release(void* p) {
  if (!p) return;
  Header* header = static_cast<Header*>(p) - 1;
  // A block made while measuring and freed on the measuring thread.
  if (header->counted && measuring && live >= header->size) live -= header->size;
  std::free(header);
}

}  // namespace

namespace peak_heap {

void start() {
  live = 0;
  peak = 0;
  measuring = true;
}

uint64_t stop() {
  measuring = false;
  return peak;
}

}  // namespace peak_heap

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
