#include "core_engine/misc/basic_types/thread_block_pool.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_POOL_ASAN 1
#endif
#endif

#if defined(ORV_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kClassCount = ThreadBlockPool::kMaxBlockSize / ThreadBlockPool::kGrain;

struct Cache;

// In front of every pooled block. `next` links spare blocks only.
struct alignas(ThreadBlockPool::kGrain) Header {
  Cache* owner;
  Header* next;
};
static_assert(sizeof(Header) == ThreadBlockPool::kGrain);

// The word of a returned list once its owner has ended: blocks freed after
// that go to the heap.
constexpr uintptr_t kClosed = 1;

constexpr int64_t kSpareLimit = static_cast<int64_t>(ThreadBlockPool::kSpareBytes);

// Blocks other threads freed, of one size class: a lock-free stack that
// only the owner takes from, always the whole of it at once. The freers
// count what they push, so the owner need not walk the blocks (cold in its
// cache) to know how many it took.
struct alignas(64) ReturnedList {
  std::atomic<uintptr_t> head{0};
  std::atomic<int64_t> count{0};
};

// One thread's spare blocks. Counted once for the thread and once for each
// block it made that is not back on the heap, so that a block freed after
// its maker ended still finds the closed lists.
struct Cache : ITSManagedObject {
  Header* spares[kClassCount] = {};
  // Bytes of the spares, headers included. It may run ahead of the lists
  // for a while (see take_returned); it only decides when spares go back
  // to the heap.
  int64_t spare_bytes = 0;
  ReturnedList returned[kClassCount];
};

size_t class_of(size_t size) {
  return size == 0 ? 0 : (size - 1) / ThreadBlockPool::kGrain;
}

size_t class_bytes(size_t index) {
  return (index + 1) * ThreadBlockPool::kGrain;
}

// What a block of the class takes from the heap.
int64_t heap_bytes(size_t index) {
  return static_cast<int64_t>(sizeof(Header) + class_bytes(index));
}

void* payload(Header* h) {
  return h + 1;
}

void poison(const void* at, size_t bytes) {
#if defined(ORV_POOL_ASAN)
  ASAN_POISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

void unpoison(const void* at, size_t bytes) {
#if defined(ORV_POOL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}

// Fetches the cache lines of a block's header and payload, up to
// kPrefetchBytes of them.
constexpr size_t kPrefetchBytes = 576;
constexpr uintptr_t kLine = 64;
void prefetch_block(const Header* h, size_t index) {
  const size_t bytes = sizeof(Header) + class_bytes(index);
  const uintptr_t start = reinterpret_cast<uintptr_t>(h);
  const uintptr_t end = start + (bytes < kPrefetchBytes ? bytes : kPrefetchBytes);
  for (uintptr_t line = start & ~(kLine - 1); line < end; line += kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
  }
}

void free_to_heap(Header* h, size_t index) {
  unpoison(h, sizeof(Header) + class_bytes(index));
  ::operator delete(h);
}

// The calling thread's cache: made on first use, gone once the thread's
// destructors ran (blocks made after that have no owner).
constinit thread_local Cache* this_cache = nullptr;
constinit thread_local bool thread_ended = false;

// Holds the thread's count of its cache; when the thread ends, frees the
// spares and closes the returned lists.
struct Closer {
  ~Closer() {
    this_cache = nullptr;
    thread_ended = true;
    if (!cache) return;
    for (size_t i = 0; i < kClassCount; ++i) {
      Header* h = cache->spares[i];
      const uintptr_t back = cache->returned[i].head.exchange(kClosed, std::memory_order_acquire);
      for (int pass = 0; pass < 2; ++pass) {
        while (h) {
          Header* next = h->next;
          free_to_heap(h, i);
          cache->release();
          h = next;
        }
        h = reinterpret_cast<Header*>(back);
      }
    }
  }
  CountedPtr<Cache> cache;
};

Cache* current_cache() {
  if (this_cache || thread_ended) return this_cache;
  static thread_local Closer closer;
  closer.cache = CountedPtr<Cache>::adopt(new Cache);
  this_cache = closer.cache.get();
  return this_cache;
}

// Takes over what other threads gave back. A freer counts its block just
// before pushing it, so a count taken here may include blocks not in the
// list yet; the sum over takes stays right.
void take_returned(Cache& cache, size_t index) {
  ReturnedList& back = cache.returned[index];
  if (back.head.load(std::memory_order_relaxed) == 0) return;
  auto* taken = reinterpret_cast<Header*>(back.head.exchange(0, std::memory_order_acquire));
  cache.spares[index] = taken;
  cache.spare_bytes += back.count.exchange(0, std::memory_order_relaxed) * heap_bytes(index);
  // Past the limit, the excess goes back to the heap.
  while (cache.spare_bytes > kSpareLimit && cache.spares[index]) {
    Header* h = cache.spares[index];
    cache.spares[index] = h->next;
    cache.spare_bytes -= heap_bytes(index);
    free_to_heap(h, index);
    cache.release();
  }
}

}  // namespace

void* ThreadBlockPool::allocate(size_t size) {
  if (size > kMaxBlockSize) return ::operator new(size);
  const size_t index = class_of(size);
  Cache* cache = current_cache();
  if (cache) {
    Header*& spares = cache->spares[index];
    if (!spares) take_returned(*cache, index);
    if (Header* h = spares) {
      spares = h->next;
      cache->spare_bytes -= heap_bytes(index);
      // Spare blocks are mostly cold (many come back from another thread,
      // the rest were freed long ago in a burst): the next one of the class
      // is fetched whole now, so the object made in it next finds its lines
      // at hand instead of missing on each field it writes.
      if (spares) prefetch_block(spares, index);
      unpoison(payload(h), size);
      return payload(h);
    }
  }
  auto* h = static_cast<Header*>(::operator new(sizeof(Header) + class_bytes(index)));
  h->owner = cache;
  h->next = nullptr;
  if (cache) cache->add_ref();
  // The rounding past `size` is not the caller's. The header stays
  // readable: the leak checker skips poisoned words, and the owner pointer
  // in it is what keeps an ended thread's lists reachable.
  poison(static_cast<char*>(payload(h)) + size, class_bytes(index) - size);
  return payload(h);
}

void ThreadBlockPool::release(void* block, size_t size) noexcept {
  if (!block) return;
  if (size > kMaxBlockSize) {
    ::operator delete(block);
    return;
  }
  const size_t index = class_of(size);
  Header* h = static_cast<Header*>(block) - 1;
  Cache* owner = h->owner;
  if (!owner) {
    free_to_heap(h, index);
    return;
  }
  poison(block, class_bytes(index));
  if (owner == this_cache) {
    if (owner->spare_bytes + heap_bytes(index) > kSpareLimit) {
      free_to_heap(h, index);
      owner->release();
      return;
    }
    h->next = owner->spares[index];
    owner->spares[index] = h;
    owner->spare_bytes += heap_bytes(index);
    return;
  }
  ReturnedList& back = owner->returned[index];
  // Counted before the push: once the block is in the list, its owner may
  // end and free the cache at any moment.
  back.count.fetch_add(1, std::memory_order_relaxed);
  uintptr_t head = back.head.load(std::memory_order_relaxed);
  do {
    if (head == kClosed) {
      free_to_heap(h, index);
      owner->release();
      return;
    }
    h->next = reinterpret_cast<Header*>(head);
  } while (!back.head.compare_exchange_weak(head, reinterpret_cast<uintptr_t>(h),
                                            std::memory_order_release, std::memory_order_relaxed));
}

size_t ThreadBlockPool::spare_count(size_t size) {
  if (size > kMaxBlockSize || !this_cache) return 0;
  const size_t index = class_of(size);
  size_t count = 0;
  for (const Header* h = this_cache->spares[index]; h; h = h->next) ++count;
  // Only this thread unlinks returned blocks, so the list read here holds.
  const uintptr_t back = this_cache->returned[index].head.load(std::memory_order_acquire);
  for (auto* h = reinterpret_cast<const Header*>(back); h; h = h->next) ++count;
  return count;
}

size_t ThreadBlockPool::spare_bytes() {
  return this_cache && this_cache->spare_bytes > 0 ? static_cast<size_t>(this_cache->spare_bytes)
                                                   : 0;
}
