// The game window on llvmpipe (offscreen driver): in wireframe mode it
// fills its area with light grey under the game, otherwise it draws
// nothing of its own over the screen.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/window.h"
#include "game_engine/core/game_app.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/game_engine/common_entities/display_world.h"

namespace {

// Puts the application's window on a real OpenGL renderer and judges it by the pixels read back.
// SetUp opens the renderer first, because the display world and its screen are built on it, and
// create_app() then adds the application to that screen. From there a test sets the wireframe
// variable, calls draw() and samples the frame with pixel(). The variables and the renderer are
// shared with OpenRendererTest.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class GameAppGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    Screen::reset_previous_size_for_tests();
    vars->set_int_var("vg_wireframe_mode", 0, GlobalVars::VAR);
    vars->set_int_var("vg_wireframe_mode", 0);
    world = std::make_unique<DisplayWorld>(*vars);
    display = world->create_display();
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    // The world is built on the base's variables and renderer, so it goes before the base tears
    // those down.
    world.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }

  GameApp* create_app() {
    auto made = std::make_unique<GameApp>();
    GameApp* app = made.get();
    app->set_screen(display->get_screen());
    if (!world->manager->create_entity("game_app", 0, made.get(), new Message)) return nullptr;
    // Until creation has succeeded, made still owns the application and frees it on the early
    // return.
    made.release();
    world->frame();
    app_window = app->get_widget();
    return app;
  }
  void draw() {
    display->get_screen()->queue_redraw();
    if (Window* window = app_window) window->queue_redraw();
    display->draw_frame();
  }
  RGBA_Color pixel(int x, int y) {
    BitMap shot;
    shot.create(BITMAP_RGBA8, kWidth, kHeight);
    renderer->read_pixels(0, 0, shot);
    return shot.get_pixel(x, y);
  }

  std::unique_ptr<DisplayWorld> world;
  DisplayEntity* display = nullptr;
  Window* app_window = nullptr;
};

TEST_F(GameAppGLTest, TheWindowFillsItsAreaOnlyInWireframeMode) {
  GameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(app->get_widget()->get_width(), kWidth);
  ASSERT_EQ(app->get_widget()->get_height(), kHeight);
  // The cases share one window and run in order. The closing 0 shows that the grey of mode 1 does
  // not linger.
  struct Case {
    int mode;
    RGBA_Color expected;
  };
  // Full screen, the window leaves the screen's black showing.
  for (const Case& c :
       {Case{0, RGBA_Color(0, 0, 0, 255)}, Case{1, RGBA_Color(0xc8, 0xc8, 0xc8, 255)},
        Case{0, RGBA_Color(0, 0, 0, 255)}}) {
    SCOPED_TRACE(c.mode);
    vars->set_int_var("vg_wireframe_mode", c.mode);
    draw();
    // Samples one pixel inside two opposite corners and the centre: (1,1), (160,120) and
    // (318,238).
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{kWidth / 2, kHeight / 2},
                               std::pair{kWidth - 2, kHeight - 2}}) {
      const RGBA_Color got = pixel(x, y);
      EXPECT_EQ(got.red, c.expected.red) << x << "," << y;
      EXPECT_EQ(got.green, c.expected.green) << x << "," << y;
      EXPECT_EQ(got.blue, c.expected.blue) << x << "," << y;
    }
  }
}

}  // namespace
