#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/plane.h"
#include "core_engine/math/vector3d.h"

namespace Scene {

// What a volume collision test hit.
struct PickResult {
  // Bit 0 of flags: the start lay on every plane of the last general test.
  static constexpr uint32_t START_INSIDE = 1;

  // Empties the hit planes and zeroes the flags.
  void clear() {
    hit_planes.clear();
    flags = 0;
  }

  // Every expanded plane of the last general test.
  std::vector<Plane> planes;
  std::vector<Plane> hit_planes;
  Plane hit_plane;
  Vector3D hit_point;
  uint32_t flags = 0;
  // Option bytes, or null; the general test reads the fourth.
  const uint8_t* options = nullptr;
};

}  // namespace Scene
