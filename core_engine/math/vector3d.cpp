/*
 * Holds the larger operations of a three-float vector: per-component limits, interpolation,
 * angles, projection, normals and division by z. Non-const methods overwrite the vector itself,
 * and get_min and get_max run min and max on a copy. Between two vectors * is the cross product,
 * so scalar products here go through dot.
 */
#include "core_engine/math/vector3d.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "core_engine/math/math_constants.h"

float Vector3D::distance_to(const Vector3D& v) const {
  return (v - *this).length();
}

float Vector3D::squared_distance_to(const Vector3D& v) const {
  return (v - *this).squared_length();
}

Vector3D Vector3D::operator/(const Vector3D& v) const {
  return {y / v.z - z / v.y, z / v.x - x / v.z, x / v.y - y / v.x};
}

Vector3D Vector3D::operator/(float f) const {
  float inv = 1.0f / f;
  return {x * inv, y * inv, z * inv};
}

void Vector3D::coord_by_coord_mult(const Vector3D& v) {
  x *= v.x;
  y *= v.y;
  z *= v.z;
}

void Vector3D::neg() {
  set(-x, -y, -z);
}

void Vector3D::abs() {
  set(std::fabs(x), std::fabs(y), std::fabs(z));
}

void Vector3D::invert() {
  if (x != 0.0f) x = 1.0f / x;
  if (y != 0.0f) y = 1.0f / y;
  if (z != 0.0f) z = 1.0f / z;
}

void Vector3D::min(const Vector3D& v) {
  if (v.x < x) x = v.x;
  if (v.y < y) y = v.y;
  if (v.z < z) z = v.z;
}

void Vector3D::max(const Vector3D& v) {
  if (v.x > x) x = v.x;
  if (v.y > y) y = v.y;
  if (v.z > z) z = v.z;
}

Vector3D Vector3D::get_min(const Vector3D& v) const {
  Vector3D r = *this;
  r.min(v);
  return r;
}

Vector3D Vector3D::get_max(const Vector3D& v) const {
  Vector3D r = *this;
  r.max(v);
  return r;
}

void Vector3D::adjust_min_bounds() {
  if (x < 0.0f) x = 0.0f;
  if (y < 0.0f) y = 0.0f;
  if (z < 0.0f) z = 0.0f;
}

void Vector3D::blend(const Vector3D& a, const Vector3D& b, float t) {
  // Adds to the present value, so successive calls accumulate; slerp replaces the value instead.
  add((b - a) * t);
}

void Vector3D::slerp(const Vector3D& a, const Vector3D& b, float t) {
  *this = a + (b - a) * t;
}

void Vector3D::cubic(const Vector3D& p0, const Vector3D& m0, const Vector3D& m1, const Vector3D& p1,
                     float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  // The weights are 1, 0, 0, 0 for p0, m0, m1, p1 at t = 0 and 0, 0, 0, 1 at t = 1, so the curve
  // meets both end points. At t = 0.5 they are 0.5, 0.125, -0.125 and 0.5.
  float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  float h01 = 3.0f * t2 - 2.0f * t3;
  float h10 = t3 - 2.0f * t2 + t;
  float h11 = t3 - t2;
  x = h00 * p0.x + h10 * m0.x + h11 * m1.x + h01 * p1.x;
  y = h00 * p0.y + h10 * m0.y + h11 * m1.y + h01 * p1.y;
  z = h00 * p0.z + h10 * m0.z + h11 * m1.z + h01 * p1.z;
}

bool Vector3D::is_colinear_with(const Vector3D& v) const {
  // The cross product must be exactly zero, with no tolerance for rounding; a zero vector counts
  // as colinear with any finite one.
  return (*this * v).is_zero();
}

float Vector3D::cos_with(const Vector3D& v) const {
  return dot(v) / (length() * v.length());
}

float Vector3D::angle_with(const Vector3D& v) const {
  // In radians from 0 to pi, without a turning direction. Neither vector may be zero, since
  // cos_with divides by both lengths.
  return std::acos(cos_with(v));
}

Vector3D Vector3D::project(const Vector3D& v) const {
  float la = length();
  float lb = v.length();
  float c = dot(v) / (lb * la);
  // The factor comes to dot / lb^2. Projecting (3, 4, 0) onto (2, 0, 0) gives c = 0.6 and s = 1.5,
  // hence (3, 0, 0).
  float s = c * la / lb;
  return v * s;
}

Vector3D Vector3D::get_orthogonal_vector() const {
  // On the z axis (-y, x, 0) would be the zero vector, so another perpendicular is used there.
  if (x == 0.0f && y == 0.0f) return {z, 0.0f, -x};
  return {-y, x, 0.0f};
}

void Vector3D::set_as_normal_of(const Vector3D& a, const Vector3D& b, const Vector3D& c) {
  // The order of the points picks the side: (0,0,0), (1,0,0), (0,1,0) gives +z. Points on one line
  // give a zero cross product, which normalize leaves at zero.
  set_as_cross_of(b - a, c - a);
  normalize();
}

void Vector3D::homogenize() {
  x *= z;
  y *= z;
}

void Vector3D::cartesianize() {
  // A z this close to zero has no usable quotient, so the result collapses to zero instead of
  // growing huge. Otherwise (6, 4, 2) becomes (3, 2, 1).
  if (std::fabs(z) < EPSILON) {
    zero();
    return;
  }
  float inv = 1.0f / z;
  x *= inv;
  y *= inv;
  z = 1.0f;
}

Vector2D Vector3D::cartesianized() const {
  if (std::fabs(z) < EPSILON) return {0.0f, 0.0f};
  return {x / z, y / z};
}

std::string Vector3D::get_string() const {
  char buf[256];
  std::snprintf(buf, sizeof buf, "(%.5f,%.5f,%.5f)", x, y, z);
  return buf;
}

std::string Vector3D::debug_data() const {
  std::ostringstream s;
  s << "X: " << x << ", Y: " << y << ", Z: " << z;
  return s.str();
}

std::ostream& operator<<(std::ostream& out, const Vector3D& v) {
  return out << v.debug_data();
}
