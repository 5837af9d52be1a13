/*
 * Over-allocates with malloc, rounds the address to 16 and keeps malloc's own pointer below the
 * block for the later free.
 */
#include "core_engine/platform/aligned_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t ALIGNMENT_SLACK = 23;  // 15 for the alignment + 8 for the stored address
}

void* aligned_malloc(size_t size) {
  if (size > SIZE_MAX - ALIGNMENT_SLACK) return nullptr;
  void* heap = std::malloc(size + ALIGNMENT_SLACK);
  if (!heap) return nullptr;
  // A heap address of 0x1008 becomes 0x101F, then 0x1010, leaving exactly 8 bytes for the pointer.
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(heap) + ALIGNMENT_SLACK) & ~uintptr_t{15};
  auto* result = reinterpret_cast<unsigned char*>(aligned);
  std::memcpy(result - sizeof(void*), &heap, sizeof(void*));
  return result;
}

void aligned_free(void* pointer) {
  if (!pointer) return;
  void* heap;
  std::memcpy(&heap, static_cast<unsigned char*>(pointer) - sizeof(void*), sizeof(void*));
  std::free(heap);
}
