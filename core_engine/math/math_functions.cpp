/*
 * Geometry, angle, rounding and chance helpers. The ray tests solve for a distance along the ray
 * and leave the output untouched on a miss. The grid height comes from a Plane through three cell
 * corners, and rounding builds on the saturating truncation. The chance functions draw through
 * random_unit, so they share the C library's process-wide rand() sequence.
 */
#include "core_engine/math/math_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/plane.h"

bool intersect_ray_sphere(const float sphere[4], const Vector3D& origin, const Vector3D& direction,
                          Vector3D* out) {
  Vector3D v = Vector3D(sphere[0], sphere[1], sphere[2]) - origin;
  float r = sphere[3];
  // tca is the distance along the ray to the point nearest the centre. A centre 10 ahead and 3
  // aside with radius 5 gives disc 25 - (109 - 100) = 16, so the first crossing lies at 10 - 4 =
  // 6.
  float tca = direction.dot(v);
  float disc = r * r - (v.squared_length() - tca * tca);
  if (disc < 0.0f) return false;
  if (out) *out = origin + direction * (tca - std::sqrt(disc));
  return true;
}

bool intersect_ray_triangle(const float triangle[9], const Vector3D& origin,
                            const Vector3D& direction, float max_distance, float* out_t) {
  Vector3D ta(triangle[0], triangle[1], triangle[2]);
  Vector3D tb(triangle[3], triangle[4], triangle[5]);
  Vector3D tc(triangle[6], triangle[7], triangle[8]);
  Vector3D e1 = tb - ta;
  Vector3D e2 = tc - ta;
  Vector3D pv = direction * e2;
  float det = e1.dot(pv);
  // det nears zero when the ray runs parallel to the triangle. Either sign is accepted otherwise,
  // so both faces can be hit.
  if (det > NEG_EPSILON && det < EPSILON) return false;
  float inv = 1.0f / det;
  Vector3D tv = origin - ta;
  float u = tv.dot(pv) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  Vector3D qv = tv * e1;
  float v = direction.dot(qv) * inv;
  if (v < 0.0f || u + v > 1.0f) return false;
  float t = e2.dot(qv) * inv;
  if (t > max_distance || t < 0.0f) return false;
  if (out_t) *out_t = t;
  return true;
}

float height_in_grid_cell(const Vector2D& position, const float heights[4], float cell_size) {
  // floor rather than a cast to unsigned: the same cell for the usual
  // non-negative positions, and defined for negative or huge ones.
  float cx = cell_size * std::floor(position.x / cell_size);
  float cz = cell_size * std::floor(position.y / cell_size);
  Vector3D c0(cx, heights[0], cz);
  Vector3D c1(cx + cell_size, heights[1], cz);
  Vector3D c2(cx, heights[2], cz + cell_size);
  Vector3D c3(cx + cell_size, heights[3], cz + cell_size);
  // The cell is split along the diagonal from c1 to c2. With cell_size 2, position (3, 0.5) lies 1
  // + 0.5 = 1.5 < 2 into its cell and uses c0, c1, c2.
  Plane plane =
      (position.x - cx) + (position.y - cz) < cell_size ? Plane(c0, c1, c2) : Plane(c1, c2, c3);
  Vector3D out;
  plane.intersect_line(Vector3D(position.x, 0.0f, position.y), VERTICAL_AXIS, out);
  return out.y;
}

float yaw_between_points(const Vector3D& a, const Vector3D& b) {
  if (a.cmp(b)) return 0.0f;
  float yaw = std::atan2(b.x - a.x, b.z - a.z);
  if (yaw < 0.0f) yaw += FULL_TURN;
  return yaw;
}

float angle_difference(float a, float b) {
  if (a < 0.0f) a += (std::floor(-a / FULL_TURN) + 1.0f) * FULL_TURN;
  if (b < 0.0f) b += (std::floor(-b / FULL_TURN) + 1.0f) * FULL_TURN;
  // fmod keeps the sign of its first argument, so a is first raised to at least b. For a 0.1 and b
  // 6.2, a becomes about 6.383 and the result 0.183.
  if (b > a) a += (std::floor((b - a) / FULL_TURN) + 1.0f) * FULL_TURN;
  float r = std::fmod(a - b, FULL_TURN);
  if (static_cast<double>(r) > HALF_TURN) r += MINUS_FULL_TURN;
  return r;
}

int32_t truncate_to_int32(float f) {
  if (std::isnan(f)) return 0;
  // 2^31 is exact as a float and INT32_MAX is not, hence >=. Casting a value outside the range
  // would be undefined.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

int32_t round_to_int(float f) {
  // 2.5 has frac 0.5 and goes up to 3; -2.3 has frac -0.3 and goes down to -3.
  float frac = f - static_cast<float>(truncate_to_int32(f));
  return truncate_to_int32(frac < 0.5f ? std::floor(f) : std::ceil(f));
}

namespace {
double random_unit() {
  return std::rand() * RAND_SCALE;
}
}  // namespace

int32_t random_int(int32_t n) {
  if (n == 0) return 0;
  return static_cast<int32_t>(n * random_unit());
}

float random_float(float n) {
  if (n == 0.0f) return 0.0f;
  return static_cast<float>(n * random_unit());
}

bool random_check(float value, float difficulty) {
  double r01 = random_unit();
  int roll = static_cast<int>(r01 * PERCENT_SCALE);
  if (difficulty == 0.0f) return 2.0f * value > static_cast<float>(r01 * PERCENT_SCALE);
  if (value == 0.0f) return false;
  // m is the margin between tiers, smaller for values under 10. Value 20 against difficulty 15
  // gives 20 - 3 = 17 > 15, so rolls 31 to 99 pass.
  float m = std::min(1.0f, value / CHECK_DIVISOR);
  if (value + CHECK_FACTOR * m > difficulty) return roll > 30;
  if (value - 2.0f * m > difficulty) return roll > 60;
  if (value - m > difficulty) return roll > 80;
  if (value >= difficulty) return roll > 95;
  return false;
}
