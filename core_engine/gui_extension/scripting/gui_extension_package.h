#pragma once

#include <lua.hpp>

// Registers the GUI extension package in L: load_skin, DDSWidget,
// RemotePixMap, VideoWidget, LocalizedTextProvider and create_intl_text.
// Returns 1.
int tolua_gui_extension_open(lua_State* tolua_S);
// Entry for Lua's module loader; opens the package and returns 1.
int luaopen_gui_extension(lua_State* tolua_S);
