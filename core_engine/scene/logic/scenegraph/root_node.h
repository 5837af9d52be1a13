#pragma once

#include <cstdint>

#include "core_engine/scene/logic/nodes/node.h"

namespace Scene {

class SceneGraph;

// The root of a scene graph's tree, and its own tree. It counts rendered
// frames for the visibility stamps of the nodes below it.
class RootNode : public Node {
 public:
  explicit RootNode(SceneGraph* scene_graph);
  // Deletes the tree while the root is still whole, so the nodes below
  // reach the scene graph through it as they go.
  ~RootNode() override;

  SceneGraph* get_scene_graph() const { return scene_graph_; }
  uint32_t get_frame_stamp() const { return frame_stamp_; }
  // One more rendered frame.
  void advance_frame_stamp() { ++frame_stamp_; }

 private:
  SceneGraph* scene_graph_;
  uint32_t frame_stamp_ = 5;
};

}  // namespace Scene
