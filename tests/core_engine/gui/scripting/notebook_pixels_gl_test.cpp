// A notebook built by a script and drawn by the OpenGL back end into a
// 64 x 64 window; pixels read from the top left.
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

class GuiNotebookPixelsGLTest : public GuiPixelsGLTest {
 protected:
  void open_packages() override { ASSERT_EQ(tolua_rgba_color_open(L), 1); }
};

// Two coloured pages; after the first is removed, its number shows nothing
// and the remaining page's number shows its colour.
TEST_F(GuiNotebookPixelsGLTest, RemovedPageShowsNothing) {
  ASSERT_EQ(run(R"lua(
    nb = Notebook:new()
    nb:set_parent_deletes()
    screen:add_child(nb)
    nb:set_pos(0, 0)
    nb:set_size(64, 64)
    local function page(r, g, b)
      local p = Panel:new()
      p:set_background(RGBA_Color(r, g, b))
      p:set_parent_deletes()
      p:set_size(60, 30)
      return p
    end
    eq(nb:add_page("red", page(200, 0, 0)), 1, "first")
    eq(nb:add_page("green", page(0, 200, 0)), 2, "second")
    -- The notebook leaves the size of its page panels to the script.
    for i = 0, 1 do nb:get_page_panel(i):set_size(60, 30) end
    nb:remove_page(1)
  )lua"),
            "");
  auto count = [this](const Pixel& want) {
    int n = 0;
    for (int y = 0; y < 64; y += 2) {
      for (int x = 0; x < 64; x += 2) {
        const Pixel p = gui_pixel(x, y);
        if (std::abs(p[0] - want[0]) + std::abs(p[1] - want[1]) + std::abs(p[2] - want[2]) < 12) {
          ++n;
        }
      }
    }
    return n;
  };
  ASSERT_EQ(run("nb:flip_to_page(2)"), "");
  draw();
  EXPECT_GT(count({0, 200, 0}), 100);
  EXPECT_EQ(count({200, 0, 0}), 0);
  ASSERT_EQ(run("nb:flip_to_page(1)"), "");
  draw();
  EXPECT_EQ(count({0, 200, 0}), 0);
  EXPECT_EQ(count({200, 0, 0}), 0);
}

}  // namespace
