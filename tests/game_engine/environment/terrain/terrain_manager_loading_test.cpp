// A full load through the terrain manager on its own thread: a project
// world of 3 x 3 regions (grid place (2, 2) without a region) served by the
// real resource manager's thread from a memory store, the resource loader
// the manager makes itself, the map manager and the mesh generator; the main
// loop on a manual clock. The region callbacks make bare records, so the
// main thread's part (attaching and placing the height-map nodes) shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/environment/terrain/terrain_loader_fixtures.h"
#include "tests/game_engine/environment/terrain/terrain_manager_fixtures.h"
#include "tests/game_engine/environment/terrain/terrain_streaming_fixture.h"
#include "tests/support/run_frames_until.h"

namespace Terrain {
namespace terrain_manager_loading_test {

namespace fx = terrain_loader_fixtures;
using terrain_manager_fixtures::RecordingManager;

class TerrainManagerLoadThreads : public testing::Test {
 protected:
  void SetUp() override {
    world.vars.set_int_var("res_cache_enabled", 1);
    world.vars.set_int_var("cl_terrain_load_radius", 2, GlobalVars::VAR);
    std::vector<int32_t> ids = fx::world_ids(3, 3);
    ids[2 * 3 + 2] = -1;
    store = std::make_unique<MemoryRetriever>("memory retriever");
    fx::offer_world(*store, 3, 3, ids);
    manager = terrain_manager_fixtures::start_streaming_manager(world, *store, graph);
    ASSERT_NE(manager, nullptr);
    manager->terrain_loaded.connect([this] { ++loaded; });
    manager->world_map_ready.connect([this] { ++ready; });
  }
  void TearDown() override { world.system.reset(); }

  void frame() { world.frame(20); }

  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  Scene::SceneGraph graph{false, 1.0f, 0, 0, 1, 1, 1};
  RecordingManager* manager = nullptr;
  int loaded = 0;
  int ready = 0;
};

TEST_F(TerrainManagerLoadThreads, FullLoadAnnouncesTerrainLoadedOnce) {
  // Asked before the world map is known: the request waits for it.
  EXPECT_TRUE(manager->queue_load_request(Vector3D(11.0f, 0.0f, 13.0f), 2, false, false));
  manager->set_world_map_id(fx::kWorldMap);
  ASSERT_NE(manager->get_loader(), nullptr);
  EXPECT_EQ(world.manager->get_entity(TerrainResourceLoader::kTypeName, 0), manager->get_loader());
  ASSERT_TRUE(run_frames_until([&] { return loaded > 0; }, [&] { frame(); }));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(ready, 1);
  EXPECT_FALSE(manager->is_load_in_progress());
  EXPECT_FALSE(manager->is_load_started());
  EXPECT_FALSE(manager->is_notify_pending());

  const std::vector<int32_t> kinds = manager->job_kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), LOAD);
  EXPECT_EQ(kinds.back(), NOTIFY_COMPLETION);
  const auto count = [&](int32_t kind) { return std::count(kinds.begin(), kinds.end(), kind); };
  EXPECT_EQ(count(LOAD), 1);
  EXPECT_EQ(count(GENERATE_REGION), 9);
  EXPECT_EQ(count(INIT), 8);
  EXPECT_EQ(count(INIT_EMPTY), 1);
  // The place without a region holds the loader's empty region, so its
  // cell is not flagged empty and asks (for nothing) too.
  EXPECT_EQ(count(GENERATE_MAPOBJECTS), 9);
  EXPECT_EQ(count(UNLOAD_OLD), 1);
  EXPECT_EQ(count(NOTIFY_COMPLETION), 1);
  EXPECT_GE(count(INITIALIZE_GENERATOR), 1);
  const auto unload_old = std::find(kinds.begin(), kinds.end(), UNLOAD_OLD);
  EXPECT_LT(unload_old - kinds.begin(), static_cast<long>(kinds.size()) - 1);
  // Every subregion of every region was updated once.
  EXPECT_EQ(manager->subregion_updates,
            9 * MapManager::kSubregionsPerSide * MapManager::kSubregionsPerSide);

  // The records' nodes are in the room, where their regions lie.
  EXPECT_EQ(manager->get_region_count(), 9u);
  for (int32_t x = 0; x < 3; ++x) {
    for (int32_t z = 0; z < 3; ++z) {
      TerrainRegion* region = manager->find_region(x, z);
      ASSERT_NE(region, nullptr) << x << ", " << z;
      EXPECT_EQ(region->empty, x == 2 && z == 2);
      Scene::Node* node = region->get_height_map_node();
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->get_parent(), graph.get_room(0));
      EXPECT_EQ(node->get_position().x, static_cast<float>(x * 8));
      EXPECT_EQ(node->get_position().z, static_cast<float>(z * 8));
    }
  }
  EXPECT_EQ(manager->get_current_region().x, 1);
  EXPECT_EQ(manager->get_current_region().y, 1);

  // A new load radius reloads the current region with it.
  world.vars.set_int_var("cl_terrain_load_radius", 3);
  ASSERT_TRUE(run_frames_until([&] { return loaded > 1; }, [&] { frame(); }));
  const std::vector<int32_t> again = manager->job_kinds();
  EXPECT_EQ(std::count(again.begin(), again.end(), LOAD), 2);
}

// Asked once the world map is known but before its UNLOAD_ALL_REGIONS ran
// (the next frame): the request waits for the unload instead of opening
// its window under it.
TEST_F(TerrainManagerLoadThreads, RequestRightAfterTheWorldMapArrives) {
  manager->set_world_map_id(fx::kWorldMap);
  ASSERT_TRUE(run_frames_until([&] { return ready > 0; }, [&] { frame(); }));
  EXPECT_TRUE(manager->queue_load_request(Vector3D(3.0f, 0.0f, 3.0f), 2, true, false));
  ASSERT_TRUE(run_frames_until([&] { return loaded > 0; }, [&] { frame(); }));
  EXPECT_EQ(manager->get_region_count(), 9u);
  EXPECT_EQ(manager->get_current_region().x, 0);
}

}  // namespace terrain_manager_loading_test
}  // namespace Terrain
