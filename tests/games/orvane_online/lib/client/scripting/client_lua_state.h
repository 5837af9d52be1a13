#pragma once

#include <string>

#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"
#include "tests/support/lua_test_helpers.h"

// A Lua state prepared as the client's scripted screens prepare theirs: the
// core and colour packages, the helpers with connect_signal, then the
// client's functions and the test helpers; signals connect as an
// application entity's do.
class ClientLuaState {
 public:
  ClientLuaState() {
    luaL_openlibs(L);
    tolua_misc_open(L);
    tolua_rgba_color_open(L);
    register_lua_helpers(L);
    signals.register_lua_functions(L);
    register_client_lua_functions(L);
    run(kLuaTestHelpers);
  }
  ~ClientLuaState() { lua_close(L); }
  ClientLuaState(const ClientLuaState&) = delete;
  ClientLuaState& operator=(const ClientLuaState&) = delete;

  // Runs a chunk; "" or the error text.
  std::string run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no text)";
    lua_pop(L, 1);
    return error;
  }

  LuaSignalHandlerAppEntity signals;
  lua_State* L = luaL_newstate();
};
