/*
 * Provides a plain four-float value that can be filled from separate numbers or from a Vector3D
 * plus w, and scaled in place.
 */
#pragma once

#include "core_engine/math/vector3d.h"

// Four floats; the default constructor leaves them unset.
class Vector4D {
 public:
  float x;
  float y;
  float z;
  float w;

  Vector4D() = default;
  constexpr Vector4D(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}
  // w = 1 makes v a point.
  explicit constexpr Vector4D(const Vector3D& v, float pw = 1.0f) : x(v.x), y(v.y), z(v.z), w(pw) {}

  void set(float px, float py, float pz, float pw) {
    x = px;
    y = py;
    z = pz;
    w = pw;
  }
  void set(const Vector4D& v) { *this = v; }
  void set(const Vector3D& v, float pw = 1.0f) { set(v.x, v.y, v.z, pw); }

  Vector4D& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    w *= f;
    return *this;
  }
  // Divides once and multiplies four times, w included; f must not be zero.
  Vector4D& operator/=(float f) { return *this *= 1.0f / f; }
};
