#pragma once

#include <lua.hpp>

// Registers the text manager package in L: the TextManager class. Returns 1.
int tolua_text_manager_open(lua_State* tolua_S);
