/*
 * Checks a view frustum whose six planes are taken from a projection or a matrix, and whose
 * enclosing box is worked out from them on request. The box is compared with one found
 * independently, by sending the corners of the clip cube back through the inverse matrix. A dirty
 * flag links the steps: it is cleared once a box has been computed and stays set when the planes
 * give no corners. The eight or more stored points are separate from the planes and have a box of
 * their own.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core_engine/math/projection.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "tests/core_engine/math/volumes/capture_logger.h"

namespace {
// The box of the eight corners of the clip cube (-1 to 1 on every axis)
// taken back through the inverse of the clip matrix.
AABB brute_force_corners(const Matrix4D& clip) {
  const Matrix4D inv = clip.get_as_inverse();
  Vector3D lo, hi;
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    // The three low bits of i choose the signs of x, y and z: i = 5 gives (1, -1, 1).
    Vector4D c(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 1);
    inv.transform(c);
    // The inverse of a perspective matrix leaves w different from 1, so the division is needed to
    // get real positions.
    const Vector3D p(c.x / c.w, c.y / c.w, c.z / c.w);
    // The first corner seeds both bounds; starting from zero vectors would stretch the box to the
    // origin.
    if (first) {
      lo = hi = p;
      first = false;
    }
    lo.min(p);
    hi.max(p);
  }
  const Vector3D s = hi - lo;
  return AABB(lo, s.x, s.y, s.z);
}

void expect_same_box(const AABB& a, const AABB& b, float tol) {
  EXPECT_NEAR(a.get_x1(), b.get_x1(), tol);
  EXPECT_NEAR(a.get_y1(), b.get_y1(), tol);
  EXPECT_NEAR(a.get_z1(), b.get_z1(), tol);
  EXPECT_NEAR(a.get_x2(), b.get_x2(), tol);
  EXPECT_NEAR(a.get_y2(), b.get_y2(), tol);
  EXPECT_NEAR(a.get_z2(), b.get_z2(), tol);
}
}  // namespace

TEST(FrustumVolume, OrthographicPlanesAndBox) {
  Projection proj;
  proj.set_orthogonal(8, 6, 1, 21);
  FrustumVolume f;
  EXPECT_EQ(f.get_type(), Volume::FRUSTUM);
  f.set_from_projection(proj);
  ASSERT_EQ(f.get_num_planes(), 6);
  EXPECT_EQ(f.get_num_side_planes(), 4);
  // With unit normals, get_distance returns true distances, which the checks below depend on.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.get_plane(i).get_normal().length(), 1, 1e-6f) << i;
  // Order near, far, left, top, right, bottom; normals point inside.
  const Vector3D inward[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_LT((f.get_plane(i).get_normal() - inward[i]).length(), 1e-6f) << i;
  }
  // Comparing addresses shows that the named accessors return the stored planes, not copies. Side
  // plane i is plane i + 2, after near and far.
  EXPECT_EQ(&f.get_near_plane(), &f.get_plane(0));
  EXPECT_EQ(&f.get_far_plane(), &f.get_plane(1));
  EXPECT_EQ(&f.get_side_plane(1), &f.get_plane(3));
  // The side planes sit at half the width and height.
  EXPECT_NEAR(f.get_plane(2).get_distance(Vector3D(-4, 0, -5)), 0, 1e-5f);
  EXPECT_NEAR(f.get_plane(3).get_distance(Vector3D(0, 3, -5)), 0, 1e-5f);

  // The view matrix acts first and the projection second, so the inverse leads from the clip cube
  // back to world space.
  const Matrix4D clip = proj.projection_matrix * proj.view_matrix;
  expect_same_box(f.get_aabb(), brute_force_corners(clip), 1e-4f);
  EXPECT_FALSE(f.is_aabb_dirty());
  // An index outside the list gives the default plane.
  EXPECT_EQ(f.get_plane(6).ny, 1);
  EXPECT_EQ(f.get_plane(-1).ny, 1);
}

// A moved and turned camera checks that the planes are in world space. Its position is where the
// four side planes meet, so the distances there are about 0 and rounding may push them slightly
// below.
TEST(FrustumVolume, PerspectiveWithCameraMatchesTheCorners) {
  Projection proj;
  proj.set_perspective(60, 0.5f, 50, 1.5f);
  Matrix4D cam;
  cam.load_translate(10, 2, -3);
  cam.rotate_y(0.7f);
  cam.rotate_x(-0.2f);
  proj.set_camera_matrix(cam);
  FrustumVolume f;
  f.set_from_projection(proj);
  const Matrix4D clip = proj.projection_matrix * proj.view_matrix;
  expect_same_box(f.get_aabb(), brute_force_corners(clip), 2e-2f);
  // The camera position lies inside every side plane.
  for (int i = 2; i < 6; ++i) EXPECT_GT(f.get_plane(i).get_distance(Vector3D(10, 2, -3)), -1e-4f);
}

TEST(FrustumVolume, ParallelPlanesKeepTheOldBoxAndStayDirty) {
  Projection proj;
  proj.set_orthogonal(8, 6, 1, 21);
  FrustumVolume f;
  // Fewer than three planes: nothing computed, still dirty.
  const AABB before = f.get_aabb();
  EXPECT_TRUE(f.is_aabb_dirty());
  EXPECT_TRUE(before.is_null());
  f.set_from_projection(proj);
  const AABB good = f.get_aabb();
  // A matrix whose side planes are parallel (x and y rows equal).
  Matrix4D bad = proj.projection_matrix;
  // The x row is stored at 0, 4, 8 and 12 and the y row one place after each. Once they are equal,
  // top and bottom are parallel to left and right, and no three planes meet in a corner.
  bad.m[1] = bad.m[0];
  bad.m[5] = bad.m[4];
  bad.m[9] = bad.m[8];
  bad.m[13] = bad.m[12];
  f.set_from_matrix(bad);
  // With no corners to use, the call hands back the earlier box, and the flag stays set.
  const AABB kept = f.get_aabb();
  EXPECT_TRUE(f.is_aabb_dirty());
  expect_same_box(kept, good, 0);
}

TEST(FrustumVolume, SecondBoxLogsAndCopies) {
  CaptureLogger logger;
  Projection proj;
  proj.set_orthogonal(8, 6, 1, 21);
  FrustumVolume f;
  f.set_from_projection(proj);
  // The request is logged at crash level, yet execution continues and the result equals the first
  // box.
  const AABB second = f.get_second_aabb();
  ASSERT_EQ(logger.entries.size(), 1u);
  EXPECT_EQ(logger.entries[0].message, "THIS FUNCTION MUST NEVER BE CALLED\n");
  EXPECT_EQ(logger.entries[0].module, "Frustum Volume");
  EXPECT_EQ(logger.entries[0].level, Logger::ERROR_CRASH);
  EXPECT_EQ(logger.entries[0].source, "core_engine/math/volumes/frustum_volume");
  EXPECT_EQ(logger.entries[0].line, 32);
  EXPECT_FALSE(f.is_second_aabb_dirty());
  expect_same_box(second, f.get_aabb(), 0);
}

TEST(FrustumVolume, PointsCloneAndTransform) {
  FrustumVolume f;
  for (int i = 0; i < FrustumVolume::NUM_POINTS; ++i) EXPECT_TRUE(f.get_points()[i].is_zero());
  f.get_points()[3].set(1, 2, 3);
  f.get_points()[7].set(-1, 0, 5);
  // The points left at the origin count too: x runs from -1 to 1, y from 0 to 2 and z from 0 to 5.
  expect_same_box(f.get_points_aabb(), AABB(Vector3D(-1, 0, 0), 2, 2, 5), 0);
  Projection proj;
  proj.set_orthogonal(8, 6, 1, 21);
  f.set_from_projection(proj);
  auto copy = f.clone();
  // This reference points into copy, which must stay alive while c is used.
  auto& c = static_cast<FrustumVolume&>(*copy);
  EXPECT_EQ(c.get_num_planes(), 6);
  EXPECT_TRUE(c.get_points()[3].cmp(Vector3D(1, 2, 3)));
  Matrix4D t;
  t.load_translate(1, 1, 1);
  // Moving the clone must leave the original at (1, 2, 3), so the two cannot share their points.
  c.transform(t);
  EXPECT_TRUE(c.get_points()[3].cmp(Vector3D(2, 3, 4)));
  EXPECT_TRUE(f.get_points()[3].cmp(Vector3D(1, 2, 3)));
}
