/*
 * Ties each pushed node's detached signal to its list entry, so a detaching member reaches
 * request_erase, which passes the entry to the owner's handler or erases it here.
 */
#include "core_engine/scene/logic/nodes/node_list.h"

#include <utility>

#include "core_engine/scene/logic/nodes/node.h"

namespace Scene {

NodeList::Entry NodeList::push_back(Node* node) {
  items_.push_back({node, {}});
  const Entry entry = std::prev(items_.end());
  // The item goes in first, because the relay carries its iterator.
  entry->connection = node->detached.connect(Relay{this, entry});
  return entry;
}

void NodeList::clear() {
  // Taken out first: a member's destruction must not meet half of the list.
  Items old;
  old.swap(items_);
  for (Item& item : old) item.connection.disconnect();
  if (owns_) {
    for (Item& item : old) delete item.node;
  }
}

void NodeList::erase(Entry entry) {
  entry->connection.disconnect();
  items_.erase(entry);
}

void NodeList::request_erase(Entry entry) {
  if (erase_request_) {
    erase_request_(entry);
  } else {
    erase(entry);
  }
}

}  // namespace Scene
