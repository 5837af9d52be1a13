#pragma once

#include <string>

#include "core_engine/math/plane.h"
#include "core_engine/math/vector3d.h"

// The point default boxes and spheres start at.
inline constexpr Vector3D DEFAULT_POINT{0.0f, 0.0f, 0.0f};

// Axis-aligned box: minimum corner (x1, y1, z1) and maximum corner
// (x2, y2, z2). Nothing keeps the minimum below the maximum; a box may have
// a negative size on some axis.
class AABB {
 public:
  // Face indices of get_surrounding_plane.
  enum Face { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, FRONT = 4, BACK = 5 };

  AABB() : pos(DEFAULT_POINT), pos_size(DEFAULT_POINT) {}
  AABB(const Vector3D& position, float width, float height, float depth) {
    set(position, width, height, depth);
  }

  void set(const Vector3D& position, float width, float height, float depth);
  // Moves the minimum corner only.
  void move(const Vector3D& offset);
  // Sets the minimum corner only.
  void move_to(const Vector3D& position);
  void grow(float margin);
  // Becomes the union with other; false when a size of the union is negative.
  bool extend_to_fully_contain(const AABB& other);

  float get_x1() const { return pos.x; }
  float get_y1() const { return pos.y; }
  float get_z1() const { return pos.z; }
  float get_x2() const { return pos_size.x; }
  float get_y2() const { return pos_size.y; }
  float get_z2() const { return pos_size.z; }
  Vector3D& get_pos() { return pos; }
  const Vector3D& get_pos() const { return pos; }
  Vector3D& get_pos_size() { return pos_size; }
  const Vector3D& get_pos_size() const { return pos_size; }
  Vector3D get_center() const;
  float get_width() const { return pos_size.x - pos.x; }
  float get_height() const { return pos_size.y - pos.y; }
  float get_depth() const { return pos_size.z - pos.z; }
  Vector3D get_size() const { return pos_size - pos; }
  float get_volume() const { return get_width() * get_height() * get_depth(); }
  float get_length() const;
  bool is_null() const;
  std::string get_string() const;

  // Strict overlap: touching boxes do not intersect.
  bool intersects_with(const AABB& o) const {
    if (o.pos.x >= pos_size.x || o.pos.y >= pos_size.y || o.pos.z >= pos_size.z) return false;
    if (pos.x >= o.pos_size.x || pos.y >= o.pos_size.y) return false;
    return pos.z < o.pos_size.z;
  }
  // Points on the faces count as inside.
  bool intersects(const Vector3D& p) const {
    if (p.x > pos_size.x || p.y > pos_size.y || p.z > pos_size.z) return false;
    if (pos.x > p.x || pos.y > p.y) return false;
    return pos.z <= p.z;
  }
  bool fully_contains(const AABB& other) const;
  bool is_fully_contained_by(const AABB& other) const;
  // The plane of one face (a Face value), normal pointing out of the box.
  // Another index logs and gives the default plane.
  Plane get_surrounding_plane(int face) const;

 private:
  // The two corners are kept as vectors so that get_pos and get_pos_size can
  // hand out references to the box's own storage.
  Vector3D pos;
  Vector3D pos_size;
};
