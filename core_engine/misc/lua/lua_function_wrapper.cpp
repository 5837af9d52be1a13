/*
 * Keeps one Lua function reachable from native code through a registry slot and runs it as a
 * protected call. A caller pushes the function, then its arguments in order, then calls; the
 * destructor frees the slot if the wrapper took it itself.
 */
#include "core_engine/misc/lua/lua_function_wrapper.h"

#include <string>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"

lua_function_wrapper::lua_function_wrapper(lua_State* L, const char* name) : L(L) {
  lua_getglobal(L, name ? name : "");
  if (lua_isfunction(L, -1)) {
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    owns = true;
    return;
  }
  lua_pop(L, 1);
  log_message(std::string(name ? name : "") + " is not a function!", "lua_function_wrapper",
              Logger::INFO, "core_engine/misc/lua_function_wrapper", 18);
}

lua_function_wrapper::lua_function_wrapper(lua_State* L, int ref) : ref(ref), L(L) {}

lua_function_wrapper::~lua_function_wrapper() {
  if (owns && is_valid()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void lua_function_wrapper::push() const {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

void lua_function_wrapper::push_number(lua_Number value) const {
  lua_pushnumber(L, value);
}

void lua_function_wrapper::push_string(const char* text) const {
  lua_pushstring(L, text);
}

// Inserting the handler at slot 1 shifts the function and its arguments up together, so they stay
// on top for lua_pcall. It is removed by the same position, whatever lies above it.
void lua_function_wrapper::call(int nargs, int nresults) const {
  const bool handled = push_error_handler(L, 1);
  const int status = lua_pcall(L, nargs, nresults, handled ? 1 : 0);
  if (handled) lua_remove(L, 1);
  if (status != 0) report_lua_error(L);
}
