#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/types/bitmap.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<uint8_t, 4>;
constexpr Pixel kBlack{0, 0, 0, 255};

// GUI drawing on a black 64 x 64 window: GUI pixels count from the top
// left, glReadPixels from the bottom left.
class RenderizerGLImmediateTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    // Through the cache only, so that its shadow state stays true.
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    renderer->get_state_cache()->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // RGBA at GUI pixel (x, y).
  Pixel gui_pixel(int x, int y) {
    Pixel p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  // A triangle covering the square (x, y, size) below its diagonal from
  // top left to bottom right... and a bit more: the square's bottom-left
  // half.
  static PolyArray* add_triangle(Mesh& mesh, float x, float y, float size, RGBA_Color colour,
                                 uint32_t colour_count = 3) {
    PolyArray* p = mesh.add_surface_with_polyarray();
    p->primitive_type = PolyArray::PRIM_TRIANGLES;
    auto positions = p->positions();
    positions->push_back(Vector3D(x, y, 0));
    positions->push_back(Vector3D(x, y + size, 0));
    positions->push_back(Vector3D(x + size, y + size, 0));
    auto colours = p->colors(0);
    for (uint32_t i = 0; i < colour_count; ++i) colours->push_back(colour);
    return p;
  }
  GLenum gl_error() { return renderer->check_gl_error(__FILE__, __LINE__); }
};

TEST_F(RenderizerGLImmediateTest, SurfacesDrawOnlyWhenWhole) {
  struct Case {
    const char* name;
    bool hidden;
    uint32_t extra_vertices;  // without colours
    Pixel inside;
    uint32_t gui_polygons;
  };
  const Case cases[] = {
      {"coloured triangle", false, 0, {0, 255, 0, 255}, 1},
      {"hidden", true, 0, kBlack, 0},
      // 10 vertices, 9 colours.
      {"colour count differs", false, 7, kBlack, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer->get_state_cache()->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Mesh mesh;
    PolyArray* p = add_triangle(mesh, 8, 8, 32, RGBA_Color(0, 255, 0, 255));
    if (c.extra_vertices != 0) {
      auto positions = p->positions();
      auto colours = p->colors(0);
      for (uint32_t i = 0; i < c.extra_vertices; ++i) {
        positions->push_back(Vector3D(8, 8, 0));
        if (i + 1 < c.extra_vertices) colours->push_back(RGBA_Color(0, 255, 0, 255));
      }
    }
    mesh.get_surface(0)->visible = !c.hidden;
    const uint32_t surfaces = renderer->frame_surfaces;
    const uint32_t before = renderer->frame_gui_polygons;
    renderer->render_gui(0, 0, 0, &mesh, nullptr);
    EXPECT_EQ(gui_pixel(12, 36), c.inside);
    EXPECT_EQ(gui_pixel(36, 12), kBlack);
    EXPECT_EQ(renderer->frame_gui_polygons - before, c.gui_polygons);
    EXPECT_EQ(renderer->frame_surfaces, surfaces);
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(RenderizerGLImmediateTest, PlaceholderSlotDrawsTheDefaultTextureAndMarksItUsed) {
  auto textured_pixel = [&](uint32_t texture_id) {
    renderer->get_state_cache()->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Mesh mesh;
    PolyArray* p = add_triangle(mesh, 8, 8, 32, RGBA_Color(255, 255, 255, 255));
    auto texcoords = p->texcoords(0);
    for (int i = 0; i < 3; ++i) texcoords->push_back(Vector2D(0.3f, 0.6f));
    mesh.get_surface(0)->add_texture_slot(texture_id, 0, 0);
    renderer->render_gui(0, 0, 0, &mesh, nullptr);
    return gui_pixel(12, 36);
  };
  TextureGL* fallback = renderer->get_texture_gl(renderer->get_default_texture_id());
  ASSERT_NE(fallback, nullptr);
  const Pixel direct = textured_pixel(renderer->get_default_texture_id());
  EXPECT_NE(direct, (Pixel{255, 255, 255, 255}));
  fallback->in_use = false;
  const uint32_t placeholder = renderer->new_texture_id();
  EXPECT_EQ(textured_pixel(placeholder), direct);
  EXPECT_TRUE(fallback->in_use);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerGLImmediateTest, GuiMeshDrawsItsEmbeddedMeshesAtTheirOffsets) {
  Mesh outer;
  add_triangle(outer, 0, 0, 16, RGBA_Color(255, 0, 0, 255));
  Mesh inner;
  add_triangle(inner, 0, 0, 16, RGBA_Color(0, 0, 255, 255));
  // Texts are ignored.
  renderer->draw_gui_mesh(4, 4, 0, &outer, {{&inner, 30, 20}}, {{1, 1}});
  EXPECT_EQ(gui_pixel(6, 16), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(gui_pixel(36, 36), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(gui_pixel(16, 6), kBlack);
  EXPECT_EQ(gui_pixel(48, 28), kBlack);
  EXPECT_EQ(renderer->frame_gui_polygons, 2u);
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerGLImmediateTest, BitmapPlacementsAppearAtTheirRasterPosition) {
  // Blending is left on, as a surface drawn before leaves it: the format
  // without alpha must still show.
  renderer->get_state_cache()->set_server_state(true, 1);
  renderer->get_state_cache()->set_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const uint32_t formats[] = {BITMAP_RGBA8, BITMAP_RGB8, BITMAP_RGB5, BITMAP_RGB5_A1};
  for (uint32_t format : formats) {
    SCOPED_TRACE(format);
    renderer->get_state_cache()->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    BitMap bitmap;
    bitmap.create(format, 2, 1);
    bitmap.set_pixel(0, 0, RGBA_Color(255, 0, 0, 255));
    bitmap.set_pixel(1, 0, RGBA_Color(0, 255, 0, 255));
    const std::vector<RenderizerGL::BitmapPlacement> placements{{&bitmap, 20, 30}};
    renderer->render_gui(0, 0, 0, nullptr, &placements);
    // The raster position is the bottom left of the pixel at (20, 30) in
    // GUI coordinates, so the bitmap's row lies on the GUI row above it.
    EXPECT_EQ(gui_pixel(20, 29), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(gui_pixel(21, 29), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(gui_pixel(22, 29), kBlack);
    EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(RenderizerGLImmediateTest, DebugLinesJoinEveryPointToTheNext) {
  // Identity matrices: window pixel centres in clip coordinates. A
  // horizontal line low, a vertical one on the right, and their join.
  auto at = [](int x, int y) { return Vector3D((x + 0.5f) / 32 - 1, (y + 0.5f) / 32 - 1, 0); };
  renderer->add_debug_line(at(4, 16), at(60, 16));
  renderer->add_debug_line(at(48, 4), at(48, 60));
  renderer->draw_debug_lines();
  EXPECT_TRUE(renderer->get_debug_lines().empty());
  auto lit = [&](int x, int y) {
    Pixel p{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p == Pixel{255, 255, 255, 255};
  };
  EXPECT_TRUE(lit(32, 16));  // a-b
  EXPECT_TRUE(lit(48, 32));  // c-d
  EXPECT_TRUE(lit(54, 10));  // b-c
  EXPECT_FALSE(lit(16, 48));
  EXPECT_EQ(gl_error(), static_cast<GLenum>(GL_NO_ERROR));

  // Lines cleared before drawing are never drawn.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer->add_debug_line(at(4, 16), at(60, 16));
  renderer->clear_debug_draw();
  EXPECT_TRUE(renderer->get_debug_lines().empty());
  renderer->draw_debug_lines();
  EXPECT_FALSE(lit(32, 16));
}

}  // namespace
