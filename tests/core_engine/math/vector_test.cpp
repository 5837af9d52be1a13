/*
 * Checks the 2D, 3D and 4D float vectors and the integer 2D point against fixed expected values.
 * Each test builds its own objects, so the tests share no state and can run in any order. The
 * helpers compare component by component, exactly unless a tolerance is passed. Zero, near-zero,
 * collinear and out-of-range inputs sit beside the ordinary ones, because their results are part
 * of what callers may rely on.
 */
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/point2d.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"

namespace {
// The default tolerance of 0 demands equal values, though -0 still passes as 0; a NaN component
// fails at any tolerance.
void expect_vec(const Vector3D& v, float x, float y, float z, float tol = 0.0f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}
void expect_vec(const Vector2D& v, float x, float y, float tol = 0.0f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
}
}  // namespace

TEST(Vector2D, NormalizeLengthAndZero) {
  Vector2D z(0, 0);
  // A zero vector has to stay zero here instead of turning into NaN through 0/0.
  z.normalize();
  expect_vec(z, 0, 0);
  Vector2D v(3, 4);
  EXPECT_FLOAT_EQ(v.length(), 5);
  EXPECT_FLOAT_EQ(v.squared_length(), 25);
  expect_vec(v.normalized(), 0.6f, 0.8f, 1e-7f);
  EXPECT_FLOAT_EQ(Vector2D(1, 1).distance_to(Vector2D(4, 5)), 5);
  EXPECT_FLOAT_EQ(Vector2D(1, 1).squared_distance_to(Vector2D(4, 5)), 25);
  // Between two Vector2D, * is the dot product, 1*3 + 2*4 = 11; for Vector3D the same operator is
  // the cross product.
  EXPECT_FLOAT_EQ(Vector2D(1, 2) * Vector2D(3, 4), 11);
  expect_vec(Vector2D(1, 2) + 1.0f, 2, 3);
  expect_vec(Vector2D(1, 2) - Vector2D(3, 5), -2, -3);
  Vector2D s(1, 2);
  s.swap_elements();
  expect_vec(s, 2, 1);
  Vector2D m(-1, 2);
  m.adjust_min_bounds();
  expect_vec(m, 0, 2);
}

TEST(Vector2D, OrientationRotationAndReflection) {
  // Orientation is 0 at (0, -1) and grows clockwise with y pointing up: left is a quarter turn, up
  // a half, right three quarters.
  const float q = FULL_TURN / 4;
  struct Case {
    Vector2D v;
    float orientation;
  } cases[] = {{{0, -1}, 0}, {{-1, 0}, q}, {{0, 1}, 2 * q}, {{1, 0}, 3 * q}};
  for (const auto& c : cases) EXPECT_NEAR(c.v.get_orientation(), c.orientation, 1e-6f);
  Vector2D r(0, 1);
  r.rotate(q);  // clockwise: up turns to the right
  expect_vec(r, 1, 0, 1e-6f);
  Vector2D rc(2, 3);
  // Only the offset from the pivot turns: (2, 3) - (1, 1) = (1, 2) becomes (2, -1), and adding the
  // pivot back gives (3, 0).
  rc.rotate(Vector2D(1, 1), q);
  expect_vec(rc, 3, 0, 1e-6f);
  Vector2D f(1, -1);
  // The argument is the unit normal n of the mirror line: f - 2(f.n)n with f.n = -1 gives (1, -1)
  // + (0, 2) = (1, 1).
  f.reflect_by(Vector2D(0, 1));
  expect_vec(f, 1, 1);
  EXPECT_TRUE(Vector2D(0, 1).is_clockwise(Vector2D(0, 0), Vector2D(1, 0)) == false);
  EXPECT_TRUE(Vector2D(1, 0).is_clockwise(Vector2D(0, 0), Vector2D(0, 1)));
}

TEST(Vector2D, InTriangleWeightsAndDegenerateTriangles) {
  // No case below yields -7 as a weight, so the value reveals whether an output was written.
  float u = -7, v = -7, w = -7;
  // The same triangle with a.x == c.x and with a.x != c.x (corners relabelled)
  // gives matching weights.
  Vector2D p(0.25f, 0.25f);
  // The weights follow the order of the corners: 0.25*(0, 1) + 0.25*(1, 0) + 0.5*(0, 0) gives p
  // back.
  ASSERT_TRUE(Vector2D::is_in_triangle(p, {0, 1}, {1, 0}, {0, 0}, u, v, w));
  EXPECT_NEAR(u, 0.25f, 1e-6f);
  EXPECT_NEAR(v, 0.25f, 1e-6f);
  EXPECT_NEAR(w, 0.5f, 1e-6f);
  float u2, v2, w2;
  ASSERT_TRUE(Vector2D::is_in_triangle(p, {1, 0}, {0, 1}, {0, 0}, u2, v2, w2));
  EXPECT_NEAR(u2, v, 1e-6f);
  EXPECT_NEAR(v2, u, 1e-6f);
  EXPECT_NEAR(w2, w, 1e-6f);
  EXPECT_FALSE(Vector2D::is_in_triangle({0.2f, 0.3f}, {1, 1}, {1, 0}, {0, 0}, u2, v2, w2));
  // A corner and an edge count (inclusive).
  EXPECT_TRUE(Vector2D::is_in_triangle({1, 0}, {0, 1}, {1, 0}, {0, 0}, u, v, w));
  EXPECT_TRUE(Vector2D::is_in_triangle({0.5f, 0}, {0, 1}, {1, 0}, {0, 0}, u, v, w));
  // Outside: weights written, result false.
  u = v = w = -7;
  // The point equals 2a + 2b - 3c; the weights still sum to 1, but the negative one puts it
  // outside.
  EXPECT_FALSE(Vector2D::is_in_triangle({2, 2}, {0, 1}, {1, 0}, {0, 0}, u, v, w));
  EXPECT_NE(u, -7);
  // Degenerate triangles: false and outputs untouched.
  const Vector2D degenerate[][3] = {
      {{0, 0}, {1, 1}, {0, 0}},  // a == c
      {{1, 0}, {2, 0}, {0, 0}},  // all on y = 0: A.y == 0 and B.y == 0
      {{0, 1}, {0, 2}, {0, 0}},  // all on x = 0: A.x == 0 and B.x == 0
      {{1, 1}, {2, 2}, {0, 0}},  // collinear: the denominator of v is 0
  };
  for (const auto& t : degenerate) {
    u = v = w = -7;
    EXPECT_FALSE(Vector2D::is_in_triangle({0.5f, 0.5f}, t[0], t[1], t[2], u, v, w));
    EXPECT_EQ(u, -7);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(w, -7);
  }
}

TEST(Vector2D, Text) {
  EXPECT_EQ(Vector2D(1.5f, -2).debug_data(), "1.5, -2");
  std::ostringstream s;
  s << Vector2D(0.25f, 3);
  EXPECT_EQ(s.str(), "0.25, 3");
  expect_vec(Vector2D(Point2D(-3, 7)), -3, 7);
}

TEST(Vector3D, TableOfEdgeCases) {
  Vector3D zero;
  expect_vec(zero, 0, 0, 0);
  zero.normalize();
  expect_vec(zero, 0, 0, 0);
  EXPECT_TRUE(zero.is_zero());

  Vector3D n(3, 0, 4);
  n.normalize();
  // The divisor is the length plus EPSILON, so the result is slightly shorter than a unit vector.
  expect_vec(n, 3 / (5 + EPSILON), 0, 4 / (5 + EPSILON), 1e-7f);

  struct Cart {
    Vector3D in;
    Vector3D out;
    Vector2D flat;
  } carts[] = {
      {{4, 6, 0}, {0, 0, 0}, {0, 0}},
      {{4, 6, EPSILON / 2}, {0, 0, 0}, {0, 0}},
      {{4, 6, -EPSILON / 2}, {0, 0, 0}, {0, 0}},
      {{4, 6, 2}, {2, 3, 1}, {2, 3}},
      {{4, 6, -2}, {-2, -3, 1}, {-2, -3}},
  };
  // z is the divisor: (4, 6, -2) gives (-2, -3, 1). When z is 0 or only EPSILON/2 away from it,
  // the whole vector becomes zero, so z is 0 afterwards instead of 1. Both in-place methods and
  // the 2D copy must agree.
  for (const auto& c : carts) {
    Vector3D a = c.in, b = c.in;
    a.cartesianize();
    b.rationalize();
    expect_vec(a, c.out.x, c.out.y, c.out.z);
    expect_vec(b, c.out.x, c.out.y, c.out.z);
    expect_vec(c.in.cartesianized(), c.flat.x, c.flat.y);
  }
  Vector3D h(2, 3, 4);
  // This reverses the division above: x and y are multiplied by z, 2*4 and 3*4, and z stays 4.
  h.homogenize();
  expect_vec(h, 8, 12, 4);

  Vector3D inv(2, 0, -4);
  // Components become their reciprocals, except that 0 stays 0 rather than becoming infinite.
  inv.invert();
  expect_vec(inv, 0.5f, 0, -0.25f);

  // The comparison needs every component to be smaller, so the equal z of 3 makes it false. Two
  // different vectors can therefore each be not less than the other.
  EXPECT_FALSE(Vector3D(1, 2, 3) < Vector3D(2, 3, 3));
  EXPECT_TRUE(Vector3D(1, 2, 3) < Vector3D(2, 3, 4));

  struct Ortho {
    Vector3D in, out;
  } orthos[] = {
      {{0, 0, 5}, {5, 0, 0}}, {{1, 2, 3}, {-2, 1, 0}}, {{0, 0, 0}, {0, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}}, {{0, 3, 0}, {-3, 0, 0}},
  };
  // When x or y is set the result is (-y, x, 0); when both are 0 it is (z, 0, 0). The dot product
  // is exactly 0 because its terms cancel, as in -2*1 + 1*2 for (1, 2, 3).
  for (const auto& o : orthos) {
    Vector3D g = o.in.get_orthogonal_vector();
    expect_vec(g, o.out.x, o.out.y, o.out.z);
    EXPECT_EQ(g.dot(o.in), 0.0f);
  }
}

TEST(Vector3D, Arithmetic) {
  Vector3D a(1, 2, 3), b(4, -5, 6);
  expect_vec(a * b, 27, 6, -13);  // cross product
  Vector3D c;
  c.set_as_cross_of(a, b);
  EXPECT_TRUE(c.cmp(a * b));
  Vector3D cw = a;
  cw.set_as_cross_with(b);
  EXPECT_TRUE(cw.cmp(c));
  EXPECT_FLOAT_EQ(a.dot(b), 12);
  // Dividing by a vector is the cross product with its reciprocals, here (1, 1/2, 1/4), which
  // gives (-1, 2.75, -1.5).
  expect_vec(a / Vector3D(1, 2, 4), 2.0f / 4 - 3.0f / 2, 3.0f / 1 - 1.0f / 4, 1.0f / 2 - 2.0f / 1);
  expect_vec(a / 2.0f, 0.5f, 1, 1.5f);
  expect_vec(a + 1.0f, 2, 3, 4);
  expect_vec(a - 1.0f, 0, 1, 2);
  expect_vec(a * 2.0f, 2, 4, 6);
  expect_vec(-a, -1, -2, -3);
  Vector3D m = a;
  m.coord_by_coord_mult(b);
  expect_vec(m, 4, -10, 18);
  m = b;
  m.abs();
  expect_vec(m, 4, 5, 6);
  m = b;
  m.neg();
  expect_vec(m, -4, 5, -6);
  expect_vec(a.get_min(b), 1, -5, 3);
  expect_vec(a.get_max(b), 4, 2, 6);
  m = b;
  m.adjust_min_bounds();
  expect_vec(m, 4, 0, 6);
  m = a;
  m.add(b);
  m.sub(a);
  EXPECT_TRUE(m.cmp(b));
  m.scalar(0.5f);
  expect_vec(m, 2, -2.5f, 3);

  EXPECT_FLOAT_EQ(Vector3D(1, 2, 2).length(), 3);
  EXPECT_FLOAT_EQ(a.distance_to(a + Vector3D(2, 3, 6)), 7);
  EXPECT_FLOAT_EQ(a.squared_distance(a + Vector3D(2, 3, 6)), 49);

  Vector3D bl(10, 10, 10);
  // The interpolated point is added to what the vector already holds, 10 + 0.5*2 = 11, which is
  // why bl does not start at zero.
  bl.blend(Vector3D(0, 0, 0), Vector3D(2, 4, 6), 0.5f);
  expect_vec(bl, 11, 12, 13);
  Vector3D sl;
  sl.slerp(Vector3D(0, 0, 0), Vector3D(2, 4, 6), 0.25f);
  expect_vec(sl, 0.5f, 1, 1.5f);

  // Hermite: the ends at t = 0 and 1, and the straight line for tangents p1 - p0.
  Vector3D p0(0, 0, 0), p1(3, 3, 3), t(3, 3, 3);
  Vector3D cu;
  cu.cubic(p0, t, t, p1, 0);
  expect_vec(cu, 0, 0, 0);
  cu.cubic(p0, t, t, p1, 1);
  expect_vec(cu, 3, 3, 3, 1e-6f);
  // At 0.5 the two tangents weigh 1/8 with opposite signs and cancel, leaving the average of the
  // end points.
  cu.cubic(p0, t, t, p1, 0.5f);
  expect_vec(cu, 1.5f, 1.5f, 1.5f, 1e-6f);

  EXPECT_TRUE(Vector3D(1, 2, 3).is_colinear_with(Vector3D(2, 4, 6)));
  EXPECT_FALSE(Vector3D(1, 2, 3).is_colinear_with(Vector3D(2, 4, 7)));
  EXPECT_NEAR(Vector3D(1, 0, 0).cos_with(Vector3D(1, 1, 0)), std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(Vector3D(1, 0, 0).angle_with(Vector3D(0, 5, 0)), FULL_TURN / 4, 1e-6f);
  expect_vec(Vector3D(2, 3, 0).project(Vector3D(4, 0, 0)), 2, 0, 0, 1e-6f);
  // A zero vector has no direction, and its projection is NaN rather than zero.
  EXPECT_TRUE(std::isnan(Vector3D(0, 0, 0).project(Vector3D(1, 0, 0)).x));

  Vector3D nrm;
  // The corner order decides the side: (p1 - p0) x (p2 - p0) = (1, 0, 0) x (0, 0, -1) = (0, 1, 0).
  nrm.set_as_normal_of({0, 0, 0}, {1, 0, 0}, {0, 0, -1});
  expect_vec(nrm, 0, 1 / (1 + EPSILON), 0, 1e-7f);
  // Points on one line span no area, so the normal is zero and carries no direction.
  nrm.set_as_normal_of({1, 1, 1}, {2, 2, 2}, {3, 3, 3});
  expect_vec(nrm, 0, 0, 0);
}

TEST(Vector3D, Text) {
  EXPECT_EQ(Vector3D(1, -2.5f, 1.0f / 3).get_string(), "(1.00000,-2.50000,0.33333)");
  EXPECT_EQ(Vector3D(1, -2.5f, 3).debug_data(), "X: 1, Y: -2.5, Z: 3");
  std::ostringstream s;
  s << Vector3D(0, 1, 2);
  EXPECT_EQ(s.str(), "X: 0, Y: 1, Z: 2");
  // The largest floats are written in full.
  std::string big = Vector3D(3e38f, -3e38f, 3e38f).get_string();
  EXPECT_EQ(big.back(), ')');
  // 3e38 has 39 digits before the point, then the point and five decimals: 45 characters per
  // component and 140 in all.
  EXPECT_EQ(big.size(), 3 * 45 + 1 + 2 + 2u);  // digits, minus, commas, parentheses
}

TEST(Vector4D, ScaleAndSet) {
  Vector4D v(1, 2, 3, 4);
  v *= 2;
  EXPECT_EQ(v.w, 8);
  v /= 4;
  EXPECT_EQ(v.x, 0.5f);
  EXPECT_EQ(v.w, 2);
  Vector4D o;
  o.set(v);
  EXPECT_EQ(o.y, 1);
  o.set(5, 6, 7, 8);
  EXPECT_EQ(o.z, 7);
}

TEST(Vector4D, FromVector3DTakesWOrOne) {
  const Vector3D v(1, 2, 3);
  struct Case {
    Vector4D got;
    float w;
  } cases[] = {{Vector4D(v), 1}, {Vector4D(v, 0), 0}, {Vector4D(v, -2.5f), -2.5f}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.x, 1);
    EXPECT_EQ(c.got.y, 2);
    EXPECT_EQ(c.got.z, 3);
    EXPECT_EQ(c.got.w, c.w);
  }
  Vector4D o(9, 9, 9, 9);
  // Without a w argument, set writes 1 over the old 9 instead of keeping it.
  o.set(v);
  EXPECT_EQ(o.z, 3);
  EXPECT_EQ(o.w, 1);
  o.set(v, 4);
  EXPECT_EQ(o.w, 4);
}

TEST(Vector3D, OneNumberFillsEveryComponent) {
  expect_vec(Vector3D(5), 5, 5, 5);
  expect_vec(Vector3D(-0.5f), -0.5f, -0.5f, -0.5f);
}

TEST(Point2D, ArithmeticTruncationAndText) {
  Point2D a(3, -4);
  EXPECT_FLOAT_EQ(a.get_length(), 5);
  EXPECT_TRUE((a + Point2D(1, 1)).equal(Point2D(4, -3)));
  EXPECT_TRUE((a - Point2D(1, 1)).equal(Point2D(2, -5)));
  EXPECT_TRUE((-a).equal(Point2D(-3, 4)));
  EXPECT_TRUE((+a).equal(a));
  Point2D b = a;
  b += Point2D(1, 2);
  b -= Point2D(0, 1);
  EXPECT_TRUE(b.equal(Point2D(4, -3)));
  EXPECT_TRUE(b.not_equal(a));
  struct Case {
    Point2D p;
    float f;
    Point2D mul, div;
  } cases[] = {
      {{3, -3}, 0.5f, {1, -1}, {6, -6}},
      {{7, -7}, 2.0f, {14, -14}, {3, -3}},
      {{5, 5}, -1.5f, {-7, -7}, {-3, -3}},
  };
  // Results are cut toward zero, not rounded down: -3 * 0.5 = -1.5 becomes -1, and 5 / -1.5 =
  // -3.33 becomes -3.
  for (const auto& c : cases) {
    EXPECT_TRUE((c.p * c.f).equal(c.mul)) << c.p.get_string();
    EXPECT_TRUE((c.p / c.f).equal(c.div)) << c.p.get_string();
  }
  // Out-of-range results saturate instead of overflowing.
  EXPECT_EQ((Point2D(INT32_MAX, 0) * 4.0f).x, INT32_MAX);
  EXPECT_EQ((Point2D(1, 0) / 0.0f).x, INT32_MAX);
  EXPECT_EQ((Point2D(0, 0) / 0.0f).x, 0);  // 0/0 is not a number
  // Unlike scaling, adding points does not saturate: INT32_MAX + 1 wraps around to INT32_MIN.
  EXPECT_EQ((Point2D(INT32_MAX, 0) + Point2D(1, 0)).x, INT32_MIN);
  // Large squares do not overflow.
  EXPECT_FLOAT_EQ(Point2D(100000, 0).get_length(), 100000);

  EXPECT_TRUE(Point2D(Vector2D(2.9f, -2.9f)).equal(Point2D(2, -2)));
  EXPECT_EQ(Point2D(-3, 7).get_string(), std::string("-3") + POINT_SEPARATOR + "7");
  std::ostringstream s;
  s << Point2D(1, 2);
  EXPECT_EQ(s.str(), std::string("1") + POINT_SEPARATOR + "2");
  EXPECT_NEAR(Point2D(1, 0).get_orientation(), 3 * FULL_TURN / 4, 1e-6f);
  Point2D z(1, 1);
  EXPECT_FALSE(z.is_zero());
  z.zero();
  EXPECT_TRUE(z.is_zero());
}
