// A scripted button drawn by the OpenGL back end into a 96 x 96
// window, with input injected as SDL events through the desktop importer;
// pixels read from the top left.
#include <GL/gl.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/lua_test_helpers.h"

namespace {

constexpr int kSize = 96;

class GuiButtonsLabelsPixelsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    Screen::reset_previous_size_for_tests();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kSize, kSize);
    dispatcher = std::make_unique<PlatformEventImport>();
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    pump_events();
    platform_event_queue().clear();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  void TearDown() override {
    bridge.reset();
    if (L != nullptr) lua_close(L);
    screen.reset();
    dispatcher.reset();
    timer.reset();
    clock.reset();
    platform_event_queue().clear();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  std::string run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  // One frame's input: the SDL events into the window layer, then the
  // importer.
  void inject(const std::vector<SDL_Event>& pushed) {
    for (SDL_Event e : pushed) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    pump_events();
    renderer->process_events();
  }
  static SDL_Event mouse_button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
  }
  static std::array<int, 3> pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<PlatformEventImport> dispatcher;
  lua_State* L = nullptr;
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

// The face is 200 grey at rest and 180 while pressed; the release over the
// button pushes it once.
TEST_F(GuiButtonsLabelsPixelsGLTest, InjectedClickPressesAScriptedButton) {
  ASSERT_EQ(run(R"lua(
    pushes = 0
    b = Button:new()
    b:set_parent_deletes()
    screen:add_child(b)
    b:set_pos(8, 8)
    b:set_size(80, 24)
    connect_signal(b.push, function() pushes = pushes + 1 end)
  )lua"),
            "");
  draw();
  EXPECT_NEAR(pixel(48, 20)[0], 200, 3);
  inject({mouse_button(true, 48, 20)});
  draw();
  EXPECT_NEAR(pixel(48, 20)[0], 180, 3);
  EXPECT_EQ(run("eq(pushes, 0, 'held')"), "");
  inject({mouse_button(false, 48, 20)});
  draw();
  EXPECT_NEAR(pixel(48, 20)[0], 200, 3);
  EXPECT_EQ(run("eq(pushes, 1, 'released')"), "");
}

}  // namespace
