/*
 * Ties each terrain resource type name to the static create function of its class, so that the
 * entity manager can make the entity from the name alone; a new terrain resource type needs its
 * own line here.
 */
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"

#include "core_engine/entity_system/entity_manager.h"
#include "game_engine/environment/terrain/resource_types/resource_map_object.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/resource_types/resource_world_map.h"

namespace Terrain {

void register_terrain_resource_types(EntityManager& manager) {
  manager.register_entity_type("resource_MAPOBJECT", &ResourceMapObject::create);
  manager.register_entity_type("resource_TERRAIN_REGION", &Resource_TerrainRegion::create);
  manager.register_entity_type("resource_WORLDMAP", &Resource_WorldMap::create);
}

}  // namespace Terrain
