#pragma once

#include <lua.hpp>

// Installs the client's Lua globals in L, after the binding packages (the
// core package for ProgressEvent and its signal, the colour package, the
// helpers with connect_signal) have been opened on it. Main thread only.
void register_client_lua_functions(lua_State* L);
