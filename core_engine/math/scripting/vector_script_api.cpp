/*
 * Gives scripts a layer of free functions over the vector and point types: the object arrives as
 * self, is changed in place through its own members or by assignment, and is handed back as *self
 * so that calls can be chained. The exceptions are the two functions that return a test result or
 * a number, and set for Point2D, which returns nothing.
 */
#include "core_engine/math/scripting/vector_script_api.h"

Vector2D& set(Vector2D* self, float x, float y) {
  self->set(x, y);
  return *self;
}

Vector2D& set(Vector2D* self, const Vector2D& v) {
  *self = v;
  return *self;
}

Vector2D& adjust_min_bounds(Vector2D* self) {
  self->adjust_min_bounds();
  return *self;
}

// Scripts give the angle first and the center second; the member takes them the other way round.
Vector2D& rotate(Vector2D* self, float angle, const Vector2D& center) {
  self->rotate(center, angle);
  return *self;
}

Vector2D& rotate(Vector2D* self, float angle) {
  self->rotate(angle);
  return *self;
}

// The test is a static member, so the object is passed as its first argument. The three float
// references go straight through to it.
bool is_in_triangle(Vector2D* self, const Vector2D& a, const Vector2D& b, const Vector2D& c,
                    float& u, float& v, float& w) {
  return Vector2D::is_in_triangle(*self, a, b, c, u, v, w);
}

Vector3D& set(Vector3D* self, float x, float y, float z) {
  self->set(x, y, z);
  return *self;
}

Vector3D& set(Vector3D* self, const Vector3D& v) {
  *self = v;
  return *self;
}

Vector3D& set_as_normal_of(Vector3D* self, const Vector3D& a, const Vector3D& b,
                           const Vector3D& c) {
  self->set_as_normal_of(a, b, c);
  return *self;
}

Vector3D& normalize(Vector3D* self) {
  self->normalize();
  return *self;
}

// Copies first and then normalizes the copy, so v keeps its length unless it is the same object as
// self.
Vector3D& normalize(Vector3D* self, const Vector3D& v) {
  *self = v;
  self->normalize();
  return *self;
}

Vector3D& set_as_cross_of(Vector3D* self, const Vector3D& a, const Vector3D& b) {
  self->set_as_cross_of(a, b);
  return *self;
}

Vector3D& set_as_cross_with(Vector3D* self, const Vector3D& v) {
  self->set_as_cross_with(v);
  return *self;
}

// The object is ignored and stays unnamed; the result depends on a and b alone.
float dot(const Vector3D*, const Vector3D& a, const Vector3D& b) {
  return a.dot(b);
}

Vector3D& coord_by_coord_mult(Vector3D* self, const Vector3D& v) {
  self->coord_by_coord_mult(v);
  return *self;
}

Vector3D& neg(Vector3D* self) {
  self->neg();
  return *self;
}

// The pointer parameter keeps this overload apart from library functions of the same name that
// take numbers.
Vector3D& abs(Vector3D* self) {
  self->abs();
  return *self;
}

Vector3D& rationalize(Vector3D* self) {
  self->rationalize();
  return *self;
}

Vector3D& homogenize(Vector3D* self) {
  self->homogenize();
  return *self;
}

Vector3D& cartesianize(Vector3D* self) {
  self->cartesianize();
  return *self;
}

Vector3D& scalar(Vector3D* self, float f) {
  self->scalar(f);
  return *self;
}

Vector3D& invert(Vector3D* self) {
  self->invert();
  return *self;
}

Vector3D& min(Vector3D* self, const Vector3D& v) {
  self->min(v);
  return *self;
}

Vector3D& max(Vector3D* self, const Vector3D& v) {
  self->max(v);
  return *self;
}

Vector3D& cubic(Vector3D* self, const Vector3D& a, const Vector3D& b, const Vector3D& c,
                const Vector3D& d, float t) {
  self->cubic(a, b, c, d, t);
  return *self;
}

Vector3D& add(Vector3D* self, const Vector3D& v) {
  self->add(v);
  return *self;
}

// The sum is complete before it is stored, so self may also be a or b.
Vector3D& add(Vector3D* self, const Vector3D& a, const Vector3D& b) {
  *self = a + b;
  return *self;
}

Vector3D& sub(Vector3D* self, const Vector3D& v) {
  self->sub(v);
  return *self;
}

// Order matters: (5, 5, 5) and (2, 1, 0) give (3, 4, 5).
Vector3D& sub(Vector3D* self, const Vector3D& a, const Vector3D& b) {
  *self = a - b;
  return *self;
}

Vector3D& adjust_min_bounds(Vector3D* self) {
  self->adjust_min_bounds();
  return *self;
}

Vector3D& blend(Vector3D* self, const Vector3D& a, const Vector3D& b, float t) {
  self->blend(a, b, t);
  return *self;
}

// The object is both the first source and the destination, so Vector3D::blend receives a reference
// to the very vector it writes.
Vector3D& blend(Vector3D* self, const Vector3D& v, float t) {
  self->blend(*self, v, t);
  return *self;
}

Vector3D& slerp(Vector3D* self, const Vector3D& a, const Vector3D& b, float t) {
  self->slerp(a, b, t);
  return *self;
}

// As in the short form of blend, the object's current value is the first source and is then
// overwritten.
Vector3D& slerp(Vector3D* self, const Vector3D& v, float t) {
  self->slerp(*self, v, t);
  return *self;
}

void set(Point2D* self, const Point2D& p) {
  *self = p;
}
