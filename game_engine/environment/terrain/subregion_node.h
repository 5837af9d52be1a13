#pragma once

#include <cstdint>

#include <sigc++/connection.h>

#include "core_engine/scene/visual/nodes/graphic_node.h"

namespace Terrain {

// One subregion of a terrain region: a graphic node with two owned child
// slots (its cluster objects and its zone sound) and a mark byte. Setting a
// slot deletes what it held and makes the new node a child; a child
// deleted elsewhere empties its slot.
class SubregionNode : public Scene::GraphicNode {
 public:
  SubregionNode();
  ~SubregionNode() override;
  SubregionNode(const SubregionNode&) = delete;
  SubregionNode& operator=(const SubregionNode&) = delete;

  Scene::Node* get_cluster_node() const { return cluster_node_; }
  // None just empties the slot.
  void set_cluster_node(Scene::Node* node);
  Scene::Node* get_sound_node() const { return sound_node_; }
  void set_sound_node(Scene::Node* node);

  uint8_t get_mark() const { return mark_; }
  void set_mark(uint8_t mark) { mark_ = mark; }
  void toggle_mark() { mark_ = mark_ ? 0 : 1; }

 private:
  void set_slot(Scene::Node*& slot, sigc::connection& watch, Scene::Node* node);

  Scene::Node* cluster_node_ = nullptr;
  Scene::Node* sound_node_ = nullptr;
  sigc::connection cluster_watch_;
  sigc::connection sound_watch_;
  uint8_t mark_ = 1;
};

}  // namespace Terrain
