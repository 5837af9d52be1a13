/*
 * Clears the inherited movable setting once, as the node is constructed.
 */
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"

namespace Scene {

StaticCollisionVolumeNode::StaticCollisionVolumeNode() {
  set_movable(false);
}

}  // namespace Scene
