#pragma once

#include <array>

#include "core_engine/math/vector3d.h"

// The six faces of an axis-aligned cube: each face's outward normal and two
// edge directions, counter-clockwise seen from outside.
struct CubeFace {
  Vector3D normal, u, v;
};

inline const std::array<CubeFace, 6>& cube_faces() {
  static const std::array<CubeFace, 6> faces = {{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                                 {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
                                                 {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                                 {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                                 {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                                                 {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}};
  return faces;
}
