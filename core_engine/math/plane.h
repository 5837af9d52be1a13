#pragma once

#include <string>

#include "core_engine/math/vector3d.h"

// Unit normal (nx, ny, nz) and offset d: p lies on the plane when n·p + d = 0.
class Plane {
 public:
  float nx = 0.0f;
  float ny = 1.0f;
  float nz = 0.0f;
  float d = 0.0f;

  // Results of classify_point and of the line and segment tests.
  enum { FRONT = 0, BEHIND = 1, ON_PLANE = 2 };
  enum { HIT = 0, NO_HIT = 2 };

  constexpr Plane() = default;
  constexpr Plane(float pnx, float pny, float pnz, float pd) : nx(pnx), ny(pny), nz(pnz), d(pd) {}
  Plane(const Vector3D& point, const Vector3D& normal) { set(point, normal); }
  Plane(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3) { set(p1, p2, p3); }

  void set(const Vector3D& point, const Vector3D& normal);
  void set(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3);
  // Divides all four members by the normal's length (no epsilon).
  void normalize();

  Vector3D get_normal() const { return {nx, ny, nz}; }
  float get_distance(const Vector3D& p) const { return nx * p.x + ny * p.y + nz * p.z + d; }
  float dot_normal(const Vector3D& v) const { return nx * v.x + ny * v.y + nz * v.z; }

  // FRONT, BEHIND or ON_PLANE within (NEG_EPSILON, EPSILON).
  int classify_point(const Vector3D& p) const;
  // The same within (LOOSE_BACK, LOOSE_FRONT).
  int classify_point_loose(const Vector3D& p) const;
  bool is_point_behind_or_on(const Vector3D& p) const;
  bool is_point_on(const Vector3D& p) const;

  void translate(const Vector3D& v);
  Plane translated(const Vector3D& v) const;
  void translate_inverse(const Vector3D& v);
  Plane translated_inverse(const Vector3D& v) const;

  Vector3D get_point() const;
  // HIT with the crossing in out, or NO_HIT for a parallel line (out = origin
  // when the origin lies on the plane). The line extends both ways.
  int intersect_line(const Vector3D& origin, const Vector3D& direction, Vector3D& out) const;
  // HIT when the crossing lies between a and b; out receives the crossing of
  // the line whenever it is not parallel.
  int intersect_segment(const Vector3D& a, const Vector3D& b, Vector3D& out) const;
  // The common point of this, b and c; false when they do not meet in a single point.
  bool get_intersection(const Plane& b, const Plane& c, Vector3D& out) const;

  std::string get_string() const;
};
