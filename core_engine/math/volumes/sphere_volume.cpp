/*
 * Keeps a sphere as a centre and a radius and derives its boxes from them. Each change marks both
 * boxes dirty, and they are rebuilt only when a base class getter is next called.
 */
#include "core_engine/math/volumes/sphere_volume.h"

SphereVolume::SphereVolume(float r) : Volume(SPHERE), radius(r) {}

void SphereVolume::set(const Vector3D& c, float r) {
  centre = c;
  radius = r;
  set_dirty();
}

void SphereVolume::set_radius(float r) {
  radius = r;
  set_dirty();
}

void SphereVolume::move(const Vector3D& offset) {
  centre.add(offset);
  set_dirty();
}

void SphereVolume::move_to(const Vector3D& position) {
  centre = position;
  set_dirty();
}

void SphereVolume::scale(const Vector3D& v) {
  scale(v.x);
}

void SphereVolume::scale(float factor) {
  radius *= factor;
  set_dirty();
}

void SphereVolume::update_aabb() {
  // Centre (5,5,5) with radius 2 gives corner (3,3,3) and sizes of 4.
  aabb.set(centre - radius, 2 * radius, 2 * radius, 2 * radius);
}

void SphereVolume::update_second_aabb() {
  // Turning a sphere leaves its box unchanged. aabb may still be stale here, so it is rebuilt
  // before the copy.
  update_aabb();
  second_aabb = aabb;
}

std::unique_ptr<Volume> SphereVolume::clone() const {
  // The radius goes through the constructor because copy_base_to carries only points, boxes and
  // flags.
  auto c = std::make_unique<SphereVolume>(radius);
  copy_base_to(*c);
  return c;
}
