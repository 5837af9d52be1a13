#include "tests/core_engine/misc/scripting/lua_package_fixture.h"

#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/misc/scripting/script_probe.h"

namespace {

const char* const kHelpers = R"lua(
function eq(got, want, what)
  if got ~= want then
    error(string.format("%s: got %s, want %s", what or "?", tostring(got), tostring(want)), 2)
  end
end

function fails(f, want, what)
  local ok, err = pcall(f)
  if ok then error((what or "?") .. ": no error", 2) end
  -- Errors raised in a C function carry the calling script's position.
  err = string.gsub(tostring(err), '^%[string "[^"]*"%]:%d+: ', "")
  if want ~= nil and err ~= want then
    error(string.format("%s: error %q, want %q", what or "?", tostring(err), want), 2)
  end
end

function arg_error(name, n, got, want)
  return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n",
                       name, n, got, want)
end

function value_error(got, want)
  return string.format("invalid type in variable assignment.\n     value is '%s'; '%s' expected.\n",
                       got, want)
end
)lua";

}  // namespace

void LuaPackageTest::SetUp() {
  L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_probe_open(L);
  ASSERT_EQ(run(kHelpers), "");
}

void LuaPackageTest::TearDown() {
  lua_close(L);
}

std::string LuaPackageTest::run(const std::string& chunk) {
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_pop(L, 1);
    return error;
  }
  return "";
}
