#pragma once

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"

// A fresh Lua state with the standard libraries, the core package and the
// helper globals, and two Lua checks for table-driven tests:
//   eq(got, want, what)  fails unless got == want
//   fails(f, want)       fails unless f() raises `want` (position stripped)
class LuaHelpersFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_misc_open(L);
    register_lua_helpers(L);
    ASSERT_EQ(run(R"lua(
      function eq(got, want, what)
        if got ~= want then
          error(string.format("%s: got %s, want %s", what or "?", tostring(got),
                              tostring(want)), 2)
        end
      end
      function fails(f, want)
        local ok, err = pcall(f)
        eq(ok, false, 'failed')
        eq(string.gsub(err, '^%[string "[^"]*"%]:%d+: ', ""), want)
      end
    )lua"),
              "");
  }
  void TearDown() override { lua_close(L); }

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  lua_State* L = nullptr;
};
