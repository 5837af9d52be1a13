#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class Vector2D;

// Integer screen or grid position. Sums and differences wrap like the
// machine's 32-bit integers instead of overflowing.
class Point2D {
 public:
  int32_t x = 0;
  int32_t y = 0;

  constexpr Point2D() = default;
  constexpr Point2D(int32_t px, int32_t py) : x(px), y(py) {}
  // Truncates both components toward zero.
  explicit Point2D(const Vector2D& v);

  void set(int32_t px, int32_t py) {
    x = px;
    y = py;
  }
  void zero() { x = y = 0; }
  bool is_zero() const { return x == 0 && y == 0; }
  bool equal(const Point2D& p) const { return x == p.x && y == p.y; }
  bool not_equal(const Point2D& p) const { return !equal(p); }

  Point2D operator+(const Point2D& p) const;
  Point2D operator-(const Point2D& p) const;
  Point2D operator+() const { return *this; }
  Point2D operator-() const;
  Point2D& operator+=(const Point2D& p);
  Point2D& operator-=(const Point2D& p);
  // Computed in float, truncated toward zero.
  Point2D operator*(float f) const;
  Point2D operator/(float f) const;

  float get_length() const;
  // atan2(-x, -y) in [0, FULL_TURN).
  float get_orientation() const;
  // x, POINT_SEPARATOR, y.
  std::string get_string() const;
};

std::ostream& operator<<(std::ostream& out, const Point2D& p);
