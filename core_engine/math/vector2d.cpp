/*
 * Does the out-of-line arithmetic of a two-float vector: lengths, turning, reflection, and side
 * and triangle tests. Distances are lengths of a difference, and the centred rotate shifts to the
 * origin and reuses the plain one. Non-const methods change the vector in place, while normalized
 * works on a copy.
 */
#include "core_engine/math/vector2d.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <utility>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/point2d.h"

Vector2D::Vector2D(const Point2D& p) : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)) {}

void Vector2D::swap_elements() {
  std::swap(x, y);
}

float Vector2D::length() const {
  return std::sqrt(x * x + y * y);
}

float Vector2D::distance_to(const Vector2D& v) const {
  return (v - *this).length();
}

float Vector2D::squared_distance_to(const Vector2D& v) const {
  return (v - *this).squared_length();
}

void Vector2D::normalize() {
  float len = length();
  if (len == 0.0f) {
    zero();
    return;
  }
  float inv = 1.0f / len;
  x *= inv;
  y *= inv;
}

Vector2D Vector2D::normalized() const {
  Vector2D r = *this;
  r.normalize();
  return r;
}

float Vector2D::get_orientation() const {
  // Zero lies along -y and the angle grows towards -x, so (-1, 0) gives a quarter turn.
  float a = std::atan2(-x, -y);
  if (a < 0.0f) a += FULL_TURN;
  return a;
}

void Vector2D::rotate(float angle) {
  float c = std::cos(angle);
  float s = std::sin(angle);
  // Both results need the old x and y, hence the temporaries; a quarter turn takes (1, 0) to (0,
  // -1).
  float nx = c * x + s * y;
  float ny = c * y - s * x;
  x = nx;
  y = ny;
}

void Vector2D::rotate(const Vector2D& center, float angle) {
  Vector2D d = *this - center;
  d.rotate(angle);
  *this = center + d;
}

void Vector2D::adjust_min_bounds() {
  if (x < 0.0f) x = 0.0f;
  if (y < 0.0f) y = 0.0f;
}

void Vector2D::reflect_by(const Vector2D& n) {
  float d = 2.0f * dot(n);
  x -= d * n.x;
  y -= d * n.y;
}

bool Vector2D::is_clockwise(const Vector2D& b, const Vector2D& c) const {
  // Sign of the cross product of b->c and b->this; a point on the line gives zero, hence false.
  return (y - b.y) * (c.x - b.x) - (x - b.x) * (c.y - b.y) < 0.0f;
}

bool Vector2D::is_in_triangle(const Vector2D& p, const Vector2D& a, const Vector2D& b,
                              const Vector2D& c, float& u, float& v, float& w) {
  // Takes c as origin and solves P = uu * A + vv * B, choosing the branch that avoids dividing by
  // a zero A.x or A.y. For a = (1, 0), b = (0, 1), c = (0, 0) and p = (0.25, 0.25), the weights
  // are 0.25, 0.25 and 0.5.
  Vector2D P = p - c;
  Vector2D A = a - c;
  Vector2D B = b - c;
  float uu, vv;
  if (A.x != 0.0f) {
    if (A.y == 0.0f) {
      if (B.y == 0.0f) return false;
      vv = P.y / B.y;
    } else {
      float den = B.y * A.x / A.y - B.x;
      if (den == 0.0f) return false;
      vv = (P.y * A.x / A.y - P.x) / den;
    }
    uu = (P.x - vv * B.x) / A.x;
  } else {
    if (A.y == 0.0f || B.x == 0.0f) return false;
    vv = P.x / B.x;
    uu = (P.y - vv * B.y) / A.y;
  }
  u = uu;
  v = vv;
  w = 1.0f - uu - vv;
  return uu >= 0.0f && uu <= 1.0f && vv >= 0.0f && vv <= 1.0f && w >= 0.0f && w <= 1.0f;
}

std::string Vector2D::debug_data() const {
  std::ostringstream s;
  s << x << ", " << y;
  return s.str();
}

std::ostream& operator<<(std::ostream& out, const Vector2D& v) {
  return out << v.debug_data();
}
