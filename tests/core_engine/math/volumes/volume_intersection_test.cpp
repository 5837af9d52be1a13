/*
 * Compares the pairwise intersection tests with independent reference computations on many random
 * volumes and on small hand-made cases. Dispatch through VI::test is checked in both argument
 * orders, and the single missing pair must log a warning. Frustum culling is checked twice, once
 * for wrongly rejected boxes and once for exact agreement with a double-precision rule. The
 * sphere, cylinder and ray comparisons skip near-ties, where rounding could decide the answer, and
 * count what remains so that they cannot pass by checking too little.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/projection.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/cylinder_volume.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/math/volumes/volume_intersection.h"
#include "tests/core_engine/math/volumes/capture_logger.h"

namespace {
using VI = VolumeIntersection;

struct Rng {
  // The fixed seed makes each test repeat the same sequence. Adding or reordering draws changes
  // the volumes that follow, and with them the counted totals.
  std::mt19937 gen{1729};
  float operator()(float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(gen);
  }
  // Braces evaluate their parts from left to right, so x, y and z are drawn in a fixed order.
  Vector3D vec(float lo, float hi) { return {(*this)(lo, hi), (*this)(lo, hi), (*this)(lo, hi)}; }
};

Projection camera() {
  Projection p;
  p.set_perspective(60, 1, 50, 1.5f);
  Matrix4D cam;
  cam.load_translate(0, 2, 10);
  // Turning after the translation keeps the eye at (0, 2, 10), a point the frustum tests below use
  // directly.
  cam.rotate_y(0.3f);
  p.set_camera_matrix(cam);
  return p;
}

// One volume of every kind near the origin, made from random numbers.
std::vector<std::unique_ptr<Volume>> random_volumes(Rng& rng) {
  std::vector<std::unique_ptr<Volume>> v;
  auto box = std::make_unique<BoxVolume>();
  const Vector3D lo = rng.vec(-3, 2);
  // The lower limit of 0.1 on the size keeps the random boxes from being flat.
  box->set(lo, lo + rng.vec(0.1f, 3));
  auto cyl = std::make_unique<CylinderVolume>();
  cyl->set(rng.vec(-3, 3), rng(0.1f, 2), rng(0.1f, 3));
  auto frustum = std::make_unique<FrustumVolume>();
  // The frustum is the same in every round; the random numbers vary only the other six volumes.
  frustum->set_from_projection(camera());
  auto poly = std::make_unique<PolygonVolume>();
  BoxVolume pb;
  const Vector3D plo = rng.vec(-3, 2);
  pb.set(plo, plo + rng.vec(0.1f, 3));
  poly->set_from_box(pb);
  auto sphere = std::make_unique<SphereVolume>(rng(0.1f, 2));
  sphere->move_to(rng.vec(-3, 3));
  auto hm = std::make_unique<HeightMapVolume>();
  // The heights are 0, 1, 2, 1, 0, 1, 2, 1 and 0, over an area of 4 by 4.
  hm->set(rng.vec(-4, 0), std::vector<uint16_t>{0, 64, 128, 64, 0, 64, 128, 64, 0}, 3, 3, 2);
  auto ray = std::make_unique<RayVolume>();
  ray->set(rng.vec(-4, 4), rng.vec(-4, 4));
  v.push_back(std::move(box));
  v.push_back(std::move(cyl));
  v.push_back(std::move(frustum));
  v.push_back(std::move(poly));
  v.push_back(std::move(sphere));
  v.push_back(std::move(hm));
  v.push_back(std::move(ray));
  return v;
}

// Box from minimum and maximum.
struct Box : BoxVolume {
  Box(const Vector3D& lo, const Vector3D& hi) { set(lo, hi); }
};
struct Sphere : SphereVolume {
  Sphere(const Vector3D& c, float r) : SphereVolume(r) { move_to(c); }
};
struct Ray : RayVolume {
  Ray(const Vector3D& a, const Vector3D& b) { set(a, b); }
};
struct Cylinder : CylinderVolume {
  Cylinder(const Vector3D& base, float r, float h) { set(base, r, h); }
};
}  // namespace

TEST(VolumeIntersection, DispatchIsSymmetricAndLogsMissingPairs) {
  CaptureLogger logger;
  Rng rng;
  int meets = 0;
  for (int round = 0; round < 300; ++round) {
    auto a = random_volumes(rng), b = random_volumes(rng);
    for (auto& x : a) {
      for (auto& y : b) {
        // Cleared for each pair, so the entry count below belongs to just the two calls that
        // follow.
        logger.entries.clear();
        const bool xy = VI::test(*x, *y);
        const bool yx = VI::test(*y, *x);
        ASSERT_EQ(xy, yx) << x->get_type() << " " << y->get_type();
        meets += xy;
        const bool missing = x->get_type() == Volume::RAY && y->get_type() == Volume::RAY;
        // A ray against a ray is the only pair without a test; each of the two calls logs one
        // warning.
        ASSERT_EQ(logger.entries.size(), missing ? 2u : 0u);
        if (missing) {
          EXPECT_FALSE(xy);
          EXPECT_EQ(logger.entries[0].message, "Intersection not implemented for types 6,6\n");
          EXPECT_EQ(logger.entries[0].module, "VolumeIntersection");
          EXPECT_EQ(logger.entries[0].level, Logger::WARNING);
          EXPECT_EQ(logger.entries[0].source, "core_engine/math/volumes/volume_intersection");
          EXPECT_EQ(logger.entries[0].line, 49);
        }
      }
    }
  }
  // 300 rounds of 7 by 7 volumes make 14,700 pairs; this floor guards against inputs that hardly
  // ever meet.
  EXPECT_GT(meets, 1000);  // both answers well represented
  // Sphere first still runs the box-and-sphere test with the box first.
  Box box({0, 0, 0}, {2, 2, 2});
  Sphere sphere({4, 1, 1}, 1.5f);
  EXPECT_EQ(VI::test(sphere, box), VI::box_vs_sphere(box, sphere));
  EXPECT_EQ(VI::get_test(6, 6), nullptr);
  // The table is filled in one order only: (0, 4) has a test and (4, 0) has none, so VI::test must
  // swap the arguments for the latter.
  EXPECT_EQ(VI::get_test(4, 0), nullptr);
  EXPECT_NE(VI::get_test(0, 4), nullptr);
}

TEST(VolumeIntersection, FrustumCullingHasNoFalseNegatives) {
  const Projection p = camera();
  FrustumVolume f;
  f.set_from_projection(p);
  Rng rng;
  int accepted = 0;
  for (int i = 0; i < 1000000; ++i) {
    const Vector3D lo = rng.vec(-60, 60);
    const Vector3D size = rng.vec(0, 8);
    const AABB box(lo, size.x, size.y, size.z);
    const bool ours = VI::frustum_vs_aabb(f, box);
    accepted += ours;
    // Accepting a box that is really outside is allowed, since the test is conservative. Only
    // rejections have to be justified.
    if (ours) continue;
    // Rejected: some plane has all eight corners behind it.
    bool separated = false;
    for (const Plane& pl : f.get_planes()) {
      bool all_behind = true;
      for (int c = 0; c < 8 && all_behind; ++c) {
        // The bits of c pick the low or high side on each axis: c = 5 is binary 101, so high x,
        // low y and high z.
        const Vector3D corner(c & 1 ? lo.x + size.x : lo.x, c & 2 ? lo.y + size.y : lo.y,
                              c & 4 ? lo.z + size.z : lo.z);
        // The small allowance covers float rounding in the distance, as coordinates here reach 68.
        all_behind = pl.get_distance(corner) < 1e-3f;
      }
      separated |= all_behind;
    }
    // One plane with all the corners behind it proves that the box cannot touch the frustum.
    ASSERT_TRUE(separated) << i;
  }
  EXPECT_GT(accepted, 1000);

  // A box straddling the near plane meets; one wholly behind a side plane does not.
  const Plane& near = f.get_near_plane();
  // Projects the eye onto the near plane by stepping back along the normal by the signed distance.
  // The box below is centred on that point, so the plane cuts through it.
  const Vector3D on_near =
      Vector3D(0, 2, 10) - near.get_normal() * near.get_distance(Vector3D(0, 2, 10));
  EXPECT_TRUE(VI::frustum_vs_aabb(f, AABB(on_near - 0.2f, 0.4f, 0.4f, 0.4f)));
  const Plane& left = f.get_plane(2);
  // A point 20 units along the camera's own -z axis, turned into world space; the next assertion
  // confirms that it is in view.
  const Vector3D inside =
      Vector3D(0, 2, 10) + Matrix4D(p.camera_matrix).transform_normal({0, 0, -20});
  ASSERT_TRUE(VI::frustum_vs_aabb(f, AABB(inside - 0.5f, 1, 1, 1)));
  // Moves along the normal to a distance of -5. The unit box reaches only about 0.87 from its
  // centre, so no corner gets back across the plane.
  const Vector3D behind_left = inside - left.get_normal() * (left.get_distance(inside) + 5);
  EXPECT_FALSE(VI::frustum_vs_aabb(f, AABB(behind_left - 0.5f, 1, 1, 1)));
  // A frustum without planes accepts everything.
  EXPECT_TRUE(VI::frustum_vs_aabb(FrustumVolume(), AABB(Vector3D(1e6f, 0, 0), 1, 1, 1)));
}

TEST(VolumeIntersection, FrustumCullingFollowsTheDoublePrecisionRule) {
  // The rule written out plane by plane; the answers must be the same bit
  // for bit, so boxes are also placed where a plane's sum is about zero.
  auto rule = [](const FrustumVolume& f, const AABB& box) {
    const Vector3D& lo = box.get_pos();
    const Vector3D& hi = box.get_pos_size();
    // The casts come before the subtraction, so the half size is not rounded to float first.
    const double c[3] = {lo.x + (double(hi.x) - lo.x) / 2, lo.y + (double(hi.y) - lo.y) / 2,
                         lo.z + (double(hi.z) - lo.z) / 2};
    const double e[3] = {hi.x - c[0], hi.y - c[1], hi.z - c[2]};
    for (const Plane& p : f.get_planes()) {
      const double centre = p.nx * c[0] + p.ny * c[1] + p.nz * c[2];
      const double reach = std::fabs(p.nx) * e[0] + std::fabs(p.ny) * e[1] + std::fabs(p.nz) * e[2];
      // A sum of exactly 0 is accepted. So is NaN, because a comparison with it is false.
      if (centre + reach + p.d < 0) return false;
    }
    return true;
  };
  FrustumVolume f;
  f.set_from_projection(camera());
  // A clone must give identical answers, so it is run against the same boxes.
  const std::unique_ptr<Volume> clone = f.clone();
  const auto& cloned = static_cast<const FrustumVolume&>(*clone);
  Rng rng;
  std::vector<AABB> boxes;
  for (int i = 0; i < 200000; ++i) {
    const Vector3D lo = rng.vec(-80, 80);
    const Vector3D size = rng.vec(0, 10);
    boxes.emplace_back(lo, size.x, size.y, size.z);
    // A box whose nearest corner sits on a plane, give or take a hair.
    const Plane& pl = f.get_plane(i % 6);
    const Vector3D n = pl.get_normal();
    // Selects the low side on axes where the normal is negative. The box is then placed so that
    // its corner furthest along the normal, which decides the test, lands on the chosen point.
    const Vector3D reach(n.x < 0 ? size.x : 0, n.y < 0 ? size.y : 0, n.z < 0 ? size.z : 0);
    // Without the factor the low corner would be projected onto the plane; the factor leaves it
    // off by up to a millionth of its distance, on either side.
    const Vector3D corner = lo - n * pl.get_distance(lo) * (1 + rng(-1e-6f, 1e-6f));
    boxes.emplace_back(corner - size + reach, size.x, size.y, size.z);
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Infinite positions lead to inf - inf, which is NaN, so these boxes check that such values take
  // the same branches as in the rule.
  for (float far : {1e30f, -1e30f, inf, -inf, nan}) {
    boxes.emplace_back(Vector3D(far, 0, -10), 1, 1, 1);
    boxes.emplace_back(Vector3D(0, 2, -10), far, 1, 1);
  }
  int differences = 0, accepted = 0;
  for (const AABB& box : boxes) {
    const bool expected = rule(f, box);
    differences += VI::frustum_vs_aabb(f, box) != expected;
    differences += VI::frustum_vs_aabb(cloned, box) != expected;
    accepted += expected;
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(accepted, 10000);
  // Together with the line above, this demands at least 10,000 of each answer, so a constant
  // result could not pass.
  EXPECT_LT(accepted, static_cast<int>(boxes.size()) - 10000);
}

TEST(VolumeIntersection, SpheresAndCylindersAgreeWithExactDistances) {
  Rng rng;
  int checked = 0;
  for (int i = 0; i < 100000; ++i) {
    const Vector3D c1 = rng.vec(-5, 5), c2 = rng.vec(-5, 5);
    const float r1 = rng(0.1f, 3), r2 = rng(0.1f, 3);
    Sphere a(c1, r1), b(c2, r2);
    const double dist =
        std::sqrt(std::pow(double(c1.x) - c2.x, 2) + std::pow(double(c1.y) - c2.y, 2) +
                  std::pow(double(c1.z) - c2.z, 2));
    // Skips pairs within 1e-4 of touching, where float rounding may go either way.
    if (std::fabs(dist - (double(r1) + r2)) > 1e-4) {
      ASSERT_EQ(VI::sphere_vs_sphere(a, b), dist < double(r1) + r2) << i;
    }

    // The box's bounding sphere against the sphere.
    const Vector3D lo = rng.vec(-5, 5);
    Box box(lo, lo + rng.vec(0.1f, 4));
    const Vector3D bc = box.get_center();
    // The radius is the distance from the centre to a corner, half the diagonal. For a box of side
    // 2 that is 1.732 although its faces are only 1 away, so a sphere may count as meeting without
    // touching the box.
    const double br = bc.distance_to(box.get_point(0));
    const double bd = bc.distance_to(c2);
    if (std::fabs(bd - (br + r2)) > 1e-4) {
      ASSERT_EQ(VI::box_vs_sphere(box, b), bd < br + r2) << i;
    }

    // The sphere's centre outside the solid cylinder, sideways and vertically.
    const Vector3D base = rng.vec(-5, 5);
    const float rc = rng(0.1f, 3), h = rng(0.1f, 4);
    Cylinder cyl(base, rc, h);
    // The distance outside the curved side, or 0 when the centre lies within the radius.
    const double radial =
        std::max(0.0, std::hypot(double(c2.x) - base.x, double(c2.z) - base.z) - rc);
    // The gap below the base or above the top; at most one of them is positive, and between the
    // two it is 0.
    const double vertical =
        std::max({0.0, double(base.y) - c2.y, double(c2.y) - (double(base.y) + h)});
    // The two gaps are perpendicular, so together they give the distance to the solid. A centre on
    // the axis 0.5 above the top has gaps of 0 and 0.5, which a radius of 1 covers.
    const double out = std::hypot(radial, vertical);
    if (std::fabs(out - r2) > 1e-4) {
      ++checked;
      ASSERT_EQ(VI::cylinder_vs_sphere(cyl, b), out < r2) << i;
      ASSERT_EQ(VI::test(b, cyl), out < r2) << i;
    }
  }
  EXPECT_GT(checked, 99000);

  // Two unit spheres 1.5 apart meet (their radii sum to 2).
  EXPECT_TRUE(VI::test(*std::make_unique<Sphere>(Vector3D(0, 0, 0), 1),
                       *std::make_unique<Sphere>(Vector3D(1.5f, 0, 0), 1)));
  Sphere s0({0, 0, 0}, 1), s14({1.4f, 0, 0}, 1), s21({2.1f, 0, 0}, 1);
  EXPECT_TRUE(VI::sphere_vs_sphere(s0, s14));
  EXPECT_FALSE(VI::sphere_vs_sphere(s0, s21));
  Cylinder cyl({0, 0, 0}, 1, 2);
  Sphere inside({0, 1, 0}, 1), far_side({3, 1, 0}, 1), above({0, 2.5f, 0}, 1),
      corner({1.5f, 2.3f, 0}, 0.5f);
  EXPECT_TRUE(VI::cylinder_vs_sphere(cyl, inside));
  EXPECT_FALSE(VI::cylinder_vs_sphere(cyl, far_side));
  EXPECT_TRUE(VI::cylinder_vs_sphere(cyl, above));
  // Beyond the rim diagonally: 0.5 out and 0.3 up is 0.58 away.
  EXPECT_FALSE(VI::cylinder_vs_sphere(cyl, corner));
}

TEST(VolumeIntersection, BoxAndRayAgreeWithTheSegmentTest) {
  Rng rng;
  int checked = 0, hits = 0;
  for (int i = 0; i < 100000; ++i) {
    const Vector3D lo = rng.vec(-2, 1), size = rng.vec(0.1f, 3);
    Box box(lo, lo + size);
    const Vector3D a = rng.vec(-4, 4), b = rng.vec(-4, 4);
    Ray ray(a, b);
    // Slab clipping of the segment in double precision.
    double t0 = 0, t1 = 1, margin = 1e9;
    const double av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
    const double lv[3] = {lo.x, lo.y, lo.z}, hv[3] = {lo.x + size.x, lo.y + size.y, lo.z + size.z};
    bool empty = false;
    for (int k = 0; k < 3; ++k) {
      const double d = bv[k] - av[k];
      // A segment parallel to the slab would divide by about zero. It is either between the two
      // faces all the way or misses the box.
      if (std::fabs(d) < 1e-9) {
        margin = std::min({margin, std::fabs(av[k] - lv[k]), std::fabs(av[k] - hv[k])});
        if (av[k] < lv[k] || av[k] > hv[k]) empty = true;
        continue;
      }
      double ta = (lv[k] - av[k]) / d, tb = (hv[k] - av[k]) / d;
      // A segment running towards lower values reaches the high face first, so the entry and exit
      // are put in order.
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
    }
    // Starting from 0 and 1 limits the test to the segment. From x = -5 to -1 the entry into a box
    // at 0 would be 5 / 4 = 1.25, past t1 = 1, so it misses.
    const bool expect = !empty && t0 <= t1;
    // The overlap, or the gap on a miss, is turned into a length; segments that only graze the box
    // are then skipped.
    margin = std::min(margin, std::fabs(t1 - t0) * (b - a).length());
    if (margin < 1e-4) continue;
    ++checked;
    hits += expect;
    ASSERT_EQ(VI::box_vs_ray(box, ray), expect) << i;
    ASSERT_EQ(VI::test(ray, box), expect) << i;
  }
  EXPECT_GT(checked, 99000);
  EXPECT_GT(hits, checked / 20);  // both answers well represented

  Box box({0, 0, 0}, {2, 2, 2});
  struct Case {
    Vector3D a, b;
    bool meets;
  } cases[] = {
      {{-5, 1, 1}, {-1, 1, 1}, false},        // ends before the box: only its line passes through
      {{5, 1, 1}, {3, 1, 1}, false},          // the same beyond the far side
      {{-5, 1, 1}, {5, 1, 1}, true},          // passes through
      {{0.5f, 0.5f, 0}, {5, 0.5f, 0}, true},  // lies in the face z = 0, starts inside it
      {{-1, 0.5f, 0}, {5, 0.5f, 0}, true},    // lies in that face, crosses it
      {{0.5f, 0.5f, 0.5f}, {1, 1, 1}, true},  // wholly inside
      {{2, 2, 2}, {9, 9, 9}, true},           // starts on a corner
      {{-1, 3, 1}, {3, 3, 1}, false},         // above
      {{-1, 2, 1}, {3, 2, 1}, true},          // along the top face
  };
  for (const auto& c : cases) {
    Ray ray(c.a, c.b);
    EXPECT_EQ(VI::box_vs_ray(box, ray), c.meets) << c.a.get_string() << c.b.get_string();
  }
}

TEST(VolumeIntersection, UnmendedPairsKeepTheirRules) {
  // Boxes compared through their bounding boxes: touching does not meet.
  Box a({0, 0, 0}, {1, 1, 1}), b({1, 0, 0}, {2, 1, 1}), c({0.9f, 0.9f, 0.9f}, {2, 2, 2});
  // The boxes share the face x = 1, and a shared face is not enough; the 0.1 overlap with c is.
  EXPECT_FALSE(VI::test(a, b));
  EXPECT_TRUE(VI::test(a, c));
  Cylinder cyl({5, 0, 5}, 1, 1);
  EXPECT_FALSE(VI::test(cyl, a));
  // Height maps never meet each other.
  HeightMapVolume h1, h2;
  h1.set_size(3, 3, 1);
  h2.set_size(3, 3, 1);
  // Both grids have the same size and position, so even full overlap gives false.
  EXPECT_FALSE(VI::test(h1, h2));

  // The frustum uses the other volume's any-orientation box.
  const Projection p = camera();
  FrustumVolume f;
  f.set_from_projection(p);
  Box seen({-1, 1, -10}, {1, 3, -8});
  // This box lies beyond z = 20, behind the eye at z = 10 that looks roughly towards -z.
  Box unseen({-1, 1, 20}, {1, 3, 22});
  EXPECT_TRUE(VI::test(seen, f));
  EXPECT_TRUE(VI::test(f, seen));
  EXPECT_FALSE(VI::test(unseen, f));
  EXPECT_EQ(VI::frustum_vs_second_aabb(f, seen), VI::frustum_vs_aabb(f, seen.get_second_aabb()));
  Sphere s({0, 2, -20}, 1);
  EXPECT_TRUE(VI::test(s, f));

  // Polygon and ray on a unit cube.
  PolygonVolume cube;
  cube.set_from_box(Box({0, 0, 0}, {1, 1, 1}));
  struct Case {
    Vector3D a, b;
    bool meets;
  } cases[] = {
      {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},
      {{0.5f, 3, 0.5f}, {0.5f, -3, 0.5f}, true},
      {{-1, 2, 0.5f}, {2, 2, 0.5f}, false},
      {{-3, 0.5f, 0.5f}, {-2, 0.5f, 0.5f}, false},
  };
  for (const auto& k : cases) {
    Ray ray(k.a, k.b);
    // The last case stops at x = -2, short of the cube, although its line would go on through it;
    // the ray is treated as a segment.
    EXPECT_EQ(VI::polygon_vs_ray(cube, ray), k.meets) << k.a.get_string();
    EXPECT_EQ(VI::test(ray, cube), k.meets) << k.a.get_string();
  }
  PolygonVolume empty;
  Ray ray({-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f});
  // With no faces there is nothing to hit, so the answer is false and not an error.
  EXPECT_FALSE(VI::polygon_vs_ray(empty, ray));
  // Locking the index store makes reading the triangles throw; the exception must come out through
  // VI::test and not be turned into a miss.
  cube.get_index_store()->locked = true;
  try {
    VI::test(cube, ray);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "index out of range");
  }
  cube.get_index_store()->locked = false;
  EXPECT_TRUE(VI::never(a, b) == false && VI::always(a, b));
}
