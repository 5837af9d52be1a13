#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_engine/math/rotation3d.h"
#include "core_engine/math/vector3d.h"
#include "game_engine/objects/movement/movement_constants.h"

// The physics state of a moving object: where it is and is going, how it
// is turned, its speed and speed factors, and the ground under it.
class ObjectPhysicsState {
 public:
  // The node's offset from the root of its tree.
  void set_current_position(const Vector3D& position) { current_position = position; }
  const Vector3D& get_current_position() const { return current_position; }
  void set_current_speed_factor(float factor) { current_speed_factor = factor; }
  float get_current_speed_factor() const { return current_speed_factor; }
  void set_base_speed_factor(float factor) { base_speed_factor = factor; }
  float get_base_speed_factor() const { return base_speed_factor; }
  void push_speed_factor(float factor) { speed_factors.push_back(factor); }
  // Nothing on an empty stack.
  void pop_speed_factor() {
    if (!speed_factors.empty()) speed_factors.pop_back();
  }
  void clear_speed_factors() { speed_factors.clear(); }
  size_t get_speed_factor_count() const { return speed_factors.size(); }
  // 1 for an index outside the stack, so a product over it is unchanged.
  float get_speed_factor_at(size_t index) const {
    return index < speed_factors.size() ? speed_factors[index] : 1.0f;
  }

  // The target of the current move.
  Vector3D target_position;
  float speed = 0.0f;
  // Three angles in radians; y is the heading.
  Vector3D rotation;
  // The target of an interpolated turn, and where it started.
  Vector3D next_rotation;
  Vector3D previous_rotation;
  Vector3D tilt_axis = MovementConstants::DEFAULT_TILT_AXIS;
  Vector3D ground_normal = MovementConstants::DEFAULT_GROUND_NORMAL;
  Vector3D previous_ground_normal = MovementConstants::DEFAULT_GROUND_NORMAL;
  Rotation3D terrain_rotation;
  float object_height = 0.0f;
  float max_move_distance = MovementConstants::DEFAULT_MAX_MOVE_DISTANCE;
  float max_ground_slope = MovementConstants::DEFAULT_MAX_GROUND_SLOPE;
  // Milliseconds.
  float move_duration = 0.0f;
  float elapsed_time = 0.0f;
  // The time stamp that came with the position.
  int32_t timestamp = 0;

 private:
  Vector3D current_position;
  float current_speed_factor = 1.0f;
  float base_speed_factor = 1.0f;
  std::vector<float> speed_factors;
};
