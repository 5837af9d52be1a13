#pragma once

#include <cstdint>

#include "core_engine/math/vector3d.h"

// Axis and angle (radians). The operations keep the angle within one turn by
// adding or subtracting at most one turn.
class Rotation3D {
 public:
  Vector3D axis = VERTICAL_AXIS;
  float angle = 0.0f;

  Rotation3D() = default;
  // The angle is wrapped both ways; the axis is kept as given.
  Rotation3D(const Vector3D& axis, float angle);
  // The tilt that takes VERTICAL_AXIS onto direction, its axis turned by
  // -yaw about y. The angle is negative and not wrapped.
  static Rotation3D from_direction(const Vector3D& direction, float yaw);

  Rotation3D& operator+=(const Rotation3D& r) { return *this += r.angle; }
  Rotation3D& operator-=(const Rotation3D& r) { return *this -= r.angle; }
  Rotation3D& operator+=(float a);
  Rotation3D& operator-=(float a);
  Rotation3D& operator*=(float f);
  Rotation3D& operator*=(int32_t f) { return *this *= static_cast<float>(f); }
  Rotation3D& operator/=(float f);
  Rotation3D& operator/=(int32_t f) { return *this /= static_cast<float>(f); }

  Rotation3D operator+(const Rotation3D& r) const { return {axis, angle + r.angle}; }
  Rotation3D operator-(const Rotation3D& r) const { return {axis, angle - r.angle}; }
  Rotation3D operator*(const Rotation3D& r) const { return {axis, angle * r.angle}; }
  Rotation3D operator/(const Rotation3D& r) const { return {axis, angle / r.angle}; }
  Rotation3D operator+(float a) const { return {axis, angle + a}; }
  Rotation3D operator-(float a) const { return {axis, angle - a}; }
  Rotation3D operator*(float f) const { return {axis, angle * f}; }
  Rotation3D operator/(float f) const { return {axis, angle / f}; }
  Rotation3D operator*(int32_t f) const { return *this * static_cast<float>(f); }
  Rotation3D operator/(int32_t f) const { return *this / static_cast<float>(f); }
  Rotation3D operator-() const;

  // Exact: the angle, then x, y, z.
  bool operator==(const Rotation3D& r) const;
  bool operator!=(const Rotation3D& r) const { return !(*this == r); }

  // Add one turn when below 0; subtract one unless below FULL_TURN.
  static float lower_wrap(float a);
  static float upper_wrap(float a);
};
