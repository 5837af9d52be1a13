#pragma once

#include <lua.hpp>

// Registers the console package in L: Console, on ApplicationEntity, with
// its lines, output and function list. Returns 1.
int tolua_console_open(lua_State* tolua_S);
