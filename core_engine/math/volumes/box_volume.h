#pragma once

#include "core_engine/math/volumes/volume.h"

// A box held as four corners: p0 the minimum, p1 along +x, p2 along +z and
// p3 the opposite corner at the top. After a transform the corners may
// describe a box turned about the vertical axis; the height is p3.y - p0.y.
class BoxVolume : public Volume {
 public:
  BoxVolume();

  void set(const Vector3D& position, float width, float height, float depth);
  void set(const Vector3D& minimum, const Vector3D& maximum);
  void set_from_aabb(const AABB& box);
  void extend(const BoxVolume& other);
  void extend(const Vector3D& point);
  void move(const Vector3D& offset);
  void move_to(const Vector3D& position);

  // Corner i for i in 0..3, else (0, 0, 0).
  Vector3D get_point(int i) const;
  float get_min_x() const;
  float get_max_x() const;
  float get_min_y() const { return p[0].y; }
  float get_max_y() const { return p[3].y; }
  float get_min_z() const;
  float get_max_z() const;
  Vector3D get_center() const;
  Vector3D get_bottom_center() const;
  Vector3D get_top_center() const;
  // True when (x, z) lies strictly outside the footprint p0, p1, p3, p2.
  bool is_outside_xz(const Vector3D& point) const;

  void update_second_aabb() override;
  void update_aabb() override;
  Vector3D* get_points() override { return p; }
  const Vector3D* get_points() const override { return p; }
  uint32_t get_num_points() const override { return 4; }
  std::unique_ptr<Volume> clone() const override;
  int32_t get_type() const override { return BOX; }

 private:
  // Position (p0) and size (x and z extents of the corners, |p3.y - p0.y|).
  void summary(Vector3D& position, Vector3D& size) const;

  Vector3D p[4];
};
