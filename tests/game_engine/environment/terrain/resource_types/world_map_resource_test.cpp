// "resource_WORLDMAP" entities: the record read into a TerrainWorldMap, the
// map ids asked for only with a renderer, and a whole load through the
// resource manager's thread from the memory store.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "game_engine/environment/terrain/resource_types/resource_world_map.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"

namespace Terrain {
namespace {

using resource_test::Recorder;
using resource_test::World;

// Five different ids, so that a map id read into the wrong field, or asked for out of turn, shows
// up in the comparisons.
constexpr int32_t kWorldMap = 3000, kNormals = 3001, kColormap = 3002, kWeights = 3003,
                  kUsages = 3004;

// A WORLDMAP resource of 3 x 2 regions 10 to 15 with the four map ids.
std::unique_ptr<Resource> world_map_resource(bool with_maps = true) {
  auto r = std::make_unique<Resource>();
  r->set_id(kWorldMap);
  r->set_version(2);
  r->set_name("WORLDMAP");
  r->set_description("continent");
  // Cell size, region width and region depth all differ, so a test can tell which of them ended up
  // in a getter.
  r->set_int_var("global_cell_size", 2);
  r->set_int_var("global_region_width", 64);
  r->set_int_var("global_region_depth", 128);
  r->set_int_var("region_count_x", 3);
  r->set_int_var("region_count_z", 2);
  r->set_int_var("water_level", 12);
  // The ids run along x first, then z: region (x, z) is entry z * 3 + x. So (0, 1) is entry 3, id
  // 13, and (2, 1) is entry 5, id 15.
  const std::vector<int32_t> regions{10, 11, 12, 13, 14, 15};
  r->set_int_array_var("region_resource_id", &regions);
  if (with_maps) {
    // Set in another order than the one asked in.
    r->set_int_var("usages_id", kUsages);
    r->set_int_var("indices_weights_id", kWeights);
    r->set_int_var("colormap_id", kColormap);
    r->set_int_var("normals_id", kNormals);
  }
  return r;
}

TEST(WorldMapRecord, RecordGivesTheWorldMap) {
  const std::unique_ptr<Resource> r = world_map_resource();
  const CountedPtr<TerrainWorldMap> map = Resource_WorldMap::read_world_map(kWorldMap, *r);
  EXPECT_EQ(map->get_resource_id(), kWorldMap);
  EXPECT_EQ(map->get_cell_size(), 2);
  // The depth is read last into the one region size.
  EXPECT_EQ(map->get_region_size(), 128);
  EXPECT_EQ(map->get_region_count_x(), 3);
  EXPECT_EQ(map->get_region_count_z(), 2);
  EXPECT_EQ(map->get_water_level(), 12);
  EXPECT_EQ(map->get_normals_id(), kNormals);
  EXPECT_EQ(map->get_colormap_id(), kColormap);
  EXPECT_EQ(map->get_indices_weights_id(), kWeights);
  EXPECT_EQ(map->get_usages_id(), kUsages);
  EXPECT_EQ(map->get_region_id(2, 1), 15);
  // The reverse search: 14 is entry 4 of the list, and 4 = 1 * 3 + 1 gives x 1, z 1.
  EXPECT_EQ(map->find_region(14), std::make_pair(1, 1));
  // Without "texture_resource_ids": 16 of -1, and 16 written back.
  EXPECT_EQ(map->get_texture_ids(), std::vector<int32_t>(16, -1));
  DynamicDataStruct back;
  map->write_record(back);
  EXPECT_EQ(back.get_int_array_var("texture_resource_ids"), std::vector<int32_t>(16, -1));
}

// In memory a stored list keeps its own length, here three entries. Only write_record brings it to
// sixteen, with -1 in the places after the stored ones.
TEST(WorldMapRecord, StoredTexturesReplaceTheSixteen) {
  std::unique_ptr<Resource> r = world_map_resource();
  const std::vector<int32_t> textures{5, 6, 7};
  r->set_int_array_var("texture_resource_ids", &textures);
  const CountedPtr<TerrainWorldMap> map = Resource_WorldMap::read_world_map(kWorldMap, *r);
  EXPECT_EQ(map->get_texture_ids(), textures);
  DynamicDataStruct back;
  map->write_record(back);
  std::vector<int32_t> sixteen(16, -1);
  sixteen[0] = 5;
  sixteen[1] = 6;
  sixteen[2] = 7;
  EXPECT_EQ(back.get_int_array_var("texture_resource_ids"), sixteen);
}

// A value that can't be used counts as missing instead of failing the read: sizes and the water
// level fall back to 0, map ids to -1. Numbers of another kind are cut to whole ones where they
// fit.
TEST(WorldMapRecord, MissingAndOddKeys) {
  // Has to exist before the record is read, since the message counted at the end is logged during
  // the reading.
  RecordingLogger logger;
  DynamicDataStruct record;
  record.set_str_var("global_cell_size", "two");
  // Cut, not rounded: 2.9 gives 2 columns, which with the single row makes two regions.
  record.set_float_var("region_count_x", 2.9f);
  record.set_int_var("region_count_z", 1);
  // Far outside the range of an int32_t, so the water level comes out as 0 and not as some clipped
  // value.
  record.set_double_var("water_level", 1e300);
  // Text that looks like a list is still not an int array, so neither of the two regions gets an
  // id from it.
  record.set_str_var("region_resource_id", "10, 11");
  const CountedPtr<TerrainWorldMap> map = Resource_WorldMap::read_world_map(1, record);
  EXPECT_EQ(map->get_cell_size(), 0);
  EXPECT_EQ(map->get_region_size(), 0);
  EXPECT_EQ(map->get_region_count_x(), 2);
  EXPECT_EQ(map->get_water_level(), 0);
  EXPECT_EQ(map->get_normals_id(), -1);
  // No list: both entries -1, said once.
  EXPECT_EQ(map->get_region_id(1, 0), -1);
  EXPECT_EQ(logger.take_messages("Terrain World Map", Logger::ERROR_MINOR).size(), 1u);
}

// The entity made as the resource manager makes it, with "region_test" as
// its requester; the resource manager is a recorder.
class WorldMapEntity : public testing::Test {
 protected:
  void SetUp() override {
    // The types must be registered before start() names "resource_WORLDMAP" to the entity manager.
    register_terrain_resource_types(*world.manager);
    // Name and instance must match the parent_names and parent_instances that start() sends, or
    // the "resource_loaded" answer would not reach this recorder.
    requester = world.add_recorder("region_test", 0);
    // Stands where the entity sends its load requests. It only records them, so a map that is
    // asked for never arrives and the entity keeps waiting.
    resource_manager = world.add_recorder("resource_manager", 0);
  }
  // The entities have to go while the renderer still exists. Left to the members' destructors the
  // renderer would go first, as it is declared after the world.
  void TearDown() override {
    world.system.reset();
    renderer.reset();
  }

  // Call this before start(), because the entity decides while it is initialized whether to ask
  // for its maps. A failed ASSERT here leaves only this function, not the calling test.
  void with_renderer() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
  }

  // Makes the entity from a packed resource, or the placeholder when given null, and runs frames
  // so that the messages it sends are delivered. The result is null if no entity of that type came
  // out, so tests check it before use.
  Resource_WorldMap* start(std::unique_ptr<Resource> packed) {
    auto* init = new Message;
    if (packed) {
      // The message carries a plain pointer, so the unique_ptr gives up the resource here and this
      // test no longer deletes it.
      init->set_pointer_var("packed_data", packed.release());
    } else {
      init->set_int_var("dummy_resource", 0);
    }
    // Names and instances are parallel arrays: entry 0 of both together means the entity
    // "region_test", instance 0.
    const std::vector<std::string> names{"region_test"};
    const std::vector<int32_t> instances{0};
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    world.manager->initialize_entity("resource", kWorldMap, "resource_WORLDMAP", init);
    world.frames();
    return dynamic_cast<Resource_WorldMap*>(world.manager->get_entity("resource", kWorldMap));
  }

  // Keeps the order in which the requests came in, which the first test relies on.
  std::vector<int32_t> requested_ids() const {
    std::vector<int32_t> ids;
    for (const Message& m : resource_manager->of_type("request_resource_load")) {
      ids.push_back(m.get_int_var("id"));
    }
    return ids;
  }

  World world;
  std::unique_ptr<Renderizer> renderer;
  Recorder* requester = nullptr;
  Recorder* resource_manager = nullptr;
};

// The ids are asked for as normals, colormap, weights, usages, although the resource sets them the
// other way round. With no answer coming, the entity stays unloaded and hands out no world map
// yet.
TEST_F(WorldMapEntity, WithARendererTheMapsAreAskedForInOrder) {
  with_renderer();
  Resource_WorldMap* entity = start(world_map_resource());
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(requested_ids(), (std::vector<int32_t>{kNormals, kColormap, kWeights, kUsages}));
  EXPECT_FALSE(entity->is_loaded());
  EXPECT_FALSE(entity->get_world_map());
}

// With nothing to wait for, the entity is finished within start(): the world map is handed out,
// the packed resource is no longer held, and the requester is told exactly once.
TEST_F(WorldMapEntity, WithoutARendererNothingIsAskedFor) {
  Resource_WorldMap* entity = start(world_map_resource());
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(requested_ids().empty());
  EXPECT_TRUE(entity->is_loaded());
  ASSERT_TRUE(entity->get_world_map());
  EXPECT_TRUE(entity->get_world_map()->is_loaded());
  EXPECT_EQ(entity->get_world_map()->get_region_id(0, 1), 13);
  EXPECT_EQ(entity->get_resource(), nullptr);
  EXPECT_EQ(requester->count("resource_loaded"), 1u);
}

// A map id missing from the resource leads to no request at all, rather than to a request for id
// -1.
TEST_F(WorldMapEntity, OnlyTheMapsTheResourceHoldsAreAskedFor) {
  with_renderer();
  std::unique_ptr<Resource> r = world_map_resource(false);
  r->set_int_var("colormap_id", kColormap);
  start(std::move(r));
  EXPECT_EQ(requested_ids(), (std::vector<int32_t>{kColormap}));
}

// The placeholder keeps the id it was asked for under, so whoever wanted the real map can still
// use it, but its version is 0 and its one region has no resource, id -1.
TEST_F(WorldMapEntity, PlaceholderIsOneFlatRegion) {
  Resource_WorldMap* entity = start(nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "WORLDMAP");
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_description(), "error worldmap");
  const CountedPtr<TerrainWorldMap>& map = entity->get_world_map();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->get_resource_id(), kWorldMap);
  EXPECT_EQ(map->get_water_level(), 1);
  EXPECT_EQ(map->get_cell_size(), TerrainWorldMap::kPlaceholderCellSize);
  EXPECT_EQ(map->get_region_size(), TerrainWorldMap::kPlaceholderRegionSize);
  EXPECT_EQ(map->get_region_count_x(), TerrainWorldMap::kPlaceholderRegionCountX);
  EXPECT_EQ(map->get_region_count_z(), TerrainWorldMap::kPlaceholderRegionCountZ);
  EXPECT_EQ(map->get_region_id(0, 0), -1);
}

// Through the resource manager's thread: the normal map is a stored BINARY
// resource, the colour map is listed but nowhere to be had.
class WorldMapLoadingThreads : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    requester = world.add_recorder("world_map_test", 0);
    // The list tells the manager which resources exist. The colour map has an entry here but is
    // never offered to the store, which is what makes its load fail later.
    store->offer(resource_test::list_resource({{kWorldMap, "continent", "WORLDMAP", "w", 2, 10},
                                               {kNormals, "normals", "BINARY", "n", 1, 10},
                                               {kColormap, "colours", "BINARY", "c", 1, 10}}));
    Resource normals;
    normals.set_id(kNormals);
    normals.set_version(1);
    normals.set_name("BINARY");
    normals.set_description("normals");
    normals.set_int_var("payload", 1);
    store->offer(normals);
    // Built without the four map ids and then given two, so that exactly two dependencies are
    // expected: one that loads and one that fails.
    std::unique_ptr<Resource> map = world_map_resource(false);
    map->set_int_var("normals_id", kNormals);
    map->set_int_var("colormap_id", kColormap);
    store->offer(*map);
    // The types are registered through the callback given to the start function. "resource_BINARY"
    // is needed besides the terrain types because both maps are listed as BINARY.
    manager = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& m) {
      register_terrain_resource_types(m);
      m.register_entity_type("resource_BINARY",
                             [] { return std::make_unique<DataResourceEntity>(); });
    });
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->is_ready());
  }
  // The system goes first, while both the renderer and the store are still there. The store is
  // left to the member destructors.
  void TearDown() override {
    world.system.reset();
    renderer.reset();
  }

  // True once the requester has received a message of this type about this resource. Messages
  // without a "resource_id" are passed over, and the std::string makes the type comparison one of
  // text, not of pointers.
  bool answered(const char* type, int32_t id) const {
    for (const Message& m : requester->received) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      if (type == std::string(m.get_type()) && var && var->to_int() == id) return true;
    }
    return false;
  }

  std::unique_ptr<Renderizer> renderer;
  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  World world;
  Recorder* requester = nullptr;
  ResourceManager* manager = nullptr;
};

TEST_F(WorldMapLoadingThreads, FailedMapIsLoggedAndTheWorldMapStillLoads) {
  request_resource(requester, kWorldMap);
  // The loading runs on another thread, so the number of frames it takes isn't fixed. Frames are
  // run until the answer is there.
  ASSERT_TRUE(run_frames_until([&] { return answered("resource_loaded", kWorldMap); },
                               [this] { world.frame(20); }));
  auto* entity = dynamic_cast<Resource_WorldMap*>(world.manager->get_entity("resource", kWorldMap));
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->is_loaded());
  // The failed colour map still counts as a dependency, next to the normal map that loaded.
  EXPECT_EQ(entity->get_dependencies().size(), 2u);
  // The failure of one map is not passed on: the requester sees an ordinary "resource_loaded" for
  // the world map.
  for (const Message& m : requester->of_type("resource_loaded")) {
    EXPECT_FALSE(m.is_var("resource_failed"));
  }
  const CountedPtr<TerrainWorldMap>& map = entity->get_world_map();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->get_region_size(), 128);
  EXPECT_EQ(map->get_region_id(2, 1), 15);
  EXPECT_EQ(map->get_normals_id(), kNormals);
  // The id stays as stored even though its resource could not be loaded; it is not reset to -1.
  EXPECT_EQ(map->get_colormap_id(), kColormap);
  EXPECT_EQ(map->get_texture_ids(), std::vector<int32_t>(16, -1));
  // The failure shows only in the log, as exactly one message at this level.
  EXPECT_EQ(world.logger.take_messages("Resource WorldMap", Logger::ERROR_CRASH),
            std::vector<std::string>{
                "Resource_WorldMap::initialize_resource: Found errors -> p_with_errors == true\n"});
}

}  // namespace
}  // namespace Terrain
