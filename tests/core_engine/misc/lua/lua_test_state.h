#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/support/recording_logger.h"

// A Lua state with the standard libraries, the core package and a plain
// error_handler global, plus a logger that records every line.
class LuaStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_misc_open(L);
    ASSERT_EQ(run("function error_handler(e) return 'handled: ' .. tostring(e) end"), "");
  }
  void TearDown() override {
    if (L) lua_close(L);
  }

  // Runs a chunk named "test"; "" when it ran, else its error text.
  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  // The value of a Lua expression, as text ("nil" and the like included).
  std::string eval(const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "eval") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string error = std::string("error: ") + lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    std::string value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
  }

  // Logged messages without their colour escapes.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) out.push_back(strip_color_codes(call.message));
    return out;
  }

  RecordingLogger logger;
  lua_State* L = nullptr;
};
