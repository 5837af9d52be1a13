/*
 * Maintains an upright cylinder from its base centre, radius and height, calling set_dirty after
 * each change and deriving both bounding boxes from those three values.
 */
#include "core_engine/math/volumes/cylinder_volume.h"

CylinderVolume::CylinderVolume() : Volume(CYLINDER) {}

void CylinderVolume::set(const Vector3D& p, float r, float h) {
  position = p;
  radius = r;
  height = h;
  set_dirty();
}

void CylinderVolume::move(const Vector3D& offset) {
  position.add(offset);
  set_dirty();
}

void CylinderVolume::move_to(const Vector3D& p) {
  position = p;
  set_dirty();
}

void CylinderVolume::scale(const Vector3D& v) {
  radius *= v.x;
  height *= v.y;
  set_dirty();
}

void CylinderVolume::update_aabb() {
  aabb.set(Vector3D(position.x - radius, position.y, position.z - radius), 2 * radius, height,
           2 * radius);
}

void CylinderVolume::update_second_aabb() {
  // Turning about the vertical axis leaves the box unchanged, so one box serves both uses; it is
  // recomputed first to be current.
  update_aabb();
  second_aabb = aabb;
}

std::unique_ptr<Volume> CylinderVolume::clone() const {
  auto c = std::make_unique<CylinderVolume>();
  copy_base_to(*c);
  c->radius = radius;
  c->height = height;
  return c;
}
