#pragma once

// Four floats; the default constructor leaves them unset.
class Vector4D {
 public:
  float x;
  float y;
  float z;
  float w;

  Vector4D() = default;
  constexpr Vector4D(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}

  void set(float px, float py, float pz, float pw) {
    x = px;
    y = py;
    z = pz;
    w = pw;
  }
  void set(const Vector4D& v) { *this = v; }

  Vector4D& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    w *= f;
    return *this;
  }
  Vector4D& operator/=(float f) { return *this *= 1.0f / f; }
};
