/*
 * Keeps a box as four corners, three at the bottom and one at the top, which is enough to describe
 * it even when turned about the vertical axis. The setters and move write the corners and then
 * call set_dirty; set_from_aabb, extend and move_to go through them. The two update methods derive
 * the enclosing boxes from the corners.
 */
#include "core_engine/math/volumes/box_volume.h"

#include <algorithm>
#include <cmath>

BoxVolume::BoxVolume() : Volume(BOX) {}

void BoxVolume::set(const Vector3D& position, float width, float height, float depth) {
  const Vector3D& o = position;
  p[0] = o;
  p[1].set(o.x + width, o.y, o.z);
  p[2].set(o.x, o.y, o.z + depth);
  p[3].set(o.x + width, o.y + height, o.z + depth);
  set_dirty();
}

void BoxVolume::set(const Vector3D& minimum, const Vector3D& maximum) {
  p[0] = minimum;
  p[1].set(maximum.x, minimum.y, minimum.z);
  p[2].set(minimum.x, minimum.y, maximum.z);
  p[3] = maximum;
  set_dirty();
}

void BoxVolume::set_from_aabb(const AABB& box) {
  const Vector3D size = box.get_size();
  set(box.get_pos(), size.x, size.y, size.z);
}

void BoxVolume::summary(Vector3D& position, Vector3D& size) const {
  position = p[0];
  size.set(get_max_x() - get_min_x(), std::fabs(p[3].y - p[0].y), get_max_z() - get_min_z());
}

void BoxVolume::extend(const BoxVolume& other) {
  Vector3D pa, sa, pb, sb;
  summary(pa, sa);
  // Goes through the minimum and maximum setter, so the result is axis-aligned whatever turn the
  // corners had before.
  other.summary(pb, sb);
  set(pa.get_min(pb), (pa + sa).get_max(pb + sb));
}

void BoxVolume::extend(const Vector3D& point) {
  Vector3D pos, size;
  summary(pos, size);
  set(pos.get_min(point), (pos + size).get_max(point));
}

void BoxVolume::move(const Vector3D& offset) {
  for (Vector3D& c : p) c.add(offset);
  set_dirty();
}

void BoxVolume::move_to(const Vector3D& position) {
  // The offset is computed before any corner changes, and all four corners shift by it, which
  // keeps size and turn.
  move(position - p[0]);
}

Vector3D BoxVolume::get_point(int i) const {
  if (i < 0 || i > 3) return Vector3D();
  return p[i];
}

float BoxVolume::get_min_x() const {
  return std::min({p[0].x, p[1].x, p[2].x, p[3].x});
}
float BoxVolume::get_max_x() const {
  return std::max({p[0].x, p[1].x, p[2].x, p[3].x});
}
float BoxVolume::get_min_z() const {
  return std::min({p[0].z, p[1].z, p[2].z, p[3].z});
}
float BoxVolume::get_max_z() const {
  return std::max({p[0].z, p[1].z, p[2].z, p[3].z});
}

Vector3D BoxVolume::get_center() const {
  return (p[0] + p[3]) * 0.5f;
}

Vector3D BoxVolume::get_bottom_center() const {
  // p0 and p3 are opposite corners, so their midpoint remains the centre when the box is turned.
  const Vector3D c = get_center();
  return {c.x, p[0].y, c.z};
}

Vector3D BoxVolume::get_top_center() const {
  const Vector3D c = get_center();
  return {c.x, p[3].y, c.z};
}

bool BoxVolume::is_outside_xz(const Vector3D& point) const {
  const Vector2D a(point.x, point.z);
  // Walks the footprint so that its inside lies on the same side of each edge, which is why p3
  // comes before p2. For a unit box at the origin, the point x = 2, z = 0.5 fails at edge p1->p3
  // with -1. Points on an edge give zero and are not outside. A box mirrored on one horizontal
  // axis would reverse the test.
  const Vector3D* ring[5] = {&p[0], &p[1], &p[3], &p[2], &p[0]};
  for (int e = 0; e < 4; ++e) {
    const Vector2D b(ring[e]->x, ring[e]->z), c(ring[e + 1]->x, ring[e + 1]->z);
    if (a.is_clockwise(b, c)) return true;
  }
  return false;
}

void BoxVolume::update_aabb() {
  // Every corner is compared because p0 need not hold the smallest x or z once the box is turned.
  Vector3D lo = p[0], hi = p[0];
  for (const Vector3D& c : p) {
    lo.min(c);
    hi.max(c);
  }
  const Vector3D size = hi - lo;
  aabb.set(lo, size.x, size.y, size.z);
}

void BoxVolume::update_second_aabb() {
  const float min_x = get_min_x(), min_z = get_min_z();
  const float w = std::fabs(get_max_x() - min_x);
  const float d = std::fabs(get_max_z() - min_z);
  // A square with the footprint's diagonal as side, on the same centre, holds the box at any turn
  // about its vertical centre line. Width 3 and depth 4 give side 5, starting 1 before min_x and
  // 0.5 before min_z.
  const float diagonal = std::sqrt(w * w + d * d);
  second_aabb.set(Vector3D(min_x - (diagonal - w) / 2, p[0].y, min_z - (diagonal - d) / 2),
                  diagonal, std::fabs(p[3].y - p[0].y), diagonal);
}

std::unique_ptr<Volume> BoxVolume::clone() const {
  auto c = std::make_unique<BoxVolume>();
  copy_base_to(*c);
  return c;
}
