#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/loadable_object.h"
#include "game_engine/environment/terrain/types/region_base.h"

namespace Terrain {

// One world's grid of terrain regions: the cell size, the region size in
// cells (regions are square), the number of regions along x and z, the
// resource id of each region, the water level and the ids of the
// world-wide maps and textures the terrain renderer uses. Its resource id
// is the WORLDMAP resource's.
//
// Carries no lock: it passes between the terrain manager's threads under
// the manager's own mutexes.
class TerrainWorldMap : public LoadableObject {
 public:
  // A new world map, before its resource is read.
  static constexpr int32_t kInitialCellSize = 2;
  static constexpr int32_t kInitialRegionSize = 128;
  static constexpr int32_t kInitialRegionCountX = 0;
  static constexpr int32_t kInitialRegionCountZ = 0;
  // The placeholder of a world map that could not be had: one flat region.
  static constexpr int32_t kPlaceholderCellSize = 2;
  static constexpr int32_t kPlaceholderRegionSize = 128;
  static constexpr int32_t kPlaceholderRegionCountX = 1;
  static constexpr int32_t kPlaceholderRegionCountZ = 1;
  static constexpr int32_t kPlaceholderWaterLevel = 1;

  static constexpr size_t kTextureCount = 16;
  // The height (in height units) and colour of an empty region's cells.
  static constexpr uint16_t kEmptyRegionHeight = 4096;
  static constexpr uint32_t kEmptyRegionColor = 0xDDDDDDFF;
  // Most regions a table holds (a record from a server names the counts);
  // a grid of more keeps no table.
  static constexpr int64_t kMaxRegions = int64_t{1} << 22;
  // Largest empty region made, in cells per edge.
  static constexpr int32_t kMaxEmptyRegionSize = 1024;

  explicit TerrainWorldMap(int32_t resource_id);
  ~TerrainWorldMap() override;

  int32_t get_cell_size() const { return cell_size_; }
  void set_cell_size(int32_t size) { cell_size_ = size; }
  int32_t get_region_size() const { return region_size_; }
  void set_region_size(int32_t size) { region_size_ = size; }
  int32_t get_region_count_x() const { return region_count_x_; }
  int32_t get_region_count_z() const { return region_count_z_; }
  void set_region_counts(int32_t x, int32_t z) {
    region_count_x_ = x;
    region_count_z_ = z;
  }
  int32_t get_water_level() const { return water_level_; }
  void set_water_level(int32_t level) { water_level_ = level; }

  int32_t get_indices_weights_id() const { return indices_weights_id_; }
  void set_indices_weights_id(int32_t id) { indices_weights_id_ = id; }
  int32_t get_usages_id() const { return usages_id_; }
  void set_usages_id(int32_t id) { usages_id_ = id; }
  int32_t get_colormap_id() const { return colormap_id_; }
  void set_colormap_id(int32_t id) { colormap_id_ = id; }
  int32_t get_normals_id() const { return normals_id_; }
  void set_normals_id(int32_t id) { normals_id_ = id; }

  // 16 entries of -1 in a new world map; the stored list replaces them.
  const std::vector<int32_t>& get_texture_ids() const { return texture_ids_; }
  void set_texture_ids(std::vector<int32_t> ids) { texture_ids_ = std::move(ids); }
  // -1 past the end.
  int32_t get_texture_id(size_t i) const { return i < texture_ids_.size() ? texture_ids_[i] : -1; }

  // Fills the table from ids stored z-major (the region at (x, z) is entry
  // z * count x + x) for the current counts. Missing entries become -1,
  // with one log line; a grid of more than kMaxRegions keeps no table.
  void set_region_table(const std::vector<int32_t>& ids);
  bool has_region_table() const { return !table_.empty(); }
  // The region resource id at grid (x, z); -1 without a table. Outside the
  // grid logs (ERROR_SEVERE, "Terrain World Map") and gives -1.
  int32_t get_region_id(int32_t x, int32_t z) const;
  // The grid place of a region id, the lowest x first, then the lowest z;
  // (-1, -1) when the table does not hold it.
  std::pair<int32_t, int32_t> find_region(int32_t id) const;
  bool has_region(int32_t id) const { return region_ids_.count(id) != 0; }

  // A flat region for a grid place without data: id -1, region size x
  // region size cells of the world map's cell size, every height 4096
  // height units and every colour 0xDDDDDDFF. A region size below 1 or
  // above kMaxEmptyRegionSize gives a region without cells, logged.
  CountedPtr<RegionBase> create_empty_region() const;

  // Writes the world map into a WORLDMAP resource's record: "water_level",
  // "global_cell_size", "global_region_width", "global_region_depth",
  // "region_count_x", "region_count_z", "region_resource_id" (z-major),
  // the four map ids and "texture_resource_ids" with exactly 16 entries.
  void write_record(DynamicDataStruct& record) const;

 private:
  // Index of (x, z) in the table, or -1 outside the grid.
  int64_t table_index(int32_t x, int32_t z) const;

  int32_t cell_size_ = kInitialCellSize;
  int32_t region_size_ = kInitialRegionSize;
  int32_t region_count_x_ = kInitialRegionCountX;
  int32_t region_count_z_ = kInitialRegionCountZ;
  int32_t water_level_ = 0;
  int32_t indices_weights_id_ = -1;
  int32_t usages_id_ = -1;
  int32_t colormap_id_ = -1;
  int32_t normals_id_ = -1;
  std::vector<int32_t> texture_ids_;
  // Region count x rows of region count z ids: (x, z) at x * count z + z.
  std::vector<int32_t> table_;
  std::unordered_set<int32_t> region_ids_;
};

}  // namespace Terrain
