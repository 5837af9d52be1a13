/*
 * Gives each test its own Lua state with the math package and the checking helpers loaded. SetUp
 * opens the standard libraries first, because the helper chunks call string functions when they
 * report values. A failed check raises a Lua error, which run returns as text for the test to
 * compare with "".
 */
#include "tests/core_engine/math/scripting/math_package_fixture.h"

#include "core_engine/math/scripting/math_package.h"
#include "tests/support/lua_test_helpers.h"

namespace {

// Nine significant digits tell any two floats apart, so equal texts mean equal values. keep counts
// results with select, so a trailing nil still counts. show drops "const " only to find the
// formatter and keeps it in the text.
const char* const kHelpers = R"lua(
local function text(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = string.format("%.9g", (select(i, ...))) end
  return table.concat(parts, " ")
end

function xy(v) return text(v.x, v.y) end
function xyz(v) return text(v.x, v.y, v.z) end
function xyzw(v) return text(v.x, v.y, v.z, v.w) end

function elements(m)
  local e = {}
  for i = 0, 3 do for j = 0, 3 do e[#e + 1] = m:get(i, j) end end
  return text(unpack(e))
end

-- A value as text: bound objects as their type name and components.
local shapes = {Vector2D = xy, Point2D = xy, Vector3D = xyz, Vector4D = xyzw, Matrix4D = elements}
function show(v)
  if type(v) == "number" then return text(v) end
  if type(v) ~= "userdata" then return tostring(v) end
  local t = tolua.type(v)
  local shape = shapes[string.gsub(t, "^const ", "")]
  return shape and (t .. " " .. shape(v)) or t
end

-- Rows of {what, f, want...}: f's results, shown, are the wanted texts.
function check(rows)
  for _, row in ipairs(rows) do
    local got = {n = 0}
    local function keep(...)
      got.n = select("#", ...)
      for i = 1, got.n do got[i] = show((select(i, ...))) end
    end
    keep(row[2]())
    local want = {select(3, unpack(row))}
    eq(got.n, #want, row[1] .. ": result count")
    for i = 1, #want do eq(got[i], want[i], row[1] .. ": result " .. i) end
  end
end
)lua";

}  // namespace

void MathPackageTest::SetUp() {
  L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(tolua_math_open(L), 1);
  ASSERT_EQ(run(kLuaTestHelpers), "");
  ASSERT_EQ(run(kHelpers), "");
}

void MathPackageTest::TearDown() {
  lua_close(L);
}

std::string MathPackageTest::run(const std::string& chunk) {
  // The call runs only if loading succeeded, and either failure leaves one error value on the
  // stack.
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    // The text is copied before the pop, after which Lua may free its string.
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_pop(L, 1);
    return error;
  }
  return "";
}
