#pragma once

#include <cstdint>

#include "core_engine/math/plane.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/scene/logic/physics_processor/pick_result.h"

class Volume;

namespace Scene {

// Whether two volumes collide, dispatched on their pair of kinds through a
// process-wide table of member operations; what was hit goes into a pick
// result. Picking's precise ray test. Main thread only.
class VolumeCollision {
 public:
  // first and second in kind order; displacement, when given, is the
  // movement of the first (rays write theirs into it).
  using Entry = bool (VolumeCollision::*)(Volume& first, Volume& second, PickResult& result,
                                          Vector3D* displacement);
  static constexpr int KINDS = 7;
  // Distance by which the general test keeps its points off a plane; a
  // power of two, so pushes along axis normals stay exact.
  static constexpr float PLANE_EPSILON = 1.0f / 8192.0f;
  // Added to |D| when the direction is normalised.
  static constexpr float DIRECTION_EPSILON = 1e-6f;
  // Steepest walkable hit plane, in radians from the up axis.
  static constexpr float SLOPE_LIMIT = 0.8f;
  // Option byte that makes a start inside the polygon a hit.
  static constexpr int START_INSIDE_OPTION = 3;

  // Copies the class's initial table over the process-wide one.
  VolumeCollision();

  // False for an empty entry, without a message.
  bool test(Volume& first, Volume& second, PickResult& result, Vector3D* displacement = nullptr);

  // Sweeps an upright cylinder (a point when radius and half height are 0)
  // from start by displacement against a convex polygon; on a hit the
  // displacement becomes the way to the hit point.
  bool polygon_test(float radius, float half_height, const Vector3D& start, Vector3D& displacement,
                    PolygonVolume& polygon, PickResult& result, Vector3D* slide, bool slide_option,
                    bool own_planes, bool cap_planes);

  static Entry table[KINDS][KINDS];

 private:
  static const Entry initial_table[KINDS][KINDS];

  bool not_implemented(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  // The first volume's box, tested as a box against the second.
  bool first_bounds(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  // The second volume's box, tested as a box against the first.
  bool second_bounds(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  bool box_vs_box(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  bool box_vs_polygon(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  bool box_vs_ray(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  bool polygon_vs_ray(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  bool height_map_vs_ray(Volume& first, Volume& second, PickResult& result, Vector3D* displacement);
  // A box reduced to an upright cylinder, swept against a polygon.
  bool cylinder_of_box_vs(BoxVolume& box, PolygonVolume& polygon, PickResult& result,
                          Vector3D* displacement);
  bool ray_vs(PolygonVolume& polygon, Volume& ray, PickResult& result, Vector3D* displacement);
  // Clips the segment [start, end] against one expanded plane.
  void clip(const Plane& plane, const Vector3D& direction, Vector3D& start, Vector3D& end,
            bool& end_moved, PickResult& result);

  // Working state.
  Plane plane_;
  BoxVolume bounds_;
  PolygonVolume box_polygon_;
  bool entered_ = false;
};

}  // namespace Scene
