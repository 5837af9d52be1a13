#pragma once

#include "core_engine/math/volumes/volume.h"

// Box size given to a ray on an axis along which it has no extent; also the
// small extension of a ray's end in the polygon test.
inline constexpr float MIN_RAY_THICKNESS = 1e-3f;

// The segment from origin to end.
class RayVolume : public Volume {
 public:
  RayVolume();

  void set(const Vector3D& origin, const Vector3D& end);
  // end = origin + direction * length / (|direction| + EPSILON).
  void set(const Vector3D& origin, const Vector3D& direction, float length);
  void set_origin(const Vector3D& point);
  void set_end(const Vector3D& point);
  void move(const Vector3D& offset);
  const Vector3D& get_origin() const { return points[0]; }
  const Vector3D& get_end() const { return points[1]; }
  Vector3D get_direction() const { return (points[1] - points[0]).normalized(); }
  float get_length() const { return points[0].distance_to(points[1]); }

  void update_second_aabb() override;
  void update_aabb() override;
  Vector3D* get_points() override { return points; }
  const Vector3D* get_points() const override { return points; }
  uint32_t get_num_points() const override { return 2; }
  std::unique_ptr<Volume> clone() const override;
  int32_t get_type() const override { return RAY; }

 private:
  Vector3D points[2] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
};
