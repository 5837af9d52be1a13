#pragma once

#include <lua.hpp>

// Registers the test bitmap class in L (after the GUI package). Returns 1.
int tolua_bitmap_probe_open(lua_State* tolua_S);
