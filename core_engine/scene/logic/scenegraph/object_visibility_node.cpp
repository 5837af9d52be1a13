/*
 * Detects when a node comes into view by comparing the frame in which it was last seen with its
 * root's current frame.
 */
#include "core_engine/scene/logic/scenegraph/object_visibility_node.h"

#include "core_engine/scene/logic/scenegraph/root_node.h"

namespace Scene {

ObjectVisibilityNode::ObjectVisibilityNode() = default;

void ObjectVisibilityNode::on_became_visible() {}

bool ObjectVisibilityNode::mark_seen() {
  const auto* root = dynamic_cast<const RootNode*>(get_tree());
  if (!root) return false;
  const uint32_t previous = last_seen_;
  const uint32_t frame = root->get_frame_stamp();
  // Stamped before the hook and signal run, so is_visible is already true inside them. Last seen
  // in frame 7, a node seen in frame 8 stayed in view; in frame 9 it has come back.
  last_seen_ = frame;
  // Seen again in the same frame, it is already in view.
  if (previous != frame - 1 && previous != frame) {
    on_became_visible();
    became_visible.emit();
  }
  return true;
}

bool ObjectVisibilityNode::is_visible() const {
  const auto* root = dynamic_cast<const RootNode*>(get_tree());
  return root && last_seen_ == root->get_frame_stamp();
}

}  // namespace Scene
