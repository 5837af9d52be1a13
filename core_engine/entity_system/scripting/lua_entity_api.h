#pragma once

#include <lua.hpp>

class LuaEntity;

// Defines the global functions of Lua entities in L, in their fixed order:
// message building and sending, suicide, entity creation and destruction
// (the coroutine, lock and tracing globals take their places beside them).
void register_lua_entity_api(lua_State* L);

// The live entity object at `index`, or null.
LuaEntity* to_lua_entity(lua_State* L, int index);
