#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/shader_texture_value.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class ShaderDataGL;

// The value record of one shader property or global shader variable, with
// its owned storage. Writes go through the parameter handles or the
// description's services, which walk `global` too.
struct ShaderPropertyGL {
  // Type codes of shader files.
  static constexpr uint16_t kFloat = 0;
  static constexpr uint16_t kVec4 = 3;
  static constexpr uint16_t kMatrix = 4;
  static constexpr uint16_t kTexture = 6;
  static constexpr uint16_t kInt = 7;

  // Four floats on a 16-byte boundary: one vec4 element, a quarter matrix.
  struct alignas(16) Float4 {
    float v[4] = {0, 0, 0, 0};
  };

  ShaderPropertyGL() = default;
  // Copies name, description, flags, type, count and the value; the copy
  // starts at version 0 and belongs to no description or global.
  ShaderPropertyGL(const ShaderPropertyGL& other);
  ShaderPropertyGL& operator=(const ShaderPropertyGL& other);
  ShaderPropertyGL(ShaderPropertyGL&&) = default;
  ShaderPropertyGL& operator=(ShaderPropertyGL&&) = default;

  // Zeroed storage of `n` elements of `type` (texture: one value); sets
  // `type` and `count`.
  void allocate(uint16_t value_type, uint16_t n);
  // Start of the storage, or null when there is none.
  void* value();
  const void* value() const;
  float* floats() {
    return type == kFloat && !float_values.empty() ? float_values.data() : nullptr;
  }
  int32_t* ints() { return type == kInt && !int_values.empty() ? int_values.data() : nullptr; }
  // Vec4 elements, or matrices as four Float4 each.
  float* vectors();
  ShaderTextureValue* texture() { return type == kTexture ? &texture_value : nullptr; }

  // One write of a value: marks the record changed and counts the version.
  void touch() {
    changed = true;
    ++version;
  }

  std::string name;
  std::string description;
  bool active = false;
  bool is_array = false;
  bool is_property = false;
  bool changed = true;
  bool uniform_buffer = false;
  uint16_t type = kFloat;
  uint16_t count = 0;
  uint32_t version = 0;
  std::vector<float> float_values;
  std::vector<Float4> vector_values;
  std::vector<int32_t> int_values;
  ShaderTextureValue texture_value;
  ShaderDataGL* owner = nullptr;
  ShaderPropertyGL* global = nullptr;
  // The global's handle, which owns `global`: a followed global outlives
  // clear_shader_globals until its followers go.
  CountedPtr<MaterialParameter> global_handle;
  // Globals only: a pass ignores a global that is not enabled.
  bool enabled = false;
};
