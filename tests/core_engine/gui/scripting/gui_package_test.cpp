/*
 * Checks the GUI package's constants, key names and small geometry records from inside Lua. The
 * tests hand chunks to the fixture's run and expect an empty string back, so a failed check inside
 * a chunk shows up as its error text in the EXPECT_EQ message. The chunks rely on the helper
 * functions and the gui_constants table that the fixture loads first.
 */
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/gui_constants.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"

namespace {

// Every constant of the shared table reads back its value, walked by the
// manifest helper in the table's order.
TEST_F(GuiPackageTest, EveryConstantReadsBackItsValue) {
  // The rows after the manifest comparison hold literal numbers, so a wrong value in the shared
  // table fails here even when the globals agree with that table.
  EXPECT_EQ(run(R"(
    local names, want = gui_constants_expected(gui_constants)
    eq(#names, 283, "constant count")
    eq(gui_manifest(names), want, "manifest")
    for _, row in ipairs({{"KEY_11", 322}, {"KEY_12", 323}, {"KEY_a", 97}, {"KEY_LAST", 324},
                          {"KEY_RETURN", 13}, {"KEY_UNKNOWN", 0}, {"KEY_WORLD_95", 255},
                          {"KEY_F15", 296}, {"CURSOR_PARENT", -1}, {"CURSOR_NO_DROP", 16},
                          {"CURSOR_MAX", 17}, {"RIGHT_BUTTON", 4}, {"CORNER_MAX", 4},
                          {"FONT_BOLD", 2}, {"TILE", 2}}) do
      eq(_G[row[1]], row[2], row[1])
    end
  )"),
            "");
}

// The table agrees with the toolkit: each named key code has that name in
// the key-name table, and the cursor constants are the widgets' modes.
TEST_F(GuiPackageTest, ConstantsAgreeWithTheToolkit) {
  // Two names do not make the round trip: code 0 reads back as KEY_FIRST instead of KEY_UNKNOWN,
  // and KEY_LAST is an end mark, 324, that has no name.
  EXPECT_EQ(run(R"(
    for _, entry in ipairs(gui_constants.keys) do
      local name, code = entry[1], entry[2]
      if name == "KEY_UNKNOWN" then
        eq(get_key_name(code), "KEY_FIRST", name)
      elseif name == "KEY_LAST" then
        eq(get_key_name(code), nil, name)
      else
        eq(get_key_name(code), name, name)
        eq(get_key_code(name), code, name)
      end
    end
  )"),
            "");
  // The C++ value is spliced into the chunk as text, so the Lua global is compared with the widget
  // header and not with the shared table.
  EXPECT_EQ(run("eq(CURSOR_PARENT, " + std::to_string(CURSOR_PARENT) + ")"), "");
  EXPECT_EQ(run("eq(CURSOR_DRAG_DROP, " + std::to_string(CURSOR_DRAG_DROP) + ")"), "");
  EXPECT_EQ(run("eq(CURSOR_MAX, " + std::to_string(CURSOR_MAX) + ")"), "");
}

TEST_F(GuiPackageTest, KeyNames) {
  // get_key_code answers two values, the code and the name it was given; an unknown name gives
  // code 0, and nil counts as the empty name. Names are case-sensitive: KEY_a exists, KEY_A does
  // not.
  EXPECT_EQ(run(R"(
    eq(get_key_name(13), "KEY_RETURN", "13")
    eq(get_key_name(0), "KEY_FIRST", "0")
    for _, code in ipairs({1, 324, -1, 2^40 + 1}) do
      eq(get_key_name(code), nil, tostring(code))
    end
    local code, name = get_key_code("KEY_RETURN")
    eq(code, 13, "code")
    eq(name, "KEY_RETURN", "name back")
    code, name = get_key_code("KEY_A")
    eq(code, 0, "upper-case letter")
    eq(name, "KEY_A", "its name back")
    code, name = get_key_code(nil)
    eq(code, 0, "nil")
    eq(name, "", "nil name")
    fails(function() get_key_code({}) end,
          arg_error("get_key_code", 1, "table", "string"), "table")
    fails(function() get_key_name("x") end,
          arg_error("get_key_name", 1, "string", "number"), "string")
  )"),
            "");
}

TEST_F(GuiPackageTest, GeometryRecords) {
  // Fractions are cut toward zero. For 3e10 the low 32 bits count: 30000000000 - 7 * 4294967296 =
  // -64771072. An area includes its left and top edges but not its right and bottom ones: x 10
  // with width 30 covers 10 to 39, so 40 is outside. In the far-edge case x + width is 4294967294,
  // which would be -2 in 32 bits and shut the point out.
  EXPECT_EQ(run(R"(
    local b = Border(1, 2, 3, 4)
    eq(b.left .. " " .. b.top .. " " .. b.right .. " " .. b.bottom, "1 2 3 4", "Border sides")
    local z = Border()
    eq(z.left + z.top + z.right + z.bottom, 0, "zero border")
    fails(function() return Border(1, 2) end, arg_error("new", 2, "number", "[no object]"),
          "two numbers")
    local p = Point(1.9, -1.9)
    eq(p.x, 1, "x truncated")
    eq(p.y, -1, "y truncated")
    p.x = 2.5
    eq(p.x, 2, "2.5")
    p.x = -2.5
    eq(p.x, -2, "-2.5")
    -- Outside the 32-bit range: the low bits of the truncated value.
    p.y = 3e10
    eq(p.y, -64771072, "3e10")
    fails(function() p.x = "a" end, value_error("string", "number"), "string field")
    eq(p.x, -2, "kept")
    local a = Area()
    a.x, a.y, a.width, a.height = 10, 20, 30, 40
    for _, row in ipairs({{10, 20, true}, {39, 59, true}, {40, 20, false}, {10, 60, false},
                          {9, 20, false}}) do
      eq(a:contains(Point(row[1], row[2])), row[3], row[1] .. "," .. row[2])
    end
    eq(Area():contains(Point()), false, "new area")
    -- Sums past the 32-bit range do not wrap.
    a.x, a.width = 2147483647, 2147483647
    eq(a:contains(Point(2147483647, 20)), true, "far edge")
    local c = AreaCoord()
    eq(c.x + c.y + c.x2 + c.y2, 0, "zero coords")
    c:delete()
    local owned = Border:new(5, 6, 7, 8)
    eq(owned.bottom, 8, "new")
    owned:delete()
  )"),
            "");
}

TEST_F(GuiPackageTest, HostileArguments) {
  // Calling with a dot passes self by hand, so a wrong self can be tried. Self counts as argument
  // 1, which is why the wrong point passed to contains is reported as argument 2.
  EXPECT_EQ(run(R"(
    fails(function() return Area.contains(nil, Point()) end,
          "invalid 'self' in function 'contains'", "nil self")
    fails(function() return Area():contains(nil) end, nil, "nil point")
    fails(function() return Point.new_local("x") end,
          arg_error("new", 1, "string", "Point"), "string point")
    fails(function() return Area.contains(Point(), Point()) end,
          arg_error("contains", 1, "Point", "const Area"), "point as area")
    fails(function() return Area():contains(Area()) end,
          arg_error("contains", 2, "Area", "const Point"), "area as point")
    local c = AreaCoord()
    c:delete()
    fails(function() return c.x end, nil, "deleted record")
    fails(function() Border.delete(Point()) end, nil, "delete of another type")
  )"),
            "");
}

}  // namespace
