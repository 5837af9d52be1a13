#pragma once

#include <lua.hpp>

// Registers the font manager package in L: the font lookup by name and the
// singleton. Returns 1.
int tolua_font_manager_open(lua_State* tolua_S);
