/*
 * Compares component by component with gtest's non-fatal EXPECT_NEAR, so one call reports each
 * component out of tolerance instead of stopping at the first. is_finite returns a bool instead,
 * and NaN fails it as well as either infinity.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"

// Element-wise comparisons of the engine's matrices and vectors.
inline void expect_near(const Matrix4D& actual, const Matrix4D& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
  }
}

inline void expect_near(const Vector3D& actual, const Vector3D& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline bool is_finite(const Matrix4D& m) {
  for (float f : m.m) {
    if (!std::isfinite(f)) return false;
  }
  return true;
}
