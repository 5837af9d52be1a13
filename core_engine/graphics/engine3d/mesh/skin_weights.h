#pragma once

#include <cstdint>

// The skin influences of one vertex. The fourth weight is never stored:
// consumers take it as 1 - weight[0] - weight[1] - weight[2].
struct SkinWeights {
  // Indices into the mesh's skeleton.
  uint32_t bone[4];
  float weight[3];
  // Influences in use, 0 to 4.
  uint32_t count;
};
static_assert(sizeof(SkinWeights) == 32);
