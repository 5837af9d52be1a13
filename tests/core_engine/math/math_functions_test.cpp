/*
 * Pins down ray hits, grid heights, angles, rounding and random draws with small hand-worked
 * cases. The table-driven tests run one call per row and compare it with the expected value beside
 * it. The height test also draws its positions from a local generator with a fixed seed. The
 * random tests go through the C library's shared rand() state, so they call srand() before
 * drawing.
 */
#include <cmath>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/math_functions.h"

TEST(MathFunctions, RaySphere) {
  // Centre (0, 0, 10) and radius 2, so a ray along +z from the origin enters at z = 10 - 2 = 8.
  const float sphere[4] = {0, 0, 10, 2};
  Vector3D out;
  ASSERT_TRUE(intersect_ray_sphere(sphere, Vector3D(0, 0, 0), Vector3D(0, 0, 1), &out));
  EXPECT_NEAR(out.z, 8, 1e-5f);
  EXPECT_TRUE(intersect_ray_sphere(sphere, Vector3D(0, 0, 0), Vector3D(0, 0, 1)));
  // Behind the origin still counts.
  EXPECT_TRUE(intersect_ray_sphere(sphere, Vector3D(0, 0, 20), Vector3D(0, 0, 1)));
  // This ray passes 3 units from the centre, more than the radius of 2.
  EXPECT_FALSE(intersect_ray_sphere(sphere, Vector3D(0, 3, 0), Vector3D(0, 0, 1)));
  // Tangent: disc is exactly 0.
  EXPECT_TRUE(intersect_ray_sphere(sphere, Vector3D(0, 2, 0), Vector3D(0, 0, 1), &out));
  EXPECT_NEAR(out.z, 10, 1e-5f);
}

TEST(MathFunctions, RayTriangle) {
  const float tri[9] = {0, 0, 5, 1, 0, 5, 0, 1, 5};
  float t = -1;
  ASSERT_TRUE(intersect_ray_triangle(tri, Vector3D(0.2f, 0.2f, 0), Vector3D(0, 0, 1), 10, &t));
  EXPECT_NEAR(t, 5, 1e-5f);
  EXPECT_TRUE(intersect_ray_triangle(tri, Vector3D(0.2f, 0.2f, 0), Vector3D(0, 0, 1), 10));
  // Reset to a value no hit can give, so the loop can show that a miss leaves the output
  // untouched.
  t = -1;
  struct Case {
    Vector3D origin, dir;
    float max;
  } misses[] = {
      {{0.2f, 0.2f, 0}, {0, 0, 1}, 4},    // beyond max_distance
      {{0.2f, 0.2f, 6}, {0, 0, 1}, 10},   // triangle behind
      {{0.8f, 0.8f, 0}, {0, 0, 1}, 10},   // outside (u + v > 1)
      {{-0.1f, 0.2f, 0}, {0, 0, 1}, 10},  // outside (u < 0)
      {{0.2f, 0.2f, 0}, {1, 0, 0}, 10},   // parallel
  };
  for (const auto& m : misses) {
    EXPECT_FALSE(intersect_ray_triangle(tri, m.origin, m.dir, m.max, &t)) << m.origin.get_string();
    EXPECT_EQ(t, -1);
  }
}

TEST(MathFunctions, HeightInGridCell) {
  // Heights of a plane are reproduced in both triangles of every cell.
  auto h = [](float x, float z) { return 0.5f * x - 0.25f * z + 3; };
  const float size = 4;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, 40);
  for (int i = 0; i < 2000; ++i) {
    Vector2D p(pos(rng), pos(rng));
    // Lower corner of the cell that holds p: with size 4, x = 7 gives floor(1.75) = 1 and cx = 4.
    float cx = size * std::floor(p.x / size), cz = size * std::floor(p.y / size);
    const float heights[4] = {h(cx, cz), h(cx + size, cz), h(cx, cz + size),
                              h(cx + size, cz + size)};
    EXPECT_NEAR(height_in_grid_cell(p, heights, size), h(p.x, p.y), 1e-3f);
  }
  // The two triangles differ: a ridge along the diagonal.
  const float ridge[4] = {0, 0, 0, 8};
  EXPECT_NEAR(height_in_grid_cell(Vector2D(1, 1), ridge, size), 0, 1e-5f);      // triangle A
  // Only the far corner is raised, to 8. At (3, 3) both cell fractions are 0.75, so triangle B
  // gives 8 * (0.75 + 0.75 - 1) = 4, while triangle A is flat at 0.
  EXPECT_NEAR(height_in_grid_cell(Vector2D(3, 3), ridge, size), 4, 1e-4f);      // triangle B
  EXPECT_NEAR(height_in_grid_cell(Vector2D(2, 2), ridge, size), 0, 1e-4f);      // diagonal, B
  EXPECT_NEAR(height_in_grid_cell(Vector2D(4 + 3, 3), ridge, size), 4, 1e-4f);  // next cell
  // Negative positions use the cell below them.
  EXPECT_NEAR(height_in_grid_cell(Vector2D(-1, -1), ridge, size), 4, 1e-4f);
}

TEST(MathFunctions, Angles) {
  const float q = FULL_TURN / 4;
  // Coincident points have no direction and give 0. The other cases put +z at 0, +x at a quarter
  // turn, -z at a half and -x at three quarters; a difference in y has no effect.
  EXPECT_EQ(yaw_between_points(Vector3D(1, 2, 3), Vector3D(1, 2, 3)), 0);
  EXPECT_NEAR(yaw_between_points(Vector3D(0, 0, 0), Vector3D(1, 0, 0)), q, 1e-6f);
  EXPECT_NEAR(yaw_between_points(Vector3D(0, 0, 0), Vector3D(0, 0, -1)), 2 * q, 1e-6f);
  EXPECT_NEAR(yaw_between_points(Vector3D(0, 0, 0), Vector3D(-1, 5, 0)), 3 * q, 1e-6f);
  EXPECT_EQ(yaw_between_points(Vector3D(0, 0, 0), Vector3D(0, 9, 1)), 0);

  // The expected value is a - b brought within half a turn: 0.1 - (FULL_TURN - 0.1) becomes 0.2.
  // Whole turns in either input drop out.
  struct Case {
    float a, b, diff;
  } cases[] = {
      {0.1f, FULL_TURN - 0.1f, 0.2f},
      {FULL_TURN - 0.1f, 0.1f, -0.2f},
      {-0.1f, 0.1f, -0.2f},
      {0.1f, -0.1f, 0.2f},
      {1, 1, 0},
      {3 * FULL_TURN + 1, 1, 0},
      {1, -5 * FULL_TURN + 1.5f, -0.5f},
      {2 * q + 0.1f, 0, -(2 * q - 0.1f)},
      {2 * q - 0.1f, 0, 2 * q - 0.1f},
      {0, 2 * q - 0.001f, -(2 * q - 0.001f)},
  };
  for (const auto& c : cases) {
    float d = angle_difference(c.a, c.b);
    EXPECT_NEAR(d, c.diff, 2e-5f) << c.a << " " << c.b;
    EXPECT_GT(d, -2 * q - 1e-6f);
    EXPECT_LE(d, 2 * q + 1e-6f);
  }
}

TEST(MathFunctions, Rounding) {
  // Positive halves round up, but negative fractions go down, so -1.2 gives -2 and not -1. Values
  // beyond the int32 range clamp to its ends, and NaN gives 0.
  struct Case {
    float f;
    int32_t r;
  } cases[] = {
      {0, 0},      {1.5f, 2},   {1.49f, 1}, {2, 2},    {-2, -2},           {-1.2f, -2},
      {-1.5f, -2}, {-1.7f, -2}, {-0.0f, 0}, {0.5f, 1}, {1e10f, INT32_MAX}, {-1e10f, INT32_MIN},
      {NAN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_int(c.f), c.r) << c.f;
  EXPECT_EQ(truncate_to_int32(-2.9f), -2);
  EXPECT_EQ(truncate_to_int32(2.9f), 2);
  EXPECT_EQ(truncate_to_int32(INFINITY), INT32_MAX);
}

TEST(MathFunctions, RandomZeroDrawsNothing) {
  std::srand(1234);
  int first = std::rand();
  std::srand(1234);
  // If either call drew a number, the rand() below would return the second value of the sequence
  // instead of the first.
  EXPECT_EQ(random_int(0), 0);
  EXPECT_EQ(random_float(0), 0);
  EXPECT_EQ(std::rand(), first);
}

TEST(MathFunctions, RandomRangesAndChecks) {
  std::srand(99);
  for (int i = 0; i < 10000; ++i) {
    int32_t r = random_int(10);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 10);
    float f = random_float(2);
    EXPECT_GE(f, 0);
    EXPECT_LT(f, 2);
    EXPECT_LE(random_int(-10), 0);
  }
  // The share of successes follows the band the value falls in.
  auto rate = [](float value, float difficulty) {
    int hits = 0;
    const int n = 200000;
    // Each success adds 1. With 200000 tries the standard deviation of the share is at most about
    // 0.0011, so the 0.01 tolerance leaves ample room.
    for (int i = 0; i < n; ++i) hits += random_check(value, difficulty);
    return double(hits) / n;
  };
  // A value of 10 succeeds less often as the difficulty rises from 7.5 to 11. Difficulty 0 does
  // not guarantee success: 25 passes about half the time.
  struct Case {
    float value, difficulty;
    double rate;
  } cases[] = {
      {20, 10, 0.69}, {10, 7.5f, 0.39}, {10, 8.5f, 0.19}, {10, 10, 0.04}, {10, 11, 0},
      {0, 5, 0},      {0, 0, 0},        {25, 0, 0.5},     {60, 0, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(rate(c.value, c.difficulty), c.rate, 0.01) << c.value;
}
