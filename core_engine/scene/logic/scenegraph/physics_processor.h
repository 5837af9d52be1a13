#pragma once

#include "core_engine/math/vector3d.h"

namespace Scene {

class CollisionVolumeNode;
class DynamicObjectNode;
struct MoveOptions;

// The scene's physics, which moves dynamic object nodes through a
// collision-only world; a scene graph owns the one made for it. The
// numbers are the operations' places in the processor's table.
class PhysicsProcessor {
 public:
  // 1: builds and adds the node's collision object.
  virtual void register_collision_volume(CollisionVolumeNode* node) = 0;
  // 2
  virtual void unregister_collision_volume(CollisionVolumeNode* node) = 0;
  // 4: moves the node by its tentative displacement; true on a collision.
  virtual bool process_node(DynamicObjectNode* node, const MoveOptions* options) = 0;
  // 5
  virtual bool move(DynamicObjectNode* node, const Vector3D& displacement,
                    const MoveOptions* options) = 0;
  // 8: whether the node touches anything.
  virtual bool contact_test(DynamicObjectNode* node) = 0;
  // 9: whether the node overlaps anything.
  virtual bool overlap_test(DynamicObjectNode* node) = 0;
  // 12
  virtual void update_collision_object_box(CollisionVolumeNode* node) = 0;
  // 15: deletes the probe node, before the scene graph deletes its tree.
  virtual void release_probe() = 0;
  virtual ~PhysicsProcessor();

  // (0, 0, 1, 0, 0): emit the collision signal, keep no record.
  static void default_move_options(MoveOptions& options);
};

}  // namespace Scene
