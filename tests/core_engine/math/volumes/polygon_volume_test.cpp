/*
 * Builds polygon volumes from a box, a pair of boxes and hand-written triangles, and checks their
 * faces, normals, bevel planes, bounding boxes and log output. Solids made from boxes go through
 * expect_closed_and_outward, which examines winding and normals without knowing the face table.
 * Indices live in a counted store that clones share until one of them writes. While that store is
 * locked, operations that need the indices must throw, which expect_locked_error checks. Derived
 * data such as boxes and planes is refreshed after the vertices or indices change, so the order of
 * edits and queries matters in these tests.
 */
#include <map>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "tests/core_engine/math/volumes/capture_logger.h"

namespace {
// A box volume set from its minimum and maximum.
struct Box : BoxVolume {
  Box(const Vector3D& lo, const Vector3D& hi) { set(lo, hi); }
};

PolygonVolume& unit_cube(PolygonVolume& p) {
  p.set_from_box(Box({0, 0, 0}, {1, 1, 1}));
  return p;
}

Vector3D face_centroid(const PolygonVolume& p, uint32_t face) {
  const auto& idx = p.get_indices();
  Vector3D sum;
  // Reads as many corners as the stride says, so the same helper serves triangles and quads; the
  // stride must not be 0.
  for (uint32_t k = 0; k < p.get_stride(); ++k)
    sum.add(p.get_vertices()[idx[face * p.get_stride() + k]]);
  return sum * (1.0f / p.get_stride());
}

// Every face's normal points away from the centroid of the used vertices,
// and every directed edge is matched by its reverse exactly once.
void expect_closed_and_outward(const PolygonVolume& p) {
  const auto& idx = p.get_indices();
  // Keys are directed, from vertex to vertex. Two faces that share an edge and are wound the same
  // way cross it in opposite directions, so a hole or a flipped face leaves an entry without its
  // reverse.
  std::map<std::pair<int, int>, int> edges;
  Vector3D centre;
  std::map<int, bool> used;
  // The map keeps one entry per index, so a vertex shared by several faces counts once in the
  // centroid and an unused vertex not at all.
  for (uint16_t i : idx) used[i] = true;
  for (const auto& u : used) centre.add(p.get_vertices()[u.first]);
  centre.scalar(1.0f / used.size());
  const uint32_t s = p.get_stride();
  for (uint32_t f = 0; f < p.get_face_count(); ++f) {
    // This works because the centroid lies inside the solids tested here; it would not suit a
    // shape with faces turned towards its centroid.
    EXPECT_GT(p.get_normals()[f].dot(face_centroid(p, f) - centre), 0) << "face " << f;
    EXPECT_NEAR(p.get_normals()[f].length(), 1, 1e-4f);
    // The modulo closes the loop: with a stride of 3 the edges are 0-1, 1-2 and 2-0.
    for (uint32_t k = 0; k < s; ++k) ++edges[{idx[f * s + k], idx[f * s + (k + 1) % s]}];
  }
  for (const auto& e : edges) {
    EXPECT_EQ(e.second, 1);
    EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u)
        << e.first.first << "-" << e.first.second;
  }
}

// Runs the callable and passes only if it throws std::out_of_range with the exact text. The
// failure after the call is reached when nothing was thrown, and an exception of another type is
// not caught here.
template <typename F>
void expect_locked_error(F f, const char* what) {
  try {
    f();
    ADD_FAILURE() << what << " did not throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "index out of range") << what;
  }
}
}  // namespace

TEST(PolygonVolume, UnitCube) {
  PolygonVolume p;
  EXPECT_EQ(p.get_type(), Volume::POLYGON);
  EXPECT_EQ(p.get_stride(), 3);
  EXPECT_TRUE(p.is_convex());
  EXPECT_TRUE(p.is_geometry_changed());
  unit_cube(p);
  EXPECT_EQ(p.get_num_points(), 8u);
  // Six sides of two triangles make 12 faces, with three indices and one normal for each.
  EXPECT_EQ(p.get_index_count(), 36u);
  EXPECT_EQ(p.get_face_count(), 12u);
  EXPECT_EQ(p.get_normal_count(), 12u);
  const auto tris = p.get_triangles();
  ASSERT_EQ(tris.size(), 12u);
  // The first and last triangles pin the order of the face table, which the topology check below
  // would not notice.
  EXPECT_EQ(tris[0].index[0], 0);
  EXPECT_EQ(tris[0].index[1], 1);
  EXPECT_EQ(tris[0].index[2], 2);
  EXPECT_EQ(tris[11].index[0], 5);
  EXPECT_EQ(tris[11].index[1], 1);
  EXPECT_EQ(tris[11].index[2], 0);
  expect_closed_and_outward(p);
  EXPECT_TRUE(p.update_is_convex());
  // Neighbouring faces are at right angles and coplanar pairs agree: no bevels.
  EXPECT_TRUE(p.get_planes().empty());
  // The flag was up for a new volume; after update_is_convex and get_planes it must be down.
  EXPECT_FALSE(p.is_geometry_changed());
  const AABB& box = p.get_aabb();
  EXPECT_EQ(box.get_x1(), 0);
  EXPECT_EQ(box.get_x2(), 1);
  EXPECT_EQ(box.get_z2(), 1);
  // The second box spans the x and y extents from the vertex minimum.
  const AABB& second = p.get_second_aabb();
  EXPECT_EQ(second.get_x1(), 0);
  // The width and depth are the diagonal of a 1 by 1 rectangle, sqrt(1 + 1) or about 1.414, while
  // the height stays 1.
  EXPECT_FLOAT_EQ(second.get_width(), std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(second.get_depth(), std::sqrt(2.0f));
  EXPECT_EQ(second.get_height(), 1);

  Vector3D out;
  // The lookup is vertical: the y of 9 does not limit it, x is passed through and y becomes that
  // of the top face.
  EXPECT_TRUE(p.get_height_on_top(Vector3D(0.3f, 9, 0.6f), out));
  EXPECT_NEAR(out.y, 1, 1e-6f);
  EXPECT_EQ(out.x, 0.3f);
  EXPECT_FALSE(p.get_height_on_top(Vector3D(1.5f, 9, 0.5f), out));
  // out.y held 1 after the hit above, so 9 shows that a miss also writes the queried point to the
  // output.
  EXPECT_EQ(out.y, 9);
}

TEST(PolygonVolume, ConvexityBevelsAndEdges) {
  // A regular tetrahedron: faces more than a right angle apart at all six edges.
  PolygonVolume t;
  t.set_vertices({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}});
  ASSERT_TRUE(t.set_indices({0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2}));
  t.compute_normals();
  // The four vertices sum to zero, so the centre is the origin and a face's centroid is itself an
  // outward direction.
  for (uint32_t f = 0; f < 4; ++f) EXPECT_GT(t.get_normals()[f].dot(face_centroid(t, f)), 0);
  EXPECT_TRUE(t.update_is_convex());
  const auto& planes = t.get_planes();
  // Normals of neighbouring faces are about 109.5 degrees apart, past a right angle, so each of
  // the six edges gets one bevel plane.
  ASSERT_EQ(planes.size(), 6u);
  for (const Plane& pl : planes) {
    // Through an edge midpoint, facing away from the centre.
    EXPECT_LT(pl.get_distance(Vector3D(0, 0, 0)), 0);
    EXPECT_NEAR(pl.get_normal().length(), 1, 1e-4f);
  }
  std::vector<uint16_t> edges = {9, 9};
  t.get_edges(edges);
  // Four triangles times three edges times two indices is 24, so the two values put in beforehand
  // are gone. Shared edges are listed once for each face.
  ASSERT_EQ(edges.size(), 24u);
  EXPECT_EQ(edges[0], 0);
  EXPECT_EQ(edges[1], 1);
  EXPECT_EQ(edges[2], 0);
  EXPECT_EQ(edges[3], 2);
  EXPECT_EQ(edges[4], 1);
  EXPECT_EQ(edges[5], 2);

  // A fold: the second face lies in front of the first one's plane.
  PolygonVolume fold;
  // The first triangle lies in y = 0 with its normal along +y; the second has y values of 1, 2 and
  // 1, all on its front side.
  fold.set_vertices({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 2, 0}, {0, 1, 1}});
  ASSERT_TRUE(fold.set_indices({0, 1, 2, 3, 4, 5}));
  fold.compute_normals();
  EXPECT_FALSE(fold.update_is_convex());
  EXPECT_FALSE(fold.is_convex());
}

TEST(PolygonVolume, NormalsVerticesAndAppend) {
  PolygonVolume tri(3);
  EXPECT_EQ(tri.get_num_points(), 3u);
  EXPECT_TRUE(tri.get_vertices()[2].is_zero());
  tri.set_vertices({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
  ASSERT_TRUE(tri.set_triangles({{{0, 1, 2}}}));
  // There is one face, so a list of two normals is refused whole and the count stays 0.
  EXPECT_FALSE(tri.set_normals({{0, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(tri.get_normal_count(), 0u);
  EXPECT_TRUE(tri.set_normals({{0, 1, 0}}));
  // Copied by value, since a reference could change when the box is computed again.
  const AABB before = tri.get_aabb();
  tri.set_vertices({});
  // An empty vertex list leaves the three points in place but still marks the box dirty.
  EXPECT_EQ(tri.get_num_points(), 3u);
  EXPECT_TRUE(tri.is_aabb_dirty());
  const AABB after = tri.get_aabb();
  EXPECT_EQ(after.get_x2(), before.get_x2());
  EXPECT_EQ(after.get_z2(), before.get_z2());

  PolygonVolume two;
  two.set_vertices({{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}});
  ASSERT_TRUE(two.set_indices({0, 1, 2, 2, 1, 3}));
  two.compute_normals();
  tri.append(two);
  EXPECT_FALSE(tri.is_convex());
  EXPECT_EQ(tri.get_num_points(), 7u);
  EXPECT_EQ(tri.get_normal_count(), 3u);
  // The appended indices 0 1 2 2 1 3 are raised by the three points already present, giving 3 4 5
  // 5 4 6.
  const std::vector<uint16_t> expect = {0, 1, 2, 3, 4, 5, 5, 4, 6};
  EXPECT_EQ(tri.get_indices(), expect);
  // Appending a volume to itself doubles it.
  two.append(two);
  EXPECT_EQ(two.get_index_count(), 12u);
  EXPECT_EQ(two.get_indices()[6], 4);

  // Normals turn with the transform and stay unit length.
  Matrix4D m;
  m.load_rotate_z(FULL_TURN / 4);
  // The quarter turn takes the normal (0, 1, 0) to (-1, 0, 0) and the vertex (1, 0, 0) to (0, 3,
  // 0) once scaled. Without normalizing, the normal would have length 3.
  m.scale(3, 3, 3);
  PolygonVolume copy;
  tri.transform_into(copy, m);
  EXPECT_TRUE(copy.is_geometry_changed());
  EXPECT_NEAR(copy.get_normals()[0].x, -1, 1e-4f);
  EXPECT_NEAR(copy.get_normals()[0].length(), 1, 1e-4f);
  EXPECT_NEAR(copy.get_vertices()[2].y, 3, 1e-5f);
  EXPECT_NEAR(tri.get_vertices()[2].x, 1, 0);  // source unchanged
}

TEST(PolygonVolume, ClonesShareIndicesUntilWritten) {
  PolygonVolume p;
  unit_cube(p);
  auto c = p.clone();
  auto& clone = static_cast<PolygonVolume&>(*c);
  EXPECT_EQ(clone.get_index_store(), p.get_index_store());
  EXPECT_EQ(p.get_index_store()->references, 2);
  EXPECT_EQ(clone.get_num_points(), 8u);
  EXPECT_EQ(clone.get_normal_count(), 12u);
  EXPECT_TRUE(clone.is_geometry_changed());
  // Writing gives the clone a store of its own and drops its reference to the old one, so the
  // original keeps its 36 indices.
  ASSERT_TRUE(clone.set_indices({0, 1, 2}));
  EXPECT_NE(clone.get_index_store(), p.get_index_store());
  EXPECT_EQ(p.get_index_store()->references, 1);
  EXPECT_EQ(clone.get_index_store()->references, 1);
  EXPECT_EQ(p.get_index_count(), 36u);
  EXPECT_EQ(clone.get_index_count(), 3u);
  {
    auto c2 = p.clone();
    EXPECT_EQ(p.get_index_store()->references, 2);
  }
  // Leaving the scope destroyed the second clone, which must give its reference back.
  EXPECT_EQ(p.get_index_store()->references, 1);
}

TEST(PolygonVolume, LockedStoreRefusesReadsAndWrites) {
  PolygonVolume p;
  unit_cube(p);
  PolygonVolume other;
  unit_cube(other);
  PolygonIndexStore* store = p.get_index_store();
  store->locked = true;
  // While the store is locked, the index count comes from locked_count instead of the real 36.
  // With a count of 0 there is nothing to read, so get_triangles returns an empty list and does
  // not throw.
  store->locked_count = 0;
  EXPECT_TRUE(p.get_triangles().empty());
  EXPECT_EQ(p.get_index_count(), 0u);
  store->locked_count = 36;
  EXPECT_EQ(p.get_index_count(), 36u);
  const Box box({0, 0, 0}, {1, 1, 1});
  std::vector<uint16_t> edges;
  expect_locked_error([&] { p.get_triangles(); }, "get_triangles");
  expect_locked_error([&] { p.set_triangles({{{0, 1, 2}}}); }, "set_triangles");
  expect_locked_error([&] { p.set_indices({0, 1, 2}); }, "set_indices");
  expect_locked_error([&] { p.compute_normals(); }, "compute_normals");
  expect_locked_error([&] { p.get_edges(edges); }, "get_edges");
  expect_locked_error([&] { p.get_planes(); }, "get_planes");
  expect_locked_error([&] { p.update_is_convex(); }, "update_is_convex");
  expect_locked_error([&] { p.append(other); }, "append");
  // The target is unlocked here; reading the locked source is enough to throw.
  expect_locked_error([&] { other.append(p); }, "append from a locked volume");
  expect_locked_error([&] { p.set_from_box(box); }, "set_from_box");
  expect_locked_error([&] { p.set_from_two_boxes(box, box); }, "set_from_two_boxes");
  expect_locked_error([&] { p.get_indices(); }, "get_indices");
  EXPECT_TRUE(p.set_triangles({}));  // nothing to write
  store->locked = false;
  // Once unlocked, the count no longer comes from locked_count, which is still 36.
  EXPECT_EQ(p.get_index_count(), 0u);
}

TEST(PolygonVolume, IndicesMustNameVertices) {
  PolygonVolume p(3);
  EXPECT_FALSE(p.set_indices({0, 1, 3}));
  EXPECT_EQ(p.get_index_count(), 0u);
  // The second triangle is bad, so the valid first one must not be stored either.
  EXPECT_FALSE(p.set_triangles({{{0, 1, 2}}, {{2, 65535, 0}}}));
  EXPECT_EQ(p.get_index_count(), 0u);
  ASSERT_TRUE(p.set_indices({0, 1, 2}));
  p.set_vertices({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
  p.compute_normals();
  // Shrinking the vertices afterwards leaves indices that name nothing; every
  // reader skips them (AddressSanitizer checks the reads).
  p.resize_vertices(2);
  p.compute_normals();
  EXPECT_TRUE(p.get_normals()[0].is_zero());
  // Puts a proper normal back, so the miss below cannot be put down to the zero normal.
  p.set_normals({{0, 1, 0}});
  Vector3D out;
  EXPECT_FALSE(p.get_height_on_top(Vector3D(0.1f, 0, 0.1f), out));
  EXPECT_TRUE(p.update_is_convex());
  EXPECT_TRUE(p.get_planes().empty());
  // A stride of 0 has no faces.
  p.set_stride(0);
  EXPECT_EQ(p.get_face_count(), 0u);
  EXPECT_TRUE(p.get_triangles().empty());
}

TEST(PolygonVolume, TwoBoxSolid) {
  struct Case {
    Vector3D a_lo, b_lo;
  } cases[] = {{{0, 0, 0}, {2, 2, 2}}, {{0, 2, 0}, {2, 0, 2}}, {{2, 0, 0}, {0, 2, 2}},
               {{0, 0, 2}, {2, 2, 0}}, {{2, 2, 2}, {0, 0, 0}}, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}}};
  for (const auto& c : cases) {
    PolygonVolume p;
    ASSERT_TRUE(p.set_from_two_boxes(Box(c.a_lo, c.a_lo + 1.0f), Box(c.b_lo, c.b_lo + 1.0f)));
    EXPECT_EQ(p.get_stride(), 4);
    EXPECT_EQ(p.get_num_points(), 16u);
    // With the two hidden vertices left out, 14 vertices, 24 edges and 12 quads satisfy Euler's
    // rule for a closed solid: 14 - 24 + 12 = 2.
    EXPECT_EQ(p.get_face_count(), 12u);
    EXPECT_EQ(p.get_normal_count(), 12u);
    expect_closed_and_outward(p);
    // The two hidden vertices are not used.
    const bool a_lower = c.a_lo.y < c.b_lo.y;
    for (uint16_t i : p.get_indices()) {
      EXPECT_NE(i, a_lower ? 4 : 0);
      EXPECT_NE(i, a_lower ? 8 : 12);
    }
    PolygonVolume q;
    ASSERT_TRUE(q.set_from_two_aabbs(AABB(c.a_lo, 1, 1, 1), AABB(c.b_lo, 1, 1, 1)));
    EXPECT_EQ(q.get_indices(), p.get_indices());
  }
  // Standing on the lower box's top face, the height is found.
  PolygonVolume p;
  p.set_from_two_boxes(Box({0, 0, 0}, {1, 1, 1}), Box({2, 2, 2}, {3, 3, 3}));
  Vector3D out;
  // (2.5, 2.5) lies over the second box, which spans y from 2 to 3, so the height found is 3.
  EXPECT_TRUE(p.get_height_on_top(Vector3D(2.5f, 10, 2.5f), out));
  EXPECT_NEAR(out.y, 3, 1e-5f);
}

TEST(PolygonVolume, DumpsLogTheVerticesAndBoxes) {
  CaptureLogger logger;
  PolygonVolume p;
  p.set_vertices({{1, 2, 3}, {-1, 0.5f, 4}});
  p.dump_vertices();
  // Only the first box is requested before the dump. The second is printed with zero sizes, so
  // dumping does not compute it.
  p.get_aabb();
  p.dump_aabbs();
  ASSERT_EQ(logger.entries.size(), 7u);
  const std::pair<const char*, int> expect[] = {
      {"Vertex 0 X: 1 Y: 2 Z: 3\n", 253},
      {"Vertex 1 X: -1 Y: 0.5 Z: 4\n", 253},
      {"Vertex Limits:\n", 257},
      {"  Min: X: -1 Y: 0.5 Z: 3\n", 258},
      {"  Max: X: 1 Y: 2 Z: 4\n", 259},
      {"AABB: AABB[ width:2.000000 height:1.500000 depth:1.000000]\n", 264},
      {"Any orientation AABB:AABB[ width:0.000000 height:0.000000 depth:0.000000]\n", 265},
  };
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(logger.entries[i].message, expect[i].first);
    // The logged line numbers are part of the expectation, so moving the log calls in the volume's
    // source means updating this table.
    EXPECT_EQ(logger.entries[i].line, expect[i].second);
    EXPECT_EQ(logger.entries[i].module, "Polygon Volume");
    EXPECT_EQ(logger.entries[i].source, "core_engine/math/volumes/polygon_volume");
    EXPECT_EQ(logger.entries[i].level, Logger::INFO);
  }
}
