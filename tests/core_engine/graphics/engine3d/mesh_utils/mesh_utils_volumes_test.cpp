/*
 * Converts volumes to meshes and meshes back to volumes, and checks the element counts, index
 * order, normals and log messages that result. Most tests run a table of cases through MeshUtils
 * and read the surface's poly array back with the helpers from poly_array_checks.h. Two further
 * tests cover MeshEditor::compute_smooth_normals, one on a hand-built mesh and one on a converted
 * box. The log checks expect just the messages of the current step, so logged() has to be asked
 * after the call under test and before the next one.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_editor.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "tests/core_engine/graphics/engine3d/mesh_utils/mesh_utils_fixture.h"
#include "tests/core_engine/graphics/engine3d/mesh_utils/poly_array_checks.h"

namespace {

using MeshUtilsVolumesTest = MeshUtilsFixture;

// Builds an indexed polygon volume that the caller owns. The normals come last because they are
// derived from the stride, vertices and indices set before them. A rejected index list fails the
// test but still returns the volume.
std::unique_ptr<PolygonVolume> polygon(uint16_t stride, std::vector<Vector3D> vertices,
                                       std::vector<uint16_t> indices) {
  auto v = std::make_unique<PolygonVolume>();
  v->set_stride(stride);
  v->set_vertices(vertices);
  EXPECT_TRUE(v->set_indices(indices));
  v->compute_normals();
  return v;
}

// Unit square in the z = 0 plane, listed counter-clockwise seen from +z, so faces that follow this
// order have the normal (0, 0, 1).
const std::vector<Vector3D> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

}  // namespace

TEST_F(MeshUtilsVolumesTest, PolygonBuildersByVolumeKind) {
  // One volume and the mesh expected from it. The cases cover shapes that convert, a polygon whose
  // face size is refused with an error, and volume kinds that give no mesh.
  struct Case {
    std::string name;
    std::function<std::unique_ptr<Volume>()> make;
    // The expected return value, which is separate from logs_error: a polygon with an unsupported
    // stride still returns true, adds an empty surface and logs an error.
    bool converted;
    size_t positions;
    std::vector<uint16_t> indices;  // empty: only the count below is checked
    size_t index_count;
    size_t normals;
    bool logs_error;
  };
  const Case cases[] = {
      {"box",
       [] {
         // Six sides of two triangles give 12 * 3 = 36 indices over 8 shared corners. The 36
         // normals follow the index count, not the position count.
         auto b = std::make_unique<BoxVolume>();
         b->set(Vector3D(0, 0, 0), Vector3D(1, 2, 3));
         return b;
       },
       true,
       8,
       {},
       36,
       36,
       false},
      {"quad",
       [] {
         // The face 0 1 2 3 is split along the diagonal from 1 to 3, into 0 1 3 and 1 2 3. Both
         // triangles keep the winding of the square.
         return polygon(4, kSquare, {0, 1, 2, 3});
       },
       true,
       4,
       {0, 1, 3, 1, 2, 3},
       6,
       4,
       false},
      {"quad with a trailing part",
       [] {
         // Six indices at a stride of four hold one whole face. The two left over are dropped, so
         // the result equals that of the plain quad.
         return polygon(4, kSquare, {0, 1, 2, 3, 0, 1});
       },
       true,
       4,
       {0, 1, 3, 1, 2, 3},
       6,
       4,
       false},
      {"triangle",
       [] {
         // The vertex list is carried over whole: vertex 3 is used by no triangle but still counts
         // among the 4 positions, while the normals number 3.
         return polygon(3, kSquare, {0, 1, 2});
       },
       true,
       4,
       {0, 1, 2},
       3,
       3,
       false},
      {"five per face",
       [] {
         // Five vertices per face is neither a triangle nor a quad. The surface is added with its
         // material but stays without positions, indices and normals.
         auto v =
             polygon(5, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}}, {0, 1, 2, 3, 4});
         return v;
       },
       true,
       0,
       {},
       0,
       0,
       true},
      {"frustum", [] { return std::make_unique<FrustumVolume>(); }, false, 0, {}, 0, 0, false},
      {"ray", [] { return std::make_unique<RayVolume>(); }, false, 0, {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Volume> volume = c.make();
    Mesh mesh;
    EXPECT_EQ(MeshUtils::mesh_from_polygon_volume(*volume, mesh), c.converted);
    EXPECT_EQ(logged("Mesh Utils", Logger::ERROR_SEVERE),
              c.logs_error ? std::vector<std::string>{"Cannot convert polygon volume to mesh\n"}
                           : std::vector<std::string>{});
    // A volume kind that isn't converted must leave the mesh untouched, with no empty surface
    // behind. There is nothing further to look at in that case.
    if (!c.converted) {
      EXPECT_EQ(mesh.get_surface_count(), 0u);
      continue;
    }
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    Surface& surface = *mesh.get_surface(0);
    ASSERT_TRUE(surface.get_material());
    EXPECT_EQ(surface.get_material()->get_name(), "material.flat");
    // Polygon and box surfaces carry this flag; the sphere test below expects it to be unset.
    EXPECT_TRUE(surface.flag_two);
    PolyArray& poly = *surface.get_polyarray();
    EXPECT_EQ(positions_of(poly).size(), c.positions);
    EXPECT_EQ(indices_of(poly).size(), c.index_count);
    if (!c.indices.empty()) {
      EXPECT_EQ(indices_of(poly), c.indices);
    }
    const std::vector<Vector3D> normals = normals_of(poly);
    EXPECT_EQ(normals.size(), c.normals);
    // The prefix picks both quad cases. They lie in the z = 0 plane, so one direction fits every
    // normal, which would not hold for the box.
    if (c.name.starts_with("quad")) {
      for (const Vector3D& n : normals) expect_near(n, {0, 0, 1}, 1e-4f);
    }
    if (!c.logs_error) {
      EXPECT_EQ(poly.primitive_type, PolyArray::PRIM_TRIANGLES);
    }
  }
}

// Locks the index store by hand, with a count covering the three indices of the triangle, and
// expects the conversion to end in an exception. The mesh must then hold no half-built surface.
TEST_F(MeshUtilsVolumesTest, LockedIndexStoreThrowsAndAddsNothing) {
  std::unique_ptr<PolygonVolume> volume = polygon(3, kSquare, {0, 1, 2});
  volume->get_index_store()->locked = true;
  volume->get_index_store()->locked_count = 3;
  Mesh mesh;
  // Stays empty when nothing is thrown, so the comparison after the block also catches a
  // conversion that went through.
  std::string thrown;
  try {
    MeshUtils::mesh_from_polygon_volume(*volume, mesh);
  } catch (const std::out_of_range& e) {
    thrown = e.what();
  }
  EXPECT_EQ(thrown, "index out of range");
  EXPECT_EQ(mesh.get_surface_count(), 0u);
  volume->get_index_store()->locked = false;
}

// A closed surface of triangles over 92 vertices has 2 * 92 - 4 = 180 faces, which is the 540
// indices expected here. The count therefore leaves no room for a doubled seam or a gap at the
// poles.
TEST_F(MeshUtilsVolumesTest, SpheresHaveRingsAndNormalsFromTheirCentre) {
  // The centres away from the origin tell a normal taken from the sphere's centre apart from one
  // taken from the raw position; at the origin the two are the same.
  const Vector3D centres[] = {{0, 0, 0}, {5, 0, 0}, {-3, 7, 2}};
  for (const Vector3D& c : centres) {
    SCOPED_TRACE(c.get_string());
    const float r = 2.0f;
    SphereVolume sphere;
    sphere.set(c, r);
    Mesh mesh;
    ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(sphere, mesh));
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    EXPECT_FALSE(mesh.get_surface(0)->flag_two);
    PolyArray& poly = *mesh.get_surface(0)->get_polyarray();
    EXPECT_EQ(poly.primitive_type, PolyArray::PRIM_TRIANGLES);
    EXPECT_EQ(poly.color_mode, 0u);
    EXPECT_EQ(poly.float_attribute, 1.0f);
    const std::vector<Vector3D> p = positions_of(poly);
    const std::vector<Vector3D> n = normals_of(poly);
    const std::vector<uint16_t> idx = indices_of(poly);
    ASSERT_EQ(p.size(), 92u);
    ASSERT_EQ(n.size(), 92u);
    EXPECT_EQ(idx.size(), 540u);
    for (uint16_t i : idx) EXPECT_LT(i, 92u);
    // The vertex order is fixed at both ends: the first is the pole at +y, the last the pole at
    // -y, and the rings lie between them.
    expect_near(p[0], c + Vector3D(0, r, 0), 1e-6f);
    expect_near(p[91], c - Vector3D(0, r, 0), 1e-6f);
    for (size_t i = 0; i < p.size(); ++i) {
      const Vector3D d = p[i] - c;
      EXPECT_NEAR(d.length(), r, 1e-5f);
      // The expected normal is the offset from the centre brought to length one. For the centre
      // (5, 0, 0) and radius 2, the vertex (5, 2, 0) has the normal (0, 1, 0).
      expect_near(n[i], d * (1.0f / d.length()), 1e-5f);
    }
  }
}

TEST_F(MeshUtilsVolumesTest, HeightMapsBecomeGrids) {
  // A grid has width * depth positions and six indices per cell, with one cell fewer than samples
  // in each direction: 3 x 3 gives 2 * 2 * 6 = 24, and 2 x 4 gives 1 * 3 * 6 = 18. The two index
  // lists are the triangles of the first and of the last cell.
  struct Case {
    int32_t width, depth;
    size_t positions;
    size_t indices;
    std::vector<uint16_t> first_two, last;
    bool refused;
  };
  const Case cases[] = {
      // Both triangles of a cell counter-clockwise seen from +y.
      {3, 3, 9, 24, {1, 0, 3, 1, 3, 4}, {5, 4, 7, 5, 7, 8}, false},
      {2, 4, 8, 18, {1, 0, 2, 1, 2, 3}, {5, 4, 6, 5, 6, 7}, false},
      {300, 300, 0, 0, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.depth));
    HeightMapVolume map;
    std::vector<float> heights(static_cast<size_t>(c.width) * c.depth);
    // Neighbouring samples get different heights, so a vertex that takes its height from the wrong
    // row or column shows up.
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<float>(i % 5);
    // The volume itself accepts 300 x 300 samples. The limit belongs to the mesh, whose 16-bit
    // indices can address 65536 vertices and not 90000.
    ASSERT_TRUE(map.set(Vector3D(0, 0, 0), heights, c.width, c.depth, 2.0f));
    Mesh mesh;
    ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(map, mesh));
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    PolyArray& poly = *mesh.get_surface(0)->get_polyarray();
    const std::vector<uint16_t> idx = indices_of(poly);
    EXPECT_EQ(positions_of(poly).size(), c.positions);
    EXPECT_EQ(idx.size(), c.indices);
    EXPECT_EQ(logged("Mesh Utils", Logger::WARNING),
              c.refused ? std::vector<std::string>{"Height map of 300 x 300 samples is too large "
                                                   "for 16-bit indices\n"}
                        : std::vector<std::string>{});
    // The refused map still returns true and adds a surface, but its index list is empty, so
    // taking the first and last six entries below would run outside it.
    if (c.refused) continue;
    EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), c.first_two);
    EXPECT_EQ(std::vector<uint16_t>(idx.end() - 6, idx.end()), c.last);
    for (uint16_t i : idx) EXPECT_LT(i, c.positions);
    // Texture coordinates are counted per index, not per position: 24 for the 3 x 3 map with its 9
    // positions.
    EXPECT_EQ(poly.get_texcoord_count(0), c.indices);
    const std::vector<Vector3D> p = positions_of(poly);
    // Sample width + 1 is the second one in the second row, for example 4 in a 3 x 3 map. At a
    // spacing of 2 it lies at x = 2, z = 2.
    EXPECT_EQ(p[c.width + 1].x, 2.0f);
    EXPECT_EQ(p[c.width + 1].z, 2.0f);
    EXPECT_EQ(p[c.width + 1].y, map.get_height_at(1, 1));
    for (const Vector3D& n : normals_of(poly)) EXPECT_NEAR(n.length(), 1.0f, 1e-4f);
  }
}

// Corners that share a position share a normal even when they are separate vertices. The face
// normals (0, 0, 1) and (0, 1, 0) add up to (0, 1, 1) at A and B, which becomes (0, h, h) with h
// about 0.707. C and D belong to one face each and keep its normal.
TEST_F(MeshUtilsVolumesTest, SmoothNormalsAverageFacesAtEqualPositions) {
  // Two triangles on separate vertices, meeting at A and B: one faces +z,
  // the other +y.
  const Vector3D a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1);
  Mesh mesh;
  PolyArray* poly = mesh.add_surface_with_polyarray();
  poly->primitive_type = PolyArray::PRIM_TRIANGLES;
  for (const Vector3D& p : {a, b, c, a, d, b}) poly->positions()->push_back(p);
  for (uint16_t i = 0; i < 6; ++i) {
    poly->indices()->push_back(i);
    // A value that smoothing can't produce, so a normal that was not written is noticed.
    poly->normals()->push_back({9, 9, 9});
  }
  MeshEditor::compute_smooth_normals(mesh);
  const float h = 1.0f / std::sqrt(2.0f);
  const Vector3D want[] = {{0, h, h}, {0, h, h}, {0, 0, 1}, {0, h, h}, {0, 1, 0}, {0, h, h}};
  const std::vector<Vector3D> got = normals_of(*poly);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < 6; ++i) expect_near(got[i], want[i], 1e-5f);

  // A line surface anywhere in the mesh: nothing is written.
  PolyArray* lines = mesh.add_surface_with_polyarray();
  lines->primitive_type = PolyArray::PRIM_LINES;
  // The filler is put back so that anything written by the second call would show. The triangle
  // surface comes before the line surface, so the check of primitive types has to cover the whole
  // mesh before the first write.
  for (Vector3D& n : *poly->normals()) n = {9, 9, 9};
  MeshEditor::compute_smooth_normals(mesh);
  EXPECT_EQ(logged("MeshEditor", Logger::WARNING), std::vector<std::string>{"Only triangles!\n"});
  for (const Vector3D& n : normals_of(*poly)) expect_near(n, {9, 9, 9}, 0.0f);
}

// The converted box has 8 positions but 36 normals. Smoothing writes one normal per position, so
// entries 0 to 7 change and 8 to 35 must stay exactly as they were.
TEST_F(MeshUtilsVolumesTest, SmoothingLeavesNormalsPastThePositions) {
  // Centred on the origin, so that a corner's position is also its direction away from the centre.
  // The dot product further down depends on this.
  BoxVolume box;
  box.set(Vector3D(-1, -1, -1), Vector3D(1, 1, 1));
  Mesh mesh;
  ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(box, mesh));
  PolyArray& poly = *mesh.get_surface(0)->get_polyarray();
  const std::vector<Vector3D> before = normals_of(poly);
  ASSERT_EQ(before.size(), 36u);
  // An index past the positions is skipped, not read.
  poly.indices()->push_back(0);
  poly.indices()->push_back(1);
  // Completes a thirteenth triangle, 0 1 200, whose last index lies far past the 8 positions.
  poly.indices()->push_back(200);
  MeshEditor::compute_smooth_normals(mesh);
  const std::vector<Vector3D> after = normals_of(poly);
  ASSERT_EQ(after.size(), 36u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(after[i].length(), 1.0f, 1e-4f);
    // Every corner points away from the centre.
    EXPECT_GT(after[i].dot(positions_of(poly)[i]), 0.0f);
  }
  for (size_t i = 8; i < 36; ++i) expect_near(after[i], before[i], 0.0f);
}

// Goes from volumes to a mesh and back, once with the surfaces merged into one volume and once
// with a volume for each surface. The returned volumes have one normal per triangle, so 36 indices
// give 12 and 540 give 180.
TEST_F(MeshUtilsVolumesTest, MeshesBecomePolygonVolumes) {
  BoxVolume box;
  box.set(Vector3D(0, 0, 0), Vector3D(1, 1, 1));
  SphereVolume sphere;
  sphere.set(Vector3D(3, 0, 0), 1.0f);
  Mesh mesh;
  // Both conversions append to the same mesh, which makes the box surface 0 and the sphere surface
  // 1. The expected offsets and the order of the volumes rest on this.
  MeshUtils::mesh_from_polygon_volume(box, mesh);
  MeshUtils::mesh_from_polygon_volume(sphere, mesh);

  PolygonVolume whole;
  MeshUtils::polygon_volume_from_mesh(mesh, whole);
  EXPECT_EQ(whole.get_num_points(), 8u + 92u);
  EXPECT_EQ(whole.get_index_count(), 36u + 540u);
  EXPECT_EQ(whole.get_normal_count(), 12u + 180u);
  EXPECT_EQ(whole.get_stride(), 3u);
  // The sphere's indices follow the box's vertices.
  EXPECT_EQ(whole.get_indices()[36], 8u);

  std::vector<std::unique_ptr<Volume>> volumes;
  // Here the indices are not shifted: each volume has its own vertices, and its first index is 0
  // again, where the merged volume had 8 for the sphere.
  MeshUtils::polygon_volumes_from_surfaces(mesh, volumes);
  ASSERT_EQ(volumes.size(), 2u);
  struct Want {
    uint32_t points, indices, normals;
  };
  const Want want[] = {{8, 36, 12}, {92, 540, 180}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The downcast on the next line is valid only for a polygon volume, so the type check has to
    // stop the test if it fails.
    ASSERT_EQ(volumes[i]->get_type(), Volume::POLYGON);
    const auto& v = static_cast<const PolygonVolume&>(*volumes[i]);
    EXPECT_EQ(v.get_num_points(), want[i].points);
    EXPECT_EQ(v.get_index_count(), want[i].indices);
    EXPECT_EQ(v.get_normal_count(), want[i].normals);
    EXPECT_EQ(v.get_indices()[0], 0u);
  }
}

// The lookup replaces the contents of the output list, fills in what a matching volume lacks, and
// hands out pointers to the volumes the areas own. Callers must not delete them, and need the mesh
// to outlive them.
TEST_F(MeshUtilsVolumesTest, InfluenceVolumesByName) {
  Mesh mesh;
  InfluenceAreas* areas = mesh.get_writable_influence_areas();
  std::unique_ptr<PolygonVolume> door = polygon(3, kSquare, {0, 1, 2, 0, 2, 3});
  // Drops the normals that polygon() computed, so that the two found later can come only from the
  // lookup.
  door->set_normals({});
  door->resize_normals(0);
  ASSERT_EQ(door->get_normal_count(), 0u);
  areas->add_area(CountedPtr<InfluenceArea>::adopt(new InfluenceArea("door", std::move(door), 1)));
  auto ball = std::make_unique<SphereVolume>(1.0f);
  areas->add_area(CountedPtr<InfluenceArea>::adopt(new InfluenceArea("ball", std::move(ball), 2)));

  SphereVolume stale;
  // The list starts with a leftover pointer. A name without a match has to empty it rather than
  // leave it as it was.
  std::vector<Volume*> found = {&stale};
  MeshUtils::get_influence_volumes("window", mesh, found);
  EXPECT_TRUE(found.empty());

  MeshUtils::get_influence_volumes("door", mesh, found);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0]->get_type(), Volume::POLYGON);
  // Six indices at a stride of three are two triangles, and so two normals.
  EXPECT_EQ(static_cast<PolygonVolume*>(found[0])->get_normal_count(), 2u);
  EXPECT_FALSE(found[0]->is_aabb_dirty());
  EXPECT_FALSE(found[0]->is_second_aabb_dirty());
  EXPECT_EQ(found[0], areas->get_area(0)->volume.get());

  // A mesh without influence areas must also clear the list, which still holds the door from the
  // previous call.
  Mesh bare;
  MeshUtils::get_influence_volumes("door", bare, found);
  EXPECT_TRUE(found.empty());
}

// The message names the mesh's resource id and is logged for a mesh with a skeleton only. Its
// channel is "MeshUtils", without the space that the conversion messages have.
TEST_F(MeshUtilsVolumesTest, DeprecatedCallIsReportedForSkinnedMeshes) {
  for (const bool skinned : {true, false}) {
    SCOPED_TRACE(skinned);
    Mesh mesh(77);
    if (skinned) mesh.create_skeleton(1);
    MeshUtils::warn_deprecated_call(mesh);
    EXPECT_EQ(logged("MeshUtils", Logger::ERROR_SEVERE),
              skinned ? std::vector<std::string>{"This function should not be used anymore. Called "
                                                 "for resource 77"}
                      : std::vector<std::string>{});
  }
}
