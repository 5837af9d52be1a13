#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/environment/terrain/resource_types/resource_world_map.h"

namespace {

using Terrain::TerrainWorldMap;

// Every grid place gives the stored id of its place or -1, and each id
// found leads back to a place that holds it.
void check_table(const TerrainWorldMap& map, const DynamicDataStruct& record) {
  if (!map.has_region_table()) return;
  const DynamicDataStruct::Var* var = record.lookup("region_resource_id");
  const auto* stored = var ? std::get_if<DynamicDataStruct::T_INT_ARRAY>(&var->value) : nullptr;
  const int32_t cx = map.get_region_count_x();
  const int32_t cz = map.get_region_count_z();
  // The table is bounded; visit at most a corner of it.
  for (int32_t z = 0; z < cz && z < 64; ++z) {
    for (int32_t x = 0; x < cx && x < 64; ++x) {
      const size_t at = static_cast<size_t>(int64_t{z} * cx + x);
      const int32_t expected = stored && at < stored->size() ? (*stored)[at] : -1;
      const int32_t id = map.get_region_id(x, z);
      if (id != expected) std::abort();
      const auto [fx, fz] = map.find_region(id);
      if (fx < 0 || fz < 0 || map.get_region_id(fx, fz) != id) std::abort();
    }
  }
}

}  // namespace

// Input: a packed record, as a WORLDMAP resource holds its variables.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  DynamicDataStruct record;
  record.unpack(data, static_cast<uint32_t>(size));
  const CountedPtr<TerrainWorldMap> map = Terrain::Resource_WorldMap::read_world_map(1, record);
  check_table(*map, record);
  map->get_region_id(-1, 0);
  map->get_region_id(map->get_region_count_x(), 0);
  DynamicDataStruct back;
  map->write_record(back);
  if (back.get_int_array_var("texture_resource_ids").size() != TerrainWorldMap::kTextureCount) {
    std::abort();
  }
  const CountedPtr<TerrainWorldMap> again = Terrain::Resource_WorldMap::read_world_map(1, back);
  if (again->get_region_count_x() != map->get_region_count_x() ||
      again->get_region_size() != map->get_region_size() ||
      again->has_region_table() != map->has_region_table()) {
    std::abort();
  }
  return 0;
}
