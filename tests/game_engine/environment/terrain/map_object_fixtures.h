#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "game_engine/environment/terrain/hour_signal_source.h"
#include "game_engine/environment/terrain/map_object_node_owner.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

// Map objects for the node tests: templates of two box meshes, one held by
// the template and one a MESH resource that the mesh manager hands out once
// a real resource entity delivers it.
namespace map_object_fixtures {

constexpr int32_t kTemplate = 8100;
constexpr int32_t kMeshResource = 8200;

// A box of half size `size` around `centre`, with `collisions` influence
// areas named "COLLISION" and one named "WATER".
inline CountedPtr<Mesh> box_mesh(float size, const Vector3D& centre, int collisions = 0) {
  BoxVolume box;
  box.set(Vector3D(centre.x - size, centre.y - size, centre.z - size),
          Vector3D(centre.x + size, centre.y + size, centre.z + size));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  auto area = [&](const char* name) {
    auto volume = std::make_unique<PolygonVolume>();
    volume->set_from_box(box);
    return CountedPtr<InfluenceArea>::adopt(new InfluenceArea(name, std::move(volume), 0));
  };
  if (collisions > 0) {
    InfluenceAreas* areas = mesh->get_writable_influence_areas();
    for (int i = 0; i < collisions; ++i) areas->add_area(area("COLLISION"));
    areas->add_area(area("WATER"));
  }
  return mesh;
}

// Mesh 0 held by the template (two collision areas), mesh 1 the MESH
// resource, each with its "dob_name".
inline CountedPtr<Terrain::MapobjectTemplate> two_mesh_template() {
  auto made =
      CountedPtr<Terrain::MapobjectTemplate>::adopt(new Terrain::MapobjectTemplate(kTemplate, 1));
  Terrain::MapobjectMesh& first = made->edit_mesh(0);
  first.resource_id = kMeshResource + 1;
  first.mesh = box_mesh(0.5f, Vector3D(0, 0, 0), 2);
  first.properties.set_str_var("dob_name", "door");
  Terrain::MapobjectMesh& second = made->edit_mesh(1);
  second.resource_id = kMeshResource;
  second.matrix.load_translate(Vector3D(0.25f, 0, 0));
  second.properties.set_str_var("dob_name", "gate");
  return made;
}

// The MESH resource entity of a box, its requester "holder":0; delivered
// to the mesh manager with "resource_loaded".
inline void deliver_mesh(resource_test::World& world, int32_t id, float size) {
  if (!world.manager->get_entity("holder", 0)) world.add_recorder("holder", 0);
  auto* init = new Message;
  std::vector<std::string> names = {"holder"};
  std::vector<int32_t> instances = {0};
  init->set_string_array_var("parent_names", &names);
  init->set_int_array_var("parent_instances", &instances);
  std::unique_ptr<Resource> packed =
      ResourceMeshConvert::pack_meshes({box_mesh(size, Vector3D(0, 0, 0), 1)});
  packed->set_id(id);
  packed->set_name("MESH");
  packed->set_description("box " + std::to_string(id));
  init->set_pointer_var("packed_data", packed.release());
  world.manager->initialize_entity("resource", id, "resource_MESH", init);
  auto* note = new Message;
  note->set_int_var("resource_id", id);
  note->set_pointer_var("resource_ptr", world.manager->get_entity("resource", id));
  world.post("resource_loaded", "mesh_manager", 0, note, "resource", id);
  world.frames(1);
}

class RecordingOwner : public Terrain::MapObjectNodeOwner {
 public:
  void map_object_node_ready(Terrain::MapObjectNode&) override { ++ready; }
  int ready = 0;
};

// A "world_map" entity with the clock's hour signals.
class HourWorldMap : public Entity, public Terrain::HourSignalSource {
 public:
  sigc::signal0<void>& at_time(const std::string& name) override { return hours[name]; }
  std::map<std::string, sigc::signal0<void>> hours;
};

}  // namespace map_object_fixtures
