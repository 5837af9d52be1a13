// The client's Lua globals on llvmpipe (offscreen driver) with the display
// at 320 x 240: resolutions, the window's title and position, and the fades
// on the OpenGL back end's "ColorFilter" global.
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/game_engine/common_entities/display_world.h"
#include "tests/games/orvane_online/lib/client/scripting/client_lua_state.h"

namespace {

// Runs the client's Lua globals against a real OpenGL renderer and checks what they leave in the
// screen, the window and the "ColorFilter" parameter. SetUp opens the renderer first, then the
// world with its display, then the Lua state; TearDown lets go in reverse. Scripts go through
// lua->run, which is expected to hand back empty text. Fades are watched by moving world->clock
// and running frames. The previous screen size outlives a test, so it is reset at both ends.
class ClientLuaGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(320, 240), nullptr);
    Screen::reset_previous_size_for_tests();
    world = std::make_unique<DisplayWorld>(*vars);
    display = world->create_display();
    ASSERT_NE(display, nullptr);
    lua = std::make_unique<ClientLuaState>();
  }
  void TearDown() override {
    lua.reset();
    world.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  // Tests assert that this is not null before they call filter_steps, which dereferences it.
  VectorMaterialParameter* filter() {
    return MaterialParameter::as_kind1(renderer->get_global_parameter("ColorFilter"));
  }
  // The filter after each of `count` frames 50 ms apart, as text.
  std::vector<std::string> filter_steps(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      // The first frame runs without moving the clock, so entry i shows the filter at i * 50 ms:
      // 21 entries span 0 to 1000 ms.
      if (i > 0) world->clock.advance_milliseconds(50);
      world->frame();
      const Vector4D v = filter()->get_value();
      char text[64];
      std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f", v.x, v.y, v.z, v.w);
      out.emplace_back(text);
    }
    return out;
  }

  std::unique_ptr<DisplayWorld> world;
  DisplayEntity* display = nullptr;
  std::unique_ptr<ClientLuaState> lua;
};

// select("#", ...) counts results, so the one-argument call must return nothing at all, not even
// nil. Asking for the mode already set gives false, code 1 and a text, and a different size is
// still taken afterwards.
TEST_F(ClientLuaGLTest, ResolutionsTitleAndWindowPosition) {
  EXPECT_EQ(lua->run(R"lua(
    eq(get_current_resolution(), "320x240", "current")
    local mode = get_current_video_mode()
    eq(mode.width, 320, "width"); eq(mode.height, 240, "height"); eq(mode.fullscreen, false, "full")
    eq(next(get_resolution_list()), nil, "no modes offscreen")
    eq(select("#", change_resolution(640)), 0, "one argument")
    eq(get_current_resolution(), "320x240", "unchanged")
    eq(change_resolution(640, 480), true, "640x480")
    eq(get_current_resolution(), "640x480", "changed")
    local ok, code, text = change_resolution(640, 480)
    eq(ok, false, "same mode"); eq(code, 1, "same mode code"); eq(type(text), "string", "text")
    eq(change_resolution(400, 300), true, "then another")
    eq(string.len(get_video_device()) > 0, true, "device")
    set_window_title("t")
  )lua"),
            "");
  EXPECT_EQ(display->get_screen()->get_width(), 400);
  EXPECT_EQ(display->get_screen()->get_height(), 300);
  // The error raised by the repeated 640x480 must not be left pending in the renderer.
  EXPECT_EQ(renderer->take_video_error().code, 0);
  EXPECT_EQ(renderer->get_window_title(), "t");

  // An off-centre start gives center_window() something to change. Only a difference in position
  // is tested, so the desktop's size does not matter.
  SDL_SetWindowPosition(get_window(), 3, 5);
  int x = 0;
  int y = 0;
  get_window_position(&x, &y);
  ASSERT_EQ(lua->run("center_window()"), "");
  int cx = 0;
  int cy = 0;
  get_window_position(&cx, &cy);
  EXPECT_NE(std::make_pair(cx, cy), std::make_pair(x, y));
  EXPECT_FALSE(is_window_minimized_or_hidden());
}

TEST_F(ClientLuaGLTest, GrayscaleFadesInAndTwoFadesInterleave) {
  ASSERT_NE(filter(), nullptr);
  ASSERT_EQ(lua->run("set_grayscale(true)"), "");
  // Alpha grows by 0.05 a frame: 0.50 at 500 ms, 1.00 at 1000 ms. The 22nd entry shows that the
  // value holds after the end.
  const std::vector<std::string> in = filter_steps(22);
  EXPECT_EQ(in.front(), "1.00 1.00 1.00 0.00");
  EXPECT_EQ(in[10], "1.00 1.00 1.00 0.50");
  EXPECT_EQ(in[20], "1.00 1.00 1.00 1.00");
  EXPECT_EQ(in[21], in[20]);
  // Counted after the first fade has ended, so the fades started below show as exactly two more.
  const size_t events = world->timer.count_linked_events();

  // In and out at once: both run alongside, 21 steps each; the out fade,
  // started last, writes last in each frame.
  ASSERT_EQ(lua->run("set_grayscale(true) set_grayscale(false)"), "");
  EXPECT_EQ(world->timer.count_linked_events(), events + 2);
  const std::vector<std::string> both = filter_steps(21);
  EXPECT_EQ(both.front(), "1.00 1.00 1.00 1.00");
  EXPECT_EQ(both[10], "1.00 1.00 1.00 0.50");
  EXPECT_EQ(both.back(), "1.00 1.00 1.00 0.00");
  EXPECT_EQ(world->timer.count_linked_events(), events);

  // The other order: now the in fade writes last, and its values show.
  ASSERT_EQ(lua->run("set_grayscale(false) set_grayscale(true)"), "");
  EXPECT_EQ(world->timer.count_linked_events(), events + 2);
  const std::vector<std::string> other = filter_steps(21);
  EXPECT_EQ(other.front(), "1.00 1.00 1.00 0.00");
  // At 250 ms the in fade stands at 0.25 and the out fade at 0.75, so this entry tells which one
  // wrote last.
  EXPECT_EQ(other[5], "1.00 1.00 1.00 0.25");
  EXPECT_EQ(other.back(), "1.00 1.00 1.00 1.00");
  EXPECT_EQ(world->timer.count_linked_events(), events);
}

TEST_F(ClientLuaGLTest, ColorFilterFadesTowardsTheColour) {
  ASSERT_NE(filter(), nullptr);
  ASSERT_EQ(lua->run("set_color_filter(true, color(255, 0, 51, 255))"), "");
  // The colour's bytes become fractions, 51 / 255 = 0.20, and are in place from the first frame;
  // only the fourth component moves.
  std::vector<std::string> in = filter_steps(21);
  EXPECT_EQ(in.front(), "1.00 0.00 0.20 0.00");
  EXPECT_EQ(in.back(), "1.00 0.00 0.20 1.00");
  ASSERT_EQ(lua->run("set_color_filter(false)"), "");
  std::vector<std::string> out = filter_steps(21);
  // Without a colour the filter turns white at once, dropping the earlier tint, while the fourth
  // component runs back to 0.
  EXPECT_EQ(out.front(), "1.00 1.00 1.00 1.00");
  EXPECT_EQ(out.back(), "1.00 1.00 1.00 0.00");
}

}  // namespace
