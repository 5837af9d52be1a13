#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"

// A project world for the terrain resource loader: a WORLDMAP resource over
// a grid of regions and the regions themselves, written by the client's
// own region writer.
namespace terrain_loader_fixtures {

constexpr int32_t kWorldMap = 7000;
constexpr int32_t kFirstRegion = 7001;
constexpr int32_t kWeights = 7100;
constexpr int32_t kUsages = 7101;
constexpr int32_t kRegionCells = 4;
constexpr int32_t kCellSize = 2;

// The region at grid (x, z) of a world `count_x` regions wide.
inline int32_t region_id(int32_t x, int32_t z, int32_t count_x) {
  return kFirstRegion + z * count_x + x;
}

// Every grid place's id, z-major, as the world map stores them.
inline std::vector<int32_t> world_ids(int32_t count_x, int32_t count_z) {
  std::vector<int32_t> ids;
  for (int32_t z = 0; z < count_z; ++z) {
    for (int32_t x = 0; x < count_x; ++x) ids.push_back(region_id(x, z, count_x));
  }
  return ids;
}

// A WORLDMAP resource of `count_x` x `count_z` regions of 4 x 4 cells.
inline std::unique_ptr<Resource> world_map_resource(int32_t count_x, int32_t count_z,
                                                    const std::vector<int32_t>& ids,
                                                    bool with_maps) {
  auto r = std::make_unique<Resource>();
  r->set_id(kWorldMap);
  r->set_version(1);
  r->set_name("WORLDMAP");
  r->set_description("loader world");
  r->set_int_var("global_cell_size", kCellSize);
  r->set_int_var("global_region_width", kRegionCells);
  r->set_int_var("global_region_depth", kRegionCells);
  r->set_int_var("region_count_x", count_x);
  r->set_int_var("region_count_z", count_z);
  r->set_int_var("water_level", 3);
  r->set_int_array_var("region_resource_id", &ids);
  if (with_maps) {
    r->set_int_var("indices_weights_id", kWeights);
    r->set_int_var("usages_id", kUsages);
  }
  return r;
}

// The region resource of grid place (x, z): every height 100 + x + z.
inline std::unique_ptr<Resource> region_resource(int32_t id, int32_t x, int32_t z) {
  auto region = CountedPtr<Terrain::RegionBase>::adopt(new Terrain::RegionBase);
  region->set_id(id);
  region->set_grid(x, z);
  region->set_origin(x * kRegionCells, z * kRegionCells);
  region->set_cell_size(kCellSize);
  region->set_size(kRegionCells, kRegionCells);
  const std::vector<uint16_t> heights(kRegionCells * kRegionCells,
                                      static_cast<uint16_t>(100 + x + z));
  region->set_heights(heights);
  std::unique_ptr<Resource> packed = Terrain::Resource_TerrainRegion::pack_region(*region);
  if (packed) packed->set_version(1);
  return packed;
}

// A BINARY resource with one variable.
inline std::unique_ptr<Resource> binary_resource(int32_t id) {
  auto r = std::make_unique<Resource>();
  r->set_id(id);
  r->set_version(1);
  r->set_name("BINARY");
  r->set_description("world map data");
  r->set_int_var("payload", id);
  return r;
}

// Offers the store a world of `count_x` x `count_z` regions: the resource
// list, the world map over `ids` (z-major; -1 for a place without a
// region) and each region.
inline void offer_world(MemoryRetriever& store, int32_t count_x, int32_t count_z,
                        const std::vector<int32_t>& ids) {
  std::vector<resource_test::ListRow> rows{{kWorldMap, "loader world", "WORLDMAP", "w", 1, 10}};
  for (int32_t z = 0; z < count_z; ++z) {
    for (int32_t x = 0; x < count_x; ++x) {
      const int32_t id = ids[static_cast<size_t>(z * count_x + x)];
      if (id == -1) continue;
      rows.emplace_back(id, "region", "TERRAIN_REGION", "r", 1, 10);
      store.offer(*region_resource(id, x, z));
    }
  }
  store.offer(resource_test::list_resource(rows));
  store.offer(*world_map_resource(count_x, count_z, ids, false));
}

}  // namespace terrain_loader_fixtures
