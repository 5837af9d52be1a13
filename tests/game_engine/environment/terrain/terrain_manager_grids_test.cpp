// The world grids as a project world arrives through the terrain manager's
// own resource loader, served by the real resource manager's thread from a
// memory store (3 x 2 regions of 4 cells of 2 metres; world cell (X, Z) has
// the raw height 1000 + 64 X + 128 Z and the colour red 8 X, green 4 Z,
// blue 200); the colour-map import and the store of the changed regions
// through a real list manager whose resource server is a recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "game_engine/environment/terrain/types/zone_grid.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/environment/terrain/list_manager_with_server.h"
#include "tests/game_engine/environment/terrain/terrain_loader_fixtures.h"
#include "tests/game_engine/environment/terrain/terrain_manager_fixtures.h"
#include "tests/game_engine/environment/terrain/terrain_streaming_fixture.h"
#include "tests/support/run_frames_until.h"

namespace Terrain {
namespace terrain_manager_grids_test {

namespace fx = terrain_loader_fixtures;
using terrain_manager_fixtures::RecordingManager;

constexpr int32_t kCountX = 3, kCountZ = 2, kCells = fx::kRegionCells;
constexpr int32_t kW = kCountX * kCells, kH = kCountZ * kCells;

uint16_t height_at(int32_t x, int32_t z) {
  return static_cast<uint16_t>(1000 + 64 * x + 128 * z);
}
uint32_t color_at(int32_t x, int32_t z) {
  return static_cast<uint32_t>(8 * x) << 24 | static_cast<uint32_t>(4 * z) << 16 | 200u << 8 |
         0xFFu;
}

std::unique_ptr<Resource> slope_region(int32_t id, int32_t gx, int32_t gz) {
  auto region = CountedPtr<RegionBase>::adopt(new RegionBase);
  region->set_id(id);
  region->set_grid(gx, gz);
  region->set_origin(gx * kCells, gz * kCells);
  region->set_cell_size(fx::kCellSize);
  region->set_size(kCells, kCells);
  std::vector<uint16_t> heights;
  std::vector<uint32_t> colors;
  for (int32_t j = 0; j < kCells; ++j) {
    for (int32_t i = 0; i < kCells; ++i) {
      heights.push_back(height_at(gx * kCells + i, gz * kCells + j));
      colors.push_back(color_at(gx * kCells + i, gz * kCells + j));
    }
  }
  region->set_heights(heights);
  region->set_colors(colors);
  std::unique_ptr<Resource> packed = Resource_TerrainRegion::pack_region(*region);
  if (packed) packed->set_version(1);
  return packed;
}

class TerrainManagerGridsThreads : public testing::Test {
 protected:
  void SetUp() override {
    world.vars.set_int_var("res_cache_enabled", 1);
    world.vars.set_int_var("cl_terrain_load_radius", 2, GlobalVars::VAR);
    const std::vector<int32_t> ids = fx::world_ids(kCountX, kCountZ);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    std::vector<resource_test::ListRow> rows{
        {fx::kWorldMap, "loader world", "WORLDMAP", "w", 1, 10}};
    for (int32_t z = 0; z < kCountZ; ++z) {
      for (int32_t x = 0; x < kCountX; ++x) {
        const int32_t id = fx::region_id(x, z, kCountX);
        rows.emplace_back(id, "region", "TERRAIN_REGION", "r", 1, 10);
        store->offer(*slope_region(id, x, z));
      }
    }
    store->offer(resource_test::list_resource(rows));
    store->offer(*fx::world_map_resource(kCountX, kCountZ, ids, false));
    // Before the resource manager, which otherwise makes a list manager
    // without a server.
    server = terrain_test::start_list_manager_with_server(world);
    manager = terrain_manager_fixtures::start_streaming_manager(world, *store, graph);
    ASSERT_NE(manager, nullptr);
    manager->world_map_ready.connect([this] { ++ready; });
    manager->set_world_map_id(fx::kWorldMap);
    ASSERT_TRUE(run_frames_until([&] { return ready > 0; }, [&] { world.frame(20); }));
  }
  void TearDown() override { world.system.reset(); }

  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  Scene::SceneGraph graph{false, 1.0f, 0, 0, 1, 1, 1};
  resource_test::Recorder* server = nullptr;
  RecordingManager* manager = nullptr;
  int ready = 0;
};

TEST_F(TerrainManagerGridsThreads, ArrivalFillsHeightsColoursAndNormals) {
  ASSERT_EQ(manager->get_height_grid_width(), kW);
  ASSERT_EQ(manager->get_height_grid_depth(), kH);
  struct Cell {
    int32_t x, z;
  };
  MutexLock hold(manager->get_mutex());
  const WorldGrids& grids = manager->get_world_grids();
  for (const Cell c : {Cell{0, 0}, Cell{5, 2}, Cell{10, 6}, Cell{3, 4}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    EXPECT_EQ(manager->get_height_sample(c.x, c.z), height_at(c.x, c.z));
    EXPECT_EQ(grids.get_color(c.x, c.z),
              ((8 * c.x) & 0xF8) << 8 | ((4 * c.z) & 0xFC) << 3 | (200 >> 3));
    // A metre up per cell along x, two along z.
    const uint8_t* n = grids.get_normal(c.x, c.z);
    EXPECT_EQ(n[0], 99);
    EXPECT_EQ(n[1], 238);
    EXPECT_EQ(n[2], 183);
  }
  // The zone grid holds a cell per region.
  ASSERT_NE(manager->get_zone_grid(), nullptr);
  EXPECT_NE(manager->get_zone_grid()->get_cell(2, 1), nullptr);
}

TEST_F(TerrainManagerGridsThreads, ImportedColoursMarkOnlyChangedRegionsForStoring) {
  // The current colours everywhere, red in the lowest byte; region (1, 0)
  // turns green; the last rows are not given at all.
  std::vector<uint32_t> pixels;
  for (int32_t z = 0; z < kH; ++z) {
    for (int32_t x = 0; x < kW; ++x) {
      const bool changed = x >= kCells && x < 2 * kCells && z < kCells;
      const uint32_t rgb = color_at(x, z) >> 8;
      pixels.push_back(changed ? 0x00FF00u : (rgb >> 16) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16);
    }
  }
  pixels.resize(static_cast<size_t>(kW) * (kH - 1));
  world.logger.take();
  manager->import_colormap(pixels, kW);
  EXPECT_TRUE(
      world.contains(world.log_lines(Logger::WARNING), "Importing colormap of 12 resolution."));
  TerrainResourceLoader* loader = manager->get_loader();
  ASSERT_NE(loader, nullptr);
  for (int32_t z = 0; z < kCountZ; ++z) {
    for (int32_t x = 0; x < kCountX; ++x) {
      Resource_TerrainRegion* resource = loader->get_region_resource(fx::region_id(x, z, kCountX));
      ASSERT_NE(resource, nullptr);
      EXPECT_EQ(resource->get_region()->is_modified(), x == 1 && z == 0) << x << ", " << z;
    }
  }
  EXPECT_EQ(
      loader->get_region_resource(fx::region_id(1, 0, kCountX))->get_region()->get_color(2, 3),
      0x00FF00FFu);

  EXPECT_EQ(manager->store_modified_regions(), 1);
  world.frames();
  const std::vector<Message> updates = server->of_type("update_resource");
  ASSERT_EQ(updates.size(), 1u);
  const std::unique_ptr<Resource> sent = Resource::from_packed(updates[0]);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->get_id(), fx::region_id(1, 0, kCountX));
  EXPECT_EQ(sent->get_name(), "TERRAIN_REGION");
  EXPECT_TRUE(world.contains(world.log_lines(Logger::WARNING), "Storing region 1,0"));
  // Stored once: nothing is modified any more.
  EXPECT_EQ(manager->store_modified_regions(), 0);
}

}  // namespace terrain_manager_grids_test
}  // namespace Terrain
