/*
 * Declares an upright cylinder volume whose position is the centre of its base, so the solid
 * extends upwards from there and its middle is half a height higher.
 */
#pragma once

#include "core_engine/math/volumes/volume.h"

// Vertical cylinder standing on the centre of its base.
class CylinderVolume : public Volume {
 public:
  CylinderVolume();

  void set(const Vector3D& position, float radius, float height);
  void move(const Vector3D& offset);
  void move_to(const Vector3D& position);
  // Radius times v.x, height times v.y.
  void scale(const Vector3D& v);
  float get_radius() const { return radius; }
  float get_height() const { return height; }
  Vector3D get_center() const { return {position.x, position.y + height / 2, position.z}; }
  const Vector3D& get_base() const { return position; }
  Vector3D get_top() const { return {position.x, position.y + height, position.z}; }

  void update_second_aabb() override;
  void update_aabb() override;
  // The base centre is the only point exposed; radius and height are not points, so changes made
  // through this pointer cannot alter them, and clone has to copy them separately.
  Vector3D* get_points() override { return &position; }
  const Vector3D* get_points() const override { return &position; }
  uint32_t get_num_points() const override { return 1; }
  std::unique_ptr<Volume> clone() const override;
  int32_t get_type() const override { return CYLINDER; }

 private:
  Vector3D position;
  // Zero until the first set.
  float radius = 0.0f;
  float height = 0.0f;
};
