/*
 * Draws into Drawable_GUIMesh areas and checks the geometry that ends up in the GUIMesh behind
 * get_mesh(). Drawing calls append surfaces in call order, so a test finds a call's result by
 * surface index and reads its vertices, texture coordinates and colours through the fixture's
 * helpers. Where the result is a renderer call instead of geometry, as with render, clipping,
 * grab_pixels and texture deletion, the tests read the call log behind rec(). Further tests follow
 * alpha, position and scale along a tree of parents and children. The last suite adds threads: a
 * queued image job, and textures released while the main thread steps frames.
 */
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/gui_recording_fixture.h"

namespace {

const RGBA_Color kRed(255, 0, 0, 255);
const RGBA_Color kGreen(0, 255, 0, 255);
const RGBA_Color kBlue(0, 0, 255, 255);
const RGBA_Color kWhite(255, 255, 255, 255);

using DrawableGeometryTest = GuiRecordingTest;

// Mode 0 draws at the texture's own size, cut to the rectangle; mode 2 repeats the texture across
// it; the other values tried (1, 7 and -1) stretch the texture over it.
TEST_F(DrawableGeometryTest, TexturedRectangleModesPerAxis) {
  struct Case {
    const char* name;
    uint32_t tw, th;
    int32_t w, h, mode_x, mode_y;
    float drawn_w, drawn_h, u, v;
  };
  // With a 64 x 64 texture in a 100 x 40 rectangle, mode 0 draws min(100, 64) = 64 wide with u =
  // 1, and 40 high with v = 40/64. Mode 2 at 128 x 32 gives u = 128/64 = 2 and v = 32/64 = 0.5. A
  // texture side of 0 gives no ratio to work with, so that axis fills the rectangle and its
  // coordinate ends at 1, while the other axis keeps its mode.
  const Case cases[] = {
      {"native size crops", 64, 64, 100, 40, 0, 0, 64, 40, 1.0f, 40.0f / 64.0f},
      {"repeated", 64, 64, 128, 32, 2, 2, 128, 32, 2.0f, 0.5f},
      {"stretched", 64, 64, 100, 40, 1, 1, 100, 40, 1.0f, 1.0f},
      {"other modes stretch", 64, 64, 100, 40, 7, -1, 100, 40, 1.0f, 1.0f},
      {"width 0, native", 0, 64, 100, 40, 0, 0, 100, 40, 1.0f, 40.0f / 64.0f},
      {"height 0, repeated", 64, 0, 128, 32, 2, 2, 128, 32, 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawable_GUIMesh area;
    const uint32_t id = add_texture(c.tw, c.th);
    area.draw_texture(id, 3, 5, c.w, c.h, kWhite, c.mode_x, c.mode_y, 9);
    const GUIMesh& mesh = *area.get_mesh();
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    const PolyArray& p = polyarray(mesh, 0);
    EXPECT_EQ(p.primitive_type, PolyArray::PRIM_TRIANGLE_STRIP);
    // An opaque single colour gives mode 1. Elsewhere in these tests a translucent single colour
    // gives 2, opaque vertex colours give 3, and vertex colours with a translucent one among them
    // give 4.
    EXPECT_EQ(p.color_mode, 1u);
    const float x1 = 3 + c.drawn_w, y1 = 5 + c.drawn_h;
    // Triangle strip order: top-left, top-right, bottom-left, bottom-right. Swapping the last two
    // would make the two triangles overlap instead of filling the rectangle.
    const std::vector<std::array<float, 4>> expected = {
        {3, 5, 0, 0}, {x1, 5, c.u, 0}, {3, y1, 0, c.v}, {x1, y1, c.u, c.v}};
    const auto at = positions(mesh, 0);
    const auto uv = texcoords(mesh, 0);
    // ASSERT stops the test here, because the loop below indexes four entries of both vectors.
    ASSERT_EQ(at.size(), 4u);
    ASSERT_EQ(uv.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(at[i].x, expected[i][0]) << i;
      EXPECT_FLOAT_EQ(at[i].y, expected[i][1]) << i;
      EXPECT_FLOAT_EQ(uv[i].x, expected[i][2]) << i;
      EXPECT_FLOAT_EQ(uv[i].y, expected[i][3]) << i;
    }
    const Surface& s = *mesh.get_surface(0);
    ASSERT_EQ(s.texture_slots.size(), 1u);
    // The slot names the texture by its renderer id and leaves texture_id at -1; kind is the last
    // argument of draw_texture, passed through unchanged.
    EXPECT_EQ(s.texture_slots[0].renderer_texture, id);
    EXPECT_EQ(s.texture_slots[0].kind, 9);
    EXPECT_EQ(s.texture_slots[0].texture_id, -1);
    EXPECT_FALSE(area.needs_redraw());
  }
}

// The blend flag on the surface and the answer of texture_has_alpha have to agree for a format, so
// both are checked against the same expected value.
TEST_F(DrawableGeometryTest, BlendFlagFollowsTheTextureFormat) {
  struct Case {
    uint32_t format;
    bool blended;
  };
  for (const Case& c :
       {Case{10, true}, Case{6, false}, Case{0, true}, Case{12, true}, Case{13, true},
        Case{15, true}, Case{7, false}, Case{16, false}, Case{26, false}}) {
    SCOPED_TRACE(c.format);
    Drawable_GUIMesh area;
    const uint32_t id = add_texture(8, 8, c.format);
    area.draw_texture(id, 0, 0, 8, 8, kWhite, 1, 1, 0);
    EXPECT_EQ(area.get_mesh()->get_surface(0)->flag_one, c.blended);
    EXPECT_EQ(area.texture_has_alpha(id), c.blended);
  }
  Drawable_GUIMesh area;
  // An id that was never registered counts as having no alpha instead of failing.
  EXPECT_FALSE(area.texture_has_alpha(999));
}

// Three calls name a texture that does not exist, yet one surface results: draw_texture leaves a
// placeholder, and the two border variants add nothing. The placeholder is black even though the
// calls ask for white.
TEST_F(DrawableGeometryTest, MissingTextureDrawsOneBlackRectangleAndAsksForARedraw) {
  Drawable_GUIMesh area;
  area.set_alpha(128);
  area.draw_texture(4242, 2, 3, 10, 20, kWhite, 1, 1, 0);
  area.draw_texture_border(4242, 0, 0, 10, 10, Border(1, 1, 1, 1), kWhite, 1, 0);
  area.draw_texture_border_ex(0, 0, 10, 10, Border(1, 1, 1, 1), Border(2, 2, 2, 2), kWhite, 4242,
                              0);
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 1u);
  const PolyArray& p = polyarray(mesh, 0);
  EXPECT_EQ(p.primitive_type, PolyArray::PRIM_TRIANGLE_STRIP);
  EXPECT_TRUE(mesh.get_surface(0)->texture_slots.empty());
  // The area's alpha applies to the placeholder.
  EXPECT_EQ(p.color, RGBA_Color(0, 0, 0, 128));
  EXPECT_EQ(p.color_mode, 2u);
  EXPECT_TRUE(area.needs_redraw());
  // clear() drops the redraw request along with the geometry, so the next drawing pass starts
  // without it.
  area.clear();
  EXPECT_FALSE(area.needs_redraw());
  EXPECT_TRUE(area.is_fresh());
}

TEST_F(DrawableGeometryTest, GradientCentreAndRectList) {
  Drawable_GUIMesh area;
  area.fill_gradient({kRed, kGreen, kBlue, kWhite}, 10, 20, 40, 30);
  // An entry of the list is five integers: colour, x, y, width, height. The colour is packed with
  // red in the top byte and alpha in the lowest, so 0xFF000080 is red with alpha 128. The cast is
  // needed because the value does not fit a positive int32_t.
  area.draw_rect_list({static_cast<int32_t>(0xFF000080u), 10, 10, 4, 4});
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 2u);

  const PolyArray& gradient = polyarray(mesh, 0);
  EXPECT_EQ(gradient.primitive_type, PolyArray::PRIM_TRIANGLES);
  EXPECT_EQ(gradient.color_mode, 3u);
  const auto at = positions(mesh, 0);
  const auto col = colours(mesh, 0);
  ASSERT_EQ(at.size(), 12u);
  ASSERT_EQ(col.size(), 12u);
  // The far corners lie one unit beyond x + width and y + height: 10 + 40 + 1 = 51 and 20 + 30 + 1
  // = 51. The centre leaves that extra unit out: 10 + 40/2 = 30 and 20 + 30/2 = 35.
  const Vector3D tl(10, 20, 0), tr(51, 20, 0), bl(10, 51, 0), br(51, 51, 0), c(30, 35, 0);
  // Four triangles fan around the centre, one per side, and the centre is the third vertex of
  // each. The colours are passed as top-left, top-right, bottom-left, bottom-right.
  const std::vector<Vector3D> order = {tl, tr, c, tr, br, c, br, bl, c, bl, tl, c};
  // The centre takes the truncated average of the four corners. Red, for example, is (255 + 0 + 0
  // + 255) / 4 = 127.5, stored as 127.
  const RGBA_Color centre(127, 127, 127, 255);
  const std::vector<RGBA_Color> shades = {kRed,   kGreen, centre, kGreen, kWhite, centre,
                                          kWhite, kBlue,  centre, kBlue,  kRed,   centre};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(at[i].x, order[i].x) << i;
    EXPECT_FLOAT_EQ(at[i].y, order[i].y) << i;
    EXPECT_EQ(col[i], shades[i]) << i;
  }

  const PolyArray& list = polyarray(mesh, 1);
  EXPECT_EQ(list.primitive_type, PolyArray::PRIM_TRIANGLES);
  EXPECT_EQ(list.color_mode, 4u);
  const auto cells = positions(mesh, 1);
  ASSERT_EQ(cells.size(), 6u);
  // The order of the six vertices is left open: bounding box and summed triangle area together
  // show that the two triangles fill the square.
  float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f, area2 = 0;
  for (size_t t = 0; t < 6; t += 3) {
    const Vector3D &a = cells[t], &b = cells[t + 1], &d = cells[t + 2];
    // The cross product is twice the triangle's area, and fabs makes the result independent of
    // winding. The sum is halved in the check below.
    area2 += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
  }
  for (const Vector3D& v : cells) {
    min_x = std::min(min_x, v.x), min_y = std::min(min_y, v.y);
    max_x = std::max(max_x, v.x), max_y = std::max(max_y, v.y);
  }
  // A 4 x 4 entry at 10 spans 10 to 15, because the list adds the same extra unit as the gradient.
  // The area is therefore 5 x 5 = 25.
  EXPECT_EQ((std::array<float, 4>{min_x, min_y, max_x, max_y}),
            (std::array<float, 4>{10, 10, 15, 15}));
  EXPECT_FLOAT_EQ(area2 / 2, 25.0f);
  for (const RGBA_Color& v : colours(mesh, 1)) EXPECT_EQ(v, RGBA_Color(255, 0, 0, 128));

  // A translucent corner makes the gradient mode 4.
  Drawable_GUIMesh translucent;
  translucent.fill_gradient({kRed, kGreen, kBlue, RGBA_Color(255, 255, 255, 254)}, 0, 0, 4, 4);
  EXPECT_EQ(polyarray(*translucent.get_mesh(), 0).color_mode, 4u);
}

TEST_F(DrawableGeometryTest, LinesOutlinesAndTheirSurfaceColour) {
  Drawable_GUIMesh area;
  area.draw_line(RGBA_Color(1, 2, 3, 200), 0, 0, 5, 5);
  area.draw_rect(kBlue, 1, 2, 10, 20);
  // The two-colour line is added on the mesh itself, not through the area, so no area alpha is
  // involved.
  area.get_mesh()->add_line_two_colors(0, 0, 4, 4, {kRed, RGBA_Color(0, 0, 0, 10)});
  area.get_mesh()->add_line_two_colors(0, 0, 4, 4, {kRed, kGreen});
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 4u);

  const Surface& line = *mesh.get_surface(0);
  EXPECT_TRUE(line.has_colour);
  // The surface colour is packed with alpha on top: alpha 200 is 0xC8, followed by 01, 02, 03. The
  // rect list above uses a different order, with alpha in the lowest byte.
  EXPECT_EQ(line.colour, 0xC8010203u);
  EXPECT_EQ(polyarray(mesh, 0).color_mode, 2u);
  EXPECT_EQ(polyarray(mesh, 0).primitive_type, PolyArray::PRIM_LINES);

  const auto outline = positions(mesh, 1);
  // Four separate line segments, two vertices each, running clockwise on screen from the top-left.
  // The outline ends exactly at x + width = 11 and y + height = 22, without the extra unit that
  // gradients get.
  const std::vector<std::array<float, 2>> edges = {{1, 2},   {11, 2}, {11, 2}, {11, 22},
                                                   {11, 22}, {1, 22}, {1, 22}, {1, 2}};
  ASSERT_EQ(outline.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(outline[i].x, edges[i][0]) << i;
    EXPECT_FLOAT_EQ(outline[i].y, edges[i][1]) << i;
  }
  EXPECT_EQ(mesh.get_surface(1)->colour, 0xFF0000FFu);

  // With two colours there is no single one to store, so the surface colour stays unset and the
  // vertices carry the colours.
  EXPECT_FALSE(mesh.get_surface(2)->has_colour);
  EXPECT_EQ(polyarray(mesh, 2).color_mode, 4u);
  EXPECT_EQ(polyarray(mesh, 3).color_mode, 3u);
  EXPECT_EQ(colours(mesh, 3), (std::vector<RGBA_Color>{kRed, kGreen}));
}

TEST_F(DrawableGeometryTest, NinePatches) {
  const uint32_t id = add_texture(16, 16);
  {
    SCOPED_TRACE("mode 0");
    Drawable_GUIMesh area;
    // Mode 0 still adds a surface with its texture slot but puts no vertices in it, so callers
    // can't take the surface count as proof that something is drawn.
    area.draw_texture_border(id, 0, 0, 40, 40, Border(4, 4, 4, 4), kWhite, 0, 3);
    ASSERT_EQ(area.get_mesh()->get_surface_count(), 1u);
    EXPECT_EQ(positions(*area.get_mesh(), 0).size(), 0u);
    EXPECT_EQ(area.get_mesh()->get_surface(0)->texture_slots.size(), 1u);
  }
  {
    SCOPED_TRACE("mode 1");
    Drawable_GUIMesh area;
    area.draw_texture_border(id, 0, 0, 40, 40, Border(4, 4, 4, 4), kWhite, 1, 3);
    const auto at = positions(*area.get_mesh(), 0);
    const auto uv = texcoords(*area.get_mesh(), 0);
    // Nine cells of two triangles: 9 x 6 = 54 vertices.
    ASSERT_EQ(at.size(), 54u);
    // The margins map onto the texture's margins, the middle is stretched.
    for (size_t i = 0; i < at.size(); ++i) {
      // On a 16 wide texture the left margin maps x = 4 to 4/16 = 0.25, and the right margin maps
      // x = 36 to 1 - 4/16 = 0.75. The final 0 is never compared, because the condition below
      // admits just the margins.
      auto expect_u = [](float x) { return x <= 4 ? x / 16 : x >= 36 ? 1 - (40 - x) / 16 : 0; };
      if (at[i].x <= 4 || at[i].x >= 36) {
        EXPECT_FLOAT_EQ(uv[i].x, expect_u(at[i].x)) << i;
      }
    }
  }
  {
    SCOPED_TRACE("mode 2");
    Drawable_GUIMesh area;
    area.draw_texture_border(id, 0, 0, 40, 40, Border(4, 4, 4, 4), kWhite, 2, 3);
    const auto at = positions(*area.get_mesh(), 0);
    const auto uv = texcoords(*area.get_mesh(), 0);
    // 4 corners, 2 cells on each edge, 2 x 2 in the centre.
    ASSERT_EQ(at.size(), 16u * 6u);
    float covered = 0;
    int repeated = 0;
    for (size_t cell = 0; cell < at.size(); cell += 6) {
      for (size_t t = cell; t < cell + 6; t += 3) {
        const Vector3D &a = at[t], &b = at[t + 1], &d = at[t + 2];
        covered += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
      }
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      for (size_t i = cell; i < cell + 6; ++i) {
        x0 = std::min(x0, at[i].x), x1 = std::max(x1, at[i].x);
        y0 = std::min(y0, at[i].y), y1 = std::max(y1, at[i].y);
      }
      // A corner cell lies inside a margin on both axes. Corners are not repeated, so the check on
      // repeated cells skips them.
      const bool corner = (x1 <= 4 || x0 >= 36) && (y1 <= 4 || y0 >= 36);
      if (corner) continue;
      ++repeated;
      EXPECT_LE(x1 - x0, 16.0f);
      EXPECT_LE(y1 - y0, 16.0f);
      for (size_t i = cell; i < cell + 6; ++i) {
        // Outside the corners the texture runs on from the rectangle's origin at 0, so u x 16
        // equals x. At x = 40 that means u = 2.5: coordinates go past 1 and rely on the texture
        // wrapping.
        EXPECT_FLOAT_EQ(uv[i].x * 16, at[i].x) << i;
        EXPECT_FLOAT_EQ(uv[i].y * 16, at[i].y) << i;
      }
    }
    EXPECT_EQ(repeated, 12);
    // The cell areas add up to the full 40 x 40.
    EXPECT_FLOAT_EQ(covered, 1600.0f);
  }
  {
    SCOPED_TRACE("mode 2 on a texture of width 0 stretches");
    Drawable_GUIMesh area;
    area.draw_texture_border(add_texture(0, 16), 0, 0, 40, 40, Border(4, 4, 4, 4), kWhite, 2, 3);
    EXPECT_EQ(positions(*area.get_mesh(), 0).size(), 54u);
  }
  {
    SCOPED_TRACE("screen and texture margins differ");
    Drawable_GUIMesh area;
    // The first border is measured in the texture and the second on screen. At screen x = 8 the
    // texture is therefore at 4/16 = 0.25, and at 40 - 8 = 32 it is at 1 - 0.25 = 0.75.
    area.draw_texture_border_ex(0, 0, 40, 40, Border(4, 4, 4, 4), Border(8, 8, 8, 8), kWhite, id,
                                3);
    const auto at = positions(*area.get_mesh(), 0);
    const auto uv = texcoords(*area.get_mesh(), 0);
    ASSERT_EQ(at.size(), 54u);
    for (size_t i = 0; i < at.size(); ++i) {
      if (at[i].x == 8) {
        EXPECT_FLOAT_EQ(uv[i].x, 0.25f);
      }
      if (at[i].x == 32) {
        EXPECT_FLOAT_EQ(uv[i].x, 0.75f);
      }
    }
  }
}

// With api_kind 2, filled rectangles, lines and gradients move by half a unit. Triangles from
// draw_triangle and textured rectangles stay where they are for all three kinds.
TEST_F(DrawableGeometryTest, CoordinateConventionMovesUntexturedVertices) {
  struct Case {
    int32_t api_kind;
    float offset;
  };
  for (const Case& c : {Case{1, 0.0f}, Case{2, 0.5f}, Case{0, 0.0f}}) {
    SCOPED_TRACE(c.api_kind);
    // Set before anything is drawn, because the offset is already part of the stored vertices.
    rec().api_kind = c.api_kind;
    Drawable_GUIMesh area;
    area.fill_rect(kRed, 10, 10, 5, 5);
    area.draw_triangle(kRed, 10, 10, 20, 10, 10, 20);
    area.draw_line(kRed, 10, 10, 20, 20);
    area.fill_gradient({kRed, kRed, kRed, kRed}, 10, 10, 4, 4);
    area.draw_texture(add_texture(4, 4), 10, 10, 4, 4, kWhite, 1, 1, 0);
    const GUIMesh& mesh = *area.get_mesh();
    EXPECT_FLOAT_EQ(positions(mesh, 0)[0].x, 10 + c.offset);
    EXPECT_FLOAT_EQ(positions(mesh, 0)[0].y, 10 + c.offset);
    EXPECT_FLOAT_EQ(positions(mesh, 1)[0].x, 10);
    EXPECT_FLOAT_EQ(positions(mesh, 2)[1].y, 20 + c.offset);
    EXPECT_FLOAT_EQ(positions(mesh, 3)[0].x, 10 + c.offset);
    EXPECT_FLOAT_EQ(positions(mesh, 4)[0].x, 10);
  }
}

// Inherited alpha is what the ancestors contribute; effective alpha multiplies in the area's own.
TEST_F(DrawableGeometryTest, AlphaAlongTheTree) {
  Drawable_GUIMesh root;
  std::unique_ptr<Drawable> child = root.create_child();
  std::unique_ptr<Drawable> grandchild = child->create_child();
  root.set_alpha(128);
  child->set_alpha(128);
  EXPECT_EQ(child->get_inherited_alpha(), 128);
  // 128 x 128 / 255 = 64.25, truncated to 64. The colour below then gets 200 x 64 / 255 = 50.2,
  // stored as 50.
  EXPECT_EQ(child->get_effective_alpha(), 64);
  EXPECT_EQ(child->apply_alpha(RGBA_Color(9, 8, 7, 200)), RGBA_Color(9, 8, 7, 50));
  EXPECT_EQ(grandchild->get_inherited_alpha(), 64);

  // Setting alpha above has requested redraws, so they are cleared to show that the root's next
  // change reaches both levels below it.
  child->clear();
  grandchild->clear();
  EXPECT_FALSE(grandchild->needs_redraw());
  root.set_alpha(255);
  EXPECT_TRUE(root.needs_redraw());
  EXPECT_TRUE(child->needs_redraw());
  EXPECT_TRUE(grandchild->needs_redraw());
  EXPECT_EQ(child->get_inherited_alpha(), 255);
  // The child's own alpha of 128 is kept apart from the inherited one, so it comes back unreduced
  // once the root is opaque again.
  EXPECT_EQ(child->get_effective_alpha(), 128);
  EXPECT_EQ(grandchild->get_inherited_alpha(), 128);
}

TEST_F(DrawableGeometryTest, TreePositionsScaleAndDeletion) {
  auto root = std::make_unique<Drawable_GUIMesh>();
  // An area without a parent starts at 640 x 480, while a child starts with width 0.
  EXPECT_EQ(root->get_width(), 640);
  EXPECT_EQ(root->get_height(), 480);
  EXPECT_EQ(root->get_screen_x(), 0);
  EXPECT_EQ(root->get_parent(), nullptr);
  root->set_x(3);
  root->set_y(4);
  root->set_scale(2.0f);
  std::unique_ptr<Drawable> parent = root->create_child();
  parent->set_x(10);
  parent->set_y(20);
  EXPECT_FLOAT_EQ(parent->get_scale(), 2.0f);
  EXPECT_EQ(parent->get_width(), 0);
  std::unique_ptr<Drawable> a = parent->create_child();
  std::unique_ptr<Drawable> b = parent->create_child();
  a->set_x(1);
  a->set_y(2);
  b->set_x(5);
  EXPECT_EQ(parent->get_children(), (std::vector<Drawable*>{a.get(), b.get()}));
  // Offsets add up along the tree: 3 + 10 + 1 = 14 and 4 + 20 + 2 = 26. The scale of 2 is
  // inherited but does not multiply positions.
  EXPECT_EQ(a->get_screen_x(), 14);
  EXPECT_EQ(a->get_screen_y(), 26);

  parent->set_alpha(100);
  EXPECT_EQ(a->get_inherited_alpha(), 100);
  // Children are owned by whoever called create_child, so they outlive their parent. The parent's
  // destructor has to detach them, or their parent pointers would dangle. Once detached they count
  // as roots: the screen position is their own offset and the inherited alpha is 255.
  parent.reset();
  EXPECT_EQ(a->get_parent(), nullptr);
  EXPECT_EQ(b->get_parent(), nullptr);
  EXPECT_TRUE(root->get_children().empty());
  EXPECT_EQ(a->get_screen_x(), 1);
  EXPECT_EQ(a->get_screen_y(), 2);
  EXPECT_EQ(a->get_inherited_alpha(), 255);
  // A child deleted first leaves its parent's list.
  std::unique_ptr<Drawable> c = root->create_child();
  c.reset();
  EXPECT_TRUE(root->get_children().empty());
}

TEST_F(DrawableGeometryTest, RenderHandsTheStoredMeshOver) {
  Drawable_GUIMesh root;
  root.set_x(7);
  std::unique_ptr<Drawable> child_area = root.create_child();
  auto& child = static_cast<Drawable_GUIMesh&>(*child_area);
  child.set_x(10);
  child.set_y(20);
  child.set_depth(3.0f);
  // Drops what setting up the area may have left behind, so the first render has nothing to hand
  // over.
  child.clear();
  rec().clear_calls();
  int signals = 0;
  child.pre_render.connect([&] { signals += 1; });
  child.post_render.connect([&] { signals += 10; });
  child.render_with_signals();
  EXPECT_TRUE(rec().calls().empty());
  EXPECT_TRUE(child.is_fresh());
  // Adding 1 and 10 shows that both signals fired exactly once, even though the empty mesh caused
  // no renderer call.
  EXPECT_EQ(signals, 11);

  child.fill_rect(kRed, 0, 0, 4, 4);
  // Lives on the stack, so the area must not take ownership of it.
  Mesh extra;
  child.add_mesh(&extra, 2, 3);
  child.render();
  const auto draws = calls_named("draw_gui_mesh");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0],
            (std::vector<int64_t>{
                17, 20, 3, static_cast<int64_t>(reinterpret_cast<intptr_t>(child.get_mesh())), 1}));
  EXPECT_FALSE(child.is_fresh());
  EXPECT_FALSE(child.is_empty());
  child.clear();
  EXPECT_TRUE(child.is_empty());
}

TEST_F(DrawableGeometryTest, GrabPixelsRoundsTheWidthAndReadsAtTheScreenPosition) {
  Drawable_GUIMesh root;
  std::unique_ptr<Drawable> area = root.create_child();
  area->set_x(6);
  area->set_y(9);
  area->set_height(30);
  // Both widths come out as 104, so 100 is rounded up too, although it is a multiple of 4. The
  // height of 30 is left alone.
  for (int32_t width : {101, 100}) {
    area->set_width(width);
    rec().clear_calls();
    std::unique_ptr<BitMap> pixels = area->grab_pixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->get_width(), 104);
    EXPECT_EQ(pixels->get_height(), 30);
    EXPECT_EQ(pixels->get_format(), 6u);
    EXPECT_EQ(calls_named("read_pixels"), (std::vector<std::vector<int64_t>>{{6, 9}}));
  }
}

// The renderer has one scissor rectangle, so nested areas must intersect with their parent's on
// begin_render and restore it on end_render.
TEST_F(DrawableGeometryTest, ClippingNestsAndRefusesChangesWhileRendering) {
  Drawable_GUIMesh root;
  root.set_x(10);
  root.set_y(20);
  root.set_width(100);
  root.set_height(50);
  root.set_clipping(true);
  root.set_clip_border(Border(2, 2, 2, 2));
  std::unique_ptr<Drawable> inner = root.create_child();
  inner->set_x(80);
  inner->set_y(10);
  inner->set_width(40);
  inner->set_height(10);
  inner->set_clipping(true);
  std::unique_ptr<Drawable> plain = root.create_child();

  rec().clear_calls();
  root.begin_render();
  // Empties the log so that the check below sees just the message caused by set_clipping.
  logger.take();
  root.set_clipping(false);
  EXPECT_EQ(logged("Drawable_GUIMesh", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Can't change clipping while rendering\n"}));
  EXPECT_TRUE(root.is_clipping());
  inner->begin_render();
  inner->end_render();
  // An area without clipping touches the scissor neither on begin nor on end.
  plain->begin_render();
  plain->end_render();
  root.end_render();
  std::vector<std::string> names;
  for (const auto& call : rec().calls()) {
    if (call.name == "set_scissor" || call.name == "disable_scissor") names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"set_scissor", "set_scissor", "set_scissor",
                                             "disable_scissor"}));
  // The root is 100 x 50 at (10, 20); a border of 2 leaves 96 x 46 at (12, 22). The inner area
  // starts at 10 + 80 = 90 and is 40 wide, but the root's clip ends at 12 + 96 = 108, which leaves
  // 18. The third call restores the root's rectangle when the inner area ends.
  EXPECT_EQ(calls_named("set_scissor"), (std::vector<std::vector<int64_t>>{
                                            {12, 22, 96, 46}, {90, 30, 18, 10}, {12, 22, 96, 46}}));

  // Outside rendering the change takes effect.
  root.set_clipping(false);
  EXPECT_FALSE(root.is_clipping());
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(DrawableGeometryTest, RegisterTextureKeepsTheCallersReference) {
  Drawable_GUIMesh area;
  auto texture = CSPTexture::adopt(new Texture());
  texture->set_size(4, 4);
  const uint32_t id = area.register_texture(texture);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(renderer->get_texture(id).get(), texture.get());
  // A null texture is refused with id 0, which the check above shows is not given to a real one.
  EXPECT_EQ(area.register_texture(CSPTexture()), 0u);
}

// Mode 1 fills with the first colour, 2 runs from the first colour at the top to the second at the
// bottom, 3 runs from left to right, and 4 adds no surface.
TEST_F(DrawableGeometryTest, FillBackgroundModes) {
  Drawable_GUIMesh area;
  area.fill_background(kRed, kBlue, 1, 0, 0, 4, 4);
  area.fill_background(kRed, kBlue, 2, 0, 0, 4, 4);
  area.fill_background(kRed, kBlue, 3, 0, 0, 4, 4);
  area.fill_background(kRed, kBlue, 4, 0, 0, 4, 4);
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 3u);
  EXPECT_EQ(polyarray(mesh, 0).color, kRed);
  // Vertex 0 is the top-left corner, 1 top-right, 4 bottom-right, 7 bottom-left.
  const auto vertical = colours(mesh, 1);
  EXPECT_EQ((std::array<RGBA_Color, 4>{vertical[0], vertical[1], vertical[7], vertical[4]}),
            (std::array<RGBA_Color, 4>{kRed, kRed, kBlue, kBlue}));
  const auto horizontal = colours(mesh, 2);
  EXPECT_EQ((std::array<RGBA_Color, 4>{horizontal[0], horizontal[1], horizontal[7], horizontal[4]}),
            (std::array<RGBA_Color, 4>{kRed, kBlue, kRed, kBlue}));
}

TEST_F(DrawableGeometryTest, TexturedQuadKeepsTheCallersOrderAndNeedsNoReadyTexture) {
  const uint32_t id = add_texture(8, 8, 10);
  Drawable_GUIMesh area;
  const std::array<Vector2D, 4> uvs = {Vector2D(0, 0), Vector2D(1, 0), Vector2D(1, 1),
                                       Vector2D(0, 1)};
  // Corners and coordinates are stored in the order passed, so index 2 is still (9, 7). The Point
  // and Vector2D overloads differ in that the second keeps fractions such as 0.5.
  area.draw_texture_quad(
      id, std::array<Point, 4>{Point(1, 2), Point(9, 2), Point(9, 7), Point(1, 7)}, uvs, kWhite, 4);
  area.draw_texture_quad(
      4242,
      std::array<Vector2D, 4>{Vector2D(0.5f, 0), Vector2D(2, 0), Vector2D(2, 2), Vector2D(0, 2)},
      uvs, RGBA_Color(255, 255, 255, 100), 4);
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 2u);
  const auto at = positions(mesh, 0);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_FLOAT_EQ(at[2].x, 9);
  EXPECT_FLOAT_EQ(at[2].y, 7);
  EXPECT_FLOAT_EQ(texcoords(mesh, 0)[3].y, 1);
  EXPECT_TRUE(mesh.get_surface(0)->flag_one);
  EXPECT_EQ(polyarray(mesh, 0).primitive_type, PolyArray::PRIM_TRIANGLE_STRIP);
  // An unknown texture still gets its surface, without the blend flag.
  EXPECT_FLOAT_EQ(positions(mesh, 1)[0].x, 0.5f);
  EXPECT_FALSE(mesh.get_surface(1)->flag_one);
  EXPECT_EQ(polyarray(mesh, 1).color_mode, 2u);
  // Unlike draw_texture, the quad neither swaps in a black placeholder nor asks for a redraw when
  // the texture is unknown.
  EXPECT_FALSE(area.needs_redraw());
}

TEST_F(DrawableGeometryTest, CopiedMeshKeepsEntriesNotOwned) {
  GUIMesh mesh;
  mesh.add_filled_rect(0, 0, 2, 2, kRed);
  Mesh extra;
  mesh.add_mesh(&extra, 4, 5);
  // The copy points at the same embedded mesh but is marked as not owning it, so clearing or
  // destroying the copy leaves that mesh alone.
  GUIMesh copy(mesh);
  EXPECT_EQ(copy.get_surface_count(), 1u);
  ASSERT_EQ(copy.get_embedded_count(), 1u);
  EXPECT_EQ(copy.get_embedded_meshes()[0].mesh, &extra);
  EXPECT_EQ(copy.get_embedded_meshes()[0].x, 4);
  EXPECT_FALSE(copy.get_embedded_meshes()[0].owned);
  copy.clear();
  EXPECT_TRUE(copy.is_empty());
  EXPECT_FALSE(mesh.is_empty());
}

// Image jobs start the renderer's worker thread.
class DrawableThreadsTest : public GuiRecordingTest {
 protected:
  // Builds a square PNG in memory, three bytes per pixel, each set to 90.
  static CountedPtr<Image> png_image(uint32_t side) {
    std::vector<uint8_t> pixels(side * side * 3, 90);
    auto png = png_write_raw(pixels.data(), side, 3, side);
    return CountedPtr<Image>::adopt(new Image(png->data, png->size));
  }
};

TEST_F(DrawableThreadsTest, PendingTextureDrawsOneOpaqueBlackRectangle) {
  Drawable_GUIMesh area;
  const uint32_t id = renderer->queue_job(png_image(4), 1);
  // No frame step runs between queueing and drawing, so the id is known but its texture is still
  // pending. The placeholder takes the requested size, 1 + 30 = 31 and 2 + 40 = 42, although mode
  // 0 would use the texture's own.
  area.draw_texture(id, 1, 2, 30, 40, kWhite, 0, 0, 0);
  const GUIMesh& mesh = *area.get_mesh();
  ASSERT_EQ(mesh.get_surface_count(), 1u);
  EXPECT_EQ(polyarray(mesh, 0).color, RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(polyarray(mesh, 0).color_mode, 1u);
  EXPECT_EQ(positions(mesh, 0).back().x, 31.0f);
  EXPECT_EQ(positions(mesh, 0).back().y, 42.0f);
  EXPECT_TRUE(mesh.get_surface(0)->texture_slots.empty());
  EXPECT_TRUE(area.needs_redraw());
  // The worker started by the job is stopped before the fixture is torn down.
  renderer->stop_worker();
}

// release_texture may run on another thread because it just queues the id; the deletion happens
// inside end_frame on the main thread.
TEST_F(DrawableThreadsTest, ReleaseFromAnotherThreadIsDeletedAtALaterFrame) {
  Drawable_GUIMesh area;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(add_texture(2, 2));
  std::atomic<bool> done{false};
  // The main thread runs frame steps while the other thread releases.
  std::thread releaser([&] {
    for (uint32_t id : ids) area.release_texture(id);
    done = true;
  });
  while (!done.load()) renderer->end_frame();
  // Joined before the call log is read. How many ids the frames have taken by now depends on
  // timing, anywhere from none to all 50.
  releaser.join();
  std::vector<int64_t> deleted;
  for (const auto& call : calls_named("delete_texture")) deleted.push_back(call[0]);
  // Nothing is freed by the release itself: what the frames have not
  // taken yet is still registered.
  for (size_t i = deleted.size(); i < ids.size(); ++i) {
    EXPECT_TRUE(renderer->get_texture(ids[i])) << ids[i];
  }
  // With the releaser finished, one more frame takes whatever is left. The log still holds the
  // earlier deletions, so the list is rebuilt from the start and must match the full release
  // order.
  renderer->end_frame();
  deleted.clear();
  for (const auto& call : calls_named("delete_texture")) deleted.push_back(call[0]);
  EXPECT_EQ(deleted, std::vector<int64_t>(ids.begin(), ids.end()));
  for (uint32_t id : ids) EXPECT_FALSE(renderer->get_texture(id)) << id;
}

}  // namespace
