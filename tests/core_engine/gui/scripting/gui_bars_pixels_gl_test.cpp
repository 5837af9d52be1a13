// A splitter built by a script and drawn by the OpenGL back end into a
// 400 x 40 window; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;
constexpr int kWidth = 400;
constexpr int kHeight = 40;

class GuiBarsPixelsGLTest : public GuiPixelsGLTest {
 protected:
  GuiBarsPixelsGLTest() : GuiPixelsGLTest(kWidth, kHeight) {}
  void open_packages() override { ASSERT_EQ(tolua_rgba_color_open(L), 1); }
};

// Red first pane, blue second: the dark separator starts at x = 100.
TEST_F(GuiBarsPixelsGLTest, SplitterSeparatorAtTheGivenPixel) {
  ASSERT_EQ(run(R"lua(
    s = Splitter:new(Splitter.HORIZONTAL)
    s:set_parent_deletes()
    screen:add_child(s)
    s:set_pos(0, 0)
    s:set_size(400, 40)
    s:get_first():set_background(RGBA_Color(255, 0, 0))
    s:get_second():set_background(RGBA_Color(0, 0, 255))
    s:set_separator_pos(100)
  )lua"),
            "");
  draw();
  const int y = kHeight / 2;
  // The first pane ends where the separator starts.
  int first_end = -1;
  for (int x = 0; x < kWidth; ++x) {
    if (gui_pixel(x, y)[0] < 128) {
      first_end = x;
      break;
    }
  }
  EXPECT_NEAR(first_end, 100, 1);
  const Pixel first = gui_pixel(50, y);
  EXPECT_GT(first[0], 200);
  const Pixel second = gui_pixel(300, y);
  EXPECT_GT(second[2], 200);
  EXPECT_LT(second[0], 60);
}

}  // namespace
