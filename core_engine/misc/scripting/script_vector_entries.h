#pragma once

#include <lua.hpp>

// Entries of the script vectors written by hand in place of generated ones.

// vector_dds index read: the element itself, borrowed (the generator would
// push a copy).
#define TOLUA_DISABLE_tolua_misc_vector_dds__geti00
int tolua_misc_vector_dds__geti00(lua_State* tolua_S);
