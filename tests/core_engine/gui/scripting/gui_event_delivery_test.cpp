/*
 * Injects a shift-click as SDL events and checks what a Lua function connected to a panel's click
 * signal receives. The function copies the record's fields while it runs and keeps the record
 * itself too, so the test can show that the copies last and the record does not.
 */
#include <SDL.h>

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/gui/widgets/panel.h"
#include "core_engine/misc/lua/lua_handler.h"
#include "tests/core_engine/gui/scripting/gui_input_lua_fixture.h"

namespace {

// Input injected as SDL events reaches a real panel under the desktop
// importer, whose click signal calls a Lua function through the
// application entities' signal bridge.
using GuiEventDeliveryTest = GuiInputLuaTest;

// The panel stands at (100, 50), so the click at (130, 70) arrives as x 30, y 20, while x_global
// stays 130.
TEST_F(GuiEventDeliveryTest, ClickHandlerGetsTheButtonRecordOnlyDuringTheDelivery) {
  Panel panel;
  screen->add_child(&panel);
  panel.set_pos(100, 50);
  panel.set_size(200, 100);
  ASSERT_EQ(lua(R"lua(
    clicks = 0
    function on_click(ev)
      clicks = clicks + 1
      kept = ev
      seen = {ev.x, ev.y, ev.x_global, ev.button_index, ev.click, ev.mod.shift, tolua.type(ev)}
      return true
    end
  )lua"),
            "");
  lua_handler handler;
  handler.L = L;
  handler.name = "on_click";
  ASSERT_EQ(bridge->connect(L, &panel.click,
                            "sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>", handler),
            1);
  lua_pop(L, 1);

  // Shift goes down before the click and up after it, which is why the record's mod.shift is true.
  run({key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)});
  run({button(true, SDL_BUTTON_LEFT, 130, 70), button(false, SDL_BUTTON_LEFT, 130, 70)});
  run({key(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)});
  EXPECT_EQ(lua(R"lua(
    eq(clicks, 1, "one click")
    eq(table.concat({tostring(seen[1]), tostring(seen[2]), tostring(seen[3]), tostring(seen[4]),
                     tostring(seen[5]), tostring(seen[6]), seen[7]}, ","),
       "30,20,130,1,true,true,Event::Mouse_Button", "the record")
    fails(function() return kept.x end, "invalid 'self' in accessing variable 'x'", "kept record")
    fails(function() return kept.mod end, "invalid 'self' in accessing variable 'mod'", "kept mod")
  )lua"),
            "");
  // The panel is a local, so the screen must let go of it before it is destroyed.
  screen->remove_child(&panel);
}

}  // namespace
