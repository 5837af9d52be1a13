/*
 * Shows a list of texts by moving itself into a given parent and raising itself there.
 */
#include "core_engine/gui/widgets/pop_up_list.h"

PopUpList::PopUpList() {
  add_child(&list);
  config_widget("PopUpList");
  mark_children_as_parts();
}

PopUpList::~PopUpList() {
  // The list is a member and is destroyed before the base class part, so it leaves the children
  // first.
  if (list.get_parent() != nullptr) list.unparent();
}

void PopUpList::add_option(const std::string& text) {
  list.add_item(text);
}

void PopUpList::pop_up(Widget* new_parent, int32_t px, int32_t py) {
  if (new_parent == nullptr) return;
  set_pos(px, py);
  // A true result from add_child is taken as a refusal.
  if (parent != new_parent && new_parent->add_child(this)) return;
  raise();
}
