// Timer icons over a red picture and bitmap panels drawn by the OpenGL back
// end on a white screen; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/widgets/bitmap_panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/timer_icon.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;
constexpr int kSize = 64;

// Fixture that draws widgets on a 64 x 64 white screen and reads the result back. A test adds its
// widget to the screen, sets its state, calls redraw() and compares single pixels.
class TimerIconGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // A failed ASSERT here leaves SetUp at once and the test body is not run, so the tests can use
    // the renderer and screen without checking them.
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    // The previous size is static and outlives a fixture, so it is reset both before a screen is
    // made and after it is gone.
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
    // Torn down in the reverse order of SetUp: the screen goes while the timer, the clock and the
    // renderer still exist.
    screen.reset();
    Screen::reset_previous_size_for_tests();
    timer.reset();
    clock.reset();
    OpenRendererTest::TearDown();
  }
  static BitMap solid(int w, int h, const RGBA_Color& c) {
    BitMap bitmap;
    bitmap.create(BITMAP_RGBA8, w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) bitmap.set_pixel(x, y, c);
    }
    return bitmap;
  }
  uint32_t red_texture() {
    const BitMap red = solid(4, 4, RGBA_Color(255, 0, 0, 255));
    return renderer->add_texture(CSPTexture::adopt(new Texture(red)));
  }
  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear wipes the whole window, so the screen and its children must all be queued again, not
    // just the widget that changed.
    screen->queue_redraw();
    screen->queue_redraw_childs();
    screen->draw_tree();
  }
  static Pixel pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so the row is mirrored: y = 0 reads row 63.
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  static void expect_rgb(const Pixel& p, int r, int g, int b, int slack = 4) {
    EXPECT_NEAR(p[0], r, slack);
    EXPECT_NEAR(p[1], g, slack);
    EXPECT_NEAR(p[2], b, slack);
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<Screen> screen;
};

TEST_F(TimerIconGLTest, ClockOverlayAndBar) {
  TimerIcon icon;
  icon.set_ID(static_cast<int32_t>(red_texture()));
  ASSERT_FALSE(screen->add_child(&icon));
  icon.set_pos(8, 8);
  icon.set_size(40, 40);
  icon.set_wait_time(2000);
  icon.start_timer();
  // 0.6 left: the right half and most of the lower left sector covered.
  icon.set_current_time(800);
  redraw();
  // Half-opacity red over white, under half-opacity yellow.
  expect_rgb(pixel(8 + 30, 8 + 20), 255, 191, 64, 8);
  // This point lies in the upper left sector, which the clock has not covered: half-opacity red
  // over white gives (255, 128, 128). Under the clock, half yellow on top turns that into (255,
  // 191, 64).
  expect_rgb(pixel(8 + 10, 8 + 10), 255, 128, 128, 8);
  icon.set_clock_visible(false);
  redraw();
  expect_rgb(pixel(8 + 10, 8 + 10), 255, 0, 0);
  // Bar: a quarter left.
  icon.set_mode(TimerIcon::MODE_BAR);
  // 500 of 2000 are left, a quarter, or 10 of the icon's 40 pixels. The sample at 4 falls in the
  // green part and the one at 30 in the grey rest.
  icon.set_current_time(1500);
  redraw();
  expect_rgb(pixel(8 + 4, 8 + 38), 0, 255, 0);
  expect_rgb(pixel(8 + 30, 8 + 38), 128, 128, 128, 6);
  expect_rgb(pixel(8 + 20, 8 + 10), 255, 0, 0);
  icon.set_bar_pos(4);
  redraw();
  expect_rgb(pixel(8 + 20, 8 + 10), 255, 255, 255);
  // No wait time: drawn without dividing by it.
  icon.set_bar_pos(3);
  icon.set_wait_time(0);
  redraw();
  // With a wait time of zero the bar reads as empty at this point.
  expect_rgb(pixel(8 + 30, 8 + 38), 128, 128, 128, 6);
  icon.set_mode(TimerIcon::MODE_CLOCK);
  // No pixel is compared here; the clock only has to get through drawing with a zero wait time.
  redraw();
  // The icon is a local and the screen lives until TearDown, so the icon leaves the tree first.
  icon.unparent();
}

TEST_F(TimerIconGLTest, BitmapPanelShowsItsBitmap) {
  BitMap bitmap = solid(16, 16, RGBA_Color(0, 0, 255, 255));
  BitmapPanel panel;
  ASSERT_FALSE(screen->add_child(&panel));
  panel.set_pos(4, 4);
  // The panel is given the address of the bitmap, which is declared before it and so outlives it.
  panel.set_bitmap_ptr(&bitmap);
  panel.set_size(16, 16);
  redraw();
  expect_rgb(pixel(12, 12), 0, 0, 255);
  panel.unset_bitmap_ptr();
  redraw();
  // Without a bitmap the panel paints nothing here and the white screen shows through.
  expect_rgb(pixel(12, 12), 255, 255, 255);
  panel.unparent();
}

}  // namespace
