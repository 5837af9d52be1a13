/*
 * Copies a poly array's columns into plain vectors, so tests can compare them whole and keep the
 * values from before a change, and compares vectors component by component within a tolerance.
 */
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/math/vector3d.h"

// Copies of a poly array's columns, for comparing with expected values.
inline std::vector<uint16_t> indices_of(PolyArray& poly) {
  auto s = poly.indices();
  return {s->begin(), s->end()};
}
inline std::vector<Vector3D> positions_of(PolyArray& poly) {
  auto s = poly.positions();
  return {s->begin(), s->end()};
}
inline std::vector<Vector3D> normals_of(PolyArray& poly) {
  auto s = poly.normals();
  return {s->begin(), s->end()};
}

// A tolerance of 0 demands equal values.
inline void expect_near(const Vector3D& got, const Vector3D& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}
