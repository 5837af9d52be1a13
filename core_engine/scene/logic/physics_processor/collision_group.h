#pragma once

#include <cstddef>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/ts_managed_object.h"

namespace Scene {

class CollisionVolumeNode;

// A shared, counted set of collision volume nodes: the volumes of the map
// objects that stand on one terrain region, kept together so the region can
// hand them around as one. The nodes are not owned; a node that is
// destroyed leaves the group by itself.
//
// The count is atomic; the set belongs to the thread that edits the scene
// (the main thread).
class CollisionGroup : public ITSManagedObject {
 public:
  CollisionGroup();
  ~CollisionGroup() override;
  CollisionGroup(const CollisionGroup&) = delete;
  CollisionGroup& operator=(const CollisionGroup&) = delete;

  // Appends the node; null and a node already here change nothing.
  void add(CollisionVolumeNode* node);
  // False when the node is not here.
  bool remove(CollisionVolumeNode* node);
  bool contains(const CollisionVolumeNode* node) const;
  // In the order they were added.
  const std::vector<CollisionVolumeNode*>& get_nodes() const { return nodes_; }
  size_t size() const { return nodes_.size(); }

 private:
  void erase_at(size_t index);

  std::vector<CollisionVolumeNode*> nodes_;
  // The destroyed-signal connection of each node, same order.
  std::vector<sigc::connection> watches_;
};

}  // namespace Scene
