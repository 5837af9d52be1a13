/*
 * Draws with Drawable_GUIMesh through the OpenGL back end and compares pixels read back from the
 * window, for fills, gradients, textures, clipping and text. The drawing tests first record shapes
 * in one or more areas, then call render(), and only then sample the window. Where clipping
 * matters, render() runs between begin_render() and end_render(), which switch the GL scissor
 * state on and off. The text tests reuse the same window and add a font manager with a made-up
 * font, so that glyph coverage is known exactly.
 */
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;
const Pixel kClear{0, 0, 0, 255};
const RGBA_Color kRed(255, 0, 0, 255);
const RGBA_Color kGreen(0, 255, 0, 255);
const RGBA_Color kBlue(0, 0, 255, 255);
const RGBA_Color kWhite(255, 255, 255, 255);

// Draw areas rendered by the OpenGL back end into a black 64 x 64 window;
// pixels counted from the top left.
class DrawableGLTest : public OpenRendererTest {
 protected:
  // One clear is enough, as each test draws a single frame into a fresh window.
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL rows run bottom to top, so y = 0 reads row 63.
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  static Pixel rgb(const RGBA_Color& c) { return {c.red, c.green, c.blue, c.alpha}; }
  // Each channel within `tolerance`.
  static bool near(const Pixel& a, const Pixel& b, int tolerance = 16) {
    // The loop stops after blue, so alpha is not compared.
    for (size_t i = 0; i < 3; ++i) {
      if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
  }
  // A texture of RGBA texels, rows from the top.
  uint32_t add_rgba_texture(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels) {
    auto texture = CSPTexture::adopt(new Texture());
    // The texture gets its own heap copy, so the caller's vector may go away after this call. The
    // copy is not freed here.
    auto* copy = static_cast<uint8_t*>(std::malloc(texels.size()));
    std::memcpy(copy, texels.data(), texels.size());
    texture->set_frame_data(TF_RGBA, 1, copy, static_cast<uint32_t>(texels.size()), true);
    texture->set_size(width, height, 1);
    // This area only serves to register the texture and is gone on return, yet the id is drawn by
    // another area later. The id must therefore not depend on the area that made it.
    Drawable_GUIMesh area;
    return area.register_texture(texture);
  }
};

TEST_F(DrawableGLTest, ChildAreasDrawAtTheirScreenPositionFromTheTopLeft) {
  Drawable_GUIMesh root;
  EXPECT_EQ(root.get_width(), 64);
  EXPECT_EQ(root.get_height(), 64);
  std::unique_ptr<Drawable> child = root.create_child();
  child->set_x(20);
  // The child's shapes are placed relative to this corner: its 10 x 10 square at (0, 0) covers
  // window pixels 20 to 29 both ways.
  child->set_y(20);
  root.fill_rect(kRed, 0, 0, 40, 16);
  child->fill_rect(kBlue, 0, 0, 10, 10);
  root.render();
  child->render();
  EXPECT_EQ(gui_pixel(2, 2), rgb(kRed));
  EXPECT_EQ(gui_pixel(39, 15), rgb(kRed));
  EXPECT_EQ(gui_pixel(2, 16), kClear);
  // Row 61 mirrors row 2, so this pixel would be red if the picture were upside down.
  EXPECT_EQ(gui_pixel(2, 61), kClear);
  EXPECT_EQ(gui_pixel(20, 20), rgb(kBlue));
  EXPECT_EQ(gui_pixel(29, 29), rgb(kBlue));
  EXPECT_EQ(gui_pixel(30, 30), kClear);
  EXPECT_EQ(gui_pixel(50, 50), kClear);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawableGLTest, GradientCornersAndCentre) {
  Drawable_GUIMesh root;
  // The colours go top left, top right, bottom left, bottom right. At the centre each channel is
  // 255 in two corners and 0 in the other two, which averages to about 127.
  root.fill_gradient({kRed, kGreen, kBlue, kWhite}, 8, 8, 40, 40);
  root.render();
  struct Case {
    int x, y;
    Pixel expected;
  };
  for (const Case& c : {Case{9, 9, rgb(kRed)}, Case{47, 9, rgb(kGreen)}, Case{9, 47, rgb(kBlue)},
                        Case{47, 47, rgb(kWhite)}, Case{28, 28, Pixel{127, 127, 127, 255}}}) {
    const Pixel got = gui_pixel(c.x, c.y);
    EXPECT_TRUE(near(got, c.expected))
        << c.x << ", " << c.y << ": " << got[0] << " " << got[1] << " " << got[2];
  }
  EXPECT_EQ(gui_pixel(4, 4), kClear);
}

TEST_F(DrawableGLTest, StretchedTextureShowsItsTexelsInQuadrants) {
  const std::vector<uint8_t> texels = {255, 0, 0,   255, 0,   255, 0,   255,
                                       0,   0, 255, 255, 255, 255, 255, 255};
  const uint32_t id = add_rgba_texture(2, 2, texels);
  ASSERT_NE(id, 0u);
  Drawable_GUIMesh root;
  // Stretched to 32 x 32, each of the four texels covers 16 x 16 pixels. The samples at 8 and 24
  // lie at the texel centres, where filtering mixes in the least of the neighbours.
  root.draw_texture(id, 0, 0, 32, 32, kWhite, 1, 1, 0);
  ASSERT_FALSE(root.needs_redraw());
  root.render();
  struct Case {
    int x, y;
    Pixel expected;
  };
  for (const Case& c : {Case{8, 8, rgb(kRed)}, Case{24, 8, rgb(kGreen)}, Case{8, 24, rgb(kBlue)},
                        Case{24, 24, rgb(kWhite)}, Case{40, 40, kClear}}) {
    const Pixel got = gui_pixel(c.x, c.y);
    EXPECT_TRUE(near(got, c.expected))
        << c.x << ", " << c.y << ": " << got[0] << " " << got[1] << " " << got[2];
  }
}

TEST_F(DrawableGLTest, ClippingKeepsSiblingsAndNestedAreasInsideTheirParent) {
  Drawable_GUIMesh root;
  std::unique_ptr<Drawable> p = root.create_child();
  p->set_x(8);
  p->set_y(8);
  p->set_width(32);
  p->set_height(32);
  p->set_clipping(true);
  std::unique_ptr<Drawable> a = p->create_child();
  a->set_x(4);
  a->set_y(4);
  a->set_width(10);
  a->set_height(10);
  a->set_clipping(true);
  std::unique_ptr<Drawable> b = p->create_child();
  a->fill_rect(kGreen, 0, 0, 40, 40);
  // B has no clipping of its own. Its strip would run from x = -12 to 87 on rows 28 to 31, and P,
  // covering 8 to 39, has to cut it at both ends.
  b->fill_rect(kBlue, -20, 20, 100, 4);

  // P stays open while its children render, so their clipping nests inside its own. A must be
  // ended before B begins, or B would be drawn under A's smaller rectangle.
  p->begin_render();
  p->render();
  a->begin_render();
  a->render();
  a->end_render();
  b->begin_render();
  b->render();
  b->end_render();
  p->end_render();

  // A starts at 8 + 4 = 12 and is 10 wide, so these are its first and last pixels.
  EXPECT_EQ(gui_pixel(12, 12), rgb(kGreen));
  EXPECT_EQ(gui_pixel(21, 21), rgb(kGreen));
  // A's drawing outside A's rectangle.
  EXPECT_EQ(gui_pixel(22, 12), kClear);
  EXPECT_EQ(gui_pixel(30, 22), kClear);
  // B's strip inside P only.
  EXPECT_EQ(gui_pixel(8, 30), rgb(kBlue));
  EXPECT_EQ(gui_pixel(39, 30), rgb(kBlue));
  EXPECT_EQ(gui_pixel(7, 30), kClear);
  EXPECT_EQ(gui_pixel(40, 30), kClear);
  EXPECT_EQ(gui_pixel(2, 30), kClear);
  EXPECT_EQ(gui_pixel(60, 30), kClear);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(DrawableGLTest, ClipBorderInsetsTheScissorBox) {
  Drawable_GUIMesh root;
  std::unique_ptr<Drawable> area = root.create_child();
  area->set_x(10);
  area->set_y(20);
  area->set_width(100);
  area->set_height(50);
  area->set_clip_border(Border(2, 2, 2, 2));
  area->set_clipping(true);
  area->begin_render();
  // Switching clipping off between begin_render() and end_render() does not take effect at once:
  // the area still reports clipping and the scissor test stays on until end_render().
  area->set_clipping(false);
  EXPECT_TRUE(area->is_clipping());
  std::array<GLint, 4> box{};
  glGetIntegerv(GL_SCISSOR_BOX, box.data());
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  // GL counts rows from the bottom of the 64-pixel window.
  EXPECT_EQ(box, (std::array<GLint, 4>{12, 64 - 22 - 46, 96, 46}));
  area->end_render();
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// Text in a grid font whose cells are entirely white, 8 × 8.
class TextGLTest : public DrawableGLTest {
 protected:
  void SetUp() override {
    DrawableGLTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    CSPFont font = CSPFont::adopt(new Font());
    font->set_description(FontDescription("default_font", ""));
    // With every texel set, each glyph is a solid 8 x 8 block, so text covers its box without
    // holes. The sheet has 16 x 16 cells, more than the character range needs.
    std::vector<uint8_t> pixels(128 * 128, 0xFF);
    CharSet charset;
    charset.add_range(32, 128);
    font->build_grid(pixels.data(), 128, 128, 8, 8, charset);
    FontManager::get_singleton_instance()->set_default_font(font);
    // Without extra spacing the blocks touch, which makes text width exactly 8 pixels per
    // character.
    ref.style.spacing = 0;
  }
  // The font manager goes first, while the window is still open.
  void TearDown() override {
    FontManager::destroy();
    DrawableGLTest::TearDown();
  }
  FontRef ref;
};

TEST_F(TextGLTest, TextFillsItsBoxAndNothingAround) {
  Drawable_GUIMesh root;
  root.draw_text(8, 8, "Hello", kWhite, ref, false, false);
  root.render();
  const int width = measure_text_width(1.0f, "Hello", ref, false);
  const int height = root.get_font_height(ref, 1.0f);
  // Five characters of 8 pixels give 40. A wrong size ends the test here, since the loops below
  // depend on it.
  ASSERT_EQ(width, 40);
  ASSERT_EQ(height, 8);
  for (int y = 8; y < 8 + height; ++y) {
    for (int x = 8; x < 8 + width; ++x) ASSERT_EQ(gui_pixel(x, y), rgb(kWhite)) << x << "," << y;
  }
  // This and the next loop walk the one-pixel ring around the box, corners included, to catch text
  // that is shifted or too large.
  for (int x = 7; x <= 8 + width; ++x) {
    EXPECT_EQ(gui_pixel(x, 7), kClear) << x;
    EXPECT_EQ(gui_pixel(x, 8 + height), kClear) << x;
  }
  for (int y = 7; y <= 8 + height; ++y) {
    EXPECT_EQ(gui_pixel(7, y), kClear) << y;
    EXPECT_EQ(gui_pixel(8 + width, y), kClear) << y;
  }
}

TEST_F(TextGLTest, RichTextDrawsItsColourRuns) {
  Drawable_GUIMesh root;
  // The first tag switches to red and the second returns to the base white. Tags take no room, so
  // "ab" covers x = 0 to 15, "cd" 16 to 31, and x = 33 stays clear.
  root.draw_text(0, 0, "{{Cff0000}}ab{{#}}cd", kWhite, ref, false, true);
  root.render();
  for (int x : {1, 8, 15}) EXPECT_TRUE(near(gui_pixel(x, 4), rgb(kRed), 8)) << x;
  for (int x : {17, 24, 31}) EXPECT_TRUE(near(gui_pixel(x, 4), rgb(kWhite), 8)) << x;
  EXPECT_EQ(gui_pixel(33, 4), kClear);
}

}  // namespace
