// A script maximises a window on an 800 x 600 screen drawn by the OpenGL
// back end; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The window sizes and pixel coordinates in the test are literals worked out from 800 x 600, so
// changing either constant means working them out again.
class GuiScreenPixelsGLTest : public GuiPixelsGLTest {
 protected:
  GuiScreenPixelsGLTest() : GuiPixelsGLTest(kWidth, kHeight) {}
  // The chunk in the test finds the fixture's screen under the global name "screen". lua_setglobal
  // pops the pushed value, which leaves the stack as it was.
  void push_screen() override {
    script_push_gui<Screen>(L, screen.get(), "Screen");
    lua_setglobal(L, "screen");
  }
  // One lit channel is enough to count as not black.
  static bool black(Pixel p) { return p[0] + p[1] + p[2] == 0; }
};

// The window fills (10, 20) to (769, 559); the screen's black shows to its
// left and above it.
TEST_F(GuiScreenPixelsGLTest, MaximizedWindowFillsTheBorderedArea) {
  // The borders are left, top, right and bottom: 800 - 10 - 30 = 760 wide and 600 - 20 - 40 = 540
  // high.
  ASSERT_EQ(run(R"lua(
    win = Window:new()
    win:set_parent_deletes()
    screen:add_child(win)
    screen:set_maximize_borders(10, 20, 30, 40)
    screen:maximize_window(win)
    eq(win:get_pos_x() .. "," .. win:get_pos_y(), "10,20", "position")
    eq(win:get_width() .. "x" .. win:get_height(), "760x540", "size")
  )lua"),
            "");
  // Clearing comes first, so that pixels outside the window show this frame's background and not
  // an earlier drawing.
  glClear(GL_COLOR_BUFFER_BIT);
  screen->draw_tree();
  // The last column is 10 + 760 - 1 = 769 and the last row 20 + 540 - 1 = 559, so a window one
  // pixel short misses a corner.
  for (const auto& [x, y] : {std::pair{10, 20}, std::pair{769, 20}, std::pair{10, 559},
                             std::pair{769, 559}, std::pair{400, 300}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_FALSE(black(gui_pixel(x, y)));
  }
  // The first two points lie just one pixel outside the left and top edges.
  for (const auto& [x, y] : {std::pair{9, 300}, std::pair{400, 19}, std::pair{5, 5}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_TRUE(black(gui_pixel(x, y)));
  }
}

}  // namespace
