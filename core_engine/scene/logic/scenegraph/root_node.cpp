/*
 * Makes the root its own tree and empties it before its members go.
 */
#include "core_engine/scene/logic/scenegraph/root_node.h"

namespace Scene {

RootNode::RootNode(SceneGraph* scene_graph) : scene_graph_(scene_graph) {
  set_name("Root Node");
  set_tree(this);
}

RootNode::~RootNode() {
  clear_children();
}

}  // namespace Scene
