#pragma once

#include <cstdint>

#include "core_engine/math/vector3d.h"

class btCollisionObject;
class btCollisionWorld;

namespace Scene {

// Moves one collision object through the collision world by sweeping its
// convex shape: climbs small steps, slides along walls, follows the ground
// down and slides down slopes too steep to stand on. Main thread only.
class MovementController {
 public:
  // Result flags of a step.
  static constexpr uint32_t HIT_FORWARD = 1;
  static constexpr uint32_t HIT_STEP_UP = 2;
  static constexpr uint32_t HIT_STEP_DOWN = 4;
  // Sweep phases.
  enum Phase { PHASE_UP = 0, PHASE_FORWARD = 1, PHASE_DOWN = 2, PHASE_SLOPE = 3 };

  MovementController(btCollisionWorld* world, float step_height, float ground_snap,
                     float max_slope);

  // One collide-and-slide sweep of the object from `position`; false for a
  // zero displacement.
  bool sweep(const Vector3D& displacement, float min_distance, int max_hits, int* hit_count,
             int phase);
  // The phases of one attempt from `position`.
  void step(const Vector3D& displacement, uint32_t& result_flags, bool can_slide,
            bool can_slide_down);
  // The walking move; the vertical time travels in and out.
  void gravity_step(float step_time, btCollisionObject* moved, const Vector3D& displacement,
                    bool can_slide, bool can_slide_down, float& vertical_time_io,
                    uint32_t& result_flags, bool& on_ground, bool& ground_contact);
  // The move without gravity; the object keeps its rotation.
  void plain_step(btCollisionObject* moved, const Vector3D& displacement, uint32_t& result_flags,
                  bool can_slide, bool pass_through_on);

  // d reflected about n, and its parts along and across n (n of unit length).
  static Vector3D reflection(const Vector3D& d, const Vector3D& n);
  static Vector3D along_normal(const Vector3D& d, const Vector3D& n);
  static Vector3D across_normal(const Vector3D& d, const Vector3D& n);

  btCollisionWorld* world;
  float max_slope;
  // max_slope when the volume can slide down, else 0.
  float slope_limit;
  float step_height;
  Vector3D hit_normal;
  Vector3D hit_point;
  const btCollisionObject* hit_object = nullptr;
  bool has_hit = false;
  bool skip_step_up = false;
  bool stepped_too_high = false;
  Vector3D position;
  float sweep_margin;
  float ground_snap;
  btCollisionObject* object = nullptr;
  float vertical_time = 0.0f;
  bool pass_through = false;
};

}  // namespace Scene
