/*
 * Turns the variables of a WORLDMAP record into a TerrainWorldMap and serves it as a resource
 * entity. With a renderer present, unpacking first asks for the maps the record names as
 * dependencies; initialization then reads the same record again to build the map, marks it loaded
 * and only then releases the resource. Values pass through tolerant readers, so a missing or
 * mistyped variable gives a fallback instead of a failure. The placeholder path builds its map
 * from constants and reads no record.
 */
#include "game_engine/environment/terrain/resource_types/resource_world_map.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Resource WorldMap";
// The world-wide maps the terrain renderer waits for, in the order asked.
constexpr const char* kMapKeys[] = {"normals_id", "colormap_id", "indices_weights_id", "usages_id"};

// A number variable as an integer; `fallback` when missing or of another
// kind (a record from a server or a cache may hold anything).
int32_t int_of(const DynamicDataStruct& record, const char* key, int32_t fallback) {
  // The type is checked before conversion, so text or an array stored under a number's key ends in
  // the fallback.
  const DynamicDataStruct::Var* var = record.lookup(key);
  if (!var) return fallback;
  switch (var->type()) {
    case DynamicDataStruct::T_INT:
    case DynamicDataStruct::T_SHORT_INT:
    case DynamicDataStruct::T_BOOL:
      return var->to_int();
    case DynamicDataStruct::T_FLOAT:
    case DynamicDataStruct::T_DOUBLE: {
      // The test is written as a negated range because every comparison with NaN is false, which
      // sends NaN to the fallback too. Casting a double outside the int32_t range would be
      // undefined behaviour.
      const double value = var->to_double();
      // Out of range (or NaN) is no id or size.
      if (!(value > -2147483648.0 && value < 2147483648.0)) return fallback;
      // The cast drops the fraction towards zero: 12.9 gives 12 and -0.5 gives 0.
      return static_cast<int32_t>(value);
    }
    default:
      return fallback;
  }
}

// Points into the record without copying, so the result is good only while the record lives and
// the variable is unchanged. Null means the key is missing or holds another kind; an empty array
// still gives a non-null pointer.
const std::vector<int32_t>* int_array_of(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var ? std::get_if<DynamicDataStruct::T_INT_ARRAY>(&var->value) : nullptr;
}

}  // namespace

Resource_WorldMap::Resource_WorldMap() = default;

Resource_WorldMap::~Resource_WorldMap() = default;

std::unique_ptr<Entity> Resource_WorldMap::create() {
  return std::make_unique<Resource_WorldMap>();
}

CountedPtr<TerrainWorldMap> Resource_WorldMap::read_world_map(int32_t id,
                                                              const DynamicDataStruct& record) {
  auto map = CountedPtr<TerrainWorldMap>::adopt(new TerrainWorldMap(id));
  map->set_cell_size(int_of(record, "global_cell_size", 0));
  map->set_region_size(int_of(record, "global_region_width", 0));
  // Read after the width into the same size: the depth wins.
  map->set_region_size(int_of(record, "global_region_depth", 0));
  map->set_region_counts(int_of(record, "region_count_x", 0), int_of(record, "region_count_z", 0));
  // From here on the fallback is the new map's own current value, so an absent optional key leaves
  // the constructor's default in place.
  map->set_water_level(int_of(record, "water_level", map->get_water_level()));
  map->set_indices_weights_id(int_of(record, "indices_weights_id", map->get_indices_weights_id()));
  map->set_usages_id(int_of(record, "usages_id", map->get_usages_id()));
  map->set_colormap_id(int_of(record, "colormap_id", map->get_colormap_id()));
  map->set_normals_id(int_of(record, "normals_id", map->get_normals_id()));
  if (const std::vector<int32_t>* textures = int_array_of(record, "texture_resource_ids")) {
    map->set_texture_ids(*textures);
  }
  // Static, so the reference handed over below has an object to bind to; a record without a region
  // array still sets a table, an empty one.
  static const std::vector<int32_t> none;
  const std::vector<int32_t>* regions = int_array_of(record, "region_resource_id");
  map->set_region_table(regions ? *regions : none);
  return map;
}

void Resource_WorldMap::unpack_resource() {
  const Resource* resource = get_resource();
  if (!resource || !Renderizer::get_instance()) return;
  for (const char* key : kMapKeys) {
    // A key that is present but not a number is still requested, with id -1; an absent key
    // requests nothing.
    if (resource->is_var(key)) request_dependence(int_of(*resource, key, -1));
  }
}

bool Resource_WorldMap::initialize_resource(bool with_errors) {
  // Errors are only logged: the map is built from this resource's own record either way.
  if (with_errors) {
    log_message("Resource_WorldMap::initialize_resource: Found errors -> p_with_errors == true\n",
                kModule, Logger::ERROR_CRASH, __FILE__, __LINE__);
  }
  static const DynamicDataStruct empty;
  const Resource* resource = get_resource();
  world_map_ = read_world_map(get_resource_id(), resource ? *resource : empty);
  world_map_->set_loaded(true);
  // Must come after the read, since the record was read in place through the resource pointer.
  release_resource();
  return true;
}

void Resource_WorldMap::initialize_dummy() {
  set_header("WORLDMAP", 0, "error worldmap");
  auto placeholder = CountedPtr<TerrainWorldMap>::adopt(new TerrainWorldMap(get_resource_id()));
  placeholder->set_cell_size(TerrainWorldMap::kPlaceholderCellSize);
  placeholder->set_region_size(TerrainWorldMap::kPlaceholderRegionSize);
  placeholder->set_region_counts(TerrainWorldMap::kPlaceholderRegionCountX,
                                 TerrainWorldMap::kPlaceholderRegionCountZ);
  placeholder->set_water_level(TerrainWorldMap::kPlaceholderWaterLevel);
  placeholder->set_loaded(true);
  // The member is assigned last, so get_world_map() only ever hands out a placeholder that is
  // fully set up.
  world_map_ = std::move(placeholder);
}

}  // namespace Terrain
