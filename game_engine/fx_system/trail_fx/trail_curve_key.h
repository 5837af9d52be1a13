#pragma once

#include <cstdint>

#include "core_engine/math/vector3d.h"

namespace Effect {

// One key of a trail curve: a time, the values a ring vertex carries, and
// the tangents of the position and of the four floats (the tangent record's
// colour is copied, never interpolated).
struct TrailCurveKey {
  // Hold, linear, cubic.
  enum Mode : int32_t { HOLD = 0, LINEAR = 1, CUBIC = 2 };

  float time = 0.0f;
  Vector3D position{0.0f, 0.0f, 0.0f};
  uint32_t color = 0;
  // u, v, age, fade.
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Vector3D position_tangent{0.0f, 0.0f, 0.0f};
  uint32_t tangent_color = 0;
  float value_tangents[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t mode = CUBIC;
};

static_assert(sizeof(TrailCurveKey) == 72, "the curve key's layout");

}  // namespace Effect
