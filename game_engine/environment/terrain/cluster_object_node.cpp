/*
 * Sets up a named node with a volume node beneath it; its build reports false for all arguments.
 */
#include "game_engine/environment/terrain/cluster_object_node.h"

#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Terrain {

ClusterObjectNode::ClusterObjectNode() : volume_(new Scene::VolumeNode) {
  set_name(kNodeName);
  // volume_ stays a plain pointer to the child.
  add_child(volume_, true);
}

ClusterObjectNode::~ClusterObjectNode() = default;

bool ClusterObjectNode::build(Scene::SceneGraph&, RegionBase&, MeshGenerator&, Scene::Node*,
                              int32_t, uint32_t) {
  return false;
}

}  // namespace Terrain
