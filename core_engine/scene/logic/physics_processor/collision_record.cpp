/*
 * Merges the boxes of the hit volume nodes, either all of them or those of one type, through one
 * shared loop.
 */
#include "core_engine/scene/logic/physics_processor/collision_record.h"

#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Scene {

namespace {

AABB bounds_of(const std::vector<Node*>& nodes, bool typed, int32_t type) {
  AABB bounds;
  bool first = true;
  for (Node* node : nodes) {
    auto* volume = dynamic_cast<VolumeNode*>(node);
    // The cast yields null for a null entry or another node kind, so both are skipped.
    if (!volume || (typed && volume->get_type() != type)) continue;
    const AABB& box = volume->get_aabb();
    if (first) {
      // Copying the first box keeps the default box out of the union.
      bounds = box;
      first = false;
    } else {
      bounds.extend_to_fully_contain(box);
    }
  }
  return bounds;
}

}  // namespace

AABB CollisionRecord::get_hit_bounds() const {
  return bounds_of(hit_nodes, false, 0);
}

AABB CollisionRecord::get_hit_bounds_of_type(int32_t type) const {
  return bounds_of(hit_nodes, true, type);
}

}  // namespace Scene
