#include "core_engine/math/plane.h"

#include <cmath>
#include <cstdio>

#include "core_engine/math/math_constants.h"

namespace {
bool near_zero(float v) {
  return v > NEG_EPSILON && v < EPSILON;
}
}  // namespace

void Plane::set(const Vector3D& point, const Vector3D& normal) {
  Vector3D n = normal.normalized();
  nx = n.x;
  ny = n.y;
  nz = n.z;
  d = -n.dot(point);
}

void Plane::set(const Vector3D& p1, const Vector3D& p2, const Vector3D& p3) {
  Vector3D n;
  n.set_as_normal_of(p1, p2, p3);
  nx = n.x;
  ny = n.y;
  nz = n.z;
  d = -n.dot(p1);
}

void Plane::normalize() {
  float inv = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
  nx *= inv;
  ny *= inv;
  nz *= inv;
  d *= inv;
}

int Plane::classify_point(const Vector3D& p) const {
  float dist = get_distance(p);
  if (dist > EPSILON) return FRONT;
  if (dist < NEG_EPSILON) return BEHIND;
  return ON_PLANE;
}

int Plane::classify_point_loose(const Vector3D& p) const {
  float dist = get_distance(p);
  if (dist > LOOSE_FRONT) return FRONT;
  if (dist < LOOSE_BACK) return BEHIND;
  return ON_PLANE;
}

bool Plane::is_point_behind_or_on(const Vector3D& p) const {
  return get_distance(p) <= EPSILON;
}

bool Plane::is_point_on(const Vector3D& p) const {
  return std::fabs(get_distance(p)) < EPSILON;
}

void Plane::translate(const Vector3D& v) {
  d -= dot_normal(v);
}

Plane Plane::translated(const Vector3D& v) const {
  Plane r = *this;
  r.translate(v);
  return r;
}

void Plane::translate_inverse(const Vector3D& v) {
  d += dot_normal(v);
}

Plane Plane::translated_inverse(const Vector3D& v) const {
  Plane r = *this;
  r.translate_inverse(v);
  return r;
}

Vector3D Plane::get_point() const {
  if (nx != 0.0f) return {(-d - ny - nz) / nx, 1.0f, 1.0f};
  if (ny != 0.0f) {
    if (nz == 0.0f) return {1.0f, -d / ny, 1.0f};
    return {1.0f, 1.0f, (-d - ny) / nz};
  }
  if (nz != 0.0f) return {1.0f, 1.0f, -d / nz};
  return {1.0f, POINT_FALLBACK, POINT_FALLBACK};
}

int Plane::intersect_line(const Vector3D& origin, const Vector3D& direction, Vector3D& out) const {
  float s = get_distance(origin);
  Vector3D u = direction.normalized();
  float den = dot_normal(u);
  if (near_zero(den)) {
    if (near_zero(s)) out = origin;
    return NO_HIT;
  }
  float t = -s / den;
  out = origin + u * t;
  return HIT;
}

int Plane::intersect_segment(const Vector3D& a, const Vector3D& b, Vector3D& out) const {
  Vector3D ab = b - a;
  float len = ab.length();
  Vector3D u = len != 0.0f ? ab / len : Vector3D();
  float s = get_distance(a);
  float den = dot_normal(u);
  if (near_zero(den)) {
    if (near_zero(s)) out = a;
    return NO_HIT;
  }
  float t = -s / den;
  out = a + u * t;
  if (u.dot(out - a) < NEG_EPSILON) return NO_HIT;
  if ((out - a).length() > len + EPSILON) return NO_HIT;
  return HIT;
}

bool Plane::get_intersection(const Plane& b, const Plane& c, Vector3D& out) const {
  Vector3D na = get_normal();
  Vector3D nb = b.get_normal();
  Vector3D nc = c.get_normal();
  Vector3D bc = nb * nc;
  float det = na.dot(bc);
  if (det == 0.0f) return false;
  Vector3D ca = nc * na;
  Vector3D ab = na * nb;
  out = -(bc * d + ca * b.d + ab * c.d) / det;
  return true;
}

std::string Plane::get_string() const {
  char buf[256];
  std::snprintf(buf, sizeof buf, "(%.5f,%.5f,%.5f,%.5f)", nx, ny, nz, d);
  return buf;
}
