#pragma once

#include <iosfwd>
#include <string>

class Point2D;

// Two floats; a plain value.
class Vector2D {
 public:
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2D() = default;
  constexpr Vector2D(float px, float py) : x(px), y(py) {}
  explicit Vector2D(const Point2D& p);

  void set(float px, float py) {
    x = px;
    y = py;
  }
  void zero() { x = y = 0.0f; }
  void swap_elements();

  Vector2D operator+(const Vector2D& v) const { return {x + v.x, y + v.y}; }
  Vector2D operator-(const Vector2D& v) const { return {x - v.x, y - v.y}; }
  Vector2D operator+(float f) const { return {x + f, y + f}; }
  Vector2D operator-(float f) const { return {x - f, y - f}; }
  // Dot product.
  float operator*(const Vector2D& v) const { return x * v.x + y * v.y; }
  float dot(const Vector2D& v) const { return x * v.x + y * v.y; }

  float length() const;
  float squared_length() const { return x * x + y * y; }
  float distance_to(const Vector2D& v) const;
  float squared_distance_to(const Vector2D& v) const;

  // A zero vector stays zero; no epsilon otherwise.
  void normalize();
  Vector2D normalized() const;

  // atan2(-x, -y) in [0, FULL_TURN).
  float get_orientation() const;
  // Turns by -angle about the origin (clockwise for a positive angle).
  void rotate(float angle);
  void rotate(const Vector2D& center, float angle);
  void adjust_min_bounds();
  // n is expected to be unit length.
  void reflect_by(const Vector2D& n);
  bool is_clockwise(const Vector2D& b, const Vector2D& c) const;
  // Weights of p in the triangle (a, b, c); false for a degenerate triangle
  // (outputs untouched) or a point outside.
  static bool is_in_triangle(const Vector2D& p, const Vector2D& a, const Vector2D& b,
                             const Vector2D& c, float& u, float& v, float& w);

  std::string debug_data() const;
};

std::ostream& operator<<(std::ostream& out, const Vector2D& v);
