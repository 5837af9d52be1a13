/*
 * Builds a shared MapobjectTemplate from the "mapobject" record of a resource. unpack_resource
 * works while the packed resource is held and may request the meshes the record names;
 * initialize_resource reads the same record, takes meshes from find_loaded_mesh and then gives the
 * resource up. initialize_dummy makes a placeholder template around an error mesh without reading
 * a resource.
 */
#include "game_engine/environment/terrain/resource_types/resource_map_object.h"

#include <utility>
#include <variant>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"

namespace Terrain {

namespace {

// The resource's "mapobject" record, or none.
const DynamicDataStruct* mapobject_record(const Resource* resource) {
  if (!resource) return nullptr;
  const DynamicDataStruct::Var* var = resource->lookup("mapobject");
  return var ? std::get_if<DynamicDataStruct::T_DDS>(&var->value) : nullptr;
}

}  // namespace

ResourceMapObject::ResourceMapObject() = default;

ResourceMapObject::~ResourceMapObject() = default;

std::unique_ptr<Entity> ResourceMapObject::create() {
  return std::make_unique<ResourceMapObject>();
}

void ResourceMapObject::unpack_resource() {
  const DynamicDataStruct* mapobject = mapobject_record(get_resource());
  if (!mapobject) return;
  // One requester with the variable is enough, so the search ends at the first; with none, no mesh
  // is requested here.
  bool wanted = false;
  for (size_t i = 0; i < get_parent_count() && !wanted; ++i) {
    wanted = get_parent_metadata(i).is_var("request_all_dependences");
  }
  if (wanted) request_dependences(MapobjectTemplate::record_mesh_ids(*mapobject));
}

bool ResourceMapObject::initialize_resource(bool /*with_errors*/) {
  auto built =
      CountedPtr<MapobjectTemplate>::adopt(new MapobjectTemplate(get_resource_id(), get_version()));
  // Without a record the template stays as constructed, but it is still marked loaded and the
  // method still succeeds.
  if (const DynamicDataStruct* mapobject = mapobject_record(get_resource())) {
    built->read_record(*mapobject, &ResourceMapObject::find_loaded_mesh);
  }
  built->set_loaded(true);
  template_ = std::move(built);
  // Comes after read_record, because the record pointer was looked up inside this resource.
  release_resource();
  return true;
}

void ResourceMapObject::initialize_dummy() {
  set_header("MAPOBJECT", 0, "error mapobject");
  auto placeholder =
      CountedPtr<MapobjectTemplate>::adopt(new MapobjectTemplate(get_resource_id(), 0));
  CountedPtr<Mesh> mesh = MeshUtils::make_error_mesh(-1);
  kept_.push_back(mesh);
  placeholder->edit_mesh(0).mesh = mesh;
  placeholder->index_part(0, 0);
  placeholder->set_loaded(true);
  template_ = std::move(placeholder);
}

CountedPtr<Mesh> ResourceMapObject::find_loaded_mesh(int32_t mesh_resource_id) {
  EntityManager* entities = EntityManager::get_instance();
  if (!entities) return {};
  // The cast yields null for an entity of another kind, which then gives an empty pointer just
  // like a mesh that is not loaded yet.
  auto* entity = dynamic_cast<ResourceMesh*>(entities->get_entity("resource", mesh_resource_id));
  if (!entity || !entity->is_loaded()) return {};
  return CountedPtr<Mesh>(entity->get_mesh());
}

}  // namespace Terrain
