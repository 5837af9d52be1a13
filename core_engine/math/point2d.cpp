#include "core_engine/math/point2d.h"

#include <cmath>
#include <ostream>
#include <sstream>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/math_functions.h"
#include "core_engine/math/vector2d.h"

namespace {
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
}  // namespace

Point2D::Point2D(const Vector2D& v) : x(truncate_to_int32(v.x)), y(truncate_to_int32(v.y)) {}

Point2D Point2D::operator+(const Point2D& p) const {
  return {wrap_add(x, p.x), wrap_add(y, p.y)};
}
Point2D Point2D::operator-(const Point2D& p) const {
  return {wrap_sub(x, p.x), wrap_sub(y, p.y)};
}
Point2D Point2D::operator-() const {
  return {wrap_sub(0, x), wrap_sub(0, y)};
}

Point2D& Point2D::operator+=(const Point2D& p) {
  *this = *this + p;
  return *this;
}
Point2D& Point2D::operator-=(const Point2D& p) {
  *this = *this - p;
  return *this;
}

Point2D Point2D::operator*(float f) const {
  return {truncate_to_int32(static_cast<float>(x) * f),
          truncate_to_int32(static_cast<float>(y) * f)};
}
Point2D Point2D::operator/(float f) const {
  return {truncate_to_int32(static_cast<float>(x) / f),
          truncate_to_int32(static_cast<float>(y) / f)};
}

float Point2D::get_length() const {
  int64_t sq = int64_t{x} * x + int64_t{y} * y;
  return std::sqrt(static_cast<float>(sq));
}

float Point2D::get_orientation() const {
  float a = std::atan2(-static_cast<float>(x), -static_cast<float>(y));
  if (a < 0.0f) a += FULL_TURN;
  return a;
}

std::string Point2D::get_string() const {
  std::ostringstream s;
  s << x << POINT_SEPARATOR << y;
  return s.str();
}

std::ostream& operator<<(std::ostream& out, const Point2D& p) {
  return out << p.get_string();
}
