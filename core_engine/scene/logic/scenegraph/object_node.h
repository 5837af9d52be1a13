#pragma once

#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/nodes/node_list.h"

namespace Scene {

// Base of the nodes of objects in the world: static objects, height maps
// and moving objects. Its attached list does not own its members.
class ObjectNode : public Node {
 public:
  ObjectNode();

  // Appends to the attached list, then makes the node a child.
  void add_attached_node(Node* node);
  const NodeList& get_attached_nodes() const { return attached_; }

 protected:
  // Connects a list of this node to the erase handler that unlinks
  // departing members under the node's lock.
  void connect_erase(NodeList& list);

 private:
  NodeList attached_;
};

}  // namespace Scene
