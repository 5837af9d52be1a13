#include "core_engine/gui/widgets/directory_tree_item.h"

#include <vector>

#include "core_engine/gui/widgets/widget.h"

DirectoryTreeItem::DirectoryTreeItem(const std::string& name, char separator_char)
    : separator(separator_char) {
  set_separator(separator_char);
  label.set_text(name + separator);
  category = name;
  config_widget("DirectoryTreeItem");
  mark_children_as_parts();
}

DirectoryTreeItem::~DirectoryTreeItem() {
  // Going for good: nothing below is laid out again while the categories
  // below go (TreeItem's destructor keeps the lock).
  lock_resize();
  clear_branches();
}

void DirectoryTreeItem::set_separator(char separator_char) {
  separator = separator_char;
  for (TreeItem* child : get_tree_children()) {
    if (child->get_type() == "DirectoryTreeItem") {
      static_cast<DirectoryTreeItem*>(child)->set_separator(separator_char);
    }
  }
}

void DirectoryTreeItem::set_category(const std::string& name) {
  label.set_text(name + separator);
  category = name;
}

DirectoryTreeItem* DirectoryTreeItem::find_branch(const std::string& name) const {
  const auto* entry = branches.find(name);
  return entry != nullptr ? entry->value : nullptr;
}

TreeItem* DirectoryTreeItem::leaves_item() {
  if (leaves == nullptr) {
    leaves = new TreeItem();
    // The category's own, like the branches: scripts may not delete it.
    leaves->set_part();
    add_tree_item(leaves);
  }
  return leaves;
}

void DirectoryTreeItem::add_item(Widget* widget, const std::string& path) {
  if (widget == nullptr || path.empty()) return;
  // The categories that exist, walked in a loop: a path of many parts does
  // not deepen the stack. `at` is the separator before the next name.
  DirectoryTreeItem* item = this;
  size_t at = 0;
  for (size_t p; (p = path.find(item->separator, at + 1)) != std::string::npos; at = p) {
    DirectoryTreeItem* branch = item->find_branch(path.substr(at + 1, p - at - 1));
    if (branch == nullptr) break;
    item = branch;
  }
  std::vector<std::string> missing;
  for (size_t p; (p = path.find(item->separator, at + 1)) != std::string::npos; at = p) {
    missing.push_back(path.substr(at + 1, p - at - 1));
  }
  if (missing.empty()) {
    item->file(widget);
    return;
  }
  // The missing categories are made apart from the tree and joined to it
  // once: joined level by level, every new level laid out all the levels
  // above it again.
  DirectoryTreeItem* top = nullptr;
  DirectoryTreeItem* last = nullptr;
  for (const std::string& name : missing) {
    auto* branch = new DirectoryTreeItem(name, item->separator);
    branch->set_part();
    if (last == nullptr) {
      top = branch;
    } else {
      last->add_tree_item(branch);
      last->branches.insert(name).value = branch;
    }
    last = branch;
  }
  last->file(widget);
  item->add_tree_item(top);
  item->branches.insert(missing.front()).value = top;
}

void DirectoryTreeItem::file(Widget* widget) {
  if (leaves_item()->pack_shrink(widget)) return;
  widget->set_parent_deletes();
}

void DirectoryTreeItem::clear_branches() {
  delete leaves;
  leaves = nullptr;
  // Each category locks the layout below it as it goes (see the
  // destructor): the tree is laid out again once per category of this
  // level, not once for every level below it.
  for (auto& entry : branches) delete entry.value;
  branches.clear();
}
