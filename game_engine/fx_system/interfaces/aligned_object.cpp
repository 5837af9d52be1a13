/*
 * Sends heap allocation of derived classes through the platform's aligned allocator, throwing
 * std::bad_alloc when it returns null.
 */
#include "game_engine/fx_system/interfaces/aligned_object.h"

#include <new>

#include "core_engine/platform/aligned_memory.h"

namespace Effect {

void* AlignedObject::operator new(size_t size) {
  void* p = aligned_malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void AlignedObject::operator delete(void* p) noexcept {
  aligned_free(p);
}

}  // namespace Effect
