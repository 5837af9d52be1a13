#pragma once

#include <lua.hpp>

class LuaEntity;

// Defines the global functions of Lua entities in L, in their fixed order:
// tracing, message building and sending, suicide, named locks, coroutines,
// entity creation and destruction, and the thread and lock listings.
void register_lua_entity_api(lua_State* L);

// The live entity object at `index`, or null.
LuaEntity* to_lua_entity(lua_State* L, int index);
