/*
 * Exercises the Lua binding of RGBA_Color by running script chunks in a new Lua state for each
 * test. The fixture opens the libraries and bindings, then loads the shared Lua helpers and a
 * small formatter, rgba. A chunk reports a failed check by raising an error, which run turns into
 * a string, so an empty string means that the whole chunk passed. The tests cover the registered
 * names and their order, conversions and overloads, ownership of colours, and the text of argument
 * errors.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/math/scripting/math_package.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = std::vector<std::string>;

// Holds one Lua state per test, so globals and leftover objects cannot pass from one test to the
// next. Closing the state also runs the finalizers of colours Lua still owns, so a bad free can
// show up in TearDown after the test body has passed.
class RgbaColorPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    // The math binding supplies the Vector4D constructor that the scripts use for the vector form
    // and for a wrongly typed lerp argument.
    tolua_math_open(L);
    tolua_rgba_color_open(L);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // helpers.
    ASSERT_EQ(run(kLuaTestHelpers), "");
    ASSERT_EQ(run(R"lua(
      function rgba(c) return string.format("%d %d %d %d", c.red, c.green, c.blue, c.alpha) end
    )lua"),
              "");
  }
  void TearDown() override { lua_close(L); }

  // Loads and runs a chunk with no arguments or results and returns its error text, or an empty
  // string on success. The || skips lua_pcall when loading fails. Either failure leaves one
  // message on the stack; it is copied before the pop, because Lua may free the string once it is
  // off the stack. The stack therefore ends at the height it started with.
  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  lua_State* L = nullptr;
};

TEST_F(RgbaColorPackageTest, RegistersTheColourClassInItsOrder) {
  // One constructor overload registers under these three names together.
  const Names ctor = {"new", "new_local", ".call"};
  Names members = {"red", "green", "blue", "alpha"};
  // Eight constructor overloads come first; a ninth follows set_float below. Repeats are kept
  // because tolua++ tries overloads of one name from the last registered back to the first, so
  // their order decides which one takes an ambiguous call. The complete list is 4 + 24 + 8 + 3 +
  // 13 = 52 names.
  for (int i = 0; i < 8; ++i) members.insert(members.end(), ctor.begin(), ctor.end());
  for (const char* name : {"delete", "set", "set", "set", "toInt", "set", "set", "set_float"}) {
    members.push_back(name);
  }
  members.insert(members.end(), ctor.begin(), ctor.end());
  for (const char* name :
       {"set_color", "set_color", "set_alpha", "has_alpha", "get_rgb_hexcolor", "get_rgba_hexcolor",
        "get_hexcode", "get_color_as_int_gl", "get_color_as_int_gl_fixed", "get_color_as_int_d3d",
        "get_color_as_RGB5_A1", "get_color_as_R5G6B5", "lerp"}) {
    members.push_back(name);
  }
  auto registered =
      tolua_registration::registered_names(ORV_RGBA_COLOR_BINDINGS_SOURCE, "rgba_color");
  // The result is keyed by scope: "types" for the type names, the empty key for the top level and
  // the class name for its members.
  EXPECT_EQ(registered["types"], (Names{"Vector4D", "RGBA_Color"}));
  EXPECT_EQ(registered[""], (Names{"class RGBA_Color"}));
  EXPECT_EQ(registered["RGBA_Color"], members);

  // The live class table, and its collector.
  EXPECT_EQ(run(R"lua(
    check_class_members("RGBA_Color", {
      functions = {"new", "new_local", ".call", "delete", "set", "toInt", "set_float", "set_color",
                   "set_alpha", "has_alpha", "get_rgb_hexcolor", "get_rgba_hexcolor",
                   "get_hexcode", "get_color_as_int_gl", "get_color_as_int_gl_fixed",
                   "get_color_as_int_d3d", "get_color_as_RGB5_A1", "get_color_as_R5G6B5",
                   "lerp"},
      variables = {"red", "green", "blue", "alpha"},
      constants = {},
    })
    eq(type(rawget(RGBA_Color, ".collector")), "function", "collector")
  )lua"),
            "");
}

// Covers conversions that differ between Lua numbers and 8-bit channels. A fraction is cut toward
// zero before wrapping, so -3.9 becomes -3 and then 253, and 511.5 becomes 511 and then 255. toInt
// is signed while get_color_as_int_gl is not: for (255, 0, 0) the same bits, 0xFF0000FF, read as
// -16776961 and 4278190335. A lone number is accepted as text, so 255 is parsed as the three
// digits "255" and gives 32, 80, 80.
TEST_F(RgbaColorPackageTest, EdgeCases) {
  // Each row holds a name, a function and the expected results from index 3 on, so entry i is
  // compared with result i - 2. The text forms of new and new_local also return the text they were
  // given, hence the second value in those rows. In the "set forms" row one colour passes through
  // all the steps, so a step that changes nothing shows the colour of the step before: "12345" is
  // refused and 5 6 7 8 remains.
  EXPECT_EQ(run(R"lua(
    local rows = {
      {"no arguments", function() local c = RGBA_Color() return rgba(c), c:has_alpha() end,
       "0 0 0 255", false},
      {"three channels", function()
         local c = RGBA_Color(255, 0, 0)
         return rgba(c), c:toInt(), c:get_color_as_int_gl()
       end, "255 0 0 255", -16776961, 4278190335},
      {"packed orders", function()
         local c = RGBA_Color(1, 2, 3, 4)
         return c:get_color_as_int_d3d(), c:get_color_as_int_gl_fixed(), c:has_alpha()
       end, 67174915, 67305985, true},
      {"16-bit forms", function()
         local c = RGBA_Color(255, 255, 255, 0)
         local r5g6b5, rgb5a1 = c:get_color_as_R5G6B5(), c:get_color_as_RGB5_A1()
         c.alpha = 1
         return r5g6b5, rgb5a1, c:get_color_as_RGB5_A1()
       end, 65535, 65534, 65535},
      {"lerp", function()
         return rgba(RGBA_Color(200, 0, 0, 255):lerp(RGBA_Color(0, 100, 0, 255), 0.25))
       end, "50 75 0 255"},
      {"lerp ends", function()
         local a, b = RGBA_Color(9, 8, 7, 6), RGBA_Color(1, 2, 3, 4)
         return rgba(a:lerp(b, 1)), rgba(a:lerp(b, 0))
       end, "9 8 7 6", "1 2 3 4"},
      {"lerp far outside", function()
         return rgba(RGBA_Color(1, 1, 1, 1):lerp(RGBA_Color(), 1e30)),
                rgba(RGBA_Color(1, 1, 1, 1):lerp(RGBA_Color(), 0/0))
       end, "0 0 0 0", "0 0 0 0"},
      {"packed set_color keeps alpha", function()
         local c = RGBA_Color(1, 2, 3, 77)
         c:set_color(4278255360)
         return rgba(c)
       end, "255 0 255 77"},
      {"channel set_color keeps alpha", function()
         local c = RGBA_Color(1, 2, 3, 77)
         c:set_color(4, 5, 6)
         return rgba(c)
       end, "4 5 6 77"},
      {"channels wrap", function()
         local c = RGBA_Color()
         c.red = 256
         local a = c.red
         c.red = -1
         local b = c.red
         c.green = 3.9
         c.blue = -3.9
         c.alpha = 1e300
         return a, b, c.green, c.blue, c.alpha
       end, 0, 255, 3, 253, 0},
      {"constructor channels wrap", function() return rgba(RGBA_Color(256, -1, 511.5, 0/0)) end,
       "0 255 255 0"},
      {"text", function()
         local c, text = RGBA_Color:new_local("#ff0000")
         return rgba(c), text
       end, "255 0 0 255", "#ff0000"},
      {"text, script-owned", function()
         local c, text = RGBA_Color:new("#ff0000")
         local out = rgba(c)
         c:delete()
         return out, text
       end, "255 0 0 255", "#ff0000"},
      {"text and alpha", function()
         local c, text = RGBA_Color:new_local("00ff00", 10)
         return rgba(c), text
       end, "0 255 0 10", "00ff00"},
      -- tolua++'s class call keeps one result.
      {"text through the class call", function()
         local c, text = RGBA_Color("#ff0000")
         return rgba(c), text
       end, "255 0 0 255", nil},
      {"a number alone is a text", function()
         local c, text = RGBA_Color:new_local(255)
         return rgba(c), text
       end, "32 80 80 255", "255"},
      {"refused text", function()
         local c, text = RGBA_Color:new_local("12345", 9)
         return rgba(c), text
       end, "0 0 0 255", "12345"},
      {"vector", function() return rgba(RGBA_Color(Vector4D(0, 1, 2, -1))) end, "0 255 255 0"},
      {"copy", function()
         local a = RGBA_Color(1, 2, 3, 4)
         local b = RGBA_Color(a)
         a.red = 99
         return rgba(b)
       end, "1 2 3 4"},
      {"set forms", function()
         local c = RGBA_Color()
         local out = {}
         c:set("#010203") out[1] = rgba(c)
         c:set("#0a0b0c", 7) out[2] = rgba(c)
         c:set(RGBA_Color(9, 8, 7, 6)) out[3] = rgba(c)
         c:set(5, 6, 7) out[4] = rgba(c)
         c:set(5, 6, 7, 8) out[5] = rgba(c)
         c:set("12345") out[6] = rgba(c)
         c:set_float(1, 0, 0) out[7] = rgba(c)
         c:set_alpha(300) out[8] = rgba(c)
         return table.concat(out, ",")
       end, "1 2 3 255,10 11 12 7,9 8 7 6,5 6 7 255,5 6 7 8,5 6 7 8,255 0 0 255,255 0 0 44"},
      {"texts", function()
         local c = RGBA_Color(1, 171, 3, 254)
         return c:get_rgb_hexcolor(), c:get_rgba_hexcolor(), c:get_hexcode(), c:get_hexcode(true)
       end, "#01AB03", "#01AB03FE", "#01AB03", "#01AB03FE"},
      {"toInt is signed", function() return RGBA_Color(128, 0, 0, 0):toInt() end, -2147483648},
    }
    for _, row in ipairs(rows) do
      local got = {row[2]()}
      for i = 3, table.maxn(row) do eq(got[i - 2], row[i], row[1] .. " #" .. (i - 2)) end
    end
  )lua"),
            "");
}

// Colours from new belong to the script and need delete; those from new_local, the class call and
// lerp are left to the collector. The loop mixes both kinds and the forced collection then runs
// the finalizers, so a colour freed by both sides would be caught here. The last lines check that
// a deleted colour raises an error on access instead of reading freed memory.
TEST_F(RgbaColorPackageTest, OwnershipOfMadeColours) {
  // Under ASan with leak checking: every colour is freed exactly once.
  EXPECT_EQ(run(R"lua(
    for i = 1, 50 do
      local owned = RGBA_Color:new(i, i, i)
      owned:delete()
      local text_owned = RGBA_Color:new("#102030")
      text_owned:delete()
      local collected = RGBA_Color:new_local(1, 2, 3)
      local called = RGBA_Color(4, 5, 6)
      local mixed = collected:lerp(called, 0.5)
    end
    collectgarbage("collect")
    local gone = RGBA_Color:new(1, 2, 3)
    gone:delete()
    fails(function() return gone.red end, "invalid 'self' in accessing variable 'red'")
  )lua"),
            "");
}

// Pairs a failing call with the exact message it must raise. Argument numbers start at 2 because
// self is argument 1 in a method call. When no overload fits, the message comes from the last one
// tried, which is the first registered: RGBA_Color({}) is therefore measured against the
// constructor without arguments, which expects "[no object]". Changing the order of the overloads
// changes these messages.
TEST_F(RgbaColorPackageTest, ArgumentErrors) {
  EXPECT_EQ(run(R"lua(
    local c = RGBA_Color()
    local dead = RGBA_Color:new()
    dead:delete()
    local rows = {
      {function() c:set_color("x", 1) end, arg_error("set_color", 2, "string", "number")},
      {function() c:set_color() end, arg_error("set_color", 2, "[no object]", "number")},
      {function() c:set_color({}) end, arg_error("set_color", 2, "table", "number")},
      {function() RGBA_Color.set_color(nil, 1) end, "invalid 'self' in function 'set_color'"},
      {function() dead:set_color(1) end, "invalid 'self' in function 'set_color'"},
      {function() c.red = "x" end, value_error("string", "number")},
      {function() c.red = nil end, value_error("nil", "number")},
      {function() return dead.red end, "invalid 'self' in accessing variable 'red'"},
      {function() dead.green = 1 end, "invalid 'self' in accessing variable 'green'"},
      {function() RGBA_Color({}) end, arg_error("new", 2, "table", "[no object]")},
      {function() c:lerp(nil, 0.5) end, arg_error("lerp", 2, "nil", "value")},
      {function() c:lerp(Vector4D(), 0.5) end, arg_error("lerp", 2, "Vector4D", "const RGBA_Color")},
      {function() c:set(true) end, arg_error("set", 2, "boolean", "number")},
    }
    for i, row in ipairs(rows) do fails(row[1], row[2], "row " .. i) end
  )lua"),
            "");
}

}  // namespace
