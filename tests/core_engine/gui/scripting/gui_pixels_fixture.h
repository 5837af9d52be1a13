// A GUI screen drawn by the OpenGL back end into an offscreen window, with a
// Lua state that sees it as the global "screen"; pixels read from the top
// left.
#pragma once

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
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/font_manager.h"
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

class GuiPixelsGLTest : public OpenRendererTest {
 protected:
  explicit GuiPixelsGLTest(int width = 64, int height = 64) : width_(width), height_(height) {}

  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(width_, height_), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    glClear(GL_COLOR_BUFFER_BIT);
    before_screen();
    if (HasFatalFailure() || IsSkipped()) return;
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(width_, height_);
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    open_packages();
    if (HasFatalFailure()) return;
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
    push_screen();
  }
  void TearDown() override {
    if (L != nullptr) lua_close(L);
    L = nullptr;
    screen.reset();
    Screen::reset_previous_size_for_tests();
    after_screen();
    OpenRendererTest::TearDown();
  }
  // Set up before the screen exists (fonts, say); may skip the test.
  virtual void before_screen() {}
  // Packages a test's scripts need beyond misc and gui.
  virtual void open_packages() {}
  // Gives the scripts the screen as the global "screen".
  virtual void push_screen() {
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  // Undoes before_screen() once the screen and Lua state are gone.
  virtual void after_screen() {}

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
  std::array<int, 3> gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  // First and last x of row y whose pixel passes `test`; -1 when none.
  template <typename Test>
  std::array<int, 2> run_of(int y, Test test) {
    std::array<int, 2> out{-1, -1};
    for (int x = 0; x < width_; ++x) {
      if (!test(gui_pixel(x, y))) continue;
      if (out[0] < 0) out[0] = x;
      out[1] = x;
    }
    return out;
  }

  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;

 private:
  int width_;
  int height_;
};

// With fonts, the time the widgets read, the desktop input importer over the
// screen and the signal bridge scripts connect their handlers through.
class GuiInputPixelsGLTest : public GuiPixelsGLTest {
 protected:
  using GuiPixelsGLTest::GuiPixelsGLTest;
  void before_screen() override {
    ASSERT_TRUE(FontManager::create());
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
  }
  void push_screen() override {
    dispatcher = std::make_unique<PlatformEventImport>();
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    pump_events();
    platform_event_queue().clear();
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    GuiPixelsGLTest::push_screen();
  }
  void TearDown() override {
    bridge.reset();
    GuiPixelsGLTest::TearDown();
  }
  void after_screen() override {
    dispatcher.reset();
    timer.reset();
    clock.reset();
    platform_event_queue().clear();
    FontManager::destroy();
  }

  // A script's button b at (8, 8), 80 by 24, counting its pushes in
  // `pushes`.
  static constexpr const char* kCountingButton = R"lua(
    pushes = 0
    b = Button:new()
    b:set_parent_deletes()
    screen:add_child(b)
    b:set_pos(8, 8)
    b:set_size(80, 24)
    connect_signal(b.push, function() pushes = pushes + 1 end)
  )lua";

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<PlatformEventImport> dispatcher;
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};
