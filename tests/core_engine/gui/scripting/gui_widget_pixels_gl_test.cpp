// A widget tree laid out by a script and drawn by the OpenGL back end into a
// 64 x 64 window; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 4>;

class GuiWidgetPixelsGLTest : public GuiPixelsGLTest {
 protected:
  // The tests hand their own widgets to the scripts.
  void push_screen() override {}
  void give(const char* name, Widget* widget) {
    script_push_gui<Widget>(L, widget, "Widget");
    lua_setglobal(L, name);
  }
  // With alpha.
  Pixel gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, 63 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(GuiWidgetPixelsGLTest, ScriptBuiltTreeBlendsAtHalfAlpha) {
  Panel panel, left, right;
  panel.set_background(RGBA_Color(200, 0, 0, 255));
  left.set_background(RGBA_Color(0, 200, 0, 255));
  right.set_background(RGBA_Color(0, 0, 200, 255));
  give("screen", screen.get());
  give("panel", &panel);
  give("left", &left);
  give("right", &right);
  ASSERT_EQ(run(R"lua(
    screen:add_child(panel)
    panel:set_pos(8, 8)
    panel:set_size(48, 48)
    panel:add_child(left)
    panel:add_child(right)
    left:set_pos(0, 0)
    left:set_size(16, 16)
    right:set_pos(32, 32)
    right:set_size(16, 16)
    panel:set_alpha(128)
  )lua"),
            "");
  screen->draw_tree();
  struct Spot {
    int x, y;
    Pixel want;
  };
  // The children take the panel's alpha and blend over its half-covered red.
  for (const Spot& s : {Spot{30, 30, {100, 0, 0}}, Spot{12, 12, {50, 100, 0}},
                        Spot{48, 48, {50, 0, 100}}, Spot{4, 4, {0, 0, 0}}}) {
    SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
    const Pixel p = gui_pixel(s.x, s.y);
    EXPECT_NEAR(p[0], s.want[0], 2);
    EXPECT_NEAR(p[1], s.want[1], 2);
    EXPECT_NEAR(p[2], s.want[2], 2);
  }
  screen->remove_child(&panel);
}

// A Lua draw handler on a real panel fills through the `gui` table on the
// surface it was handed.
TEST_F(GuiWidgetPixelsGLTest, DrawHandlerFillsThroughTheGuiTable) {
  register_gui_helpers(L);
  LuaSignalHandlerAppEntity bridge(L);
  Panel panel;
  panel.set_background(RGBA_Color(0, 0, 200, 255));
  ASSERT_FALSE(screen->add_child(&panel));
  panel.set_pos(0, 0);
  panel.set_size(40, 40);
  give("panel", &panel);
  RGBA_Color red(255, 0, 0, 255);
  tolua_pushusertype(L, &red, "RGBA_Color");
  lua_setglobal(L, "red");
  ASSERT_EQ(run(R"lua(
    connection = connect_signal(panel.draw, function(surface)
      kept = surface
      gui.draw_rectangle_filled(surface, red, 10, 10, 20, 20)
    end)
  )lua"),
            "");
  screen->draw_tree();
  const Pixel inside = gui_pixel(20, 20);
  EXPECT_NEAR(inside[0], 255, 2);
  EXPECT_NEAR(inside[2], 0, 2);
  const Pixel background = gui_pixel(5, 5);
  EXPECT_NEAR(background[0], 0, 2);
  EXPECT_NEAR(background[2], 200, 2);
  // The kept surface draws nothing once its handler has returned.
  EXPECT_EQ(run("gui.draw_rectangle_filled(kept, red, 0, 0, 40, 40)"), "");
  ASSERT_EQ(run("disconnect_signal(connection)"), "");
  screen->remove_child(&panel);
}

}  // namespace
