#pragma once

#include <cmath>
#include <iosfwd>
#include <string>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/vector2d.h"

// Three floats; a plain value. Lengths are normalised with 1/(length +
// EPSILON) so that a zero vector stays zero.
class Vector3D {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector3D() = default;
  constexpr Vector3D(float px, float py, float pz) : x(px), y(py), z(pz) {}
  // (n, n, n)
  explicit constexpr Vector3D(float n) : x(n), y(n), z(n) {}

  void set(float px, float py, float pz) {
    x = px;
    y = py;
    z = pz;
  }
  void zero() { x = y = z = 0.0f; }
  bool is_zero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  // Exact comparison.
  bool cmp(const Vector3D& v) const { return x == v.x && y == v.y && z == v.z; }

  float length() const { return std::sqrt(x * x + y * y + z * z); }
  float squared_length() const { return x * x + y * y + z * z; }
  float distance_to(const Vector3D& v) const;
  float squared_distance_to(const Vector3D& v) const;
  float distance(const Vector3D& v) const { return distance_to(v); }
  float squared_distance(const Vector3D& v) const { return squared_distance_to(v); }

  void normalize() { scalar(1.0f / (length() + EPSILON)); }
  Vector3D normalized() const { return *this * (1.0f / (length() + EPSILON)); }

  float dot(const Vector3D& v) const { return x * v.x + y * v.y + z * v.z; }
  void set_as_cross_of(const Vector3D& a, const Vector3D& b) {
    float cx = a.y * b.z - a.z * b.y;
    float cy = a.z * b.x - a.x * b.z;
    float cz = a.x * b.y - a.y * b.x;
    set(cx, cy, cz);
  }
  void set_as_cross_with(const Vector3D& b) { set_as_cross_of(*this, b); }

  // Cross product, not the dot product.
  Vector3D operator*(const Vector3D& v) const {
    return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
  }
  Vector3D operator/(const Vector3D& v) const;
  Vector3D operator+(const Vector3D& v) const { return {x + v.x, y + v.y, z + v.z}; }
  Vector3D operator-(const Vector3D& v) const { return {x - v.x, y - v.y, z - v.z}; }
  Vector3D operator+(float f) const { return {x + f, y + f, z + f}; }
  Vector3D operator-(float f) const { return {x - f, y - f, z - f}; }
  Vector3D operator*(float f) const { return {x * f, y * f, z * f}; }
  Vector3D operator/(float f) const;
  Vector3D operator-() const { return {-x, -y, -z}; }
  // True only when all three components are smaller.
  bool operator<(const Vector3D& v) const { return x < v.x && y < v.y && z < v.z; }

  void add(const Vector3D& v) {
    x += v.x;
    y += v.y;
    z += v.z;
  }
  void sub(const Vector3D& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
  }
  void coord_by_coord_mult(const Vector3D& v);
  void scalar(float f) {
    x *= f;
    y *= f;
    z *= f;
  }
  void neg();
  void abs();
  // Zero components stay zero.
  void invert();
  void min(const Vector3D& v);
  void max(const Vector3D& v);
  Vector3D get_min(const Vector3D& v) const;
  Vector3D get_max(const Vector3D& v) const;
  void adjust_min_bounds();

  // this += (b - a) * t
  void blend(const Vector3D& a, const Vector3D& b, float t);
  // this = a + (b - a) * t (linear)
  void slerp(const Vector3D& a, const Vector3D& b, float t);
  // Cubic Hermite through p0 and p1 with tangents m0 and m1.
  void cubic(const Vector3D& p0, const Vector3D& m0, const Vector3D& m1, const Vector3D& p1,
             float t);

  bool is_colinear_with(const Vector3D& v) const;
  float cos_with(const Vector3D& v) const;
  float angle_with(const Vector3D& v) const;
  // This projected onto v; not a number when either is zero.
  Vector3D project(const Vector3D& v) const;
  // Not normalised.
  Vector3D get_orthogonal_vector() const;
  void set_as_normal_of(const Vector3D& a, const Vector3D& b, const Vector3D& c);

  void homogenize();
  void cartesianize();
  void rationalize() { cartesianize(); }
  Vector2D cartesianized() const;

  std::string get_string() const;
  std::string debug_data() const;
};

std::ostream& operator<<(std::ostream& out, const Vector3D& v);

// The world's up direction.
inline constexpr Vector3D VERTICAL_AXIS{0.0f, 1.0f, 0.0f};
