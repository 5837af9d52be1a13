#pragma once

#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"

class Matrix4D;

// Below these gaps between two quaternions slerp interpolates linearly.
inline constexpr double SLERP_THRESHOLD = 1e-4;
inline constexpr float SLERP_THRESHOLD_F = 1e-4f;
// With -2 the Euler angles are roll, pitch and yaw applied about x, y, z.
inline constexpr float EULER_PITCH_FACTOR = -2.0f;
// Virtual trackball of radius 0.8 with a hyperbolic sheet outside it.
inline constexpr float TRACKBALL_R2 = 0.8f * 0.8f;
inline constexpr float TRACKBALL_INNER = 0.8f * 0.70710678118654752f;
inline constexpr float TRACKBALL_H = 0.8f * 0.8f / 2.0f;
inline constexpr float TRACKBALL_DIAMETER = 2.0f * 0.8f;

// Rotation as (x, y, z, w), the vector part first. Operations normalise only
// where said.
class Quaternion {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}

  // An axis shorter than EPSILON gives the identity.
  void set_from_axis_angle(const Vector3D& axis, float angle);
  // The rotation of the matrix's 3x3 part.
  void set_from_matrix(const Matrix4D& m);
  void set_from_axes(const Vector3D& x_axis, const Vector3D& y_axis, const Vector3D& z_axis);
  // Columns of the rotation matrix; null outputs are skipped.
  void get_axes(Vector3D* x_axis, Vector3D* y_axis, Vector3D* z_axis) const;
  void rotate(Vector3D& v) const;
  void rotate(Vector4D& v) const;
  void get_euler_angles(float& a, float& b, float& c) const;
  bool is_identity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
  bool operator==(const Quaternion& q) const = default;

  float length() const;
  float squared_length() const { return x * x + y * y + z * z + w * w; }
  float dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
  void zero() { x = y = z = w = 0.0f; }

  Quaternion operator+(const Quaternion& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
  Quaternion operator-(const Quaternion& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
  Quaternion& operator+=(const Quaternion& q) { return *this = *this + q; }
  Quaternion& operator-=(const Quaternion& q) { return *this = *this - q; }
  Quaternion operator+(float f) const { return {x + f, y + f, z + f, w + f}; }
  Quaternion operator-(float f) const { return {x - f, y - f, z - f, w - f}; }
  Quaternion& operator+=(float f) { return *this = *this + f; }
  Quaternion& operator-=(float f) { return *this = *this - f; }
  Quaternion operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
  Quaternion& operator*=(float f) { return *this = *this * f; }
  // Hamilton product: (a * b) rotates by b first, then by a.
  Quaternion operator*(const Quaternion& b) const;
  Quaternion& operator*=(const Quaternion& b) { return *this = *this * b; }
  Quaternion operator+() const { return *this; }

  // b * a, normalised; the identity when shorter than EPSILON.
  void multiply_normalized(const Quaternion& a, const Quaternion& b);
  void negate() { x = -x, y = -y, z = -z, w = -w; }
  void conjugate() { x = -x, y = -y, z = -z; }
  void normalize();
  void invert();
  Quaternion get_inverse() const;
  Quaternion get_inverse_normalized() const;
  void log();
  void exp();

  // Shorter-arc spherical interpolation, not normalised.
  void slerp(const Quaternion& q1, const Quaternion& q2, float t);
  void slerp_float(const Quaternion& q1, const Quaternion& q2, float t);
  // Rotation of a virtual trackball dragged from p1 to p2.
  void trackball(const Vector2D& p1, const Vector2D& p2);
};
