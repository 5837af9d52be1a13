#pragma once

#include <cstddef>

namespace Effect {

// Base of effect objects, emitter shapes, modifiers and reference points:
// they embed matrices, so every heap instance starts on a 16-byte boundary.
class AlignedObject {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;
};

}  // namespace Effect
