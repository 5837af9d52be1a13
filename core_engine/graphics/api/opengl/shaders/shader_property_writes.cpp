#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"

#include <cstring>

namespace {

// The storage of a record of the write's type, or null when it has none;
// what value() gives, without its switch.
template <uint16_t kType>
void* storage_of(ShaderPropertyGL& r) {
  if constexpr (kType == ShaderPropertyGL::kFloat) {
    return r.float_values.empty() ? nullptr : r.float_values.data();
  } else if constexpr (kType == ShaderPropertyGL::kInt) {
    return r.int_values.empty() ? nullptr : r.int_values.data();
  } else {
    return r.vector_values.empty() ? nullptr : r.vector_values.front().v;
  }
}

// Materials write their values for every draw: a single element is copied
// at its known size, inline.
template <uint16_t kType, size_t kElementSize, typename T>
void write_chain(ShaderPropertyGL* record, uint32_t n, const T* values) {
  if (n == 0 || !values) return;
  for (ShaderPropertyGL* r = record; r && r->type == kType; r = r->global) {
    void* target = storage_of<kType>(*r);
    if (!target) break;
    // Each record bounds the write by its own count: a property and the
    // global it follows may hold different numbers of elements.
    if (n > r->count) continue;
    if (n == 1) {
      std::memcpy(target, values, kElementSize);
    } else {
      std::memcpy(target, values, n * kElementSize);
    }
    r->touch();
  }
}

}  // namespace

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void write_property_floats(ShaderPropertyGL* record, uint32_t n, const float* values) {
  write_chain<ShaderPropertyGL::kFloat, sizeof(float)>(record, n, values);
}

[[gnu::hot]] void write_property_vectors(ShaderPropertyGL* record, uint32_t n,
                                         const float* values) {
  write_chain<ShaderPropertyGL::kVec4, 4 * sizeof(float)>(record, n, values);
}

[[gnu::hot]] void write_property_matrices(ShaderPropertyGL* record, uint32_t n,
                                          const float* values) {
  write_chain<ShaderPropertyGL::kMatrix, 16 * sizeof(float)>(record, n, values);
}

void write_property_ints(ShaderPropertyGL* record, uint32_t n, const int32_t* values) {
  write_chain<ShaderPropertyGL::kInt, sizeof(int32_t)>(record, n, values);
}

void write_property_texture(ShaderPropertyGL* record, const ShaderTextureValue& value) {
  for (ShaderPropertyGL* r = record; r && r->type == ShaderPropertyGL::kTexture; r = r->global) {
    r->texture_value = value;
    r->touch();
  }
}
