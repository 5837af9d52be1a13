// A viewport scrolled over a content panel larger than itself, drawn by the
// OpenGL back end (pixels read from the top left), the wheel through real
// SDL events that the renderer pumps into the platform importer.
#include <GL/gl.h>
#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/view_port.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

using Pixel = std::array<int, 4>;
// The window is 56 pixels larger than the viewport each way, which leaves an uncovered strip where
// clipping can be read.
constexpr int kSize = 256;
constexpr int32_t kSide = 200;
constexpr int32_t kContent = 1000;

class ViewPortGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    // Called on the class before the Screen is made and again in TearDown, so no size carries over
    // from one test to the next.
    Screen::reset_previous_size_for_tests();
    dispatcher = std::make_unique<PlatformEventImport>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kSize, kSize);
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    view = std::make_unique<ViewPort>(true, true);
    ASSERT_FALSE(screen->add_child(view.get()));
    view->set_pos(0, 0);
    view->set_size(kSide, kSide);
    sheet.set_default_min_size(kContent, kContent);
    ASSERT_FALSE(view->add_child(&sheet));
    // The heights are picked against a 200-pixel viewport. Scrolled by 300, the band at 300 lands
    // on row 0 and the one at 500 on row 200, the first row outside.
    for (auto [band, y] : {std::pair{&near_band, 300}, std::pair{&far_band, 500}}) {
      band->set_background(RGBA_Color(255, 0, 0, 255));
      ASSERT_FALSE(view->add_child(band));
      band->set_pos(0, y);
      band->set_size(kContent, 10);
    }
  }
  void TearDown() override {
    // The fixture owns the view, so it goes before the screen it was added to. The three panels
    // are plain members and outlive both.
    view.reset();
    screen.reset();
    dispatcher.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
  }
  static Pixel pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so y 0 reads row 255.
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  // One frame's input: the renderer pumps the window layer itself.
  void wheel(int dy, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = dy;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    // SDL answers 1 only when the event was queued; a filtered event gives 0 and an error a
    // negative number.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    renderer->process_events();
  }
  // The margins allow for rounding in the colour path.
  static bool red(const Pixel& p) { return p[0] > 240 && p[1] < 15 && p[2] < 15; }

  std::unique_ptr<PlatformEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<ViewPort> view;
  Panel sheet;
  Panel near_band;
  Panel far_band;
};

TEST_F(ViewPortGLTest, ScrolledContentIsClippedToTheViewport) {
  EXPECT_TRUE(view->get_hscrollbar()->is_visible());
  EXPECT_TRUE(view->get_vscrollbar()->is_visible());
  redraw();
  // Pixel (252, 252) lies outside the viewport and serves as the reference for rows that must stay
  // unpainted.
  const Pixel background = pixel(kSize - 4, kSize - 4);
  EXPECT_FALSE(red(pixel(50, 0)));

  view->get_vscrollbar()->get_range()->set_val(300);
  // Scrolling moves the clip box's first child, which carries the content, by the negated bar
  // value.
  Widget* inner_row = view->clip_box.get_child(0);
  EXPECT_EQ(inner_row->get_pos_x(), 0);
  EXPECT_EQ(inner_row->get_pos_y(), -300);
  redraw();
  // Content rows 300 to 309 now fill window rows 0 to 9, so row 10 is the first without red.
  EXPECT_TRUE(red(pixel(50, 0)));
  EXPECT_TRUE(red(pixel(50, 9)));
  EXPECT_FALSE(red(pixel(50, 10)));
  // The band at content y 500 would fall just below the viewport: clipped.
  EXPECT_EQ(pixel(50, kSide), background);
  EXPECT_EQ(pixel(50, kSide + 5), background);
  // Scrolled further, the same band shows inside.
  view->get_vscrollbar()->get_range()->set_val(400);
  redraw();
  // 500 - 400 puts the far band on row 100, while the near band has moved to -100 and out of
  // sight.
  EXPECT_TRUE(red(pixel(50, 100)));
  EXPECT_FALSE(red(pixel(50, 0)));
}

TEST_F(ViewPortGLTest, TheWheelScrollsByTheStepSize) {
  view->set_vscrollbar_step_size(100);
  redraw();
  EXPECT_FALSE(red(pixel(50, 0)));
  // Down three times, up once, down once: 300.
  for (int dy : {-1, -1, -1, 1, -1}) wheel(dy, 50, 50);
  // The value runs 100, 200, 300, 200, 300: a negative dy raises it by one step of 100.
  EXPECT_EQ(view->get_vscrollbar()->get_range()->get_val(), 300);
  redraw();
  EXPECT_TRUE(red(pixel(50, 0)));
  EXPECT_FALSE(red(pixel(50, 10)));
}

}  // namespace
