#pragma once

#include <lua.hpp>

// Registers the GUI package in L: its type names, root constants, classes
// and root functions. Returns 1.
int tolua_gui_open(lua_State* tolua_S);
