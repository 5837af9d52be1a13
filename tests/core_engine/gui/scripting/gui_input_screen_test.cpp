/*
 * Checks the input dispatcher, the cursor manager and the screen as scripts see them. One test
 * compares the names registered in the generated binding source and needs no Lua state. The input
 * tests connect Lua handlers, feed SDL events through run and then read the globals those handlers
 * filled, so chunks share data through globals and not locals. The screen tests let scripts make
 * screens themselves and follow their geometry, style and lifetime. An empty string from a chunk
 * means that its own checks passed.
 */
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/input/platform_cursor_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/scripting/gui_input_lua_fixture.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// The lists are compared with their order, so moving a registration fails here just as adding or
// dropping one does. A module that is absent from the map yields an empty list and fails its
// comparison.
TEST(GuiInputScreenRegistration, CursorsDispatcherAndScreen) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  EXPECT_EQ(modules["CursorManagerBase"],
            (Names{"change_cursor_over_widget", "hide_cursor", "show_cursor", "set_cursor_mode",
                   "set_graphic_cursor_default"}));
  const Names dispatcher = {"removed_from_tree",
                            "get_key_modifier_status",
                            "is_button_pressed",
                            "get_key_state",
                            "stop_input_signal",
                            "is_input_signal_active",
                            "set_toplevel_widget",
                            "get_instance",
                            "set_enabled",
                            "is_enabled",
                            "get_cursor_manager",
                            "get_mouse_pos",
                            "set_mouse_pos",
                            "lock_cursor",
                            "unlock_cursor",
                            "get_mouse_drag_mode",
                            "modal_active",
                            "show_tooltip",
                            "delete"};
  // Pins the length of the expected list itself, so a name dropped from both the binding and this
  // list is still noticed.
  EXPECT_EQ(dispatcher.size(), 19u);
  EXPECT_EQ(modules["EventImportBase"], dispatcher);
  // The .call entry is what lets a script write Screen() next to Screen:new() and
  // Screen:new_local().
  EXPECT_EQ(modules["Screen"], (Names{"change_style", "get_style", "maximize_window", "add_child",
                                      "set_window_dock", "set_maximize_borders", "new", "new_local",
                                      ".call", "delete", "quit_requested", "focus_change"}));

  // The two input classes sit between the cursor constants and the key codes.
  const Names& root = modules[""];
  auto at = std::find(root.begin(), root.end(), "CURSOR_MAX");
  ASSERT_NE(at, root.end());
  // Four names must remain from CURSOR_MAX on, or at + 4 below would run past the end.
  ASSERT_GE(root.end() - at, 4);
  EXPECT_EQ(Names(at, at + 4), (Names{"CURSOR_MAX", "class CursorManagerBase",
                                      "class EventImportBase", "KEY_UNKNOWN"}));
}

class GuiInputTest : public GuiInputLuaTest {};

// The dispatcher and its cursor manager come back as the same Lua object on repeated calls, so
// scripts can compare them by identity. Key codes outside the table, such as -1 and 500, answer
// false, while an argument of the wrong type raises an error.
TEST_F(GuiInputTest, TheOneDispatcherAndTheMousePosition) {
  EXPECT_EQ(lua(R"lua(
    local d = EventImportBase:get_instance()
    eq(rawequal(event_import, d), true, "event_import")
    eq(tolua.type(d), "EventImportBase", "type")
    d:set_mouse_pos(Point(10, 20))
    local p = d:get_mouse_pos()
    eq(p.x .. "," .. p.y, "10,20", "mouse position")
    p.x = 99
    eq(d:get_mouse_pos().x, 10, "a copy")
    eq(d:is_input_signal_active(), false, "outside a delivery")
    eq(d:modal_active(), false, "no modal widget")
    eq(d:is_button_pressed(3), false, "button 3")
    eq(d:get_mouse_drag_mode(), false, "drag mode")
    eq(d:get_key_state(-1), false, "negative code")
    eq(d:get_key_state(500), false, "past the table")
    eq(tolua.type(d:get_key_modifier_status()), "ModifierStatus", "modifiers")
    eq(rawequal(d:get_cursor_manager(), d:get_cursor_manager()), true, "cursor manager")
    fails(function() EventImportBase.get_instance() end, nil, "without the class table")
    fails(function() d:get_key_state("x") end, arg_error("get_key_state", 2, "string", "number"),
          "a string")
    fails(function() EventImportBase.set_enabled(nil, true) end,
          "invalid 'self' in function 'set_enabled'", "nil self")
    d:removed_from_tree(nil)
    d:lock_cursor()
    d:unlock_cursor()
    d:show_tooltip()
  )lua"),
            "");
  // The position set by the script arrived in C++, and writing 99 into the returned point did not.
  EXPECT_EQ(dispatcher->get_mouse_pos().x, 10);
  EXPECT_EQ(dispatcher->get_mouse_pos().y, 20);
}

// The handler samples the key state and the delivery flag into globals because the flag is true
// just while a signal is being delivered. It looks up keys by name on each call, so a later chunk
// can start a fresh list by assigning a new table.
TEST_F(GuiInputTest, KeysReachLuaHandlersWhileEnabled) {
  ASSERT_EQ(lua(R"lua(
    field = Panel:new()
    field:set_parent_deletes()
    screen:add_child(field)
    field:set_size(50, 20)
    field:set_allow_focus(true)
    field:grab_focus()
    keys = {}
    connect_signal(field.key_press, function(k)
      keys[#keys + 1] = k.code .. (k.pressed and " down" or " up")
      held = event_import:get_key_state(13)
      active = event_import:is_input_signal_active()
      return false
    end)
  )lua"),
            "");
  // SDLK_RETURN is the carriage return character, which is why the scripts expect code 13.
  run({key(true, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(lua(R"lua(
    eq(table.concat(keys, ","), "13 down", "press")
    eq(held, true, "held during the press")
    eq(active, true, "inside the delivery")
    eq(event_import:get_key_state(13), true, "held after the frame")
    eq(event_import:is_input_signal_active(), false, "after the delivery")
  )lua"),
            "");
  // A release does not emit key_press, yet it must still clear the held state that get_key_state
  // reports.
  run({key(false, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(lua(R"lua(
    eq(table.concat(keys, ","), "13 down", "a release is no key press")
    eq(event_import:get_key_state(13), false, "released")
    keys = {}
    event_import:set_enabled(false)
    eq(event_import:is_enabled(), false, "disabled")
  )lua"),
            "");
  // Press and release go in together, so no key is left down when the dispatcher is enabled again.
  run({key(true, SDL_SCANCODE_RETURN, SDLK_RETURN), key(false, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(lua(R"lua(
    eq(#keys, 0, "nothing while disabled")
    event_import:set_enabled(true)
  )lua"),
            "");
  run({key(true, SDL_SCANCODE_RETURN, SDLK_RETURN), key(false, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(lua("eq(table.concat(keys, ','), '13 down', 'enabled again')"), "");
}

// An event a child's handlers do not take goes on to its parent, unless a
// handler stops the delivery.
TEST_F(GuiInputTest, StopInputSignalEndsTheDelivery) {
  // Both handlers return false, so the event is not taken and climbs from child to parent unless
  // stop_input_signal is called. They filter on Event.KEY to keep other input out of the list.
  ASSERT_EQ(lua(R"lua(
    parent = Panel:new()
    parent:set_parent_deletes()
    screen:add_child(parent)
    parent:set_size(200, 200)
    child = Panel:new()
    child:set_parent_deletes()
    parent:add_child(child)
    child:set_size(50, 20)
    child:set_allow_focus(true)
    child:grab_focus()
    seen = {}
    connect_signal(child.input, function(ev)
      if ev.type ~= Event.KEY then return false end
      seen[#seen + 1] = "child"
      if stop then event_import:stop_input_signal() end
      return false
    end)
    connect_signal(parent.input, function(ev)
      if ev.type == Event.KEY then seen[#seen + 1] = "parent" end
      return false
    end)
  )lua"),
            "");
  for (const auto& [stop, want] :
       {std::pair{"false", "child,parent"}, std::pair{"true", "child"}}) {
    SCOPED_TRACE(stop);
    // The handlers read seen and stop as globals, so this one line clears the record and picks the
    // case without reconnecting anything.
    ASSERT_EQ(lua(std::string("seen = {} stop = ") + stop), "");
    run({key(true, SDL_SCANCODE_A, SDLK_a)});
    EXPECT_EQ(lua(std::string("eq(table.concat(seen, ','), '") + want + "', 'press')"), "");
    // Lets the key up so that the next round begins with a new press; what this release records is
    // dropped when seen is reset.
    run({key(false, SDL_SCANCODE_A, SDLK_a)});
  }
}

TEST_F(GuiInputTest, QuitAndFocusReachTheScreensSignals) {
  ASSERT_EQ(lua(R"lua(
    quits, focus = 0, {}
    connect_signal(screen.quit_requested, function() quits = quits + 1 end)
    connect_signal(screen.focus_change, function(on) focus[#focus + 1] = tostring(on) end)
  )lua"),
            "");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  run({quit});
  // Gaining and losing focus go in separate runs, and the handler gets true and then false.
  run({window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
  run({window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
  EXPECT_EQ(lua(R"lua(
    eq(quits, 1, "quit_requested")
    eq(table.concat(focus, ","), "true,false", "focus_change")
  )lua"),
            "");
}

// The dispatcher belongs to the program, so delete must raise an error both on the object and
// through the class table, and must leave the instance working.
TEST_F(GuiInputTest, HostileDeleteAndCursorKinds) {
  ASSERT_EQ(lua(R"lua(
    field = Panel:new()
    field:set_parent_deletes()
    screen:add_child(field)
    field:set_allow_focus(true)
    field:grab_focus()
    keys = 0
    connect_signal(field.key_press, function() keys = keys + 1 return false end)
    fails(function() event_import:delete() end, "the input dispatcher belongs to the program",
          "delete")
    fails(function() EventImportBase.delete(event_import) end, nil, "through the class")
    eq(rawequal(EventImportBase:get_instance(), event_import), true, "still there")
  )lua"),
            "");
  // A key press after the refused deletes shows that the dispatcher still delivers to the focused
  // field.
  run({key(true, SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(lua("eq(keys, 1, 'the next frame dispatches')"), "");

  auto* cursors = static_cast<PlatformCursorManager*>(dispatcher->get_cursor_manager());
  ASSERT_NE(cursors, nullptr);
  ASSERT_EQ(lua(R"lua(
    cursors = event_import:get_cursor_manager()
    eq(tolua.type(cursors), "CursorManagerBase", "type")
    cursors:set_graphic_cursor_default(0, CURSOR_BUSY, 3, 4)
  )lua"),
            "");
  // The call with 0 as its first argument raised no error, but it must not leave an entry for the
  // busy cursor.
  EXPECT_EQ(cursors->find_entry(CURSOR_BUSY), nullptr);
  // The mode is stored as given: 999 and -7 are neither rejected nor clamped, and read back
  // unchanged like the regular CURSOR_TEXT.
  for (int kind : {999, -7, static_cast<int>(CURSOR_TEXT)}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(lua("cursors:set_cursor_mode(" + std::to_string(kind) + ")"), "");
    EXPECT_EQ(cursors->get_current_mode(), kind);
  }
  EXPECT_EQ(lua(R"lua(
    fails(function() cursors:delete() end, nil, "no delete")
    fails(function() cursors:set_graphic_cursor_default(1) end, nil, "one number")
    cursors:hide_cursor()
    cursors:show_cursor()
    cursors:change_cursor_over_widget(nil, nil)
  )lua"),
            "");
}

// Screens made by scripts, on the recording back end.
class GuiScreenTest : public GuiPackageTest {};

// Borders are taken in the order left, top, right, bottom. On an 800x600 screen 10, 20, 30, 40 put
// the window at 10,20 with width 800 - 10 - 30 = 760 and height 600 - 20 - 40 = 540. A call with
// three numbers fails before it changes the borders; the missing one is argument 5 because self
// counts as the first.
TEST_F(GuiScreenTest, MaximizeStyleAndOwnership) {
  // get_style hands out the screen's own style and change_style copies into it, so the style
  // fetched earlier shows LINES. The screen is a local and stays reachable until this chunk
  // returns, so the check that kept_style has ended needs a chunk of its own.
  EXPECT_EQ(run(R"lua(
    local s = Screen()
    s:set_size(800, 600)
    local w = Window()
    s:maximize_window(w)
    eq(w:get_pos_x() .. "," .. w:get_pos_y() .. " " .. w:get_width() .. "x" .. w:get_height(),
       "0,0 800x600", "no borders")
    s:set_maximize_borders(10, 20, 30, 40)
    s:maximize_window(w)
    eq(w:get_pos_x() .. "," .. w:get_pos_y() .. " " .. w:get_width() .. "x" .. w:get_height(),
       "10,20 760x540", "with borders")
    fails(function() s:set_maximize_borders(1, 2, 3) end,
          arg_error("set_maximize_borders", 5, "[no object]", "number"), "three numbers")
    s:maximize_window(w)
    eq(w:get_pos_x() .. "," .. w:get_pos_y(), "10,20", "borders kept")
    s:maximize_window(nil)

    local style = s:get_style()
    eq(style:get_mode(), StyleBox.FLAT, "flat")
    style:set_mode(StyleBox.NONE)
    eq(s:get_style():get_mode(), StyleBox.NONE, "changed in place")
    local other = StyleBox()
    other:set_mode(StyleBox.LINES)
    s:change_style(other)
    eq(style:get_mode(), StyleBox.LINES, "copied into the screen's own")
    s:set_window_dock(nil)
    fails(function() Screen.change_style(nil, other) end,
          "invalid 'self' in function 'change_style'", "nil self")
    fails(function() Screen.new_local(1) end, arg_error("new", 1, "number", "Screen"), "ctor")
    kept_style = style
  )lua"),
            "");
  // The style a script kept ends with its screen.
  EXPECT_EQ(run(R"lua(
    collectgarbage("collect")
    fails(function() kept_style:get_mode() end, "invalid 'self' in function 'get_mode'", "gone")
  )lua"),
            "");
}

// A screen from Screen:new() is not owned by the collector and lives until delete, while one from
// Screen() goes once it is unreachable. Collecting the dropped screen must not disturb the kept
// one, and after delete the kept box is empty, so a call on it raises an error.
TEST_F(GuiScreenTest, NewSurvivesUntilDelete) {
  ASSERT_EQ(run(R"lua(
    kept = Screen:new()
    local dropped = Screen()
    dropped = nil
    collectgarbage("collect")
    eq(kept:get_width() >= 0, true, "alive")
    kept:delete()
    fails(function() kept:get_width() end, "invalid 'self' in function 'get_width'", "deleted")
  )lua"),
            "");
}

}  // namespace
