/*
 * Implements an axis-aligned box stored as two corners, with sizes worked out by subtraction when
 * asked for. Despite its name, pos_size holds the maximum corner, not a size. Setting, growing and
 * merging write both corners, while move and move_to touch only the minimum one, which changes the
 * size as well.
 */
#include "core_engine/math/volumes/aabb.h"

#include <cmath>
#include <cstdio>

#include "core_engine/misc/logging/logger.h"

void AABB::set(const Vector3D& position, float width, float height, float depth) {
  pos = position;
  pos_size = position + Vector3D(width, height, depth);
}

void AABB::move(const Vector3D& offset) {
  pos.add(offset);
}

void AABB::move_to(const Vector3D& position) {
  pos = position;
}

void AABB::grow(float margin) {
  // Both corners shift outwards, so each size grows by twice the margin: a width of 4 with margin
  // 1 becomes 6.
  pos = pos - margin;
  pos_size = pos_size + margin;
}

bool AABB::extend_to_fully_contain(const AABB& other) {
  Vector3D lo = pos.get_min(other.pos);
  Vector3D hi = pos_size.get_max(other.pos_size);
  Vector3D size = hi - lo;
  set(lo, size.x, size.y, size.z);
  // The union is already stored at this point, even when the answer is false. A size is negative
  // only if both boxes were inverted on that axis.
  return get_width() >= 0.0f && get_height() >= 0.0f && get_depth() >= 0.0f;
}

Vector3D AABB::get_center() const {
  return (pos + pos_size) * 0.5f;
}

float AABB::get_length() const {
  return get_size().length();
}

bool AABB::is_null() const {
  // All three sizes must be exactly zero; a flat box with any extent left is not null.
  return pos.x - pos_size.x == 0.0f && pos.y - pos_size.y == 0.0f && pos.z - pos_size.z == 0.0f;
}

std::string AABB::get_string() const {
  char buf[512];
  std::snprintf(buf, sizeof buf, "AABB[ width:%f height:%f depth:%f]", get_width(), get_height(),
                get_depth());
  return buf;
}

bool AABB::fully_contains(const AABB& o) const {
  // Strict on every side, so a box does not contain itself or one that shares a face with it.
  return o.pos.x > pos.x && o.pos.y > pos.y && o.pos.z > pos.z && pos_size.x > o.pos_size.x &&
         pos_size.y > o.pos_size.y && pos_size.z > o.pos_size.z;
}

bool AABB::is_fully_contained_by(const AABB& o) const {
  return pos.x > o.pos.x && pos.y > o.pos.y && pos.z > o.pos.z && o.pos_size.x > pos_size.x &&
         o.pos_size.y > pos_size.y && o.pos_size.z > pos_size.z;
}

Plane AABB::get_surrounding_plane(int face) const {
  // DOWN, LEFT and FRONT pass through the minimum corner; the other three need one coordinate from
  // the maximum corner. Negative indices become large unsigned values and reach the default case.
  switch (static_cast<unsigned>(face)) {
    case UP:
      return Plane(Vector3D(pos.x, pos_size.y, pos.z), Vector3D(0.0f, 1.0f, 0.0f));
    case DOWN:
      return Plane(pos, Vector3D(0.0f, -1.0f, 0.0f));
    case LEFT:
      return Plane(pos, Vector3D(-1.0f, 0.0f, 0.0f));
    case RIGHT:
      return Plane(Vector3D(pos_size.x, pos.y, pos.z), Vector3D(1.0f, 0.0f, 0.0f));
    case FRONT:
      return Plane(pos, Vector3D(0.0f, 0.0f, -1.0f));
    case BACK:
      return Plane(Vector3D(pos.x, pos.y, pos_size.z), Vector3D(0.0f, 0.0f, 1.0f));
    default:
      log_message("get_surrounding_plane: p_plane must be between 0 and 5\n", "AABB",
                  Logger::ERROR_MINOR, "core_engine/math/volumes/aabb", 189);
      return Plane();
  }
}
