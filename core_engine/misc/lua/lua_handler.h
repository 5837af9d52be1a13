#pragma once

#include <string>

#include <lua.hpp>

// The Lua side of one signal connection: the handler function (a registry
// reference, or the name of a global looked up at each call) and an
// optional extra argument. Every copy holds registry references of its own,
// so the function and the argument live exactly as long as some copy does.
struct lua_handler {
  lua_handler() = default;
  lua_handler(const lua_handler& other);
  lua_handler& operator=(const lua_handler& other);
  ~lua_handler();

  // Registry slots that luaL_ref hands out are positive; -1 (nil), -2 (none)
  // and 0 (the allocator's own free-list slot) hold nothing.
  static bool is_held(int ref) { return ref > 0; }

  // Drops both references.
  void release();

  lua_State* L = nullptr;
  std::string name;
  int function_ref = LUA_NOREF;
  int argument_ref = LUA_NOREF;
};
