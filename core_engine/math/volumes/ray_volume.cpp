/*
 * Holds a segment as two end points and derives both bounding boxes from them. The setters and
 * move only store points and mark the boxes dirty; the base class getters call the update methods
 * on the next request. Code that writes through get_points() must call set_dirty() itself.
 */
#include "core_engine/math/volumes/ray_volume.h"

#include <algorithm>
#include <cmath>

RayVolume::RayVolume() : Volume(RAY) {}

void RayVolume::set(const Vector3D& origin, const Vector3D& end) {
  points[0] = origin;
  points[1] = end;
  set_dirty();
}

void RayVolume::set(const Vector3D& origin, const Vector3D& direction, float length) {
  set(origin, origin + direction.normalized() * length);
}

void RayVolume::set_origin(const Vector3D& point) {
  points[0] = point;
  set_dirty();
}

void RayVolume::set_end(const Vector3D& point) {
  points[1] = point;
  set_dirty();
}

void RayVolume::move(const Vector3D& offset) {
  points[0].add(offset);
  points[1].add(offset);
  set_dirty();
}

void RayVolume::update_aabb() {
  // The ends may come in either order on each axis. From (0,0,0) to (3,0,-4) the corner is
  // (0,0,-4) and the sizes are 3, MIN_RAY_THICKNESS and 4.
  const Vector3D& a = points[0];
  const Vector3D& b = points[1];
  auto extent = [](float u, float v) {
    const float size = std::fabs(u - v);
    return size == 0.0f ? MIN_RAY_THICKNESS : size;
  };
  aabb.set(a.get_min(b), extent(a.x, b.x), extent(a.y, b.y), extent(a.z, b.z));
}

void RayVolume::update_second_aabb() {
  const float length = get_length();
  second_aabb.set(points[0], length, length, length);
}

std::unique_ptr<Volume> RayVolume::clone() const {
  auto c = std::make_unique<RayVolume>();
  copy_base_to(*c);
  return c;
}
