/*
 * Links other nodes to an object as children while also listing them, and drops them from the list
 * on request.
 */
#include "core_engine/scene/logic/scenegraph/object_node.h"

namespace Scene {

ObjectNode::ObjectNode() {
  connect_erase(attached_);
}

void ObjectNode::connect_erase(NodeList& list) {
  // The handler keeps a reference to the list, so the list must live as long as the handler.
  list.set_erase_request([this, &list](NodeList::Entry entry) {
    lock();
    list.erase(entry);
    unlock();
  });
}

void ObjectNode::add_attached_node(Node* node) {
  if (!node) return;
  attached_.push_back(node);
  add_child(node, true);
}

}  // namespace Scene
