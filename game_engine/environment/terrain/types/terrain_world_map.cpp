/*
 * Maps grid positions of a world to region ids and back, builds blank regions and writes the map's
 * settings to a record. The id list has one order outside and another inside: given and written
 * lists run along x first, the table along z first, so set_region_table and write_record each
 * reorder it. The region counts must be set before set_region_table, which sizes the table from
 * them. Lookups check the table's length too, since it can be empty while the counts are not.
 */
#include "game_engine/environment/terrain/types/terrain_world_map.h"

#include <string>

#include "core_engine/math/point2d.h"
#include "core_engine/misc/logging/logger.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Terrain World Map";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, __FILE__, line);
}

// Each number of the out-of-grid line, marked off from the text around it.
std::string wrapped(int32_t a, int32_t b) {
  return "[" + std::to_string(a) + "]" + POINT_SEPARATOR + "[" + std::to_string(b) + "]";
}

// Regions of a grid of these counts; -1 for negative counts.
int64_t grid_regions(int32_t x, int32_t z) {
  // Without this test two negative counts would pass as a valid grid: -2 and -3 multiply to 6.
  if (x < 0 || z < 0) return -1;
  return int64_t{x} * int64_t{z};
}

}  // namespace

TerrainWorldMap::TerrainWorldMap(int32_t resource_id)
    : LoadableObject(resource_id), texture_ids_(kTextureCount, -1) {}

TerrainWorldMap::~TerrainWorldMap() = default;

void TerrainWorldMap::set_region_table(const std::vector<int32_t>& ids) {
  // Clearing before the checks means a refused or empty grid leaves no ids of the former one
  // behind.
  table_.clear();
  region_ids_.clear();
  const int64_t regions = grid_regions(region_count_x_, region_count_z_);
  if (regions <= 0) return;
  // Checked before the table is allocated, so large counts cannot ask for a huge block of memory.
  if (regions > kMaxRegions) {
    log_at("World map grid of " + Point2D(region_count_x_, region_count_z_).get_string() +
               " regions is larger than the " + std::to_string(kMaxRegions) +
               " a world map holds; no region table\n",
           Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  if (static_cast<int64_t>(ids.size()) < regions) {
    log_at("World map holds " + std::to_string(ids.size()) + " region ids for " +
               std::to_string(regions) + " regions; the missing ones are -1\n",
           Logger::ERROR_MINOR, __LINE__);
  }
  table_.assign(static_cast<size_t>(regions), -1);
  for (int32_t x = 0; x < region_count_x_; ++x) {
    for (int32_t z = 0; z < region_count_z_; ++z) {
      // In a grid of 3 by 2 regions, region (2, 0) is read from 0 * 3 + 2 = 2 and stored at 2 * 2
      // + 0 = 4. Ids beyond the grid are ignored.
      const size_t stored = static_cast<size_t>(int64_t{z} * region_count_x_ + x);
      const int32_t id = stored < ids.size() ? ids[stored] : -1;
      table_[static_cast<size_t>(int64_t{x} * region_count_z_ + z)] = id;
      region_ids_.insert(id);
    }
  }
}

int64_t TerrainWorldMap::table_index(int32_t x, int32_t z) const {
  if (x < 0 || z < 0 || x >= region_count_x_ || z >= region_count_z_) return -1;
  return int64_t{x} * region_count_z_ + z;
}

int32_t TerrainWorldMap::get_region_id(int32_t x, int32_t z) const {
  const int64_t at = table_index(x, z);
  if (at < 0) {
    log_at("You tried to get a region that doesn't exists in this worldmap! - Region: " +
               wrapped(x, z) + " Maxed out bounds: " + wrapped(region_count_x_, region_count_z_) +
               "\n",
           Logger::ERROR_SEVERE, __LINE__);
    return -1;
  }
  // The position is inside the grid but the table has no entry for it, as after a refused grid;
  // this gives -1 without a log line.
  if (static_cast<size_t>(at) >= table_.size()) return -1;
  return table_[static_cast<size_t>(at)];
}

std::pair<int32_t, int32_t> TerrainWorldMap::find_region(int32_t id) const {
  // The set of known ids spares a scan of the whole table for an id that is not on the map.
  if (region_ids_.count(id) == 0) return {-1, -1};
  for (size_t at = 0; at < table_.size(); ++at) {
    if (table_[at] != id) continue;
    // Reverses x * region_count_z_ + z: entry 4 with 2 regions along z is (4 / 2, 4 % 2) = (2, 0).
    // An id used more than once gives its place with the lowest x, then the lowest z.
    return {static_cast<int32_t>(at / static_cast<size_t>(region_count_z_)),
            static_cast<int32_t>(at % static_cast<size_t>(region_count_z_))};
  }
  return {-1, -1};
}

CountedPtr<RegionBase> TerrainWorldMap::create_empty_region() const {
  auto region = CountedPtr<RegionBase>::adopt(new RegionBase());
  region->set_cell_size(cell_size_);
  // The caller gets a region object even for a bad size, but one without cells, so the cell count
  // tells the two apart. The upper limit bounds the two arrays allocated below.
  if (region_size_ < 1 || region_size_ > kMaxEmptyRegionSize) {
    log_at("No empty region of " + std::to_string(region_size_) + " cells per edge\n",
           Logger::ERROR_SEVERE, __LINE__);
    return region;
  }
  // Must precede the two take calls, which compare their arrays with the cell count.
  region->set_size(region_size_, region_size_);
  const size_t cells = region->get_cell_count();
  region->take_heights(std::vector<uint16_t>(cells, kEmptyRegionHeight));
  region->take_colors(std::vector<uint32_t>(cells, kEmptyRegionColor));
  return region;
}

void TerrainWorldMap::write_record(DynamicDataStruct& record) const {
  record.set_int_var("water_level", water_level_);
  record.set_int_var("global_cell_size", cell_size_);
  record.set_int_var("global_region_width", region_size_);
  record.set_int_var("global_region_depth", region_size_);
  record.set_int_var("region_count_x", region_count_x_);
  record.set_int_var("region_count_z", region_count_z_);
  std::vector<int32_t> regions;
  const int64_t count = grid_regions(region_count_x_, region_count_z_);
  // The same limits as in set_region_table. Outside them the id list is written empty, though the
  // counts above are written as they are.
  if (count > 0 && count <= kMaxRegions) {
    regions.reserve(static_cast<size_t>(count));
    for (int32_t z = 0; z < region_count_z_; ++z) {
      for (int32_t x = 0; x < region_count_x_; ++x) {
        // Both loops stay within the counts, so the index is never -1 and only the table's length
        // needs a test. Ids the table lacks are written as -1, which keeps the list at one entry
        // per region.
        const int64_t at = table_index(x, z);
        regions.push_back(static_cast<size_t>(at) < table_.size() ? table_[static_cast<size_t>(at)]
                                                                  : -1);
      }
    }
  }
  record.set_int_array_var("region_resource_id", &regions);
  record.set_int_var("indices_weights_id", indices_weights_id_);
  record.set_int_var("usages_id", usages_id_);
  record.set_int_var("colormap_id", colormap_id_);
  record.set_int_var("normals_id", normals_id_);
  // The list has kTextureCount entries whatever was set, so a texture's position in it is its
  // slot.
  std::vector<int32_t> textures(kTextureCount, -1);
  for (size_t i = 0; i < kTextureCount; ++i) textures[i] = get_texture_id(i);
  record.set_int_array_var("texture_resource_ids", &textures);
}

}  // namespace Terrain
