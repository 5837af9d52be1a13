/*
 * Logs and pops the error value a failed Lua call leaves, and places the global error_handler
 * under a function already pushed.
 */
#include "core_engine/misc/lua_helpers.h"

#include <string>

#include "core_engine/misc/logger.h"

void report_lua_error(lua_State* L) {
  std::string text = log_color_codes[13];
  // Any other type, such as nil or a table, logs the prefix alone.
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    text.append(s, len);
  }
  if (Logger::instance) {
    Logger::instance->log(text.c_str(), "", "LuaHelpers", Logger::INFO,
                          "core_engine/misc/lua_helpers", 943);
  }
  lua_pop(L, 1);
}

bool push_error_handler(lua_State* L, int position) {
  lua_getglobal(L, "error_handler");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_insert(L, position);
  return true;
}
