// A description built by gui_from_xml from a real zip archive, shown on the
// screen and drawn by the OpenGL back end into a 64 x 64 window; pixels read
// from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <filesystem>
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
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using Pixel = std::array<int, 3>;

// Fixture that ties three lifetimes together: the GL window, the widget tree under `screen`, and a
// Lua state whose global `screen` is that same tree. Scripts change the tree, the test draws it
// from C++, and the result is judged from pixels read back out of the framebuffer.
class GuiExtensionPixelsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    // Program 0 selects the fixed-function pipeline, and the identity projection leaves no earlier
    // transform in the way of the GUI's own coordinates.
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(64, 64);
    manager = std::make_unique<ScriptManager>();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    register_xml_gui_functions(L);
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  void TearDown() override {
    // The Lua state goes first: closing it runs the finalizers of values still alive, and these
    // may refer to widgets or to the manager.
    lua_close(L);
    manager.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  // Returns an empty string on success and the Lua error text otherwise, so a failed EXPECT_EQ
  // against "" prints the reason. The text is copied before the pop, since Lua owns the characters
  // only while the value is on the stack.
  std::string run(const char* chunk) {
    if (luaL_dostring(L, chunk) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so the row is flipped: y = 16 from the top reads row 47.
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  void expect_near(Pixel got, Pixel want, int tolerance = 3) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
  }

  TempDir temp;
  std::unique_ptr<ScriptManager> manager;
  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
};

TEST_F(GuiExtensionPixelsGLTest, ArchiveDescriptionShowsItsPanelAndButtonColours) {
  const std::string zip_path = temp.file("scripts.zip");
  ASSERT_TRUE(
      script_test::write_zip(zip_path, {{"scripts/interface/xml/shown.xml",
                                         "<panel id='p' background='#c80000'>"
                                         "<button id='b'/><panel id='g' background='#00c800'/>"
                                         "</panel>",
                                         0}}));
  auto zip = std::make_unique<ZipArchive>(zip_path, 0);
  ASSERT_TRUE(manager->add_script_source(zip.get()));
  // Released only after the manager has accepted the archive; if the assertion above fails, the
  // unique_ptr still frees it.
  zip.release();
  // The button covers 8 to 31 on both axes and `g` covers x 40 to 55, y 8 to 23. So (20, 20) falls
  // on the button, (48, 16) on `g`, and (50, 50) on the bare root panel, whose c8 is 200.
  ASSERT_EQ(run(R"lua(
    g = gui_from_xml("shown")
    screen:add_child(g.p)
    g.p:set_pos(0, 0)
    g.p:set_size(64, 64)
    g.b:set_pos(8, 8)
    g.b:set_size(24, 24)
    g.g:set_pos(40, 8)
    g.g:set_size(16, 16)
  )lua"),
            "");
  glClear(GL_COLOR_BUFFER_BIT);
  screen->draw_tree();
  expect_near(gui_pixel(50, 50), {200, 0, 0});
  expect_near(gui_pixel(48, 16), {0, 200, 0});
  // The button paints its own face over the panel.
  const Pixel face = gui_pixel(20, 20);
  EXPECT_NE(face, (Pixel{200, 0, 0}));
  EXPECT_NE(face, (Pixel{0, 0, 0}));
  // The second collection picks up what finalizers run by the first one let go.
  EXPECT_EQ(run("g = nil collectgarbage() collectgarbage()"), "");
  glClear(GL_COLOR_BUFFER_BIT);
  screen->draw_tree();
  expect_near(gui_pixel(20, 20), {0, 0, 0});  // gone with its table
}

}  // namespace
