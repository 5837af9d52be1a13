#include "core_engine/gui/widgets/directory_tree_item.h"

#include "core_engine/gui/widgets/widget.h"

DirectoryTreeItem::DirectoryTreeItem(const std::string& name, char separator_char)
    : separator(separator_char) {
  set_separator(separator_char);
  label.set_text(name + separator);
  category = name;
  config_widget("DirectoryTreeItem");
}

DirectoryTreeItem::~DirectoryTreeItem() {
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
    add_tree_item(leaves);
  }
  return leaves;
}

void DirectoryTreeItem::add_item(Widget* widget, const std::string& path) {
  if (widget == nullptr || path.empty()) return;
  // Walked in a loop: a path of many parts does not deepen the stack.
  DirectoryTreeItem* item = this;
  std::string rest = path;
  for (;;) {
    // The separator alone has none after its first character either.
    const size_t p = rest.find(item->separator, 1);
    if (p == std::string::npos) break;
    const std::string name = rest.substr(1, p - 1);
    DirectoryTreeItem* branch = item->find_branch(name);
    if (branch == nullptr) {
      branch = new DirectoryTreeItem(name, item->separator);
      item->add_tree_item(branch);
      item->branches.insert(name).value = branch;
    }
    item = branch;
    rest = rest.substr(p);
  }
  TreeItem* target = item->leaves_item();
  if (target->pack_shrink(widget)) return;
  widget->set_parent_deletes();
}

void DirectoryTreeItem::clear_branches() {
  delete leaves;
  leaves = nullptr;
  for (auto& entry : branches) {
    entry.value->clear_branches();
    delete entry.value;
  }
  branches.clear();
}
