#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/pass_gl.h"
#include "core_engine/misc/basic_types/string_hash_map.h"

// Everything a pass record of a shader file describes: the render states,
// and what the shader builder keeps beside them.
struct PassDescriptionGL {
  PassGL pass;
  std::vector<std::string> vertex_shaders;
  std::vector<std::string> fragment_shaders;
  // Texture property name -> texture unit; "texture_base" is always unit 0.
  StringHashMap<int32_t> texture_units;
  // The shader's draw priority, when the pass sets one.
  std::optional<uint16_t> priority;
};
