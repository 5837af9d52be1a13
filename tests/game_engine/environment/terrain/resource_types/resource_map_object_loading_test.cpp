// MAPOBJECT resources through the resource manager's thread: project-made
// "mapobject" records served from the memory store to "resource_MAPOBJECT"
// entities, with MESH resources beside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "game_engine/environment/terrain/resource_types/resource_map_object.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/environment/terrain/types/mapobject_records.h"
#include "tests/support/run_frames_until.h"

namespace Terrain {
namespace {

using resource_test::Recorder;
using resource_test::World;

// 501 is stored, 502 only listed; 60 and 61 are the same stored record, 62
// is listed but not stored.
constexpr int32_t kHutMesh = 501, kMissingMesh = 502, kHut = 60, kHutAll = 61, kLost = 62;
// The list rows and the stored resources share this number, so listed and stored versions agree.
// The template test expects it back from the finished shape.
constexpr uint32_t kVersion = 4;

// Turns a box 2 units long on each side, standing on y = 0, into a mesh and packs it as a
// resource. Id, version and name are set after packing, because they belong to the resource and
// not to the mesh.
std::unique_ptr<Resource> mesh_resource(int32_t id) {
  BoxVolume box;
  box.set(Vector3D(-1, 0, -1), Vector3D(1, 2, 1));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_mesh(*mesh);
  packed->set_id(id);
  packed->set_version(kVersion);
  packed->set_name("MESH");
  packed->set_description("hut mesh");
  return packed;
}

// The record goes through its packed bytes, as a store keeps it.
Resource mapobject_resource(int32_t id) {
  std::vector<uint8_t> bytes;
  mapobject_records::resource_record(mapobject_records::sample_mapobject()).pack(bytes);
  Resource r;
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not compile
  // in a function that returns a Resource.
  EXPECT_TRUE(r.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
  r.set_id(id);
  r.set_version(kVersion);
  r.set_name("MAPOBJECT");
  r.set_description("hut");
  return r;
}

// SetUp fills the store, then starts a manager that reads from it. A test sends its request as the
// recorder "mapobject_test" and runs frames until the answer has arrived among the recorder's
// messages, and only then looks at the entities.
class MapObjectLoadingThreads : public testing::Test {
 protected:
  void SetUp() override {
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    requester = world.add_recorder("mapobject_test", 0);
    std::vector<resource_test::ListRow> rows;
    for (int32_t id : {kHutMesh, kMissingMesh})
      rows.emplace_back(id, "mesh", "MESH", "m", kVersion, 10);
    for (int32_t id : {kHut, kHutAll, kLost}) {
      rows.emplace_back(id, "hut", "MAPOBJECT", "h", kVersion, 10);
    }
    // Everything is offered before the manager starts, so no test depends on a resource being
    // added while the manager's thread is already at work.
    store->offer(resource_test::list_resource(rows));
    store->offer(*mesh_resource(kHutMesh));
    store->offer(mapobject_resource(kHut));
    store->offer(mapobject_resource(kHutAll));
    // The callback registers the terrain types and the mesh type. The dynamic_casts in the tests
    // rely on it: "resource_MESH" has to become a ResourceMesh, and the MAPOBJECT entities a
    // ResourceMapObject.
    manager = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& m) {
      register_terrain_resource_types(m);
      m.register_entity_type("resource_MESH", &ResourceMesh::create);
    });
    // The null test comes first because the next line dereferences the pointer. A fatal failure in
    // SetUp also keeps the test body from running without a manager.
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->is_ready());
  }

  // Loading goes through another thread, so the number of frames it takes is not fixed. Callers
  // pass a condition instead of a frame count and check the returned result.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world.frame(20); });
  }

  // Searches all the messages the recorder holds, not just the newest one. An earlier answer of
  // the same type and id therefore counts too, and a second wait for the same pair could end at
  // once.
  bool answered(const char* type, int32_t id) const {
    for (const Message& m : requester->received) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      // Comparing with a std::string compares the text. The var test guards to_int against
      // messages that carry no resource_id.
      if (type == std::string(m.get_type()) && var && var->to_int() == id) return true;
    }
    return false;
  }

  // Asks for `id` with `metadata` and waits for the answer.
  ResourceMapObject* load(int32_t id, const DynamicDataStruct* metadata = nullptr) {
    // A failed wait is only recorded here and the lookup still runs. The result is null when there
    // is no entity or it has another type, so callers assert on it before use.
    request_resource(requester, id, metadata);
    EXPECT_TRUE(run_until([&] { return answered("resource_loaded", id); }));
    return dynamic_cast<ResourceMapObject*>(world.manager->get_entity("resource", id));
  }

  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  // Members are destroyed in reverse order of declaration. Moving the store below this line would
  // free it while the manager's thread could still read from it.
  World world;
  // Both plain pointers are filled in SetUp and are not deleted by the fixture.
  Recorder* requester = nullptr;
  ResourceManager* manager = nullptr;
};

// Mesh 501 is loaded first, on its own request, so that it is already live when map object 60
// arrives. The template can then pick it up without asking for anything.
TEST_F(MapObjectLoadingThreads, TemplateTakesTheLoadedMeshes) {
  request_resource(requester, kHutMesh);
  ASSERT_TRUE(run_until([&] { return answered("resource_loaded", kHutMesh); }));
  auto* mesh_entity = dynamic_cast<ResourceMesh*>(world.manager->get_entity("resource", kHutMesh));
  ASSERT_NE(mesh_entity, nullptr);
  ASSERT_NE(mesh_entity->get_mesh(), nullptr);

  ResourceMapObject* entity = load(kHut);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "MAPOBJECT");
  // Nobody asked for them all: no mesh was waited for.
  EXPECT_TRUE(entity->get_dependencies().empty());
  EXPECT_EQ(entity->get_resource(), nullptr);
  const CountedPtr<MapobjectTemplate>& shape = entity->get_template();
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->get_resource_id(), kHut);
  EXPECT_EQ(shape->get_version(), kVersion);
  EXPECT_TRUE(shape->is_loaded());

  ASSERT_EQ(shape->get_mesh_count(), 3);
  // The same Mesh object and not a copy: the pointers are compared.
  EXPECT_EQ(shape->get_mesh_object(0), mesh_entity->get_mesh());
  // Mesh 1 of the sample names no resource, which reads as -1. Mesh 2 names 502, so its id is
  // known although its object stays null.
  EXPECT_EQ(shape->get_mesh_resource_id(1), -1);
  EXPECT_EQ(shape->get_mesh_resource_id(2), kMissingMesh);
  EXPECT_EQ(shape->get_mesh_object(2), nullptr);
  EXPECT_EQ(shape->get_mesh_part_id(2), 2);
  EXPECT_EQ(shape->get_mesh_index(2), 2);
  // The argument is a part id and not a position: part 10 leads to mesh 0.
  EXPECT_EQ(shape->get_mesh_index(10), 0);
  ASSERT_EQ(shape->get_camera_count(), 1);
  EXPECT_EQ(shape->get_camera(0)->items.size(), 2u);
  // The two lights differ on purpose: "short" ends up with the identity matrix, while "lamp" has a
  // matrix of its own.
  EXPECT_TRUE(shape->get_light_matrix(shape->get_light_index("short")).cmp(IDENTITY));
  EXPECT_FALSE(shape->get_light_matrix(shape->get_light_index("lamp")).cmp(IDENTITY));
  // Reading the template must not start a load of 502 by itself, so no entity exists for it.
  EXPECT_EQ(world.manager->get_entity("resource", kMissingMesh), nullptr);
}

TEST_F(MapObjectLoadingThreads, AllDependencesAreAskedForWhenWanted) {
  DynamicDataStruct metadata;
  metadata.set_int_var("request_all_dependences", 1);
  // The answer is "resource_loaded" even though 502 cannot be had: a failed dependency ends the
  // wait just as a loaded one does.
  ResourceMapObject* entity = load(kHutAll, &metadata);
  ASSERT_NE(entity, nullptr);
  // The manager got both mesh ids; the stored one loaded, the other failed.
  const ResourceEntity::Dependencies& asked = entity->get_dependencies();
  ASSERT_EQ(asked.size(), 2u);
  // Both keys are asserted first because at() throws for an absent key.
  ASSERT_TRUE(asked.count(kHutMesh) && asked.count(kMissingMesh));
  EXPECT_EQ(asked.at(kHutMesh).state, ResourceEntity::DEPENDENCY_LOADED);
  EXPECT_EQ(asked.at(kMissingMesh).state, ResourceEntity::DEPENDENCY_FAILED);
  // At least 1, since the map object's dependency counts as a use of the mesh.
  EXPECT_GE(manager->get_use_count(kHutMesh), 1);
  auto* mesh_entity = dynamic_cast<ResourceMesh*>(world.manager->get_entity("resource", kHutMesh));
  ASSERT_NE(mesh_entity, nullptr);
  ASSERT_NE(mesh_entity->get_mesh(), nullptr);
  const CountedPtr<MapobjectTemplate>& shape = entity->get_template();
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->get_mesh_object(0), mesh_entity->get_mesh());
  EXPECT_EQ(shape->get_mesh_object(2), nullptr);
  // The 61 in the expected text is kHutAll written out, so the two have to change together.
  EXPECT_TRUE(World::contains(world.log_lines(Logger::INFO),
                              "Some dependences for resource 61 failed to load"));
}

TEST_F(MapObjectLoadingThreads, MissingResourceGivesThePlaceholder) {
  // Written out by hand because dont_fail sits in the message itself beside the id, whereas load()
  // passes its options as metadata.
  auto* msg = new Message;
  msg->set_int_var("id", kLost);
  msg->set_int_var("dont_fail", 1);
  world.post("request_resource_load", "resource_manager", 0, msg, "mapobject_test", 0);
  // Resource 62 is listed but has no data, yet with dont_fail the requester is told
  // "resource_loaded" and receives a placeholder entity.
  ASSERT_TRUE(run_until([&] { return answered("resource_loaded", kLost); }));
  auto* entity = dynamic_cast<ResourceMapObject*>(world.manager->get_entity("resource", kLost));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "MAPOBJECT");
  // Version 0 and the description set the placeholder apart from real data; the list row for 62
  // says version 4.
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_description(), "error mapobject");
  const CountedPtr<MapobjectTemplate>& shape = entity->get_template();
  ASSERT_TRUE(shape);
  // The placeholder's template keeps the id that was asked for.
  EXPECT_EQ(shape->get_resource_id(), kLost);
  ASSERT_EQ(shape->get_mesh_count(), 1);
  EXPECT_EQ(shape->get_mesh_index(0), 0);
  Mesh* mesh = shape->get_mesh_object(0);
  ASSERT_NE(mesh, nullptr);
  // The single mesh has real surfaces and exactly one influence area with a filled volume, so code
  // that uses the placeholder finds geometry and a "COLLISION" area.
  EXPECT_GT(mesh->get_surface_count(), 0u);
  ASSERT_NE(mesh->get_influence_areas(), nullptr);
  ASSERT_EQ(mesh->get_influence_areas()->get_area_count(), 1u);
  const InfluenceArea* area = mesh->get_influence_areas()->get_area(0);
  EXPECT_EQ(area->get_name(), "COLLISION");
  EXPECT_GT(area->volume->get_num_points(), 0u);
}

}  // namespace
}  // namespace Terrain
