#pragma once

#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"

namespace Scene {

// A game object's wish to move: a horizontal displacement limited by a top
// ground speed, plus falling under gravity, turned into the displacement
// and speed of one step. A plain value.
class MovementObjectPhysics {
 public:
  void set_direction(const Vector2D& d) { direction = d; }
  float get_direction_length() const { return direction.length(); }
  void sum_direction_offset(const Vector2D& offset) {
    direction = Vector2D(direction.x + offset.x, direction.y + offset.y);
  }
  void set_target_ground_velocity(float v) { target_ground_velocity = v; }
  float get_target_ground_velocity() const { return target_ground_velocity; }
  void set_ground_force_factor(float f) { ground_force_factor = f; }
  float get_ground_force_factor() const { return ground_force_factor; }
  void set_fall_speed(float s) { fall_speed = s; }
  float get_fall_speed() const { return fall_speed; }
  // Zeroes the fall speed, the reserved values, the fall time and the
  // vertical delta.
  void reset_fall_speed();
  void set_gravity_constant(float g) { gravity_constant = g; }
  float get_gravity_constant() const { return gravity_constant; }
  float get_ground_force_total() const { return direction.length(); }
  // One step of dt seconds; dt of 0 or less leaves the actual speed zero.
  void process(float dt);
  // Rebuilt from the direction and the vertical delta first.
  const Vector3D& get_delta_position();
  const Vector3D& get_actual_speed() const { return actual_speed; }
  float get_fall_time() const { return fall_time; }
  float get_vertical_delta() const { return vertical_delta; }
  const Vector2D& get_direction() const { return direction; }

 private:
  // (x, z): the wished displacement, then the one granted.
  Vector2D direction;
  Vector3D delta_position;
  Vector3D actual_speed;
  float target_ground_velocity = 10.0f;
  // Read by scripts only.
  float ground_force_factor = 0.0f;
  float gravity_constant = 0.0f;
  float fall_speed = 0.0f;
  float reserved[2] = {0.0f, 0.0f};
  float fall_time = 0.0f;
  float vertical_delta = 0.0f;
};

}  // namespace Scene
