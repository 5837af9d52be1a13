#pragma once

#include <memory>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"

namespace Terrain {

// A MAPOBJECT resource ("resource_MAPOBJECT"): the "mapobject" record of
// the resource made into a MapobjectTemplate. Its mesh resources are waited
// for only when a requester's metadata holds "request_all_dependences";
// otherwise the template takes the meshes that are loaded when it is built.
class ResourceMapObject : public ResourceEntity {
 public:
  ResourceMapObject();
  ~ResourceMapObject() override;

  // The entity factory of "resource_MAPOBJECT".
  static std::unique_ptr<Entity> create();

  // None until the resource is initialised.
  const CountedPtr<MapobjectTemplate>& get_template() const { return template_; }

  // ---- ResourceEntity ----
  // Asks for the "mesh_data" mesh ids when a requester wants them all.
  void unpack_resource() override;
  // Builds the template, lets the packed resource go and answers true.
  bool initialize_resource(bool with_errors) override;
  // "error mapobject": a template whose mesh 0 is the error mesh, with its
  // "COLLISION" area.
  void initialize_dummy() override;

  // The mesh of a loaded MESH resource entity, or none.
  static CountedPtr<Mesh> find_loaded_mesh(int32_t mesh_resource_id);

 private:
  CountedPtr<MapobjectTemplate> template_;
  // What the template points at and must outlive it (the placeholder mesh).
  std::vector<CountedPtr<Mesh>> kept_;
};

}  // namespace Terrain
