#pragma once

#include <cstdint>

namespace Effect {

// One vertex of a trail's ring and of its vertex buffer, vertex format 1:
// the colour word holds A, R, G, B from the top byte, so it lies in memory
// as B, G, R, A, the order the back end declares colours in; u runs along
// the ribbon, v is 1 on the near edge and 0 on the far edge; age (ms since
// written) and fade (recomputed at each draw) reach the shader as the
// second texture coordinate.
struct TrailVertex {
  float position[3];
  uint32_t color;
  float u;
  float v;
  float age;
  float fade;
};

static_assert(sizeof(TrailVertex) == 32, "vertex format 1");

}  // namespace Effect
