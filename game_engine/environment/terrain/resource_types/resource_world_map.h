#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "game_engine/environment/terrain/types/terrain_world_map.h"

namespace Terrain {

// A WORLDMAP resource ("resource_WORLDMAP"): the world map's variables in
// the resource's own record, made into a TerrainWorldMap. With a renderer
// the world-wide maps it names are waited for first.
class Resource_WorldMap : public ResourceEntity {
 public:
  Resource_WorldMap();
  ~Resource_WorldMap() override;

  // The entity factory of "resource_WORLDMAP".
  static std::unique_ptr<Entity> create();

  // A new world map of id `id` from a WORLDMAP resource's record: the
  // required keys always (0 when missing or not a number), the optional
  // ones only when present, then the region table.
  static CountedPtr<TerrainWorldMap> read_world_map(int32_t id, const DynamicDataStruct& record);

  // None until the resource is initialised.
  const CountedPtr<TerrainWorldMap>& get_world_map() const { return world_map_; }

  // ---- ResourceEntity ----
  // With a renderer: "normals_id", "colormap_id", "indices_weights_id" and
  // "usages_id", those the resource holds, in this order.
  void unpack_resource() override;
  // Builds the world map in full, also when a map failed (logged), lets
  // the packed resource go and answers true.
  bool initialize_resource(bool with_errors) override;
  // "error worldmap": one flat region's grid, water level 1.
  void initialize_dummy() override;

 private:
  CountedPtr<TerrainWorldMap> world_map_;
};

}  // namespace Terrain
