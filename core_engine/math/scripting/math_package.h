#pragma once

#include <lua.hpp>

#include "core_engine/math/vector3d.h"

// The package's name for what AABB::get_size returns: a type without a
// class table in Lua. Copies of it are freed as the C++ type named here,
// so it must be the type get_size really returns (a tolua++ typedef would
// give it Vector3D's class table instead).
using Vector3 = Vector3D;

// Registers the math types package in L: vectors, points, matrices and
// boxes, with the type names they use. Returns 1.
int tolua_math_open(lua_State* tolua_S);
