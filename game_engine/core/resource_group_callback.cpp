/*
 * Runs a script's global function in a protected call and turns a failure into one prefixed log
 * entry.
 */
#include "game_engine/core/resource_group_callback.h"

#include "core_engine/misc/lua/lua_helpers.h"

namespace {

const char* const kErrorPrefix = "resource group callback: ";

}  // namespace

void call_resource_group_callback(lua_State* L, const std::string& callback,
                                  const std::string& group, int32_t progress, int32_t failed) {
  if (!L || callback.empty() || !lua_checkstack(L, 8)) return;
  const int top = lua_gettop(L);
  // A raw lookup: a script's __index on the globals cannot raise here,
  // outside the protected call.
  lua_pushlstring(L, callback.data(), callback.size());
  lua_rawget(L, LUA_GLOBALSINDEX);
  lua_pushlstring(L, group.data(), group.size());
  lua_pushinteger(L, progress);
  lua_pushinteger(L, failed);
  const bool handler = push_error_handler(L, top + 1);
  // The handler, if there is one, sits at top + 1, beneath the function; 0 means none.
  const int status = lua_pcall(L, 3, 0, handler ? top + 1 : 0);
  if (status != 0) {
    std::string text = kErrorPrefix;
    // Scripts can raise any value; a table, for example, is logged as the bare prefix.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
      size_t length = 0;
      const char* error = lua_tolstring(L, -1, &length);
      text.append(error, length);
    }
    lua_pop(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    report_lua_error(L);
  }
  // Also removes the handler, which lua_pcall leaves in place.
  lua_settop(L, top);
}
