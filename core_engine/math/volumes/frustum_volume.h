#pragma once

#include <vector>

#include "core_engine/math/plane.h"
#include "core_engine/math/projection.h"
#include "core_engine/math/volumes/volume.h"

// A view frustum as planes whose normals point inside: near, far, then the
// side planes. The 32 points only take part in clone and transform.
class FrustumVolume : public Volume {
 public:
  static constexpr int NUM_POINTS = 32;

  FrustumVolume();

  // From the projection's view and projection matrices (clip = P * V).
  void set_from_projection(const Projection& projection);
  // Near, far, left, top, right, bottom from the rows of a clip matrix.
  void set_from_matrix(const Matrix4D& m);
  int get_num_planes() const { return static_cast<int>(planes.size()); }
  // A default plane for an index outside the list.
  const Plane& get_plane(int i) const;
  const Plane& get_near_plane() const { return get_plane(0); }
  const Plane& get_far_plane() const { return get_plane(1); }
  int get_num_side_planes() const { return get_num_planes() - 2; }
  const Plane& get_side_plane(int i) const { return get_plane(i + 2); }
  const std::vector<Plane>& get_planes() const { return planes; }

  // The planes as the culling test reads them, kept with the planes: each
  // coefficient widened to double once, the absolute normal beside the
  // normal, in columns of kCullingPlanes entries that two planes at a time
  // are read from. Entries past `count` hold zeros, which reject nothing.
  static constexpr int kCullingPlanes = 8;
  struct CullingPlanes {
    alignas(16) double nx[kCullingPlanes], ny[kCullingPlanes], nz[kCullingPlanes];
    alignas(16) double ax[kCullingPlanes], ay[kCullingPlanes], az[kCullingPlanes];
    alignas(16) double d[kCullingPlanes];
    int count = 0;
  };
  const CullingPlanes& get_culling_planes() const { return culling; }
  // Minimum and maximum of the 32 points.
  AABB get_points_aabb() const;

  // Must not be used for frustums: logs, then copies the bounding box.
  void update_second_aabb() override;
  // The box of the corners where the side planes meet near and far; keeps
  // the old box (still dirty) when three planes do not meet in a point.
  void update_aabb() override;
  Vector3D* get_points() override { return points; }
  const Vector3D* get_points() const override { return points; }
  uint32_t get_num_points() const override { return NUM_POINTS; }
  std::unique_ptr<Volume> clone() const override;
  int32_t get_type() const override { return FRUSTUM; }

 private:
  // Rebuilds `culling` from `planes`.
  void update_culling_planes();

  Vector3D points[NUM_POINTS];
  std::vector<Plane> planes;
  CullingPlanes culling{};
};
