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
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;
constexpr int kWidth = 400;
constexpr int kHeight = 40;

class GuiBarsPixelsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kWidth, kHeight);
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
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }

  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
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
