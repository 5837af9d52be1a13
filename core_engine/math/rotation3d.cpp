/*
 * Keeps the angle of an axis-angle rotation within a turn by single-step wraps, and builds the
 * tilt toward a direction. The arithmetic here changes the angle alone and leaves the axis as it
 * was.
 */
#include "core_engine/math/rotation3d.h"

#include <cmath>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/matrix4d.h"

float Rotation3D::lower_wrap(float a) {
  return a < 0.0f ? a + FULL_TURN : a;
}

float Rotation3D::upper_wrap(float a) {
  return FULL_TURN > a ? a : a + MINUS_FULL_TURN;
}

// The lower wrap must come first: -1e-9 plus a full turn rounds to a full turn in float, which the
// upper wrap then brings back to about 0.
Rotation3D::Rotation3D(const Vector3D& ax, float an)
    : axis(ax), angle(upper_wrap(lower_wrap(an))) {}

Rotation3D Rotation3D::from_direction(const Vector3D& direction, float yaw) {
  Rotation3D r;
  if (direction.cmp(VERTICAL_AXIS)) return r;
  const Vector3D c = (direction * VERTICAL_AXIS).normalized();
  float theta =
      std::acos(direction.dot(VERTICAL_AXIS) / (direction.length() * VERTICAL_AXIS.length()));
  // Rounding can push the cosine just past 1, where acos gives NaN; that case counts as no tilt.
  if (std::isnan(theta)) theta = 0.0f;
  Matrix4D turn = IDENTITY;
  turn.rotate_y(-yaw);
  r.axis = turn.transform(c);
  r.angle = -theta;
  return r;
}

Rotation3D& Rotation3D::operator+=(float a) {
  angle = upper_wrap(angle + a);
  return *this;
}

Rotation3D& Rotation3D::operator-=(float a) {
  angle = lower_wrap(angle - a);
  return *this;
}

Rotation3D& Rotation3D::operator*=(float f) {
  angle = upper_wrap(angle * f);
  return *this;
}

Rotation3D& Rotation3D::operator/=(float f) {
  angle /= f;
  return *this;
}

Rotation3D Rotation3D::operator-() const {
  Rotation3D r = *this;
  // A quarter turn becomes three quarters about the same axis.
  r.angle = upper_wrap(angle > 0.0f ? FULL_TURN - angle : -angle);
  return r;
}

bool Rotation3D::operator==(const Rotation3D& r) const {
  return angle == r.angle && axis.x == r.axis.x && axis.y == r.axis.y && axis.z == r.axis.z;
}
