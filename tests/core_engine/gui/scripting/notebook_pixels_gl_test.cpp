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
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;

class GuiNotebookPixelsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(64, 64);
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  void TearDown() override {
    lua_close(L);
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  std::string run(const char* chunk) {
    if (luaL_dostring(L, chunk) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->draw_tree();
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  // First and last x of row y whose pixel passes `test`; -1 when none.
  template <typename Test>
  std::array<int, 2> run_of(int y, Test test) {
    std::array<int, 2> out{-1, -1};
    for (int x = 0; x < 64; ++x) {
      if (!test(gui_pixel(x, y))) continue;
      if (out[0] < 0) out[0] = x;
      out[1] = x;
    }
    return out;
  }

  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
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
