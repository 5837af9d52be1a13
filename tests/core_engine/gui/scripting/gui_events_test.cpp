/*
 * Runs Lua chunks against the Event binding and its nested records, one per kind of input. The
 * tests cover where the record types are registered, how numbers are narrowed when stored, how
 * records alias or copy, and which errors bad values raise. A record read from an event is a view
 * into that event, so its lifetime and its writes are the event's; assigning a record to another
 * event copies the values.
 */
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/widgets/event.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"

namespace {

using GuiEventsTest = GuiPackageTest;

// Kind names must be reachable only as Event.Key and the like, because a global named Key could
// clash with a script's own. The constants are checked by position, NONE being 0 and FOCUS_CHANGE
// 9, so inserting a kind in the middle fails here.
TEST_F(GuiEventsTest, KindRecordsAreFieldsOfEventOnly) {
  EXPECT_EQ(run(R"lua(
    for _, name in ipairs({"Key", "Mouse_Motion", "Mouse_Button", "Mouse_Wheel", "Joystick_Motion",
                           "Joystick_Button", "WindowResize", "FocusChange"}) do
      eq(type(Event[name]), "table", name)
      eq(rawget(_G, name), nil, "global " .. name)
    end
    local names = {"NONE", "KEY", "MOUSE_MOTION", "MOUSE_BUTTON", "MOUSE_WHEEL", "JOYSTICK_MOTION",
                   "JOYSTICK_BUTTON", "QUIT_PROGRAM", "WINDOW_RESIZE", "FOCUS_CHANGE"}
    for i, name in ipairs(names) do eq(Event[name], i - 1, name) end
    local ev = Event()
    eq(ev.type, Event.NONE, "new type")
    eq(ev:is_skip_to_parent(), false, "new skip")
    ev:set_skip_to_parent(true)
    eq(ev:is_skip_to_parent(), true, "skip")
    eq(ev.key.mod.shift, false, "new shift")
    eq(tolua.type(ev.mouse_button), "Event::Mouse_Button", "record type")
    eq(ev:debug_data(), "Event: none", "new event")
    -- A kind without a record reads no record's fields.
    ev.type = 42
    eq(ev:debug_data(), "Event: ", "unknown kind")
  )lua"),
            "");
}

// Each integer field keeps its width: truncated toward zero, low bits kept.
TEST_F(GuiEventsTest, IntegerFieldsKeepTheirWidth) {
  struct Case {
    const char* field;  // a path below `ev`
    const char* value;
    const char* want;
  };
  // For the 16-bit key code, 70000 - 65536 leaves 4464 and -1 becomes 65535. The 8-bit button
  // fields turn 256 into 0 and 259 into 3. The 32-bit ones turn 4294967297 into 1, and -2147483649
  // wraps to 2147483647. NaN, infinity and values as large as 1e300 have no usable low bits and
  // must read back as 0.
  const Case cases[] = {
      {"key.code", "13", "13"},
      {"key.code", "70000", "4464"},
      {"key.code", "-1", "65535"},
      {"key.ascii", "65601", "65"},
      {"mouse_motion.button_state", "256", "0"},
      {"mouse_motion.button_state", "-1", "255"},
      {"mouse_motion.x", "3.9", "3"},
      {"mouse_motion.x", "-3.9", "-3"},
      {"mouse_button.button_index", "259", "3"},
      {"mouse_wheel.y_global", "4294967297", "1"},
      {"joystick_motion.axis_value", "-2147483649", "2147483647"},
      {"resize.new_width", "0/0", "0"},
      {"type", "1e300", "0"},
      {"key.code", "1e300", "0"},
      {"mouse_button.x", "-1e300", "0"},
      {"joystick_button.button_index", "1/0", "0"},
  };
  // The event is a global so that the separate chunk run for each case finds it again.
  ASSERT_EQ(run("ev = Event()"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    // Formatting with %d compares the stored integer as text, so the sign and each digit have to
    // match.
    EXPECT_EQ(run(std::string("ev.") + c.field + " = " + c.value + "\neq(string.format('%d', ev." +
                  c.field + "), '" + c.want + "', 'read back')"),
              "");
  }
}

// Buttons 1 and 3 trade places and 2 stays. In the state mask the lowest and third bits trade
// places, so 3 (1 + 2) becomes 6 (4 + 2), 7 stays 7, and 8 becomes 0 because bits above the third
// are dropped. The second half tells aliasing from copying: writing to key changes from, but not
// the record already assigned to to.
TEST_F(GuiEventsTest, InvertButtonsAndRecordCopies) {
  EXPECT_EQ(run(R"lua(
    local ev = Event()
    for _, c in ipairs({{1, 3}, {2, 2}, {3, 1}}) do
      ev.mouse_button.button_index = c[1]
      ev.mouse_button:invert_buttons()
      eq(ev.mouse_button.button_index, c[2], "button " .. c[1])
    end
    for _, c in ipairs({{1, 4}, {3, 6}, {7, 7}, {8, 0}}) do
      ev.mouse_motion.button_state = c[1]
      ev.mouse_motion:invert_buttons()
      eq(ev.mouse_motion.button_state, c[2], "state " .. c[1])
    end

    -- A record read from an event is the event's own.
    local from = Event()
    local key = from.key
    key.pressed = true
    eq(from.key.pressed, true, "aliased")
    key.code, key.ascii, key.echo = 97, 65, true
    key.mod.control = true
    local to = Event()
    to.key = from.key
    eq(to.key.pressed, true, "pressed")
    eq(to.key.code, 97, "code")
    eq(to.key.ascii, 65, "ascii")
    eq(to.key.mod.control, true, "mod")
    eq(to.key.echo, true, "echo")
    key.code = 1
    eq(to.key.code, 97, "a copy")
    local status = to.key.mod
    from.mouse_wheel.mod = status
    eq(from.mouse_wheel.mod.control, true, "status copied")
  )lua"),
            "");
}

// The lent event is a C++ local that the script only borrows, so it is not deleted there. The
// owned one is deleted while its key and the key's mod are still held, and both must then raise an
// error, the nested mod as well as the direct record.
TEST_F(GuiEventsTest, RecordsEndWithTheirEvent) {
  Event lent;
  lent.type = KEY;
  lent.key.code = 13;
  tolua_pushusertype(L, &lent, "Event");
  lua_setglobal(L, "lent");
  EXPECT_EQ(run(R"lua(
    eq(lent.key.code, 13, "lent")
    lent.key.pressed = true

    local owned = Event:new_local()
    local key, mod = owned.key, owned.key.mod
    owned:delete()
    fails(function() return key.code end, "invalid 'self' in accessing variable 'code'", "record")
    fails(function() return mod.shift end, "invalid 'self' in accessing variable 'shift'", "mod")
    fails(function() return owned.type end, "invalid 'self' in accessing variable 'type'", "event")

    local made = Event:new()
    made.type = Event.MOUSE_BUTTON
    made:delete()
    collectgarbage("collect")
  )lua"),
            "");
  // The script's write went through the borrowed pointer to this very object.
  EXPECT_TRUE(lent.key.pressed);
}

// Each refused assignment must raise an error and leave the event as it was, which the code still
// being 5 confirms. Another kind's record is refused like any other foreign type, and methods
// called with a nil self raise an error.
TEST_F(GuiEventsTest, HostileAssignmentsAndSelves) {
  EXPECT_EQ(run(R"lua(
    local ev = Event()
    ev.key.code = 5
    fails(function() ev.key = "x" end, value_error("string", "Event::Key"), "string")
    fails(function() ev.key = {} end, value_error("table", "Event::Key"), "table")
    fails(function() ev.key = Point(1, 2) end, value_error("Point", "Event::Key"), "point")
    fails(function() ev.key = ev.mouse_button end,
          value_error("Event::Mouse_Button", "Event::Key"), "other kind")
    fails(function() ev.key = nil end, nil, "nil record")
    fails(function() ev.key.mod = nil end, nil, "nil status")
    fails(function() ev.key.code = "a" end, value_error("string", "number"), "string code")
    fails(function() ev.key.pressed = 1 end, value_error("number", "boolean"), "number flag")
    eq(ev.key.code, 5, "unchanged")
    fails(function() Event.Mouse_Button.invert_buttons(nil) end,
          "invalid 'self' in function 'invert_buttons'", "nil self")
    fails(function() Event.debug_data(nil) end, "invalid 'self' in function 'debug_data'",
          "nil event")
    fails(function() ev:set_skip_to_parent("yes") end, nil, "skip text")
  )lua"),
            "");
}

}  // namespace
