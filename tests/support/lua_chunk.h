#pragma once

#include <string>

#include <lua.hpp>

// Runs a chunk in L and leaves the stack as it found it: "" when the chunk
// ran, else its error text (the chunk's position in front).
inline std::string run_lua_chunk(lua_State* L, const std::string& chunk,
                                 const char* name = "chunk") {
  const int top = lua_gettop(L);
  std::string error;
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), name) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
  }
  lua_settop(L, top);
  return error;
}

// The text of tostring(expression) in L; "(error)" when it fails.
inline std::string eval_lua_expression(lua_State* L, const std::string& expression) {
  const int top = lua_gettop(L);
  const std::string chunk = "return tostring(" + expression + ")";
  std::string out = "(error)";
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "expression") == 0 &&
      lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1)) {
    out = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return out;
}
