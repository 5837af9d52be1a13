#pragma once

#include <lua.hpp>

#include "core_engine/graphics/engine3d/mesh/mesh.h"

class MeshManager;

// Scripts see the engine's global Mesh under the name Engine3D::Mesh.
namespace Engine3D {
using ::Mesh;
}

// Registers the mesh manager package in L: the class MeshManager on Entity
// and the user type Engine3D::Mesh. Returns 1.
int tolua_mesh_manager_open(lua_State* tolua_S);
// The same, under the name the client's start-up calls.
int tolua_open_mesh_manager(lua_State* tolua_S);

// get_mesh for scripts: the mesh is watched in L, so a script still holding
// it after the last release gets the "invalid 'self'" error instead of
// freed memory. A static_skeleton of 1 asks for the static skeleton.
Mesh* get_mesh(MeshManager* self, lua_State* L, int id, int static_skeleton);
