// Windows built by scripts and drawn by the OpenGL back end into a
// 200 x 200 window, with DejaVu Sans as the default font; pixels read from
// the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"

namespace {

using Pixel = std::array<int, 3>;
constexpr int kSize = 200;

// Adds a default font and a signal bridge to the pixel fixture. The bridge is made before the base
// pushes the screen and dropped before the base tears down, so it does not outlast the base's Lua
// state.
class GuiWindowPixelsGLTest : public GuiPixelsGLTest {
 protected:
  GuiWindowPixelsGLTest() : GuiPixelsGLTest(kSize, kSize) {}
  void before_screen() override {
    ASSERT_TRUE(FontManager::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      // A machine without the font skips these tests instead of failing them. Like ASSERT_TRUE
      // above, the macro returns from this function alone.
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
  }
  void after_screen() override { FontManager::destroy(); }
  void push_screen() override {
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    GuiPixelsGLTest::push_screen();
  }
  void TearDown() override {
    bridge.reset();
    GuiPixelsGLTest::TearDown();
  }
  Window* global_window(const char* name) {
    lua_getglobal(L, name);
    void* object = script_box_object(L, -1);
    lua_pop(L, 1);
    // The cast has no type check, so `name` must be a global that holds a Window.
    return static_cast<Window*>(object);
  }
  // Sum of the channel differences, from 0 to 765: {0, 0, 0} and {10, 20, 30} are 60 apart.
  static int distance(Pixel a, Pixel b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  }
  // The title label's ink: the pixels of its rectangle that differ from the
  // rectangle's commonest colour, as "column,row" from its top left.
  std::vector<std::string> title_ink(Window* window) {
    Widget* label = window->get_title_label();
    const int x0 = label->get_global_x();
    const int y0 = label->get_global_y();
    std::vector<Pixel> pixels;
    std::map<Pixel, int> counts;
    // Pixels are gathered row by row, which lets the loop further down recover a position from the
    // index alone.
    for (int y = 0; y < label->get_height(); ++y) {
      for (int x = 0; x < label->get_width(); ++x) {
        pixels.push_back(gui_pixel(x0 + x, y0 + y));
        ++counts[pixels.back()];
      }
    }
    Pixel background{};
    int most = 0;
    for (const auto& [colour, n] : counts) {
      // On a tie the colour that sorts first in the map stays.
      if (n > most) {
        most = n;
        background = colour;
      }
    }
    std::vector<std::string> ink;
    for (size_t i = 0; i < pixels.size(); ++i) {
      // The threshold drops faint edge pixels of the glyphs; a distance of exactly 60 does not
      // count as ink.
      if (distance(pixels[i], background) > 60) {
        // With a label 100 wide, index 205 becomes "5,2". Positions are relative to the label, so
        // titles of two windows can be compared directly.
        ink.push_back(std::to_string(i % label->get_width()) + "," +
                      std::to_string(i / label->get_width()));
      }
    }
    return ink;
  }

  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

// set_title(5) from Lua shows the same glyph as a title set to "5" by the
// toolkit, in place of the wider "No title".
TEST_F(GuiWindowPixelsGLTest, TitleStripShowsTheScriptsTitle) {
  // Both windows have the same size and the same x, and they do not overlap: one covers rows 10 to
  // 89, the other 105 to 184. Their title labels can therefore be compared position by position.
  ASSERT_EQ(run(R"lua(
    win = Window:new()
    win:set_parent_deletes()
    screen:add_child(win)
    win:set_pos(10, 10)
    win:set_size(180, 80)
    ref = Window:new()
    ref:set_parent_deletes()
    screen:add_child(ref)
    ref:set_pos(10, 105)
    ref:set_size(180, 80)
    changes = 0
    connect_signal(win.title_changed, function() changes = changes + 1 end)
  )lua"),
            "");
  Window* win = global_window("win");
  Window* ref = global_window("ref");
  ASSERT_NE(win, nullptr);
  ASSERT_NE(ref, nullptr);
  ref->set_title("5");
  draw();
  const std::vector<std::string> no_title = title_ink(win);
  const std::vector<std::string> five = title_ink(ref);
  ASSERT_FALSE(five.empty());
  EXPECT_GT(no_title.size(), five.size());

  ASSERT_EQ(run("win:set_title(5) eq(changes, 1, 'title_changed once')"), "");
  // The new title reaches the window's pixels with this draw, so it must come before the second
  // reading.
  draw();
  EXPECT_EQ(title_ink(win), five);
}

// center places the window at the integer positions, read at its top-left
// edges against the black screen.
TEST_F(GuiWindowPixelsGLTest, CenterModesPlaceTheFrame) {
  ASSERT_EQ(run(R"lua(
    win = Window:new()
    win:set_parent_deletes()
    screen:add_child(win)
  )lua"),
            "");
  // `x` and `y` are the position expected after `call`.
  struct Case {
    const char* call;
    int x, y;
  };
  // 121 x 81 in 200 x 200: x = 100 - 60, y = 100 - 40.
  for (const Case& c : {Case{"win:center(0)", 40, 3}, Case{"win:center(1)", 5, 60},
                        Case{"win:center(2)", 40, 60}}) {
    SCOPED_TRACE(c.call);
    // Every case starts again from (5, 3), so the axis a mode leaves alone shows its old value:
    // center(0) keeps y at 3 and center(1) keeps x at 5.
    ASSERT_EQ(run((std::string("win:set_size(121, 81) win:set_pos(5, 3) ") + c.call).c_str()), "");
    draw();
    Window* w = global_window("win");
    // The geometry is asserted first because the probe points below are computed from it.
    ASSERT_EQ(w->get_width(), 121);
    ASSERT_EQ(w->get_height(), 81);
    ASSERT_EQ(w->get_pos_x(), c.x);
    ASSERT_EQ(w->get_pos_y(), c.y);
    const Pixel black{0, 0, 0};
    // Probes lie 20 pixels along an edge, clear of the corner. The pixel on the edge must differ
    // from black, and the one just outside must be exactly black, which pins the frame to a single
    // pixel.
    EXPECT_GT(distance(gui_pixel(c.x, c.y + 20), black), 30);
    EXPECT_EQ(distance(gui_pixel(c.x - 1, c.y + 20), black), 0);
    EXPECT_GT(distance(gui_pixel(c.x + 20, c.y), black), 30);
    EXPECT_EQ(distance(gui_pixel(c.x + 20, c.y - 1), black), 0);
  }
}

}  // namespace
