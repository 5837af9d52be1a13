#include "game_engine/environment/terrain/subregion_node.h"

namespace Terrain {

SubregionNode::SubregionNode() = default;

SubregionNode::~SubregionNode() {
  // The children go with the node; the slots only forget them.
  cluster_watch_.disconnect();
  sound_watch_.disconnect();
}

void SubregionNode::set_cluster_node(Scene::Node* node) {
  set_slot(cluster_node_, cluster_watch_, node);
}

void SubregionNode::set_sound_node(Scene::Node* node) {
  set_slot(sound_node_, sound_watch_, node);
}

void SubregionNode::set_slot(Scene::Node*& slot, sigc::connection& watch, Scene::Node* node) {
  if (node == slot) return;
  watch.disconnect();
  Scene::Node* old = slot;
  slot = nullptr;
  // Its destructor takes it out of the children list.
  delete old;
  if (!node) return;
  slot = node;
  add_child(node, Scene::Node::get_scene_locking());
  watch = node->destroyed.connect([&slot] { slot = nullptr; });
}

}  // namespace Terrain
