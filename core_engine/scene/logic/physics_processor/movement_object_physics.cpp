/*
 * Turns a wished ground displacement and gravity into the displacement and speed of one step;
 * process shortens the direction in place, so a later get_delta_position starts from the limited
 * one.
 */
#include "core_engine/scene/logic/physics_processor/movement_object_physics.h"

#include <algorithm>

#include "core_engine/scene/logic/physics_processor/object_physics_constants.h"

namespace Scene {

void MovementObjectPhysics::reset_fall_speed() {
  fall_speed = 0.0f;
  reserved[0] = reserved[1] = 0.0f;
  fall_time = 0.0f;
  vertical_delta = 0.0f;
}

void MovementObjectPhysics::process(float dt) {
  fall_speed = std::min(ObjectPhysics::TERMINAL_FALL_SPEED,
                        fall_speed + gravity_constant * ObjectPhysics::GRAVITY_SCALE * dt);
  // At the default velocity of 10 and a dt of 0.1 the limit is 1, so a direction of (3, 4) becomes
  // (0.6, 0.8).
  const float limit = target_ground_velocity * dt;
  if (direction.length() > limit) {
    direction.normalize();
    direction = Vector2D(direction.x * limit, direction.y * limit);
  }
  vertical_delta = -(fall_speed * dt);
  delta_position = Vector3D(direction.x, vertical_delta, direction.y);
  // A step of no time has no speed, rather than an infinite one.
  actual_speed = dt > 0.0f ? delta_position * (1.0f / dt) : Vector3D();
  fall_time += dt;
}

const Vector3D& MovementObjectPhysics::get_delta_position() {
  delta_position = Vector3D(direction.x, vertical_delta, direction.y);
  return delta_position;
}

}  // namespace Scene
