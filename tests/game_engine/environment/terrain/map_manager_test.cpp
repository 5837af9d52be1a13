// The map manager over the real resource loader and mesh generator, with a
// project world of 3 x 3 regions (one grid place without a region) served
// by the real resource manager's thread from a memory store. The test runs
// the signalled jobs in order, as the terrain thread would.
#include "game_engine/environment/terrain/map_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/environment/terrain/terrain_loader_fixtures.h"
#include "tests/support/run_frames_until.h"

namespace Terrain {
namespace map_manager_test {

namespace fx = terrain_loader_fixtures;

constexpr const char* kLoader = TerrainResourceLoader::kTypeName;

using Pair = std::pair<int32_t, int32_t>;
Pair pair_of(Point2D p) {
  return {p.x, p.y};
}

class MapManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    world.vars.set_int_var("res_cache_enabled", 1);
    ids = fx::world_ids(3, 3);
    // Grid place (2, 2) has no region.
    ids[2 * 3 + 2] = -1;
    store = std::make_unique<MemoryRetriever>("memory retriever");
    fx::offer_world(*store, 3, 3, ids);
    manager = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& m) {
      register_terrain_resource_types(m);
      m.register_entity_type(kLoader, &TerrainResourceLoader::create);
    });
    ASSERT_NE(manager, nullptr);
    world.manager->initialize_entity(kLoader, 0, kLoader, nullptr);
    world.frames(1);
    loader = dynamic_cast<TerrainResourceLoader*>(world.manager->get_entity(kLoader, 0));
    ASSERT_NE(loader, nullptr);
    int ready = 0;
    sigc::connection connection =
        loader->world_map_data_ready.connect([&](TerrainWorldMap*) { ++ready; });
    loader->request_world_map(fx::kWorldMap);
    ASSERT_TRUE(run_frames_until([&] { return ready > 0; }, [&] { frame(); }));
    connection.disconnect();

    maps = std::make_unique<MapManager>(loader);
    maps->set_world_map_id(fx::kWorldMap);
    maps->initialize_generator_signal.connect([this] { jobs.push_back([this] { initialize(); }); });
    maps->generate_region_signal.connect([this](Point2D cell) {
      ++generated[pair_of(cell)];
      jobs.push_back([this, cell] { maps->generate_region(cell); });
    });
    maps->region_ready_signal.connect(
        [this](Point2D region, Point2D) { ++ready_regions[pair_of(region)]; });
    maps->empty_region_ready_signal.connect(
        [this](Point2D region, Point2D) { ++empty_regions[pair_of(region)]; });
    maps->region_left_signal.connect([this](Point2D region, Point2D cell) {
      left.push_back({pair_of(region), pair_of(cell)});
    });
    maps->unload_signal.connect([this](int32_t id) {
      unloaded.push_back(id);
      jobs.push_back([this, id] { maps->unload(id); });
    });
  }
  void TearDown() override {
    maps.reset();
    world.system.reset();
  }

  void frame() { world.frame(20); }

  // The initialize job: retried, a frame apart, until the generator is ready.
  void initialize() {
    ++initialize_jobs;
    while (!maps->initialize_generator()) {
      ++not_ready;
      frame();
      ASSERT_LT(not_ready, 2000);
    }
  }
  void run_jobs() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  void forget() {
    generated.clear();
    ready_regions.clear();
    empty_regions.clear();
    left.clear();
    unloaded.clear();
    initialize_jobs = 0;
    not_ready = 0;
  }

  std::vector<int32_t> ids;
  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  ResourceManager* manager = nullptr;
  TerrainResourceLoader* loader = nullptr;
  std::unique_ptr<MapManager> maps;

  std::deque<std::function<void()>> jobs;
  int initialize_jobs = 0;
  int not_ready = 0;
  std::map<Pair, int> generated, ready_regions, empty_regions;
  std::vector<std::pair<Pair, Pair>> left;
  std::vector<int32_t> unloaded;
};

TEST_F(MapManagerThreads, LoadsTheWindowAndDropsWhatLeftIt) {
  // One region let go, so the load's batch has something to wait for.
  loader->unload_region(fx::region_id(1, 1, 3));
  world.logger.take();
  maps->load(Point2D(1, 1), 2);
  ASSERT_EQ(jobs.size(), 1u);
  // The region is on its way: not ready, quietly.
  EXPECT_FALSE(maps->initialize_generator());
  EXPECT_TRUE(world.logger.take().empty());
  run_jobs();
  EXPECT_EQ(initialize_jobs, 1);
  EXPECT_GT(not_ready, 0);

  // The 4 x 4 window from (0, 0): the 3 x 3 inner cells are the world.
  EXPECT_EQ(maps->get_window_width(), 4);
  EXPECT_EQ(maps->get_window_depth(), 4);
  EXPECT_EQ(maps->get_subregions_per_side(), 4);
  EXPECT_EQ(generated.size(), 9u);
  for (const auto& [cell, count] : generated) EXPECT_EQ(count, 1) << cell.first << cell.second;
  EXPECT_EQ(ready_regions.size(), 8u);
  EXPECT_EQ(empty_regions.size(), 1u);
  EXPECT_EQ(empty_regions[Pair(2, 2)], 1);
  for (const auto& [region, count] : ready_regions) EXPECT_EQ(count, 1);
  EXPECT_EQ(ready_regions.count(Pair(2, 2)), 0u);
  // The last row and column only border the window.
  for (const auto& [region, cell] : left) {
    EXPECT_TRUE(cell.first == 3 || cell.second == 3) << cell.first << ", " << cell.second;
  }
  EXPECT_TRUE(unloaded.empty());

  // One region on: the column x = 0 leaves.
  forget();
  maps->load(Point2D(2, 1), 2);
  run_jobs();
  EXPECT_EQ(initialize_jobs, 1);
  maps->unload_old();
  std::vector<Pair> dropped;
  for (const auto& [region, cell] : left) {
    if (cell == pair_of(MapManager::kNoCell)) dropped.push_back(region);
  }
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<Pair>{{0, 0}, {0, 1}, {0, 2}}));
  std::sort(unloaded.begin(), unloaded.end());
  EXPECT_EQ(unloaded, (std::vector<int32_t>{fx::region_id(0, 0, 3), fx::region_id(0, 1, 3),
                                            fx::region_id(0, 2, 3)}));
  // The unload jobs let the loader go of them.
  run_jobs();
  for (int32_t id : unloaded) EXPECT_EQ(loader->get_region_resource(id), nullptr) << id;
  EXPECT_NE(loader->get_region_resource(fx::region_id(1, 1, 3)), nullptr);
  // A second unload_old has nothing left to announce.
  unloaded.clear();
  maps->unload_old();
  EXPECT_TRUE(unloaded.empty());
}

TEST_F(MapManagerThreads, RegionUnderAPositionAndMapObjects) {
  maps->load(Point2D(1, 1), 2);
  run_jobs();
  // Regions of 4 cells of 2 metres.
  struct Case {
    Vector3D position;
    Pair region;
  };
  const std::vector<Case> cases{{{0.0f, 5.0f, 0.0f}, {0, 0}},
                                {{7.9f, 0.0f, 8.0f}, {0, 1}},
                                {{17.0f, 0.0f, 3.0f}, {2, 0}},
                                {{-0.5f, 0.0f, -8.5f}, {-1, -2}}};
  for (const Case& c : cases) EXPECT_EQ(pair_of(maps->region_at(c.position)), c.region);

  int batches = 0;
  loader->map_objects_ready.connect(
      [&](const std::vector<Point2D>&, const std::vector<CountedPtr<MapobjectInstance>>&) {
        ++batches;
      });
  EXPECT_TRUE(maps->generate_mapobjects(1, 1));
  EXPECT_EQ(batches, 1);
  EXPECT_TRUE(maps->get_mesh_generator().has_generated_objects(1, 1));
  // The place without a region asks for nothing.
  EXPECT_TRUE(maps->generate_mapobjects(2, 2));
  EXPECT_EQ(batches, 1);
}

TEST(MapManagerWithoutLoader, NeverReady) {
  MapManager maps;
  EXPECT_FALSE(maps.initialize_generator());
  EXPECT_EQ(pair_of(maps.region_at(Vector3D(1, 2, 3))), pair_of(MapManager::kNoCell));
}

}  // namespace map_manager_test
}  // namespace Terrain
