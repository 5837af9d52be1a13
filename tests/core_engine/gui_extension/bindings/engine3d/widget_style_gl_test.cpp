/*
 * Checks how style boxes come out when the OpenGL back end draws them, by reading pixels back from
 * the window. The fixture opens a renderer and hangs a screen on a GUI mesh. Each test puts a
 * StyledWidget of 64 x 64 at (16, 16) on that screen, and draw_tree() leads to its draw(), which
 * paints the style. The bevel test also grabs the widget into a bitmap. The screen has to go
 * before the renderer closes.
 */
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;

// A widget that paints one style over its area.
class StyledWidget : public Widget {
 public:
  // Keeps its own copy of the style, so later changes to the caller's box do not reach the widget.
  explicit StyledWidget(const StyleBox& s) : style(s) {}
  // The origin is the widget's own corner, not the screen's; its place on the screen comes from
  // set_pos().
  void draw() override { get_draw_area()->draw_style(style, 0, 0, get_width(), get_height()); }
  StyleBox style;
};

// Sum of the differences in red, green and blue, with alpha left out. From (100, 150, 200) to
// (250, 250, 250) it is 150 + 100 + 50 = 300.
int distance(const Pixel& p, const RGBA_Color& c) {
  return std::abs(p[0] - c.red) + std::abs(p[1] - c.green) + std::abs(p[2] - c.blue);
}

// A screen and its children drawn by the OpenGL back end into a 128 x 128
// window; pixels counted from the top left.
class WidgetStyleGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(128, 128), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(128, 128);
  }
  void TearDown() override {
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Mirrors the row, as OpenGL counts from the bottom: y = 0 reads row 127.
    glReadPixels(x, 127 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  std::unique_ptr<Screen> screen;
};

TEST_F(WidgetStyleGLTest, ButtonBevelOverTheScreen) {
  const RGBA_Color main(100, 150, 200, 255), light(250, 250, 250, 255), dark(10, 20, 30, 255);
  StyleBox bevel;
  StyleBoxConfig::buttonize_style(bevel, 2, main, light, dark);
  StyledWidget child(bevel);
  child.set_pos(16, 16);
  child.set_size(64, 64);
  ASSERT_FALSE(screen->add_child(&child));
  screen->draw_tree();
  const Pixel centre = gui_pixel(48, 48);
  EXPECT_EQ(centre, (Pixel{100, 150, 200, 255}));
  struct Edge {
    const char* name;
    int x, y;
    RGBA_Color nearer;
  };
  // The widget spans 16 to 79 both ways, so these points lie on its outermost pixels, halfway
  // along each side.
  for (const Edge& e : {Edge{"left", 16, 48, light}, Edge{"top", 48, 16, light},
                        Edge{"right", 79, 48, dark}, Edge{"bottom", 48, 79, dark}}) {
    SCOPED_TRACE(e.name);
    const Pixel p = gui_pixel(e.x, e.y);
    // An edge pixel need not match the bevel colour exactly; it only has to be closer to it than
    // to the main colour.
    EXPECT_LT(distance(p, e.nearer), distance(p, main)) << p[0] << " " << p[1] << " " << p[2];
  }
  std::unique_ptr<BitMap> grabbed = child.redraw_now();
  ASSERT_NE(grabbed, nullptr);
  // The grabbed bitmap is four pixels wider than the widget, so offsets into it must use its own
  // width, not 64.
  EXPECT_EQ(grabbed->get_width(), 68);
  EXPECT_EQ(grabbed->get_height(), 64);
  // Three bytes a pixel: row 32, column 32 starts at (32 * 68 + 32) * 3 = 6624.
  const uint8_t* px = grabbed->get_pixels() + (32 * grabbed->get_width() + 32) * 3;
  EXPECT_EQ((Pixel{px[0], px[1], px[2], 255}), (Pixel{100, 150, 200, 255}));
}

TEST_F(WidgetStyleGLTest, FourCornerGradientChild) {
  const RGBA_Color tl(255, 0, 0, 255), tr(0, 255, 0, 255), bl(0, 0, 255, 255),
      br(255, 255, 255, 255);
  StyleBox gradient;
  gradient.set_mode(StyleBox::FLAT_GRADIENT);
  // Corner indices run top left, top right, bottom left, bottom right.
  gradient.set_gradient_color(0, tl);
  gradient.set_gradient_color(1, tr);
  gradient.set_gradient_color(2, bl);
  gradient.set_gradient_color(3, br);
  StyledWidget child(gradient);
  child.set_pos(16, 16);
  child.set_size(64, 64);
  ASSERT_FALSE(screen->add_child(&child));
  screen->draw_tree();
  struct Corner {
    int x, y;
    RGBA_Color want;
  };
  // Each point is one pixel in from its corner. A pixel centre 1.5 pixels from two sides of 64 is
  // off by up to about 2 * 1.5 / 64 * 255, near 12, hence the slack of 16.
  for (const Corner& c :
       {Corner{17, 17, tl}, Corner{78, 17, tr}, Corner{17, 78, bl}, Corner{78, 78, br}}) {
    const Pixel p = gui_pixel(c.x, c.y);
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_LE(std::abs(p[0] - c.want.red), 16);
    EXPECT_LE(std::abs(p[1] - c.want.green), 16);
    EXPECT_LE(std::abs(p[2] - c.want.blue), 16);
  }
}

}  // namespace
