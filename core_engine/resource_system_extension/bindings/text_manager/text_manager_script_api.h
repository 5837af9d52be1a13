#pragma once

#include <lua.hpp>

class TextManager;

// Members of TextManager that scripts call, as free functions. The static
// one has a name of its own, so other classes' get_singleton_instance
// never meet it at link time; the package binds it under the Lua name.

// get_singleton_instance: the live manager, watched in L, so a script still
// holding it when the manager goes gets the "invalid 'self'" error instead
// of freed memory.
TextManager* get_text_manager_instance(lua_State* L);
