#pragma once

#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"

namespace Scene {

// The collision volume of a map object: translation requests leave it where
// it was placed.
class StaticCollisionVolumeNode : public CollisionVolumeNode {
 public:
  StaticCollisionVolumeNode();
};

}  // namespace Scene
