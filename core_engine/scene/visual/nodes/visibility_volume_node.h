#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include <sigc++/sigc++.h>

#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Scene {

// A volume whose visibility decides that of its owner and of every node it
// controls, so a group of meshes needs one culling test.
class VisibilityVolumeNode : public VolumeNode {
 public:
  static constexpr int32_t TYPE = 3;

  using NodeEntries = std::list<Node*>;

  VisibilityVolumeNode();
  ~VisibilityVolumeNode() override;

  int32_t get_type() const override { return TYPE; }
  // Appends node to controlled; the node leaves the list when it is
  // destroyed, and only then. Null answers the end of the list.
  NodeEntries::iterator add_node(Node* node);

  void volume_changed() override;

  NodeEntries controlled;
  // Cleared on every change of the transform or the volume.
  uint8_t volume_changed_flag = 1;
  // Each controlled node's destroyed signal, connected to its removal.
  std::unordered_map<Node*, sigc::connection> connections;

 protected:
  void own_transform_changed(const TransformChange& change) override;
  void ancestor_transform_changed(const TransformChange& change) override;
};

}  // namespace Scene
