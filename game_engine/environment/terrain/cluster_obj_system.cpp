/*
 * Holds one shared table whose density starts from the LodSystem's factor and follows its signal.
 */
#include "game_engine/environment/terrain/cluster_obj_system.h"

#include "game_engine/environment/lod_system.h"

namespace Terrain {

ClusterObjSystem* ClusterObjSystem::instance = nullptr;

ClusterObjSystem::ClusterObjSystem() {
  if (LodSystem* lod = LodSystem::get_instance()) {
    set_density(lod->get_factor());
    // The signal dies with the entity, and its connection with it.
    factor_connection_ =
        lod->factor_changed.connect([this](float& factor) { set_density(factor); });
  }
}

ClusterObjSystem::~ClusterObjSystem() {
  factor_connection_.disconnect();
  // Clearing the pointer lets the next acquire() make a new table.
  if (instance == this) instance = nullptr;
}

CountedPtr<ClusterObjSystem> ClusterObjSystem::acquire() {
  if (instance) return CountedPtr<ClusterObjSystem>(instance);
  instance = new ClusterObjSystem();
  // The first holder adopts the reference from creation; counting another would keep the table
  // alive forever.
  return CountedPtr<ClusterObjSystem>::adopt(instance);
}

}  // namespace Terrain
