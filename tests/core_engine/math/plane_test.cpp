/*
 * Checks planes against hand-worked values: construction, normalising, point classification,
 * translation, choosing a point of the plane, and intersection. A plane is the four numbers of
 * nx*x + ny*y + nz*z + d = 0, so y = 1 is written (0, 1, 0, -1). The tests share no state. Where
 * an intersection may fail, the output vector is preset to -9 in each coordinate, which tells a
 * written result from an untouched one.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/plane.h"

namespace {
// The divisor is the length plus EPSILON, so even a unit normal comes out slightly short.
constexpr float K = 1.0f / (1.0f + EPSILON);  // what normalising a unit vector gives

// A tolerance of 0 makes the four checks exact, as the default and degenerate planes need.
void expect_plane(const Plane& p, float nx, float ny, float nz, float d, float tol = 1e-6f) {
  EXPECT_NEAR(p.nx, nx, tol);
  EXPECT_NEAR(p.ny, ny, tol);
  EXPECT_NEAR(p.nz, nz, tol);
  EXPECT_NEAR(p.d, d, tol);
}
}  // namespace

TEST(Plane, Constructors) {
  expect_plane(Plane(), 0, 1, 0, 0, 0);
  // The point comes first; the normal is normalised with epsilon.
  expect_plane(Plane(Vector3D(0, 3, 0), Vector3D(0, 2, 0)), 0, 2 / (2 + EPSILON), 0,
               -3 * 2 / (2 + EPSILON));
  // Counter-clockwise seen from above gives an upward normal.
  expect_plane(Plane(Vector3D(0, 1, 0), Vector3D(0, 1, 1), Vector3D(1, 1, 0)), 0, K, 0, -K);
  // Degenerate input gives the all-zero plane, never a division by zero.
  expect_plane(Plane(Vector3D(5, 5, 5), Vector3D(0, 0, 0)), 0, 0, 0, 0, 0);
  expect_plane(Plane(Vector3D(1, 1, 1), Vector3D(2, 2, 2), Vector3D(3, 3, 3)), 0, 0, 0, 0, 0);
  Plane s;
  // d = -(n . p): the normal points to -x and the point is at x = 1, so d is positive.
  s.set(Vector3D(1, 0, 0), Vector3D(-4, 0, 0));
  expect_plane(s, -4 / (4 + EPSILON), 0, 0, 4 / (4 + EPSILON));
  s.set(Vector3D(0, 0, 2), Vector3D(1, 0, 2), Vector3D(0, 1, 2));
  expect_plane(s, 0, 0, K, -2 * K);

  // The normal's length is 5, and d is divided by it too, which keeps the plane in place: 10 / 5 =
  // 2.
  Plane n(0, 3, 4, 10);
  n.normalize();
  expect_plane(n, 0, 0.6f, 0.8f, 2);
  EXPECT_EQ(n.get_normal().y, n.ny);
  EXPECT_EQ(Plane(1, 2, 3, 4).get_string(), "(1.00000,2.00000,3.00000,4.00000)");
}

// The codes are 0 in front, 1 behind and 2 on the plane. The strict band is EPSILON wide on each
// side; the loose one runs from the negative LOOSE_BACK to LOOSE_FRONT, so a point 2 * EPSILON off
// is still on the plane there.
TEST(Plane, ClassificationBands) {
  const Plane p(0, 1, 0, -1);  // y = 1
  struct Case {
    float y;
    int strict, loose;
    bool behind_or_on, on;
  } cases[] = {
      {1, 2, 2, true, true},
      {1 + 2 * EPSILON, 0, 2, false, false},
      {1 - 2 * EPSILON, 1, 2, true, false},
      {1 + 2 * LOOSE_FRONT, 0, 0, false, false},
      {1 + 2 * LOOSE_BACK, 1, 1, true, false},
      {1 + EPSILON / 2, 2, 2, true, true},
  };
  for (const auto& c : cases) {
    Vector3D pt(7, c.y, -3);
    EXPECT_EQ(p.classify_point(pt), c.strict) << c.y;
    EXPECT_EQ(p.classify_point_loose(pt), c.loose) << c.y;
    EXPECT_EQ(p.is_point_behind_or_on(pt), c.behind_or_on) << c.y;
    EXPECT_EQ(p.is_point_on(pt), c.on) << c.y;
  }
  // The distance includes d, 4 - 1 = 3, while dot_normal leaves it out.
  EXPECT_FLOAT_EQ(p.get_distance(Vector3D(0, 4, 0)), 3);
  EXPECT_FLOAT_EQ(p.dot_normal(Vector3D(0, 4, 0)), 4);
}

TEST(Plane, Translation) {
  Plane p(0, 1, 0, -1);
  // Moving by v subtracts n . v from d: -1 - 2 = -3. The inverse adds it, -1 + 2 = 1, and starts
  // from -1 again because translated leaves p unchanged.
  EXPECT_FLOAT_EQ(p.translated(Vector3D(5, 2, 5)).d, -3);  // now y = 3
  EXPECT_FLOAT_EQ(p.translated_inverse(Vector3D(5, 2, 5)).d, 1);
  p.translate(Vector3D(0, 1, 0));
  EXPECT_FLOAT_EQ(p.d, -2);
  p.translate_inverse(Vector3D(0, 1, 0));
  EXPECT_FLOAT_EQ(p.d, -1);
}

TEST(Plane, PointOfThePlaneForEachBranch) {
  struct Case {
    Plane p;
    Vector3D point;
  } cases[] = {
      {{2, 1, 1, 4}, {(-4 - 1 - 1) / 2.0f, 1, 1}},
      {{2, 1, 0, 4}, {(-4 - 1) / 2.0f, 1, 1}},
      {{0, 2, 0, 4}, {1, -2, 1}},
      {{0, 2, 4, 4}, {1, 1, (-4 - 2) / 4.0f}},
      {{0, 0, 4, 4}, {1, 1, -1}},
      {{0, 0, 0, 4}, {1, POINT_FALLBACK, POINT_FALLBACK}},
  };
  // In these rows x is solved for when nx is non-zero, else z when nz is, else y, with the other
  // coordinates at 1. For (0, 2, 4, 4), z = (-4 - 2) / 4 = -1.5.
  for (const auto& c : cases) {
    Vector3D pt = c.p.get_point();
    EXPECT_TRUE(pt.cmp(c.point)) << c.p.get_string() << " " << pt.get_string();
    // A zero normal has no point to satisfy it; the distance would just be d = 4.
    if (!c.p.get_normal().is_zero()) {
      EXPECT_EQ(c.p.get_distance(pt), 0.0f);
    }
  }
}

TEST(Plane, LineAndSegment) {
  const Plane p(0, 1, 0, -1);  // y = 1
  const Vector3D untouched(-9, -9, -9);
  Vector3D out;

  // Line: hits on both sides of the origin.
  EXPECT_EQ(p.intersect_line(Vector3D(2, 5, 3), Vector3D(0, -10, 0), out), 0);
  EXPECT_NEAR(out.y, 1, 1e-5f);
  EXPECT_EQ(out.x, 2);
  // The crossing is at t = (1 - 5) / 3, behind the origin, and a line still counts it.
  EXPECT_EQ(p.intersect_line(Vector3D(2, 5, 3), Vector3D(0, 3, 0), out), 0);
  EXPECT_NEAR(out.y, 1, 1e-5f);
  // Parallel: 2, out copied only when the origin lies in the plane.
  out = untouched;
  EXPECT_EQ(p.intersect_line(Vector3D(0, 5, 0), Vector3D(1, 0, 0), out), 2);
  EXPECT_TRUE(out.cmp(untouched));
  EXPECT_EQ(p.intersect_line(Vector3D(4, 1, 0), Vector3D(1, 0, 0), out), 2);
  EXPECT_TRUE(out.cmp(Vector3D(4, 1, 0)));
  // A zero direction counts as parallel.
  out = untouched;
  EXPECT_EQ(p.intersect_line(Vector3D(0, 5, 0), Vector3D(0, 0, 0), out), 2);
  EXPECT_TRUE(out.cmp(untouched));

  // A result of 2 does not mean that out was left alone, so callers must go by the result. From y
  // = -3 to 0.5 the crossing is at t = 4 / 3.5, past the end, yet it is written.
  struct Seg {
    Vector3D a, b;
    int result;
    bool writes;
    float y;
  } segs[] = {
      {{0, 0, 0}, {0, 2, 0}, 0, true, 1},      // crosses
      {{0, 0, 0}, {0, 1, 0}, 0, true, 1},      // ends on the plane
      {{0, 3, 0}, {0, 5, 0}, 2, true, 1},      // crossing behind a
      {{0, -3, 0}, {0, 0.5f, 0}, 2, true, 1},  // stops short: would-be crossing written
      {{0, 5, 0}, {3, 5, 0}, 2, false, 0},     // parallel, off the plane
      {{0, 1, 0}, {3, 1, 0}, 2, true, 1},      // parallel, in the plane: out = a
      {{0, 3, 0}, {0, 3, 0}, 2, false, 0},     // zero length
  };
  for (const auto& s : segs) {
    out = untouched;
    EXPECT_EQ(p.intersect_segment(s.a, s.b, out), s.result) << s.a.get_string();
    if (s.writes) {
      EXPECT_NEAR(out.y, s.y, 1e-5f) << s.a.get_string();
    } else {
      EXPECT_TRUE(out.cmp(untouched)) << s.a.get_string();
    }
  }
}

TEST(Plane, ThreePlanes) {
  Vector3D out(-9, -9, -9);
  ASSERT_TRUE(Plane(1, 0, 0, -1).get_intersection(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3), out));
  EXPECT_TRUE(out.cmp(Vector3D(1, 2, 3)));
  out.set(-9, -9, -9);
  // Two parallel planes leave no single common point, so out must keep its old value.
  EXPECT_FALSE(Plane(1, 0, 0, -1).get_intersection(Plane(1, 0, 0, -2), Plane(0, 0, 1, -3), out));
  EXPECT_TRUE(out.cmp(Vector3D(-9, -9, -9)));
}
