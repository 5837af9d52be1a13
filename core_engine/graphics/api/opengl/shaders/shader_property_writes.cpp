#include "core_engine/graphics/api/opengl/shaders/shader_property_writes.h"

#include <cstring>

namespace {

template <typename T>
void write_chain(ShaderPropertyGL* record, uint16_t type, uint32_t n, const T* values,
                 size_t element_size) {
  if (n == 0 || !values) return;
  for (ShaderPropertyGL* r = record; r && r->type == type && r->value(); r = r->global) {
    // Each record bounds the write by its own count: a property and the
    // global it follows may hold different numbers of elements.
    if (n > r->count) continue;
    std::memcpy(r->value(), values, n * element_size);
    r->touch();
  }
}

}  // namespace

void write_property_floats(ShaderPropertyGL* record, uint32_t n, const float* values) {
  write_chain(record, ShaderPropertyGL::kFloat, n, values, sizeof(float));
}

void write_property_vectors(ShaderPropertyGL* record, uint32_t n, const float* values) {
  write_chain(record, ShaderPropertyGL::kVec4, n, values, 4 * sizeof(float));
}

void write_property_matrices(ShaderPropertyGL* record, uint32_t n, const float* values) {
  write_chain(record, ShaderPropertyGL::kMatrix, n, values, 16 * sizeof(float));
}

void write_property_ints(ShaderPropertyGL* record, uint32_t n, const int32_t* values) {
  write_chain(record, ShaderPropertyGL::kInt, n, values, sizeof(int32_t));
}

void write_property_texture(ShaderPropertyGL* record, const ShaderTextureValue& value) {
  for (ShaderPropertyGL* r = record; r && r->type == ShaderPropertyGL::kTexture; r = r->global) {
    r->texture_value = value;
    r->touch();
  }
}
