#pragma once

#include <cstdint>

#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"

// sphere: centre x, y, z and radius. direction is expected to be unit length;
// a sphere behind the origin still counts. out, when given, receives the
// first crossing.
bool intersect_ray_sphere(const float sphere[4], const Vector3D& origin, const Vector3D& direction,
                          Vector3D* out = nullptr);
// triangle: three corners, nine floats. Hits with 0 <= t <= max_distance.
bool intersect_ray_triangle(const float triangle[9], const Vector3D& origin,
                            const Vector3D& direction, float max_distance, float* out_t = nullptr);
// Height at position (x, z) inside the square cell of the given size whose
// corner heights are h0 (cx, cz), h1 (cx + size, cz), h2 (cx, cz + size),
// h3 (cx + size, cz + size).
float height_in_grid_cell(const Vector2D& position, const float heights[4], float cell_size);

// Heading from a to b, atan2(dx, dz) in [0, FULL_TURN); 0 for equal points.
float yaw_between_points(const Vector3D& a, const Vector3D& b);
// a - b brought into (-half turn, half turn].
float angle_difference(float a, float b);
// Non-negative values round half up, negative ones always down.
int32_t round_to_int(float f);
// Truncates toward zero, saturating at the int32 range; not-a-number gives 0.
int32_t truncate_to_int32(float f);

int32_t random_int(int32_t n);
float random_float(float n);
// A roll whose chance grows with how far value lies above difficulty.
bool random_check(float value, float difficulty);
