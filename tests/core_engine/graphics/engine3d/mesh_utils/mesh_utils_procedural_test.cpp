/*
 * Runs the mesh builders of MeshUtils from one table and checks the exact surfaces each one
 * produces. Each case has a function that builds a mesh, a row of expected values per surface and
 * an optional extra check. The loop at the end first compares the surface count, then the stream
 * sizes, primitive type, color mode, flag and material name of each surface, and last runs the
 * extra check. Extra checks index surfaces and streams directly, so they rely on those comparisons
 * having come first.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/mesh_utils/procedural_mesh_constants.h"
#include "tests/core_engine/graphics/engine3d/mesh_utils/mesh_utils_fixture.h"
#include "tests/core_engine/graphics/engine3d/mesh_utils/poly_array_checks.h"

namespace {

using MeshUtilsProceduralTest = MeshUtilsFixture;

// Ten vertices with normals, as a triangle list.
void add_ten_vertices(Mesh& mesh) {
  // Each vertex has its own index as x, so a check can tell which vertex an output point came
  // from.
  PolyArray* poly = mesh.add_surface_with_polyarray();
  poly->primitive_type = PolyArray::PRIM_TRIANGLES;
  for (int i = 0; i < 10; ++i) {
    poly->positions()->push_back({static_cast<float>(i), 0, 0});
    poly->normals()->push_back({0, 1, 0});
  }
}

CountedPtr<Mesh> fresh() {
  return CountedPtr<Mesh>::adopt(new Mesh());
}

Matrix4D uniform_scale(float f) {
  Matrix4D m;
  m.load_scale(f, f, f);
  return m;
}

}  // namespace

TEST_F(MeshUtilsProceduralTest, BuildersMakeTheirShapes) {
  // What one surface must hold. The first three are exact stream lengths, and flat means that the
  // material is named "material.flat".
  struct SurfaceWant {
    size_t positions, normals, colours;
    uint32_t primitive, color_mode;
    bool flag_two, flat;
  };
  // The length of surfaces is also the expected surface count. A null check means that the table
  // row says everything about the case.
  struct Case {
    std::string name;
    std::function<CountedPtr<Mesh>()> build;
    std::vector<SurfaceWant> surfaces;
    std::function<void(Mesh&)> check;
  };
  const uint32_t P = PolyArray::PRIM_TRIANGLES, L = PolyArray::PRIM_LINES;
  // The two colours differ only in alpha. The line grid is expected to use color_mode 1 for the
  // opaque one and 2 for the translucent one.
  const RGBA_Color teal(0, 128, 128, 255), glass(0, 128, 128, 128);
  const Case cases[] = {
      {"quad with normals",
       [] {
         CountedPtr<Mesh> m = fresh();
         // If these vertices survived, the mesh would end up with a second surface or more than 6
         // positions, and the row below would not match.
         add_ten_vertices(*m);  // emptied first
         MeshUtils::make_quad(*m, true, 1, -1, -1, 1, 0, 0);
         return m;
       },
       {{6, 6, 0, P, 1, true, false}},
       [](Mesh& m) {
         PolyArray& poly = *m.get_surface(0)->get_polyarray();
         // Two triangles share the diagonal from (-1, -1) to (1, 1). Both run counter-clockwise
         // seen from +z, which agrees with the normal (0, 0, 1) checked below.
         const std::vector<Vector3D> want = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0},
                                             {-1, -1, 0}, {1, 1, 0},  {-1, 1, 0}};
         const std::vector<Vector3D> got = positions_of(poly);
         // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only
         // this lambda, and the remaining cases still run.
         ASSERT_EQ(got.size(), want.size());
         for (size_t i = 0; i < want.size(); ++i) expect_near(got[i], want[i], 0.0f);
         for (const Vector3D& n : normals_of(poly)) expect_near(n, {0, 0, 1}, 1e-5f);
         EXPECT_EQ(poly.get_texcoord_count(0), 6u);
         EXPECT_EQ(poly.color, RGBA_Color(255, 255, 255, 255));
       }},
      {"quad without normals",
       [] {
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_quad(*m, false, 1, -1, -1, 1, 0, 0);
         return m;
       },
       {{6, 0, 0, P, 1, true, false}},
       nullptr},
      {"line grid 2 x 1",
       [&] {
         // These lambdas capture by reference because the colours are locals of the test, which
         // outlive the table.
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_line_grid(*m, 2, 1, teal, 1.0f);
         return m;
       },
       {{24, 24, 0, L, 1, false, false}},
       [&](Mesh& m) {
         PolyArray& poly = *m.get_surface(0)->get_polyarray();
         EXPECT_EQ(poly.color, teal);
         // With 2 x 1 cells of size 1 centred on the origin, x stays within 2 / 2 = 1 and y within
         // 1 / 2 = 0.5. The 24 points fit 4 * (2 + 1) * (1 + 1), and the 0 x 0 grid below fits the
         // same sum with 4 * 1 * 1 = 4.
         for (const Vector3D& p : positions_of(poly)) {
           EXPECT_EQ(p.z, 0.0f);
           EXPECT_LE(std::abs(p.x), 1.0f);
           EXPECT_LE(std::abs(p.y), 0.5f);
         }
       }},
      {"translucent line grid",
       [&] {
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_line_grid(*m, 2, 1, glass, 1.0f);
         return m;
       },
       {{24, 24, 0, L, 2, false, false}},
       nullptr},
      {"line grid 0 x 0",
       [&] {
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_line_grid(*m, 0, 0, teal, 1.0f);
         return m;
       },
       {{4, 4, 0, L, 1, false, false}},
       nullptr},
      {"grid 2 x 3",
       [&] {
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_grid(*m, 2, 3, teal, 2.0f);
         return m;
       },
       {{36, 36, 0, P, 1, true, false}},
       [](Mesh& m) {
         // The 36 vertices are 2 * 3 cells of two triangles each. With cell size 2 the half
         // extents are 2 * 2 / 2 = 2 and 3 * 2 / 2 = 3.
         for (const Vector3D& p : positions_of(*m.get_surface(0)->get_polyarray())) {
           EXPECT_LE(std::abs(p.x), 2.0f);
           EXPECT_LE(std::abs(p.y), 3.0f);
         }
       }},
      {"grid 0 x 3",
       [&] {
         CountedPtr<Mesh> m = fresh();
         // A zero dimension still yields one surface, with its primitive type and color mode set
         // but no vertices.
         MeshUtils::make_grid(*m, 0, 3, teal, 1.0f);
         return m;
       },
       {{0, 0, 0, P, 1, true, false}},
       nullptr},
      {"normals of ten vertices",
       [] {
         // The source dies when this lambda returns, so the result must not depend on it
         // afterwards.
         Mesh source;
         add_ten_vertices(source);
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_normals_mesh(source, *m);
         return m;
       },
       {{20, 0, 20, L, 3, true, false}},
       [](Mesh& m) {
         PolyArray& poly = *m.get_surface(0)->get_polyarray();
         const std::vector<Vector3D> p = positions_of(poly);
         // Each vertex becomes a line of two points, hence 20 points from ten vertices. Points 2
         // and 3 belong to vertex 1: the line starts at (1, 0, 0) and ends kNormalLineLength
         // further along the normal (0, 1, 0).
         expect_near(p[3], {1, kNormalLineLength, 0}, 1e-6f);
         auto colours = poly.colors(0);
         // Colours alternate along a line: the start point takes the first, the end point the
         // second.
         EXPECT_EQ((*colours)[0], RGBA_Color(255, 100, 100, 255));
         EXPECT_EQ((*colours)[1], RGBA_Color(100, 100, 255, 255));
       }},
      {"normals of a surface without normals",
       [] {
         Mesh source;
         add_ten_vertices(source);
         // This surface has a position but no normal, so it must add no line: the result still has
         // one surface of 20 points.
         source.add_surface_with_polyarray()->positions()->push_back({1, 2, 3});
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_normals_mesh(source, *m);
         return m;
       },
       {{20, 0, 20, L, 3, true, false}},
       nullptr},
      {"normals into the source",
       [] {
         CountedPtr<Mesh> m = fresh();
         add_ten_vertices(*m);
         // Source and destination are the same mesh. The original surface must stay intact as
         // surface 0, with the lines appended as surface 1 rather than the mesh being emptied
         // first.
         MeshUtils::make_normals_mesh(*m, *m);
         return m;
       },
       {{10, 10, 0, P, 0, true, false}, {20, 0, 20, L, 3, false, false}},
       nullptr},
      {"placeholder",
       [] { return MeshUtils::make_placeholder_mesh(kStandardPlaceholderMatrix); },
       {{30, 30, 30, P, 4, false, false}, {6, 6, 0, P, 0, false, false}},
       [](Mesh& m) {
         EXPECT_EQ(m.get_resource_id(), -1);
         const Surface& floor = *m.get_surface(1);
         ASSERT_EQ(floor.texture_slots.size(), 1u);
         EXPECT_EQ(floor.texture_slots[0].renderer_texture, 0u);
         EXPECT_EQ(floor.texture_slots[0].kind, 1);
         EXPECT_EQ(floor.texture_slots[0].texture_id, -1);
         EXPECT_EQ(floor.get_polyarray()->get_texcoord_count(0), 6u);
         auto colours = m.get_surface(0)->get_polyarray()->colors(0);
         // The table stores colour channels as floats, so they are cast to the integers that
         // RGBA_Color is compared with.
         for (uint32_t i = 0; i < kPlaceholderColouredPoints; ++i) {
           const float* c = kPlaceholderColours[i];
           EXPECT_EQ((*colours)[i], RGBA_Color(static_cast<int>(c[0]), static_cast<int>(c[1]),
                                               static_cast<int>(c[2]), static_cast<int>(c[3])));
         }
       }},
      {"placeholder scaled by 2",
       [] { return MeshUtils::make_placeholder_mesh(uniform_scale(2.0f)); },
       {{30, 30, 30, P, 4, false, false}, {6, 6, 0, P, 0, false, false}},
       [](Mesh& m) {
         // The shape table runs across both surfaces: 30 coloured points, then the 6 of the floor.
         // Joining them in surface order lets one index walk the whole table.
         std::vector<Vector3D> all = positions_of(*m.get_surface(0)->get_polyarray());
         for (const Vector3D& p : positions_of(*m.get_surface(1)->get_polyarray()))
           all.push_back(p);
         ASSERT_EQ(all.size(), kPlaceholderPoints);
         // The matrix must be applied to the vertices themselves, so each point is the table's
         // point times 2.
         for (uint32_t i = 0; i < kPlaceholderPoints; ++i)
           expect_near(all[i], kPlaceholderShape[i] * 2.0f, 1e-6f);
       }},
      {"axis gizmo",
       [] {
         Matrix4D m;
         m.load_translate(10, 0, 0);
         return MeshUtils::make_axis_gizmo(m);
       },
       {{30, 30, 30, L, 4, false, true},
        {6, 6, 0, L, 0, false, true},
        {14, 14, 0, L, 1, false, true},
        {16, 16, 0, L, 1, false, true},
        {16, 16, 0, L, 1, false, true}},
       [](Mesh& m) {
         const RGBA_Color colours[3] = {RGBA_Color(255, 0, 0, 255), RGBA_Color(0, 255, 0, 255),
                                        RGBA_Color(0, 0, 255, 255)};
         for (uint32_t axis = 0; axis < 3; ++axis) {
           // Surfaces 0 and 1 have the placeholder's vertex counts, but as lines. The axes follow
           // as surfaces 2, 3 and 4, hence the offset.
           PolyArray& poly = *m.get_surface(2 + axis)->get_polyarray();
           EXPECT_EQ(poly.color, colours[axis]);
           // A tolerance of 0 demands an exact match, so the translation must leave the normals
           // untouched.
           expect_near(normals_of(poly)[0], kGizmoAxisNormals[axis], 0.0f);
         }
         // The caller's placement moves the axes.
         expect_near(positions_of(*m.get_surface(2)->get_polyarray())[1], {11, 0, 0}, 1e-5f);
       }},
      {"bounding box",
       [] {
         CountedPtr<Mesh> source = MeshUtils::make_placeholder_mesh(kStandardPlaceholderMatrix);
         return MeshUtils::make_bounding_box_mesh(*source);
       },
       {{8, 36, 0, P, 0, true, true}},
       [](Mesh& m) {
         EXPECT_EQ(m.get_resource_id(), -1);
         // Only the height is checked: each of the 8 corners lies at y = 0.5 or y = -0.5.
         for (const Vector3D& p : positions_of(*m.get_surface(0)->get_polyarray())) {
           EXPECT_NEAR(std::abs(p.y), 0.5f, 1e-6f);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedPtr<Mesh> mesh = c.build();
    ASSERT_TRUE(mesh);
    // The loop below indexes surfaces by the expected count, so a mismatch must stop the test
    // here.
    ASSERT_EQ(mesh->get_surface_count(), c.surfaces.size());
    for (size_t s = 0; s < c.surfaces.size(); ++s) {
      SCOPED_TRACE(s);
      const SurfaceWant& want = c.surfaces[s];
      Surface& surface = *mesh->get_surface(static_cast<uint32_t>(s));
      PolyArray& poly = *surface.get_polyarray();
      EXPECT_EQ(poly.positions()->size(), want.positions);
      EXPECT_EQ(poly.normals()->size(), want.normals);
      EXPECT_EQ(poly.colors(0)->size(), want.colours);
      EXPECT_EQ(poly.primitive_type, want.primitive);
      EXPECT_EQ(poly.color_mode, want.color_mode);
      EXPECT_EQ(surface.flag_two, want.flag_two);
      // A surface without a material counts as having an empty name, so an unexpected named
      // material fails as well as a missing flat one.
      EXPECT_EQ(surface.get_material() ? surface.get_material()->get_name() : std::string(),
                want.flat ? "material.flat" : "");
    }
    if (c.check) c.check(*mesh);
  }
}
