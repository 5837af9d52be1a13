#pragma once

#include <lua.hpp>

// Registers the colour package in L: RGBA_Color with its constructors,
// setters, packed and text conversions and interpolation. Returns 1.
int tolua_rgba_color_open(lua_State* tolua_S);
