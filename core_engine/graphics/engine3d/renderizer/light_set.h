#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/managed_object.h"

class Light;

// The lights that apply to an instance list, with their matrices.
class LightSet : public IManagedObject {
 public:
  struct LightEntry {
    Matrix4D matrix;
    const Light* light = nullptr;
    uint8_t flag = 0;
  };

  // Directional lights (kind 1) answer their position among the primary
  // lights; others their position among the other lights + 2, so index
  // i >= 2 is other_lights[i - 2].
  uint32_t add(const Light* light, const Matrix4D& matrix, uint8_t flag);

  std::vector<LightEntry> primary_lights;
  std::vector<LightEntry> other_lights;
};
