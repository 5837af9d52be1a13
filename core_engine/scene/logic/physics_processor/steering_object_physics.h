#pragma once

#include "core_engine/math/vector2d.h"

namespace Scene {

// A heading that turns at a rotation force, and the forward displacement a
// forward force gives along it in one step. A plain value.
class SteeringObjectPhysics {
 public:
  void reset_force() { ground_force_factor = 0.0f; }
  void set_orientation(float angle) { orientation = angle; }
  void rotate_relative(float angle) { orientation += angle; }
  float get_orientation() const { return orientation; }
  float get_rotation_force() const { return rotation_force; }
  void set_rotation_force(float f) { rotation_force = f; }
  void set_ground_force_factor(float f) { ground_force_factor = f; }
  float get_ground_force_factor() const { return ground_force_factor; }
  void set_keep_rotation(bool on) { keep = on; }
  bool keep_rotation() const { return keep; }
  // (x, z) of the last step.
  const Vector2D& get_direction_vector() const { return direction_vector; }
  void process(float dt);

 private:
  Vector2D direction_vector;
  float rotation_force = 0.0f;
  float orientation = 0.0f;
  float ground_force_factor = 0.0f;
  bool keep = true;
};

}  // namespace Scene
