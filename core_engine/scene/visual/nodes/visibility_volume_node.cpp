/*
 * Ties one removal slot to each distinct controlled node, so the list drops nodes as they are
 * destroyed, and clears volume_changed_flag once the base class has handled a change.
 */
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"

namespace Scene {

VisibilityVolumeNode::VisibilityVolumeNode() {
  set_name("Visibility Volume Node");
}

VisibilityVolumeNode::~VisibilityVolumeNode() {
  // The slots capture this, so a node outliving the volume would otherwise call into a destroyed
  // object.
  for (auto& connection : connections) connection.second.disconnect();
}

VisibilityVolumeNode::NodeEntries::iterator VisibilityVolumeNode::add_node(Node* node) {
  if (!node) return controlled.end();
  if (connections.count(node) == 0) {
    // Only the address is used: the node is mostly gone when this runs.
    connections[node] = node->destroyed.connect([this, node] {
      // A node added twice is listed twice but connected once; remove drops both entries.
      controlled.remove(node);
      connections.erase(node);
    });
  }
  return controlled.insert(controlled.end(), node);
}

void VisibilityVolumeNode::volume_changed() {
  VolumeNode::volume_changed();
  volume_changed_flag = 0;
}

void VisibilityVolumeNode::own_transform_changed(const TransformChange& change) {
  VolumeNode::own_transform_changed(change);
  volume_changed_flag = 0;
}

void VisibilityVolumeNode::ancestor_transform_changed(const TransformChange& change) {
  VolumeNode::ancestor_transform_changed(change);
  volume_changed_flag = 0;
}

}  // namespace Scene
