#pragma once

#include <lua.hpp>

class TextManager;

// Members of TextManager that scripts call, as free functions named like
// the Lua member (the bindings name them in their error texts).

// The live manager, watched in L: a script still holding it when the
// manager goes gets the "invalid 'self'" error instead of freed memory.
TextManager* get_singleton_instance(lua_State* L);
