#pragma once

#include <lua.hpp>

// Registers the character doll package in L: its type names, then its
// classes. Returns 1; opening it again changes nothing.
int tolua_character_doll_open(lua_State* tolua_S);
// The entry for Lua's module loader; opens the package and returns 1.
int luaopen_character_doll(lua_State* tolua_S);
