#pragma once

#include <cstdint>

#include <lua.hpp>

// A registry reference to a global Lua function that native code calls
// later. Must not outlive its Lua state.
class lua_function_wrapper {
 public:
  // References the global function `name` and owns the reference; anything
  // else is logged and leaves no reference.
  lua_function_wrapper(lua_State* L, const char* name);
  // Wraps an existing registry slot without owning it.
  lua_function_wrapper(lua_State* L, int ref);
  ~lua_function_wrapper();
  lua_function_wrapper(const lua_function_wrapper&) = delete;
  lua_function_wrapper& operator=(const lua_function_wrapper&) = delete;

  void push() const;
  void push_number(lua_Number value) const;
  void push_string(const char* text) const;
  // Calls the pushed function with `nargs` pushed arguments through the
  // error handler; errors are logged, the results stay on the stack.
  void call(int nargs, int nresults) const;

  bool is_valid() const { return ref != LUA_NOREF && ref != LUA_REFNIL; }
  int get_ref() const { return ref; }
  lua_State* get_state() const { return L; }

  // Set by the wrapper's owner (an action copies its flags in); the
  // wrapper itself never reads it.
  int32_t flags = 0;

 private:
  int ref = LUA_NOREF;
  bool owns = false;
  lua_State* L = nullptr;
};

// The name other modules use.
using LuaFunctionWrapper = lua_function_wrapper;
