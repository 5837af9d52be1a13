#include "core_engine/math/quaternion.h"

#include <algorithm>
#include <cmath>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/matrix4d.h"

void Quaternion::set_from_axis_angle(const Vector3D& axis, float angle) {
  const float len = axis.length();
  if (len < EPSILON) {
    *this = Quaternion();
    return;
  }
  const float h = angle * 0.5f;
  const float s = std::sin(h) / len;
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
  w = std::cos(h);
}

void Quaternion::set_from_matrix(const Matrix4D& mat) {
  const float* m = mat.m;
  const float trace = m[0] + m[5] + m[10];
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f);
    w = s * 0.5f;
    s = 0.5f / s;
    x = (m[6] - m[9]) * s;
    y = (m[8] - m[2]) * s;
    z = (m[1] - m[4]) * s;
    return;
  }
  int i = m[5] > m[0] ? 1 : 0;
  if (m[10] > m[4 * i + i]) i = 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  auto d = [m](int a, int b) { return m[4 * a + b]; };
  float s = std::sqrt(d(i, i) - (d(j, j) + d(k, k)) + 1.0f);
  float q[3];
  q[i] = s * 0.5f;
  s = 0.5f / s;
  w = (d(j, k) - d(k, j)) * s;
  q[j] = (d(i, j) + d(j, i)) * s;
  q[k] = (d(i, k) + d(k, i)) * s;
  x = q[0];
  y = q[1];
  z = q[2];
}

void Quaternion::set_from_axes(const Vector3D& xa, const Vector3D& ya, const Vector3D& za) {
  const Matrix4D m(xa.x, xa.y, xa.z, 0, ya.x, ya.y, ya.z, 0, za.x, za.y, za.z, 0, 0, 0, 0, 1);
  set_from_matrix(m);
}

void Quaternion::get_axes(Vector3D* x_axis, Vector3D* y_axis, Vector3D* z_axis) const {
  Matrix4D m;
  m.load_rotate(*this);
  if (x_axis) x_axis->set(m.m[0], m.m[1], m.m[2]);
  if (y_axis) y_axis->set(m.m[4], m.m[5], m.m[6]);
  if (z_axis) z_axis->set(m.m[8], m.m[9], m.m[10]);
}

void Quaternion::rotate(Vector3D& v) const {
  Matrix4D m;
  m.load_rotate(*this);
  m.transform_no_translation(v);
}

void Quaternion::rotate(Vector4D& v) const {
  Matrix4D m;
  m.load_rotate(*this);
  m.transform(v);
}

void Quaternion::get_euler_angles(float& a, float& b, float& c) const {
  a = std::atan2(2 * (x * w + y * z), -x * x - y * y + z * z + w * w);
  b = std::asin(EULER_PITCH_FACTOR * (x * z - y * w));
  c = std::atan2(2 * (z * w + x * y), x * x - y * y - z * z + w * w);
}

float Quaternion::length() const {
  return std::sqrt(squared_length());
}

Quaternion Quaternion::operator*(const Quaternion& b) const {
  return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
          w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
}

void Quaternion::multiply_normalized(const Quaternion& a, const Quaternion& b) {
  *this = b * a;
  normalize();
}

void Quaternion::normalize() {
  const float len = length();
  if (len < EPSILON) {
    *this = Quaternion();
    return;
  }
  *this = *this * (1.0f / len);
}

void Quaternion::invert() {
  *this = get_inverse();
}

Quaternion Quaternion::get_inverse() const {
  const float len = length();
  if (len < EPSILON) return Quaternion();
  const float inv = 1.0f / len;
  return {-x * inv, -y * inv, -z * inv, w * inv};
}

Quaternion Quaternion::get_inverse_normalized() const {
  const float inv = 1.0f / length();
  Quaternion r(-x * inv, -y * inv, -z * inv, w * inv);
  r.normalize();
  return r;
}

void Quaternion::log() {
  const float n = std::sqrt(x * x + y * y + z * z);
  const float f = std::atan2(n, w) / n;
  x *= f;
  y *= f;
  z *= f;
  w = 0.0f;
}

void Quaternion::exp() {
  const float n = std::sqrt(x * x + y * y + z * z);
  const float f = std::sin(n) / n;
  x *= f;
  y *= f;
  z *= f;
  w = std::cos(n);
}

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t) {
  Quaternion b = q2;
  float d = q1.dot(q2);
  if (d < 0.0f) {
    b.negate();
    d = -d;
  }
  float wa, wb;
  if (1.0 - static_cast<double>(d) > SLERP_THRESHOLD) {
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  } else {
    wa = 1.0f - t;
    wb = t;
  }
  *this = q1 * wa + b * wb;
}

void Quaternion::slerp_float(const Quaternion& q1, const Quaternion& q2, float t) {
  const float d = q1.dot(q2);
  const float ad = std::fabs(d);
  float wa, wb;
  if (1.0f - ad < SLERP_THRESHOLD_F) {
    wa = 1.0f - t;
    wb = t;
  } else {
    const float theta = std::acos(ad);
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  if (d < 0.0f) wb = -wb;
  *this = q1 * wa + q2 * wb;
}

void Quaternion::trackball(const Vector2D& p1, const Vector2D& p2) {
  if (std::fabs(p1.x - p2.x) < EPSILON && std::fabs(p1.y - p2.y) < EPSILON) {
    *this = Quaternion();
    return;
  }
  auto depth = [](const Vector2D& p) {
    const float d = p.length();
    return d < TRACKBALL_INNER ? std::sqrt(TRACKBALL_R2 - d * d) : TRACKBALL_H / d;
  };
  const Vector3D P1(p1.x, p1.y, depth(p1));
  const Vector3D P2(p2.x, p2.y, depth(p2));
  const Vector3D axis = P2 * P1;
  const float t = std::min(1.0f, (P1 - P2).length() / TRACKBALL_DIAMETER);
  set_from_axis_angle(axis, 2.0f * std::asin(t));
}
