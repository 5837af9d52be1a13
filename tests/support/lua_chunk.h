#pragma once

#include <string>
#include <vector>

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

// The strings of the global array `name` in L, from index 1 up to the
// first value that is not a string; empty when it is no table.
inline std::vector<std::string> lua_string_list(lua_State* L, const char* name) {
  const int top = lua_gettop(L);
  std::vector<std::string> out;
  lua_getglobal(L, name);
  for (int i = 1; lua_istable(L, -1); ++i) {
    lua_rawgeti(L, -1, i);
    if (lua_type(L, -1) != LUA_TSTRING) break;
    out.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  return out;
}
