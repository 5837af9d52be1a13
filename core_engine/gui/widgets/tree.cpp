/*
 * Places a root item in the viewport, marking it last before its connector reads that mark.
 */
#include "core_engine/gui/widgets/tree.h"

Tree::Tree() : ViewPort(true, true) {
  config_widget("Tree");
  mark_children_as_parts();
}

Tree::~Tree() = default;

void Tree::set_root(TreeItem* item) {
  if (item == nullptr) return;
  ViewPort::add_child(item);
  item->set_last_child(1);
  item->refresh_connector();
}
