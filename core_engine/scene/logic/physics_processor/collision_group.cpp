/*
 * Keeps nodes_ and watches_ as two parallel vectors, so index i always names a node and its own
 * destroyed connection. Explicit removal and a node's destruction both go through remove() to
 * erase_at(), which keeps the pair in step.
 */
#include "core_engine/scene/logic/physics_processor/collision_group.h"

#include <algorithm>

#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"

namespace Scene {

CollisionGroup::CollisionGroup() = default;

CollisionGroup::~CollisionGroup() {
  // The nodes may outlive the group: their signals must not call into it.
  for (sigc::connection& watch : watches_) watch.disconnect();
}

void CollisionGroup::add(CollisionVolumeNode* node) {
  if (!node || contains(node)) return;
  nodes_.push_back(node);
  // The slot holds a bare this, so it must be disconnected before the group dies. The duplicate
  // test above keeps it to one connection per node.
  watches_.push_back(node->destroyed.connect([this, node] { remove(node); }));
}

bool CollisionGroup::remove(CollisionVolumeNode* node) {
  const auto it = std::find(nodes_.begin(), nodes_.end(), node);
  if (it == nodes_.end()) return false;
  erase_at(static_cast<size_t>(it - nodes_.begin()));
  return true;
}

bool CollisionGroup::contains(const CollisionVolumeNode* node) const {
  return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

void CollisionGroup::erase_at(size_t index) {
  // Disconnect comes first, while the index still names this node's connection.
  watches_[index].disconnect();
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(index));
  watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace Scene
