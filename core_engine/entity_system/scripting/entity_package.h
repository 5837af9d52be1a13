#pragma once

#include <lua.hpp>

// Registers the entity package in L: messages, entities, entity addresses,
// the message options and priorities. Returns 1.
int tolua_entity_open(lua_State* tolua_S);

// Registers the Lua entity package in L: the members of LuaEntity that
// scripts call. Returns 1.
int tolua_lua_entity_open(lua_State* tolua_S);
