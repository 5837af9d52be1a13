/*
 * Describes a sphere to the generic volume code as a single point, its centre, with the radius
 * kept beside it. Base class code that works on points therefore sees and changes the centre
 * alone.
 */
#pragma once

#include "core_engine/math/volumes/volume.h"

class SphereVolume : public Volume {
 public:
  explicit SphereVolume(float radius = 0.0f);

  void set(const Vector3D& centre, float radius);
  void set_radius(float r);
  void move(const Vector3D& offset);
  void move_to(const Vector3D& position);
  // Radius times v.x.
  void scale(const Vector3D& v);
  void scale(float factor);
  float get_radius() const { return radius; }
  const Vector3D& get_center() const { return centre; }
  // Height runs along y, so only that coordinate differs from the centre.
  Vector3D get_bottom() const { return {centre.x, centre.y - radius, centre.z}; }
  Vector3D get_top() const { return {centre.x, centre.y + radius, centre.z}; }

  void update_second_aabb() override;
  void update_aabb() override;
  Vector3D* get_points() override { return &centre; }
  const Vector3D* get_points() const override { return &centre; }
  uint32_t get_num_points() const override { return 1; }
  std::unique_ptr<Volume> clone() const override;
  int32_t get_type() const override { return SPHERE; }

 private:
  Vector3D centre = DEFAULT_POINT;
  // Not among the points: a copy made through them has to bring the radius over separately.
  float radius;
};
