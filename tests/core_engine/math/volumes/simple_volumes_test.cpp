// Box, cylinder, sphere and ray volumes.
#include <cmath>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/cylinder_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"

namespace {
// Compares a box by its minimum corner and its size, not its maximum. With the default tolerance
// of 0 the comparisons are exact.
void expect_box(const AABB& b, Vector3D lo, Vector3D size, float tol = 0) {
  EXPECT_NEAR(b.get_x1(), lo.x, tol);
  EXPECT_NEAR(b.get_y1(), lo.y, tol);
  EXPECT_NEAR(b.get_z1(), lo.z, tol);
  EXPECT_NEAR(b.get_width(), size.x, tol);
  EXPECT_NEAR(b.get_height(), size.y, tol);
  EXPECT_NEAR(b.get_depth(), size.z, tol);
}
}  // namespace

TEST(BoxVolume, BoundingBoxesOfTheExample) {
  BoxVolume box;
  EXPECT_EQ(box.get_type(), Volume::BOX);
  EXPECT_TRUE(box.is_aabb_dirty());
  // Asking for the box computes it and clears the dirty flag, as the next check shows.
  expect_box(box.get_aabb(), {0, 0, 0}, {0, 0, 0});
  EXPECT_FALSE(box.is_aabb_dirty());

  box.set(Vector3D(0, 0, 0), Vector3D(2, 1, 3));
  EXPECT_TRUE(box.is_aabb_dirty());
  EXPECT_TRUE(box.is_second_aabb_dirty());
  expect_box(box.get_aabb(), {0, 0, 0}, {2, 1, 3});
  const AABB& second = box.get_second_aabb();
  const float d = std::sqrt(13.0f);
  // The footprint is 2 by 3, so the box is a square with its diagonal, sqrt(4 + 9) or about 3.606,
  // as its side, centred on (1, 1.5). Its low x is 1 - 1.803 = -0.803.
  expect_box(second, {1 - d / 2, 0, 1.5f - d / 2}, {d, 1, d}, 1e-6f);
  EXPECT_NEAR(second.get_center().x, 1, 1e-6f);
  EXPECT_NEAR(second.get_center().z, 1.5f, 1e-6f);

  struct Case {
    Vector3D p;
    bool outside;
  } cases[] = {{{1, 5, 1}, false}, {{3, 0, 1}, true},     {{2, 0, 1}, false},
               {{0, 0, 0}, false}, {{-0.1f, 0, 1}, true}, {{1, 0, 3.5f}, true}};
  // The y of 5 in the first case is ignored, and x = 2 exactly on the border still counts as
  // inside.
  for (const auto& c : cases) EXPECT_EQ(box.is_outside_xz(c.p), c.outside) << c.p.get_string();
}

TEST(BoxVolume, CornersAndEditing) {
  BoxVolume box;
  box.set(Vector3D(1, 2, 3), 4, 5, 6);
  EXPECT_TRUE(box.get_point(0).cmp(Vector3D(1, 2, 3)));
  EXPECT_TRUE(box.get_point(1).cmp(Vector3D(5, 2, 3)));
  EXPECT_TRUE(box.get_point(2).cmp(Vector3D(1, 2, 9)));
  // Points 0 to 2 lie on the bottom; point 3 is the maximum corner, (1 + 4, 2 + 5, 3 + 6). Other
  // indices give the zero vector.
  EXPECT_TRUE(box.get_point(3).cmp(Vector3D(5, 7, 9)));
  EXPECT_TRUE(box.get_point(4).is_zero());
  EXPECT_TRUE(box.get_point(-1).is_zero());
  EXPECT_EQ(box.get_min_x(), 1);
  EXPECT_EQ(box.get_max_x(), 5);
  EXPECT_EQ(box.get_min_y(), 2);
  EXPECT_EQ(box.get_max_y(), 7);
  EXPECT_EQ(box.get_min_z(), 3);
  EXPECT_EQ(box.get_max_z(), 9);
  EXPECT_TRUE(box.get_center().cmp(Vector3D(3, 4.5f, 6)));
  EXPECT_TRUE(box.get_bottom_center().cmp(Vector3D(3, 2, 6)));
  EXPECT_TRUE(box.get_top_center().cmp(Vector3D(3, 7, 6)));

  // Clears the dirty flag first, so that the check after the move proves the move raised it.
  box.get_aabb();
  box.move(Vector3D(1, 1, 1));
  EXPECT_TRUE(box.is_aabb_dirty());
  expect_box(box.get_aabb(), {2, 3, 4}, {4, 5, 6});
  box.move_to(Vector3D(0, 0, 0));
  expect_box(box.get_aabb(), {0, 0, 0}, {4, 5, 6});

  BoxVolume other;
  other.set(Vector3D(-1, 1, 2), Vector3D(1, 8, 3));
  box.extend(other);
  // The result is the union: x from -1 to 4, y from 0 to 8 and z from 0 to 6.
  expect_box(box.get_aabb(), {-1, 0, 0}, {5, 8, 6});
  box.extend(Vector3D(10, -2, 1));
  expect_box(box.get_aabb(), {-1, -2, 0}, {11, 10, 6});

  BoxVolume from;
  from.set_from_aabb(AABB(Vector3D(1, 1, 1), 2, 3, 4));
  expect_box(from.get_aabb(), {1, 1, 1}, {2, 3, 4});
}

TEST(BoxVolume, CloneAndTransform) {
  BoxVolume box;
  box.set(Vector3D(0, 0, 0), Vector3D(2, 1, 3));
  // Only the first box is computed before cloning, so the clone must start with a clean first box
  // and a dirty second one.
  box.get_aabb();
  auto copy = box.clone();
  ASSERT_EQ(copy->get_type(), Volume::BOX);
  EXPECT_FALSE(copy->is_aabb_dirty());
  EXPECT_TRUE(copy->is_second_aabb_dirty());
  auto& c = static_cast<BoxVolume&>(*copy);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(c.get_point(i).cmp(box.get_point(i)));

  // A quarter turn about y: the footprint turns, the height stays.
  Matrix4D m;
  m.load_rotate_y(FULL_TURN / 4);
  // The translation takes effect before the turn: x moves from 0..2 to 1..3, then the turn sends x
  // to -z and z to x. That gives z from -3 to -1 and x from 0 to 3.
  m.translate(1, 0, 0);
  BoxVolume target;
  box.transform_into(target, m);
  EXPECT_TRUE(target.is_aabb_dirty());
  // Point 3 is the maximum corner, so an accidental change to the source would show here.
  EXPECT_TRUE(box.get_point(3).cmp(Vector3D(2, 1, 3)));  // source unchanged
  expect_box(target.get_aabb(), {0, 0, -3}, {3, 1, 2}, 1e-5f);
  box.transform(m);
  expect_box(box.get_aabb(), {0, 0, -3}, {3, 1, 2}, 1e-5f);
  // Another kind is left alone.
  SphereVolume sphere(1);
  box.transform_into(sphere, m);
  EXPECT_TRUE(sphere.get_center().cmp(DEFAULT_POINT));
}

TEST(CylinderVolume, Geometry) {
  CylinderVolume c;
  c.set(Vector3D(1, 2, 3), 2, 4);
  EXPECT_EQ(c.get_type(), Volume::CYLINDER);
  // The cylinder is set by its base, so the centre is half the height of 4 above y = 2.
  EXPECT_TRUE(c.get_center().cmp(Vector3D(1, 4, 3)));
  EXPECT_TRUE(c.get_top().cmp(Vector3D(1, 6, 3)));
  EXPECT_TRUE(c.get_base().cmp(Vector3D(1, 2, 3)));
  expect_box(c.get_aabb(), {-1, 2, 1}, {4, 4, 4});
  expect_box(c.get_second_aabb(), {-1, 2, 1}, {4, 4, 4});
  // The radius follows the x factor, 2 * 0.5 = 1, and the height the y factor, 4 * 2 = 8. The z
  // factor of 9 has no effect, and the base stays at y = 2.
  c.scale(Vector3D(0.5f, 2, 9));
  expect_box(c.get_aabb(), {0, 2, 2}, {2, 8, 2});
  c.move(Vector3D(1, 0, 0));
  // move_to places the base, not the centre: the cloned box below starts at y = 0.
  c.move_to(Vector3D(0, 0, 0));
  auto copy = c.clone();
  auto& cc = static_cast<CylinderVolume&>(*copy);
  EXPECT_EQ(cc.get_radius(), 1);
  EXPECT_EQ(cc.get_height(), 8);
  expect_box(cc.get_aabb(), {-1, 0, -1}, {2, 8, 2});
}

TEST(SphereVolume, Geometry) {
  SphereVolume s(2);
  EXPECT_EQ(s.get_type(), Volume::SPHERE);
  EXPECT_TRUE(s.get_center().cmp(DEFAULT_POINT));
  s.set(Vector3D(1, 1, 1), 3);
  EXPECT_TRUE(s.get_bottom().cmp(Vector3D(1, -2, 1)));
  EXPECT_TRUE(s.get_top().cmp(Vector3D(1, 4, 1)));
  expect_box(s.get_aabb(), {-2, -2, -2}, {6, 6, 6});
  s.scale(Vector3D(2, 5, 5));
  // A sphere has one radius, and it takes the x factor: 3 * 2 = 6, not 3 * 5.
  EXPECT_EQ(s.get_radius(), 6);
  s.scale(0.5f);
  s.set_radius(s.get_radius() + 1);
  EXPECT_EQ(s.get_radius(), 4);
  s.move(Vector3D(1, 0, 0));
  // The radius is now 6 * 0.5 + 1 = 4 around (2, 1, 1), so the low corner is (-2, -3, -3).
  expect_box(s.get_second_aabb(), {-2, -3, -3}, {8, 8, 8});
  Matrix4D t;
  t.load_translate(0, 10, 0);
  s.transform(t);
  EXPECT_TRUE(s.get_center().cmp(Vector3D(2, 11, 1)));
  auto copy = s.clone();
  EXPECT_EQ(static_cast<SphereVolume&>(*copy).get_radius(), 4);
  EXPECT_TRUE(static_cast<SphereVolume&>(*copy).get_center().cmp(Vector3D(2, 11, 1)));
}

TEST(RayVolume, BoxesDirectionAndThickness) {
  RayVolume r;
  EXPECT_EQ(r.get_type(), Volume::RAY);
  EXPECT_TRUE(r.get_origin().is_zero());
  EXPECT_TRUE(r.get_end().cmp(Vector3D(1, 0, 0)));
  r.set(Vector3D(0, 0, 0), Vector3D(5, 0, 0));
  // A ray along an axis has no extent in the other two; the minimum thickness keeps the box's
  // volume above zero.
  expect_box(r.get_aabb(), {0, 0, 0}, {5, MIN_RAY_THICKNESS, MIN_RAY_THICKNESS});
  EXPECT_GT(r.get_aabb().get_volume(), 0);
  // The direction is divided by the length plus EPSILON, so it falls slightly short of unit
  // length.
  EXPECT_TRUE(r.get_direction().cmp(Vector3D(5 / (5 + EPSILON), 0, 0)));
  EXPECT_EQ(r.get_length(), 5);
  // The second box takes the ray's length of 5 as its size on all three axes.
  expect_box(r.get_second_aabb(), {0, 0, 0}, {5, 5, 5});

  r.set(Vector3D(1, 2, 3), Vector3D(-1, 2, 7));
  // The ends are not in order here: x runs from 1 down to -1, and the box must still start at the
  // smaller value.
  expect_box(r.get_aabb(), {-1, 2, 3}, {2, MIN_RAY_THICKNESS, 4}, 1e-6f);
  r.set(Vector3D(1, 1, 1), Vector3D(0, 0, 2), 3);
  // This form takes an origin, a direction and a length. The direction (0, 0, 2) is normalized
  // first, so the end is near z = 1 + 3 = 4, not 1 + 3 * 2 = 7.
  EXPECT_NEAR(r.get_end().z, 1 + 3 * 2 / (2 + EPSILON), 1e-6f);
  r.set_origin(Vector3D(0, 0, 0));
  r.set_end(Vector3D(0, 3, 4));
  EXPECT_EQ(r.get_length(), 5);
  r.move(Vector3D(1, 1, 1));
  EXPECT_TRUE(r.get_origin().cmp(Vector3D(1, 1, 1)));
  // Moving shifts both ends, so the end goes from (0, 3, 4) to (1, 4, 5).
  EXPECT_TRUE(r.get_end().cmp(Vector3D(1, 4, 5)));
  expect_box(r.get_aabb(), {1, 1, 1}, {MIN_RAY_THICKNESS, 3, 4}, 1e-6f);
  auto copy = r.clone();
  EXPECT_TRUE(static_cast<RayVolume&>(*copy).get_end().cmp(Vector3D(1, 4, 5)));
}
