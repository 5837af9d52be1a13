#pragma once

#include <lua.hpp>

// Registers the audio package in L: the sound manager, its sources and
// streams, the loop and fade constants. Returns 1.
int tolua_audio_open(lua_State* tolua_S);
