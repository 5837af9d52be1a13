#pragma once

#include <cstdint>

#include "core_engine/math/vector3d.h"

namespace Effect {

// One slot of a particle pool: a live particle while it sits in the pool's
// live list.
struct Particle {
  int32_t slot = 0;
  // World position at the last step.
  Vector3D position;
  // What the particle moves from, and the emitter's birth offset.
  Vector3D origin;
  Vector3D offset;
  Vector3D velocity;
  Vector3D acceleration;
  float size = 0.1f;
  // R, G, B, A.
  uint8_t color[4] = {0, 0, 0, 255};
  float birth_time = 0.0f;
  // 0 or less: no death by age.
  float life = 0.0f;
  float angle = 0.0f;
  float angular_speed = 0.0f;
  float angular_acceleration = 0.0f;
  Particle* next = nullptr;
  Particle* previous = nullptr;
};

}  // namespace Effect
