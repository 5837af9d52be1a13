// The terrain resource loader against the real resource manager on its own
// thread, with a project world of 3 x 3 regions in the memory store: the
// world-wide pass with and without the binary maps, unloading everything
// behind the release timer, and a terrain thread asking for windows while
// the main thread delivers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/environment/terrain/terrain_loader_fixtures.h"
#include "tests/support/run_frames_until.h"

namespace Terrain {
namespace loader_loading_test {

namespace fx = terrain_loader_fixtures;

constexpr const char* kLoader = TerrainResourceLoader::kTypeName;

class TerrainLoaderThreads : public testing::Test {
 protected:
  void start(bool with_maps) {
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    std::vector<resource_test::ListRow> rows{
        {fx::kWorldMap, "loader world", "WORLDMAP", "w", 1, 10}};
    for (int32_t z = 0; z < 3; ++z) {
      for (int32_t x = 0; x < 3; ++x) {
        const int32_t id = fx::region_id(x, z, 3);
        rows.emplace_back(id, "region", "TERRAIN_REGION", "r", 1, 10);
        store->offer(*fx::region_resource(id, x, z));
      }
    }
    if (with_maps) {
      for (int32_t id : {fx::kWeights, fx::kUsages}) {
        rows.emplace_back(id, "map", "BINARY", "b", 1, 10);
        store->offer(*fx::binary_resource(id));
      }
    }
    store->offer(resource_test::list_resource(rows));
    store->offer(*fx::world_map_resource(3, 3, fx::world_ids(3, 3), with_maps));
    manager = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& m) {
      register_terrain_resource_types(m);
      m.register_entity_type("resource_BINARY",
                             [] { return std::make_unique<DataResourceEntity>(); });
      m.register_entity_type(kLoader, &TerrainResourceLoader::create);
    });
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->is_ready());
    world.manager->initialize_entity(kLoader, 0, kLoader, nullptr);
    world.frames(1);
    loader = dynamic_cast<TerrainResourceLoader*>(world.manager->get_entity(kLoader, 0));
    ASSERT_NE(loader, nullptr);
    loader->world_map_data_ready.connect([this](TerrainWorldMap*) { ++world_ready; });
  }
  void TearDown() override { world.system.reset(); }

  void frame() { world.frame(20); }

  bool exists(int32_t id) const { return world.manager->get_entity("resource", id) != nullptr; }

  void world_pass(bool with_maps) {
    start(with_maps);
    ASSERT_NE(loader, nullptr);
    loader->request_world_map(fx::kWorldMap);
    ASSERT_TRUE(run_frames_until([&] { return world_ready > 0; }, [&] { frame(); }));
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(world_ready, 1);
    for (int32_t id : fx::world_ids(3, 3)) {
      Resource_TerrainRegion* region = loader->get_region_resource(id);
      ASSERT_NE(region, nullptr) << id;
      ASSERT_TRUE(region->get_region());
      EXPECT_EQ(region->get_region()->get_id(), id);
    }
    if (with_maps) {
      // Let go once the data was announced.
      ASSERT_TRUE(run_frames_until([&] { return !exists(fx::kWeights) && !exists(fx::kUsages); },
                                   [&] { frame(); }));
    }

    loader->unload_all(fx::kWorldMap);
    EXPECT_TRUE(loader->is_busy());
    ASSERT_TRUE(run_frames_until([&] { return !loader->is_busy(); }, [&] { frame(); }));
    for (int32_t id : fx::world_ids(3, 3)) {
      EXPECT_FALSE(exists(id)) << id;
      EXPECT_EQ(loader->get_region_resource(id), nullptr);
    }
    // Stopped: nothing turns it on again.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(loader->is_busy());
  }

  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  ResourceManager* manager = nullptr;
  TerrainResourceLoader* loader = nullptr;
  int world_ready = 0;
};

TEST_F(TerrainLoaderThreads, WorldPassAndUnloadWithoutBinaryMaps) {
  world_pass(false);
}

TEST_F(TerrainLoaderThreads, WorldPassAndUnloadWithBinaryMaps) {
  world_pass(true);
}

// A terrain thread opens windows and reads them while the main thread
// delivers their regions and the batches finish on either thread.
TEST_F(TerrainLoaderThreads, WindowsFromTheTerrainThread) {
  start(false);
  ASSERT_NE(loader, nullptr);
  std::atomic<int> finished{0};
  loader->load_batch_finished.connect([&] { ++finished; });
  loader->request_world_map(fx::kWorldMap);
  ASSERT_TRUE(run_frames_until([&] { return world_ready > 0; }, [&] { frame(); }));
  // Window loads from here: one region let go first, so one batch asks.
  loader->unload_region(fx::region_id(2, 2, 3));
  constexpr int kWindows = 200;
  std::atomic<int> complete_reads{0};
  std::atomic<bool> done{false};
  std::thread terrain([&] {
    for (int i = 0; i < kWindows; ++i) {
      loader->load_regions(Point2D(i % 3, (i / 3) % 3), 1 + i % 3);
      TerrainResourceLoader::RegionGrid grid;
      Point2D origin, offset;
      if (loader->get_visible_regions(grid, origin, offset, Point2D(0, 0), 1)) ++complete_reads;
      loader->lock();
      (void)loader->get_map_object_resource_count();
      loader->unlock();
    }
    done = true;
  });
  const bool all = run_frames_until([&] { return done && finished == kWindows; }, [&] { frame(); });
  terrain.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(finished, kWindows);
  // The window around (0, 0) never held the region let go.
  EXPECT_EQ(complete_reads, kWindows);
  EXPECT_NE(loader->get_region_resource(fx::region_id(2, 2, 3)), nullptr);
}

}  // namespace loader_loading_test
}  // namespace Terrain
