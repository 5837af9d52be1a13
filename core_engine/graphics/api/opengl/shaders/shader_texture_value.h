#pragma once

#include <cstdint>

// The value of a texture property: a texture resource, or a render target
// by its index when `is_render_target`.
struct ShaderTextureValue {
  uint32_t resource = 0;
  uint32_t id = 0;
  bool is_render_target = false;
};
