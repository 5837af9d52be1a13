/*
 * Gives each binding test its own Lua state with the packages and byte-block helpers, and runs
 * chunks in it, turning a failure into a returned text.
 */
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"

#include <cstring>

#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/misc/scripting/script_probe.h"
#include "tests/support/lua_test_helpers.h"

namespace {
// Plain blocks of bytes, as engine code hands them to scripts.
int make_block(lua_State* L) {
  const auto size = static_cast<size_t>(luaL_checkinteger(L, 1));
  const int byte = static_cast<int>(luaL_optinteger(L, 2, 0));
  // lua_newuserdata leaves the block on the stack, where it already is the one result.
  std::memset(lua_newuserdata(L, size), byte, size);
  return 1;
}

int block_text(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  lua_pushlstring(L, static_cast<const char*>(lua_touserdata(L, 1)), lua_objlen(L, 1));
  return 1;
}

int light(lua_State* L) {
  lua_pushlightuserdata(L, lua_touserdata(L, 1));
  return 1;
}

}  // namespace

void LuaPackageTest::SetUp() {
  L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_probe_open(L);
  lua_register(L, "make_block", make_block);
  lua_register(L, "block_text", block_text);
  lua_register(L, "light", light);
  // A fatal failure in SetUp keeps the test body from running without eq and fails.
  ASSERT_EQ(run(kLuaTestHelpers), "");
}

void LuaPackageTest::TearDown() {
  lua_close(L);
}

std::string LuaPackageTest::run(const std::string& chunk) {
  // Compile and runtime errors both leave one value on top of the stack; popping it keeps the
  // stack level for later calls.
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_pop(L, 1);
    return error;
  }
  return "";
}
