// Windows, tooltips and separators drawn by the OpenGL back end on a white
// screen; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/tool_tip.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;
constexpr int kSize = 200;

// Fixture with a 200 x 200 white screen and a font manager, for widgets that may show text.
class WindowGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    // Made before the widgets and destroyed after the screen, so the font manager is there for as
    // long as the screen is.
    ASSERT_TRUE(FontManager::create());
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kSize, kSize);
    StyleBox white;
    white.set_mode(StyleBox::FLAT);
    white.set_flat_center_color(RGBA_Color(255, 255, 255, 255));
    screen->change_style(white);
  }
  void TearDown() override {
    screen.reset();
    Screen::reset_previous_size_for_tests();
    FontManager::destroy();
    OpenRendererTest::TearDown();
  }
  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    // The window was just cleared, so everything has to be painted again, including widgets that
    // did not change.
    screen->queue_redraw();
    screen->queue_redraw_childs();
    screen->draw_tree();
  }
  static Pixel pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The row is mirrored because OpenGL counts from the bottom: y = 0 reads row 199.
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  static void expect_rgb(const Pixel& p, int r, int g, int b) {
    EXPECT_NEAR(p[0], r, 3);
    EXPECT_NEAR(p[1], g, 3);
    EXPECT_NEAR(p[2], b, 3);
  }

  std::unique_ptr<Screen> screen;
};

TEST_F(WindowGLTest, TitleContentFocusAndShadow) {
  Window window(false);
  ASSERT_FALSE(screen->add_child(&window));
  window.set_pos(20, 20);
  window.set_size(120, 90);
  BorderBox& title = window.get_title_panel();
  // Guards the sample below: the title must have some height for its middle row to lie inside it.
  ASSERT_GT(title.get_height(), 2);
  // The title's position is relative to the window, so the window's own 20 is added; the point is
  // 2 pixels in from the title's left edge.
  const int tx = 20 + title.get_pos_x() + 2;
  const int ty = 20 + title.get_pos_y() + title.get_height() / 2;
  redraw();
  expect_rgb(pixel(tx, ty), 90, 120, 180);
  BorderBox& content = window.get_content();
  // The content answers global coordinates itself, so nothing is added for the window; the sample
  // is its centre.
  expect_rgb(pixel(content.get_global_x() + content.get_width() / 2,
                   content.get_global_y() + content.get_height() / 2),
             190, 190, 190);
  // The window ends at x 139 and y 109, so (143, 113) lies outside its lower right corner. The
  // bare screen would read 255 there; anything under 250 means a shadow has darkened it.
  const Pixel shadow = pixel(20 + 120 + 3, 20 + 90 + 3);
  EXPECT_LT(shadow[0], 250);
  EXPECT_LT(shadow[2], 250);
  screen->set_focus(&window, true);
  ASSERT_TRUE(window.has_focus());
  redraw();
  // The same title point as before, now lighter because the window has the focus.
  expect_rgb(pixel(tx, ty), 150, 170, 230);
  window.unparent();
}

TEST_F(WindowGLTest, TooltipColoursAndSeparatorLine) {
  ToolTip tip;
  ASSERT_FALSE(screen->add_child(&tip));
  tip.set_pos(10, 150);
  tip.set_size(60, 20);
  Separator line;
  line.set_line_mode(Separator::LINE_MIDDLE);
  line.set_line_color(RGBA_Color(255, 0, 0, 255));
  ASSERT_FALSE(screen->add_child(&line));
  // The separator is one pixel high, so row 150 is the only one it can paint; x = 120 is the
  // middle of its 100 to 139.
  line.set_pos(100, 150);
  line.set_size(40, 1);
  redraw();
  // The tooltip covers x 10 to 69 and y 150 to 169: the first sample is on its left border, the
  // next inside it.
  expect_rgb(pixel(10, 160), 224, 224, 7);
  expect_rgb(pixel(40, 160), 255, 255, 114);
  expect_rgb(pixel(120, 150), 255, 0, 0);
  tip.unparent();
  line.unparent();
}

}  // namespace
