#pragma once

#include <lua.hpp>

// Registers the objects package in L: its type names, then its classes and
// package-level groups in their order. Returns 1; opening it again changes
// nothing.
int tolua_objects_open(lua_State* tolua_S);
// The entry for Lua's module loader; opens the package and returns 1.
int luaopen_objects(lua_State* tolua_S);
