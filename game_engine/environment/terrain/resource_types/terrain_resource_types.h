#pragma once

class EntityManager;

namespace Terrain {

// Registers the terrain's resource entity types ("resource_MAPOBJECT",
// "resource_TERRAIN_REGION", "resource_WORLDMAP") with the entity manager.
void register_terrain_resource_types(EntityManager& manager);

}  // namespace Terrain
