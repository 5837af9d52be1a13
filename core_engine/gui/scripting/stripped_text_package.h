#pragma once

#include <lua.hpp>

// The stripped-text package of the GUI extensions. It registers nothing
// until that package exists. Returns 1.
int tolua_stripped_text_open(lua_State* tolua_S);
