#pragma once

#include <lua.hpp>

// Registers the animation manager package in L: the class AnimationManager
// on Entity. Returns 1.
int tolua_animation_manager_open(lua_State* tolua_S);
// The same, under the name the client's start-up calls.
int tolua_open_animation_manager(lua_State* tolua_S);
