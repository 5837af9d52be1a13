/*
 * Opens the mesh manager's Lua package under a second name and hands meshes to scripts, putting
 * each on the script object watch under its script type.
 */
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager_package.h"

#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"

int tolua_open_mesh_manager(lua_State* tolua_S) {
  return tolua_mesh_manager_open(tolua_S);
}

Mesh* get_mesh(MeshManager* self, lua_State* L, int id, int static_skeleton) {
  if (!self) return nullptr;
  Mesh* mesh = self->get_mesh(id, static_skeleton == 1);
  script_watch_object(L, mesh, "Engine3D::Mesh");
  return mesh;
}
