/*
 * Checks an axis-aligned box that is held as two corners, from which its size, centre, volume and
 * face planes follow. The cases fix how the box behaves when one corner moves alone, when a size
 * turns negative and when shapes only touch. Box against box is strict, while a point on the
 * surface counts as inside. Tables drive the larger tests, and an index outside the six faces is
 * checked through a logger that records the message.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/volumes/aabb.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/math/volumes/capture_logger.h"

namespace {
// Builds a box from two corners, although the constructor wants a corner and three sizes. hi may
// be below lo: the size then comes out negative, which the inverted cases need.
AABB box(Vector3D lo, Vector3D hi) {
  Vector3D s = hi - lo;
  return AABB(lo, s.x, s.y, s.z);
}

void expect_vec(const Vector3D& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}
}  // namespace

TEST(AABB, DefaultAndAccessors) {
  AABB d;
  EXPECT_TRUE(d.is_null());
  expect_vec(d.get_size(), 0, 0, 0);
  expect_vec(d.get_pos(), DEFAULT_POINT.x, DEFAULT_POINT.y, DEFAULT_POINT.z);
  EXPECT_EQ(d.get_string(), "AABB[ width:0.000000 height:0.000000 depth:0.000000]");

  AABB b(Vector3D(1, 2, 3), 4, 5, 6);
  EXPECT_EQ(b.get_x1(), 1);
  EXPECT_EQ(b.get_y1(), 2);
  EXPECT_EQ(b.get_z1(), 3);
  EXPECT_EQ(b.get_x2(), 5);
  EXPECT_EQ(b.get_y2(), 7);
  EXPECT_EQ(b.get_z2(), 9);
  EXPECT_EQ(b.get_width(), 4);
  EXPECT_EQ(b.get_height(), 5);
  EXPECT_EQ(b.get_depth(), 6);
  EXPECT_EQ(b.get_volume(), 120);
  // The length is that of the diagonal, the square root of 4*4 + 5*5 + 6*6.
  EXPECT_FLOAT_EQ(b.get_length(), std::sqrt(16.0f + 25 + 36));
  expect_vec(b.get_center(), 3, 4.5f, 6);
  EXPECT_FALSE(b.is_null());
  EXPECT_EQ(AABB(Vector3D(0, 0, 0), 1, 1, 1).get_string(),
            "AABB[ width:1.000000 height:1.000000 depth:1.000000]");
  // get_pos and get_pos_size are the box's own storage.
  b.get_pos().x = 0;
  // Writing through the returned references changes the box at once: the width becomes 5 - 0 = 5
  // and the depth 10 - 3 = 7.
  b.get_pos_size().z = 10;
  EXPECT_EQ(b.get_width(), 5);
  EXPECT_EQ(b.get_depth(), 7);
  b.set(Vector3D(0, 0, 0), 1, 2, 3);
  expect_vec(b.get_pos_size(), 1, 2, 3);
}

TEST(AABB, MovingAndGrowing) {
  AABB b = box({0, 0, 0}, {2, 2, 2});
  // Only the near corner shifts; the far corner stays at 2, so the width drops from 2 to 1.
  // move_to below acts the same way and gives sizes of 2 - 5 = -3.
  b.move(Vector3D(1, 0, 0));
  expect_vec(b.get_pos(), 1, 0, 0);
  expect_vec(b.get_pos_size(), 2, 2, 2);
  EXPECT_EQ(b.get_width(), 1);

  b = box({0, 0, 0}, {2, 2, 2});
  b.move_to(Vector3D(5, 5, 5));
  expect_vec(b.get_pos(), 5, 5, 5);
  expect_vec(b.get_size(), -3, -3, -3);

  b = box({0, 0, 0}, {2, 2, 2});
  // Both corners move outward by the amount, so a side of 2 becomes 3.
  b.grow(0.5f);
  expect_vec(b.get_pos(), -0.5f, -0.5f, -0.5f);
  expect_vec(b.get_pos_size(), 2.5f, 2.5f, 2.5f);

  struct Case {
    AABB a, b;
    bool ok;
    Vector3D lo, hi;
  } cases[] = {
      {box({0, 0, 0}, {1, 1, 1}), box({2, -1, 0}, {3, 0, 4}), true, {0, -1, 0}, {3, 1, 4}},
      // A negative width: a normal box always repairs it ...
      {box({5, 0, 0}, {0, 1, 1}), box({1, 0, 0}, {2, 1, 1}), true, {1, 0, 0}, {2, 1, 1}},
      // ... an inverted one may leave the union negative.
      {box({5, 0, 0}, {0, 1, 1}), box({4, 0, 0}, {1, 1, 1}), false, {4, 0, 0}, {1, 1, 1}},
  };
  // The loop variable is not const because the call changes a in place. The union takes the
  // smaller near and the larger far coordinates; in the last row that leaves x from 4 to 1, so the
  // call returns false but still stores the result.
  for (auto& c : cases) {
    EXPECT_EQ(c.a.extend_to_fully_contain(c.b), c.ok);
    expect_vec(c.a.get_pos(), c.lo.x, c.lo.y, c.lo.z);
    expect_vec(c.a.get_pos_size(), c.hi.x, c.hi.y, c.hi.z);
  }
}

TEST(AABB, OverlapContainmentAndPoints) {
  const AABB unit = box({0, 0, 0}, {1, 1, 1});
  struct Case {
    AABB other;
    bool intersects, contains, contained;
  } cases[] = {
      {box({1, 0, 0}, {2, 1, 1}), false, false, false},   // shares a face
      {box({0, 0, -1}, {1, 1, 0}), false, false, false},  // shares a face in z
      {box({0.5f, 0.5f, 0.5f}, {2, 2, 2}), true, false, false},
      {box({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}), true, true, false},
      {box({0, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}), true, false, false},  // shares a face
      {box({-1, -1, -1}, {2, 2, 2}), true, false, true},
      {box({0, 0, 0}, {1, 1, 1}), true, false, false},  // itself
      {box({3, 3, 3}, {4, 4, 4}), false, false, false},
  };
  // Overlap must not depend on which box is asked, and is_fully_contained_by must mirror
  // fully_contains. Containment needs a gap on all six sides, so a box overlaps itself but does
  // not contain itself.
  for (const auto& c : cases) {
    EXPECT_EQ(unit.intersects_with(c.other), c.intersects) << c.other.get_pos().get_string();
    EXPECT_EQ(c.other.intersects_with(unit), c.intersects) << c.other.get_pos().get_string();
    EXPECT_EQ(unit.fully_contains(c.other), c.contains) << c.other.get_pos().get_string();
    EXPECT_EQ(c.other.is_fully_contained_by(unit), c.contains) << c.other.get_pos().get_string();
    EXPECT_EQ(unit.is_fully_contained_by(c.other), c.contained) << c.other.get_pos().get_string();
  }
  struct P {
    Vector3D p;
    bool in;
  } points[] = {{{0.5f, 0.5f, 0.5f}, true},
                {{1, 0.5f, 0.5f}, true},
                {{0, 0, 0}, true},
                {{1, 1, 1}, true},
                {{1.01f, 0.5f, 0.5f}, false},
                {{0.5f, 0.5f, -0.01f}, false},
                {{0.5f, -0.01f, 0.5f}, false}};
  for (const auto& p : points) EXPECT_EQ(unit.intersects(p.p), p.in) << p.p.get_string();
}

TEST(AABB, SurroundingPlanes) {
  const AABB b = box({1, 2, 3}, {4, 6, 8});
  // The face normals are divided by their length plus EPSILON, so a unit normal and its d both
  // shrink by this factor.
  const float k = 1 / (1 + EPSILON);
  struct Case {
    int face;
    Vector3D normal;
    float offset;  // distance of the face from the origin along the normal
  } cases[] = {
      {AABB::UP, {0, 1, 0}, 6},    {AABB::DOWN, {0, -1, 0}, -2},  {AABB::LEFT, {-1, 0, 0}, -1},
      {AABB::RIGHT, {1, 0, 0}, 4}, {AABB::FRONT, {0, 0, -1}, -3}, {AABB::BACK, {0, 0, 1}, 8},
  };
  for (const auto& c : cases) {
    Plane p = b.get_surrounding_plane(c.face);
    EXPECT_FLOAT_EQ(p.nx, c.normal.x * k) << c.face;
    EXPECT_FLOAT_EQ(p.ny, c.normal.y * k) << c.face;
    EXPECT_FLOAT_EQ(p.nz, c.normal.z * k) << c.face;
    // A plane satisfies n.p + d = 0, so d is the negated offset: the top face at y = 6 has d =
    // -6k, and the bottom face at y = 2, with its normal pointing down, has d = 2k.
    EXPECT_FLOAT_EQ(p.d, -c.offset * k) << c.face;
    // The centre lies behind every face.
    EXPECT_EQ(p.classify_point(b.get_center()), 1) << c.face;
  }
}

TEST(AABB, SurroundingPlaneMisuseLogsOnce) {
  // Nothing hands this object to the box, yet its entries receive the messages, so it has to exist
  // before the call.
  CaptureLogger logger;
  const AABB b = box({1, 2, 3}, {4, 6, 8});
  for (int face : {6, -1, 1000}) {
    logger.entries.clear();
    Plane p = b.get_surrounding_plane(face);
    // A bad index still yields a usable plane, with normal (0, 1, 0) through the origin.
    EXPECT_EQ(p.nx, 0);
    EXPECT_EQ(p.ny, 1);
    EXPECT_EQ(p.nz, 0);
    EXPECT_EQ(p.d, 0);
    // ASSERT ends the test here if the list is empty, before entries[0] is read.
    ASSERT_EQ(logger.entries.size(), 1u) << face;
    const LogEntry& e = logger.entries[0];
    EXPECT_EQ(e.message, "get_surrounding_plane: p_plane must be between 0 and 5\n");
    EXPECT_EQ(e.module, "AABB");
    EXPECT_EQ(e.level, Logger::ERROR_MINOR);
    EXPECT_EQ(e.source, "core_engine/math/volumes/aabb");
    // The line is compared as a fixed number, so a change to the value passed to the logger has to
    // be repeated here.
    EXPECT_EQ(e.line, 189);
  }
}
