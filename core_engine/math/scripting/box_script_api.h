#pragma once

#include <lua.hpp>

#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/aabb.h"

// Box members that scripts call, as free functions named like the Lua
// member. The corners are references into the box at stack position 1: the
// corner's script value keeps the box's value alive, so a script that holds
// only a corner never reads a collected box.

const Vector3D& get_pos(const AABB* self, lua_State* L);
const Vector3D& get_pos_size(const AABB* self, lua_State* L);
