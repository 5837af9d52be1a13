#pragma once

#include "core_engine/math/point2d.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"

// Vector and point members that scripts call, as free functions named like
// the Lua member (the bindings name them in their error texts). Those that
// change the object return it, so a script gets its own object back.

Vector2D& set(Vector2D* self, float x, float y);
Vector2D& set(Vector2D* self, const Vector2D& v);
Vector2D& adjust_min_bounds(Vector2D* self);
Vector2D& rotate(Vector2D* self, float angle, const Vector2D& center);
Vector2D& rotate(Vector2D* self, float angle);
// The object is the point tested; u, v and w keep what the test leaves.
bool is_in_triangle(Vector2D* self, const Vector2D& a, const Vector2D& b, const Vector2D& c,
                    float& u, float& v, float& w);

Vector3D& set(Vector3D* self, float x, float y, float z);
Vector3D& set(Vector3D* self, const Vector3D& v);
Vector3D& set_as_normal_of(Vector3D* self, const Vector3D& a, const Vector3D& b, const Vector3D& c);
Vector3D& normalize(Vector3D* self);
Vector3D& normalize(Vector3D* self, const Vector3D& v);
Vector3D& set_as_cross_of(Vector3D* self, const Vector3D& a, const Vector3D& b);
Vector3D& set_as_cross_with(Vector3D* self, const Vector3D& v);
float dot(const Vector3D* self, const Vector3D& a, const Vector3D& b);
Vector3D& coord_by_coord_mult(Vector3D* self, const Vector3D& v);
Vector3D& neg(Vector3D* self);
Vector3D& abs(Vector3D* self);
Vector3D& rationalize(Vector3D* self);
Vector3D& homogenize(Vector3D* self);
Vector3D& cartesianize(Vector3D* self);
Vector3D& scalar(Vector3D* self, float f);
Vector3D& invert(Vector3D* self);
Vector3D& min(Vector3D* self, const Vector3D& v);
Vector3D& max(Vector3D* self, const Vector3D& v);
Vector3D& cubic(Vector3D* self, const Vector3D& a, const Vector3D& b, const Vector3D& c,
                const Vector3D& d, float t);
Vector3D& add(Vector3D* self, const Vector3D& v);
Vector3D& add(Vector3D* self, const Vector3D& a, const Vector3D& b);
Vector3D& sub(Vector3D* self, const Vector3D& v);
Vector3D& sub(Vector3D* self, const Vector3D& a, const Vector3D& b);
Vector3D& adjust_min_bounds(Vector3D* self);
Vector3D& blend(Vector3D* self, const Vector3D& a, const Vector3D& b, float t);
Vector3D& blend(Vector3D* self, const Vector3D& v, float t);
Vector3D& slerp(Vector3D* self, const Vector3D& a, const Vector3D& b, float t);
Vector3D& slerp(Vector3D* self, const Vector3D& v, float t);

void set(Point2D* self, const Point2D& p);
