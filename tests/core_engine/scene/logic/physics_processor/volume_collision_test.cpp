/*
 * Checks ray and solid collision by comparing VolumeCollision with answers worked out separately:
 * a slab computation for boxes, hand-placed segments for a wedge, and known sample heights for a
 * height map. Pairs of volumes go in through test(), whose optional output vector receives the
 * movement up to the hit, while polygon_test() is called directly where its in-out displacement,
 * options or slide output matter. One PickResult serves many calls within a test, so a check on
 * flags or hit planes needs a clear() first if an earlier call could have set them.
 */
#include "core_engine/scene/logic/physics_processor/volume_collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/cylinder_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"

namespace Scene {
namespace {

struct Entry {
  Vector3D point;
  // Cosine between the ray and the normal of the face it enters by.
  float cosine;
};

// Where the segment from a to b enters the box [lo, hi], by slabs; none when
// it starts inside or misses.
std::optional<Entry> slab_entry(const Vector3D& lo, const Vector3D& hi, const Vector3D& a,
                                const Vector3D& b) {
  const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  const float low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
  bool inside = true;
  // The comparisons are strict, so a start lying exactly on a face is not inside and can still
  // count as an entry at t = 0.
  for (int k = 0; k < 3; ++k) inside = inside && from[k] > low[k] && from[k] < high[k];
  if (inside) return std::nullopt;
  // Starting from [0, 1] instead of an infinite range limits the answer to the segment, so a box
  // beyond b or behind a leaves t0 > t1.
  float t0 = 0.0f, t1 = 1.0f;
  float cosine = 1.0f;
  for (int k = 0; k < 3; ++k) {
    const float d = to[k] - from[k];
    // A segment parallel to this pair of planes can't be divided by d. It either lies between them
    // for its whole length, which puts no limit on t, or misses outright.
    if (d == 0.0f) {
      if (from[k] < low[k] || from[k] > high[k]) return std::nullopt;
      continue;
    }
    // With low -1, high 2 and a segment from -3 to 3, d is 6, so u = 2/6 and v = 5/6. Travelling
    // the other way makes u the larger, hence the swap.
    float u = (low[k] - from[k]) / d, v = (high[k] - from[k]) / d;
    if (u > v) std::swap(u, v);
    // The last plane pair to be entered decides the face, so the cosine is overwritten along with
    // t0. For a direction of (3, 4, 0) entering by an x face it is 3/5.
    if (u > t0) {
      t0 = u;
      cosine = std::fabs(d) / (b - a).length();
    }
    t1 = std::min(t1, v);
  }
  if (t0 > t1) return std::nullopt;
  return Entry{a + (b - a) * t0, cosine};
}

// Measures the distance to the six planes and not to the faces themselves, so a point far from the
// box but level with one of its sides is also reported. Used as a filter, that merely drops a few
// more samples than needed.
bool near_face(const Vector3D& p, const Vector3D& lo, const Vector3D& hi, float gap) {
  const float c[3] = {p.x, p.y, p.z}, l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(c[k] - l[k]) <= gap || std::fabs(c[k] - h[k]) <= gap) return true;
  }
  return false;
}

// A wedge over x in [0, 4], z in [-2, 2], rising along +x to height 4 * tan.
void make_wedge(PolygonVolume& w, float normal_y) {
  const float height = 4.0f * std::sqrt(1.0f - normal_y * normal_y) / normal_y;
  w.set_vertices({{0, 0, -2}, {4, 0, -2}, {4, 0, 2}, {0, 0, 2}, {4, height, -2}, {4, height, 2}});
  w.set_stride(3);
  // Eight triangles, each wound so that (second - first) x (third - first) points out of the
  // solid. The first one, on the base, gives (4, 0, 0) x (4, 0, 4) = (0, -16, 0), which is
  // downwards. A reversed triangle would turn its face plane inside out.
  w.set_indices({0, 1, 2, 0, 2, 3, 0, 3, 5, 0, 5, 4, 1, 4, 5, 1, 5, 2, 0, 4, 1, 3, 2, 5});
  w.compute_normals();
}

// GoogleTest builds a new fixture for each test, so nothing carries over between tests, but result
// keeps its contents from call to call inside one.
struct VolumeCollisionTest : ::testing::Test {
  RecordingLogger logger;
  VolumeCollision tests;
  PickResult result;
};

TEST_F(VolumeCollisionTest, RayAndBoxAgreeBothWaysAndWithSlabs) {
  const Vector3D lo(-1, -2, -1.5f), hi(2, 1, 1.5f);
  BoxVolume box;
  box.set(lo, hi);
  // A fixed seed repeats the same segments on each run, so the number printed by a failed
  // assertion leads back to its segment.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
  int hits = 0, checked = 0;
  while (checked < 1000) {
    const Vector3D a(coordinate(random), coordinate(random), coordinate(random));
    const Vector3D b(coordinate(random), coordinate(random), coordinate(random));
    // Ends this close to a face plane are drawn again, because the collision code works with a
    // plane epsilon and could fairly disagree with the exact slabs there. They don't count towards
    // the 1000.
    if (near_face(a, lo, hi, 1e-3f) || near_face(b, lo, hi, 1e-3f)) continue;
    ++checked;
    RayVolume ray;
    ray.set(a, b);
    const std::optional<Entry> expected = slab_entry(lo, hi, a, b);
    // Both argument orders must report movement along the ray from a to b, so backward is compared
    // with forward directly and not with its negative.
    Vector3D forward, backward;
    PickResult other;
    const bool ray_first = tests.test(ray, box, result, &forward);
    const bool box_first = tests.test(box, ray, other, &backward);
    ASSERT_EQ(ray_first, box_first) << checked;
    ASSERT_EQ(ray_first, expected.has_value()) << checked;
    if (!expected) {
      EXPECT_NEAR((forward - (b - a)).length(), 0.0f, 1e-5f);  // the whole ray
      continue;
    }
    ++hits;
    // The entry is pushed off its face by the plane epsilon, which moves it
    // along a grazing ray by that much over the cosine.
    const float tolerance = 1e-3f + 2.0f * VolumeCollision::PLANE_EPSILON / expected->cosine;
    EXPECT_NEAR((result.hit_point - expected->point).length(), 0.0f, tolerance) << checked;
    EXPECT_NEAR((forward - (expected->point - a)).length(), 0.0f, tolerance) << checked;
    EXPECT_NEAR((backward - forward).length(), 0.0f, 1e-6f) << checked;
  }
  // Guards against a loop that passes because nearly every segment missed.
  EXPECT_GT(hits, 100);
}

TEST_F(VolumeCollisionTest, RaysThatOnlyLeaveOrPassBesideMissAndSpheresAnswerAsTheirBoxes) {
  PolygonVolume solid;
  // The slope follows y = 1.732 * x, so at x = 3 the solid reaches up to about 5.2 and the point
  // (3, 1, 0) is well inside. The third segment runs along y = 2.75 + 1.75 * x, which stays above
  // the slope everywhere over the wedge.
  make_wedge(solid, 0.5f);
  struct Case {
    Vector3D from, to;
    bool hit;
  };
  const Case cases[] = {
      {{3, 1, 0}, {8, 1, 0}, false},     // starts inside, leaves
      {{3, 1, 0}, {3.5f, 1, 0}, false},  // inside throughout
      {{-1, 1, 0}, {3, 8, 0}, false},    // enters the base's plane, ends above the slope
      {{-1, 1, 5}, {6, 1, 5}, false},    // beside it
      {{6, 1, 0}, {2, 1, 0}, true},      // through the back face
      {{1, 8, 0}, {1, -1, 0}, true},     // down onto the slope
  };
  for (const Case& c : cases) {
    RayVolume ray;
    ray.set(c.from, c.to);
    // Drops the START_INSIDE flag left by the previous case, so that the check below speaks for
    // this segment alone.
    result.clear();
    EXPECT_EQ(tests.test(solid, ray, result), c.hit) << c.from.x << " " << c.to.x;
    // Selects the two cases that begin inside; they must say so in the flags although they return
    // no hit.
    if (c.from.x == 3 && c.from.y == 1) {
      EXPECT_NE(result.flags & PickResult::START_INSIDE, 0u);
    }
  }

  SphereVolume sphere(1.5f);
  sphere.set(Vector3D(1, 2, 3), 1.5f);
  BoxVolume bounds;
  // The sphere is expected to answer exactly as this box does, even for rays that cut a corner of
  // the box and pass the ball itself.
  bounds.set_from_aabb(sphere.get_aabb());
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-4.0f, 8.0f);
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    RayVolume ray;
    ray.set(Vector3D(coordinate(random), coordinate(random), coordinate(random)),
            Vector3D(coordinate(random), coordinate(random), coordinate(random)));
    Vector3D via_sphere, via_box;
    PickResult other;
    const bool a = tests.test(ray, sphere, result, &via_sphere);
    // The arguments are also swapped compared with the sphere call, so agreement covers both
    // orders.
    const bool b = tests.test(bounds, ray, other, &via_box);
    ASSERT_EQ(a, b) << i;
    EXPECT_NEAR((via_sphere - via_box).length(), 0.0f, 1e-6f);
    hits += a;
  }
  EXPECT_GT(hits, 10);
}

TEST_F(VolumeCollisionTest, RayOntoAHeightMapHitsAtTheSampledHeight) {
  std::vector<uint16_t> samples(6 * 5);
  for (int z = 0; z < 5; ++z) {
    // Samples are stored row by row along x and rise evenly in both directions, which makes the
    // whole surface a single plane, however a cell is split into triangles. A step of 64 is one
    // unit of height, so sample (3, 2) is 352, or 5.5.
    for (int x = 0; x < 6; ++x) samples[z * 6 + x] = static_cast<uint16_t>(64 * (x + z) + 32);
  }
  HeightMapVolume map;
  ASSERT_TRUE(map.set(Vector3D(10, 2, -4), samples, 6, 5, 2.0f));
  struct Case {
    int x, z;
  };
  // Besides one inner sample these are two corners and a point on the last row, since a ray
  // exactly on the border must still hit.
  for (const Case& c : {Case{0, 0}, Case{3, 2}, Case{5, 4}, Case{2, 4}}) {
    const float px = 10 + 2.0f * c.x, pz = -4 + 2.0f * c.z;
    // The sampled height is relative to the map's origin, whose y of 2 is added here: sample (3,
    // 2) lies at 7.5, and the ray from y = 50 moves by -42.5.
    const float height = 2 + map.get_height_at(c.x, c.z);
    RayVolume ray;
    ray.set(Vector3D(px, 50, pz), Vector3D(px, -50, pz));
    Vector3D moved;
    result.clear();
    ASSERT_TRUE(tests.test(ray, map, result, &moved)) << c.x << "," << c.z;
    EXPECT_NEAR(result.hit_point.y, height, 1e-3f);
    EXPECT_NEAR(moved.y, height - 50, 1e-3f);
    EXPECT_EQ(result.hit_planes.size(), 1u);
  }
  // A slanted ray meets the field where its plane lies, not beside the grid.
  RayVolume slanted;
  // It starts beside the grid, which begins at x = 10. At z = 0 the surface is y = x / 2 - 0.5,
  // which the ray meets at about x = 12.8, y = 5.9.
  slanted.set(Vector3D(5, 30, 0), Vector3D(18, -10, 0));
  ASSERT_TRUE(tests.test(map, slanted, result));
  const float fx = (result.hit_point.x - 10) / 2, fz = (result.hit_point.z + 4) / 2;
  EXPECT_NEAR(result.hit_point.y, 2 + (fx + fz + 0.5f), 1e-2f);
  RayVolume outside;
  outside.set(Vector3D(0, 50, 0), Vector3D(0, -50, 0));
  EXPECT_FALSE(tests.test(outside, map, result));
}

TEST_F(VolumeCollisionTest, UnbuiltPairsLogEachCallEmptyOnesStayQuiet) {
  CylinderVolume first, second;
  RayVolume ray, other_ray;
  ray.set(Vector3D(0, 0, 0), Vector3D(1, 0, 0));
  other_ray.set(Vector3D(0, 1, 0), Vector3D(1, 1, 0));
  // The second round shows that the warning comes with each call and not just the first, and that
  // take() empties the log.
  for (int call = 1; call <= 2; ++call) {
    EXPECT_FALSE(tests.test(first, second, result));
    const auto logged = logger.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "Collision case not implemented\n");
    EXPECT_EQ(logged[0].module, "VolumeCollision");
    EXPECT_EQ(logged[0].level, Logger::WARNING);
  }
  // Two rays can't hit each other either, but this pair is answered without a warning.
  EXPECT_FALSE(tests.test(ray, other_ray, result));
  EXPECT_TRUE(logger.take().empty());

  // Picking's pairs are all there.
  for (int a : {Volume::BOX, Volume::POLYGON, Volume::SPHERE, Volume::HEIGHT_MAP}) {
    EXPECT_NE(VolumeCollision::table[a][Volume::RAY], nullptr) << a;
  }
}

TEST_F(VolumeCollisionTest, ClearOriginHitsAndSlides) {
  // A start inside sets bit 0; clear takes it away with the hit planes.
  PolygonVolume solid;
  make_wedge(solid, 0.5f);
  // d goes in as the wanted movement and comes out cut down to the part before the hit, so it is
  // set again ahead of each call.
  Vector3D d(5, 0, 0);
  EXPECT_FALSE(
      tests.polygon_test(0, 0, Vector3D(3, 1, 0), d, solid, result, nullptr, false, false, false));
  EXPECT_NE(result.flags & PickResult::START_INSIDE, 0u);
  d = Vector3D(5, 0, 0);
  ASSERT_TRUE(tests.polygon_test(0, 0, Vector3D(-1, 0.5f, 0), d, solid, result, nullptr, false,
                                 false, false));
  EXPECT_FALSE(result.hit_planes.empty());
  result.clear();
  EXPECT_TRUE(result.hit_planes.empty());
  EXPECT_EQ(result.flags & PickResult::START_INSIDE, 0u);

  // The inside start counts as a hit when the option byte asks for it.
  const uint8_t options[4] = {0, 0, 0, 1};
  // result holds only a pointer to this local array, and the fixture outlives it, so the pointer
  // is taken back below. That also keeps the option from affecting the later checks.
  result.options = options;
  d = Vector3D(5, 0, 0);
  EXPECT_TRUE(
      tests.polygon_test(0, 0, Vector3D(3, 1, 0), d, solid, result, nullptr, false, false, false));
  EXPECT_EQ(d.length(), 0.0f);
  result.options = nullptr;

  // The entry point is exactly the world origin, and still a hit.
  BoxVolume box;
  // The near face sits one plane epsilon beyond x = 0. Pushing the entry point off the face by
  // that amount puts it at exactly 0, so code that took a zero hit point to mean no hit would fail
  // here.
  box.set(Vector3D(VolumeCollision::PLANE_EPSILON, -1, -1), Vector3D(2, 1, 1));
  RayVolume ray;
  ray.set(Vector3D(-1, 0, 0), Vector3D(1, 0, 0));
  Vector3D moved;
  ASSERT_TRUE(tests.test(ray, box, result, &moved));
  EXPECT_EQ(result.hit_point.x, 0.0f);
  EXPECT_EQ(result.hit_point.y, 0.0f);
  EXPECT_EQ(result.hit_point.z, 0.0f);
  EXPECT_FLOAT_EQ(moved.x, 1.0f);

  // Into the steep slope with the slide option: the slide output reaches
  // the slope straight above the end.
  Vector3D slide;
  // The move would end at (3, 1, 0), inside the solid, and meets the slope at about x = 0.58.
  // Straight above that end the slope is about 5.2 high, so the slide adds roughly (2.42, 4.2, 0)
  // to the hit point.
  d = Vector3D(3, 0, 0);
  const Vector3D start(0, 1, 0);
  ASSERT_TRUE(tests.polygon_test(0, 0, start, d, solid, result, &slide, true, false, false));
  const Vector3D end = result.hit_point + slide;
  EXPECT_NEAR(end.x, 3.0f, 1e-4f);
  EXPECT_NEAR(result.hit_plane.get_distance(end), 0.0f, 1e-3f);
  EXPECT_GT(slide.y, 1.0f);
  // Even with sliding asked for, d covers just the way to the hit; the rest is in slide.
  EXPECT_NEAR((start + d - result.hit_point).length(), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace Scene
