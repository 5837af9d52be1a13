// The display entity on llvmpipe (offscreen driver): the screen it sizes and
// draws, the frames it skips, its built-in fonts read back, video modes the
// OpenGL back end takes, and the window's quit and focus events.
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "game_engine/common_entities/display_entity.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/game_engine/common_entities/display_world.h"

namespace {

// Draws real frames with a display entity and judges them by pixels read back, the renderer's
// frame counter and its current mode. The fixture opens the renderer at this size, starts the
// event importer and then creates the display inside a DisplayWorld; teardown releases them in the
// opposite order. Requests go to the display as messages, and its answers collect in the world's
// probe. SDL events take another path: they are pushed, pumped into the window layer and then
// processed by the renderer within the same call.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class DisplayGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    // The remembered size outlives a single screen, so it is reset before and after a test to keep
    // one test's window size out of the next.
    Screen::reset_previous_size_for_tests();
    world = std::make_unique<DisplayWorld>(*vars);
    dispatcher = std::make_unique<PlatformEventImport>();
    // Has to exist before the display is created, which otherwise logs an error about the missing
    // event importer.
    dispatcher->start_processing();
    pump_events();
    // Throws away the events that opening the window caused, so a test sees those it injects
    // itself.
    platform_event_queue().clear();
    frames_before_display = renderer->frame_number;
    display = world->create_display();
    ASSERT_NE(display, nullptr);
    // Connected after creation, so the frame drawn there isn't counted and a test's first
    // draw_frame brings both counters to 1.
    display->before_draw.connect([this] { ++befores; });
    display->after_draw.connect([this] { ++afters; });
  }
  void TearDown() override {
    // The world goes first, while the importer and the renderer its display was created with still
    // exist.
    world.reset();
    dispatcher.reset();
    platform_event_queue().clear();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }

  // Reads the whole window back for a single pixel. Coordinates count from the top left, as widget
  // positions do, and assume the fixture's window size.
  RGBA_Color pixel(int x, int y) {
    BitMap shot;
    shot.create(BITMAP_RGBA8, kWidth, kHeight);
    renderer->read_pixels(0, 0, shot);
    return shot.get_pixel(x, y);
  }
  // Adds up the differences of the three colour channels and ignores alpha. (203, 28, 64) against
  // (200, 30, 60) gives 3 + 2 + 4 = 9 and passes; a sum of 12 doesn't.
  static bool near(const RGBA_Color& got, const RGBA_Color& want) {
    return std::abs(got.red - want.red) + std::abs(got.green - want.green) +
               std::abs(got.blue - want.blue) <
           12;
  }
  // One frame's input: the SDL events into the window layer, then the
  // importer through the renderer.
  void inject(std::vector<SDL_Event> pushed) {
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error, so a plain truth test would let errors pass.
    for (SDL_Event& e : pushed) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    pump_events();
    renderer->process_events();
  }
  static SDL_Event window_event(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = SDL_GetWindowID(get_window());
    return e;
  }
  void black_screen() {
    StyleBox black;
    black.set_mode(StyleBox::FLAT);
    black.set_flat_center_color(RGBA_Color(0, 0, 0, 255));
    display->get_screen()->change_style(black);
  }

  std::unique_ptr<DisplayWorld> world;
  std::unique_ptr<PlatformEventImport> dispatcher;
  DisplayEntity* display = nullptr;
  uint32_t frames_before_display = 0;
  int befores = 0;
  int afters = 0;
};

TEST_F(DisplayGLTest, SizesTheScreenDrawsPanelsAndSkipsFramesOfAHiddenWindow) {
  Screen* screen = display->get_screen();
  EXPECT_EQ(screen->get_width(), static_cast<int>(renderer->current_mode.width));
  EXPECT_EQ(screen->get_height(), static_cast<int>(renderer->current_mode.height));
  EXPECT_EQ(screen->get_width(), kWidth);
  EXPECT_EQ(screen->get_height(), kHeight);
  // Creation drew one frame.
  EXPECT_EQ(renderer->frame_number, frames_before_display + 1);

  const RGBA_Color red(200, 30, 60, 255);
  const RGBA_Color green(20, 200, 40, 255);
  auto* panel = new Panel();
  // Leaves deletion to the screen the panel is added to; the test doesn't free it.
  panel->set_parent_deletes();
  panel->set_background(red);
  screen->add_child(panel);
  panel->set_pos(40, 30);
  // Covers x from 40 to 89 and y from 30 to 69, so (60, 50) lies inside while (95, 50) is just
  // past the right edge.
  panel->set_size(50, 40);
  display->draw_frame();
  EXPECT_EQ(befores, 1);
  EXPECT_EQ(afters, 1);
  EXPECT_TRUE(near(pixel(60, 50), red));
  EXPECT_FALSE(near(pixel(10, 10), red));
  EXPECT_FALSE(near(pixel(95, 50), red));

  SDL_HideWindow(get_window());
  ASSERT_TRUE(renderer->is_frame_skipped());
  // Recoloured while hidden: if the next call drew after all, the read-back would turn green
  // instead of staying red.
  panel->set_background(green);
  const uint32_t frames = renderer->frame_number;
  display->draw_frame();
  EXPECT_EQ(befores, 2);
  EXPECT_EQ(afters, 2);
  EXPECT_EQ(renderer->frame_number, frames);
  EXPECT_TRUE(near(pixel(60, 50), red));

  SDL_ShowWindow(get_window());
  ASSERT_FALSE(renderer->is_frame_skipped());
  display->draw_frame();
  EXPECT_EQ(befores, 3);
  EXPECT_EQ(afters, 3);
  EXPECT_TRUE(near(pixel(60, 50), green));
}

TEST_F(DisplayGLTest, TheDefaultFontDrawsInsideItsLabelOnly) {
  FontManager* fonts = FontManager::get_singleton_instance();
  ASSERT_NE(fonts, nullptr);
  EXPECT_TRUE(fonts->has_font(FontDescription("default_font", "")));
  EXPECT_TRUE(fonts->has_font(FontDescription("fixed_font", "")));
  black_screen();
  auto* label = new Label();
  label->set_parent_deletes();
  label->set_font(static_cast<int32_t>(FontManager::DEFAULT_FONT_ID));
  label->set_color(RGBA_Color(255, 255, 255, 255));
  label->set_text("Hello, 42!");
  display->get_screen()->add_child(label);
  label->set_pos(60, 80);
  label->set_size(120, 20);
  display->draw_frame();

  // One read-back serves the whole scan; calling pixel() here would read the window 76,800 times.
  BitMap shot;
  shot.create(BITMAP_RGBA8, kWidth, kHeight);
  renderer->read_pixels(0, 0, shot);
  const int left = label->get_global_x(), top = label->get_global_y();
  const int right = left + label->get_width(), bottom = top + label->get_height();
  int lit_inside = 0, lit_outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const RGBA_Color c = shot.get_pixel(x, y);
      // Treats nearly black as unlit: (9, 10, 10) sums to 29 and is skipped, (10, 10, 10) counts
      // as lit.
      if (c.red + c.green + c.blue < 30) continue;
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      (inside ? lit_inside : lit_outside) += 1;
    }
  }
  EXPECT_GT(lit_inside, 40);
  EXPECT_EQ(lit_outside, 0);
}

TEST_F(DisplayGLTest, VideoModesTheBackEndTakes) {
  struct Row {
    const char* resolution;
    int fullscreen;  // -1: not in the message
    const char* line;
    int width, height;
  };
  const std::vector<Row> rows = {
      {"1280x720", -1, "Setting 1280 x 720 x 32 video mode\n", 1280, 720},
      {"640x480", 1, "Setting 640 x 480 x 32 fullscreen video mode\n", 640, 480},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resolution);
    world->probe->replies.clear();
    logger.take();
    auto* msg = new Message;
    msg->set_str_var("resolution", row.resolution);
    // Left out of the message for -1, so that row covers a request which doesn't mention full
    // screen.
    if (row.fullscreen >= 0) msg->set_int_var("fullscreen", row.fullscreen);
    world->ask_display("set_video_mode", msg);
    EXPECT_EQ(logger.take_messages("Display Entity", Logger::INFO),
              (std::vector<std::string>{row.line}));
    EXPECT_EQ(static_cast<int>(renderer->current_mode.width), row.width);
    EXPECT_EQ(static_cast<int>(renderer->current_mode.height), row.height);
    EXPECT_EQ(vars->get_int_var("vg_screen_width"), row.width);
    EXPECT_EQ(vars->get_int_var("vg_screen_height"), row.height);
    EXPECT_EQ(display->get_screen()->get_width(), row.width);
    EXPECT_EQ(display->get_screen()->get_height(), row.height);
    ASSERT_EQ(world->probe->replies.size(), 1u);
    EXPECT_FALSE(world->probe->replies[0].payload.is_var("error_code"));
  }
  // The same mode again is refused: the answer says why, once.
  world->probe->replies.clear();
  // Repeats the last row's mode, which is still set; a new row at the end of the table would have
  // to be matched here.
  auto* again = new Message;
  again->set_str_var("resolution", "640x480");
  again->set_int_var("fullscreen", 1);
  world->ask_display("set_video_mode", again);
  ASSERT_EQ(world->probe->replies.size(), 1u);
  const DynamicDataStruct& refused = world->probe->replies[0].payload;
  EXPECT_EQ(refused.get_int_var("error_code"), Renderizer::VIDEO_ERROR_SAME_MODE);
  EXPECT_EQ(refused.get_str_var("error_string"), "The video mode is already set");
  EXPECT_EQ(refused.get_int_var("previous_screen_width"), 640);
  // The answer has already taken the error from the renderer, so a second take finds none.
  EXPECT_EQ(renderer->take_video_error().code, 0);
}

TEST_F(DisplayGLTest, QuitAndFocusArriveAsWindowEvents) {
  ProgramEntity* program = world->program();
  ASSERT_NE(program, nullptr);
  inject({window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
  EXPECT_EQ(vars->get_int_var("cl_cpu_idle_time"), 10);
  inject({window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
  EXPECT_EQ(vars->get_int_var("cl_cpu_idle_time"), 1);
  // Makes sure that the request seen below comes from SDL_QUIT and not from the focus events.
  EXPECT_FALSE(program->is_quit_requested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  inject({quit});
  // Within the frame: no message queue has run since.
  EXPECT_TRUE(program->is_quit_requested());
}

TEST_F(DisplayGLTest, TheOffscreenDriverHasNoFullScreenModes) {
  world->ask_display("get_fullscreen_videomodes_list");
  ASSERT_EQ(world->probe->replies.size(), 1u);
  const DynamicDataStruct& reply = world->probe->replies[0].payload;
  // The variable is present even when the list is empty, so a receiver can tell an empty answer
  // from a missing one.
  ASSERT_TRUE(reply.is_var("fullscreen_modes_ptr"));
  EXPECT_TRUE(reply.get_dynamic_data_struct_array_var("fullscreen_modes_ptr").empty());
}

}  // namespace
