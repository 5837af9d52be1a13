/*
 * Copies, sizes and exposes the storage of one value record. allocate() picks the vector that fits
 * the type code, and value() uses the same code to find it again, so type, count and storage must
 * change together. A copy takes the value but drops its ties to a description and a global.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"

ShaderPropertyGL::ShaderPropertyGL(const ShaderPropertyGL& other) {
  *this = other;
}

ShaderPropertyGL& ShaderPropertyGL::operator=(const ShaderPropertyGL& other) {
  if (this == &other) return *this;
  name = other.name;
  description = other.description;
  active = other.active;
  is_array = other.is_array;
  is_property = other.is_property;
  changed = other.changed;
  uniform_buffer = other.uniform_buffer;
  type = other.type;
  count = other.count;
  version = 0;
  float_values = other.float_values;
  vector_values = other.vector_values;
  int_values = other.int_values;
  texture_value = other.texture_value;
  owner = nullptr;
  global = nullptr;
  global_handle.reset();
  enabled = other.enabled;
  return *this;
}

void ShaderPropertyGL::allocate(uint16_t value_type, uint16_t n) {
  // All three vectors are emptied first, so after a change of type only the storage of the new
  // type holds elements.
  type = value_type;
  count = n;
  float_values.clear();
  vector_values.clear();
  int_values.clear();
  texture_value = {};
  switch (type) {
    case kFloat:
      float_values.assign(n, 0.0f);
      break;
    case kVec4:
      vector_values.assign(n, Float4{});
      break;
    case kMatrix:
      // A matrix takes four Float4: n = 2 gives 8 of them, 32 floats, while count stays 2.
      vector_values.assign(static_cast<size_t>(n) * 4, Float4{});
      break;
    case kInt:
      int_values.assign(n, 0);
      break;
    case kTexture:
      count = 1;
      break;
    default:
      // An unknown type ends with count 0 and no storage, and value() gives null for it.
      count = 0;
      break;
  }
}

float* ShaderPropertyGL::vectors() {
  if ((type != kVec4 && type != kMatrix) || vector_values.empty()) return nullptr;
  return vector_values.front().v;
}

void* ShaderPropertyGL::value() {
  switch (type) {
    case kFloat:
      return floats();
    case kInt:
      return ints();
    case kVec4:
    case kMatrix:
      return vectors();
    case kTexture:
      return &texture_value;
    default:
      return nullptr;
  }
}

const void* ShaderPropertyGL::value() const {
  return const_cast<ShaderPropertyGL*>(this)->value();
}
