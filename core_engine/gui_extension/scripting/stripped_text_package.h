#pragma once

#include <lua.hpp>

// The stripped-text package: the global `get_stripped_text(text)`, the text
// without its rich-text markup. Returns 1.
int tolua_stripped_text_open(lua_State* tolua_S);
