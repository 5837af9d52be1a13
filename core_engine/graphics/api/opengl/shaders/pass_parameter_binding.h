#pragma once

#include <cstdint>

struct ShaderPropertyGL;

// How one shader property reaches a pass: its uniform location (-1 for
// none) and the texture unit it is bound to.
struct PassParameterBinding {
  ShaderPropertyGL* property = nullptr;
  int32_t location = -1;
  int32_t texture_unit = 0;
  bool flag = false;
};
