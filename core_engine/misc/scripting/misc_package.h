#pragma once

#include <lua.hpp>

// Registers the core binding package in L: the type names, the record's
// value-type constants, the record class and the script vectors. Returns 1.
int tolua_misc_open(lua_State* tolua_S);
