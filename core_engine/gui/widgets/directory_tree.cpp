/*
 * Owns an unnamed root category and passes filing, separator changes and clearing on to it.
 */
#include "core_engine/gui/widgets/directory_tree.h"

DirectoryTree::DirectoryTree(char separator_char)
    : separator(separator_char),
      root(std::make_unique<DirectoryTreeItem>(std::string(), separator_char)) {
  Tree::set_root(root.get());
  set_separator(separator_char);
  config_widget("DirectoryTree");
  mark_children_as_parts();
}

DirectoryTree::~DirectoryTree() {
  // The categories go while the viewport still stands.
  root.reset();
}

void DirectoryTree::set_separator(char separator_char) {
  separator = separator_char;
  root->set_separator(separator_char);
}

void DirectoryTree::add_item(Widget* widget, const std::string& path) {
  std::string full = path;
  // With '/', "/weapons" becomes "/weapons/" and an empty path becomes "/", which names no
  // category, so the widget is filed directly under the root.
  if (full.empty() || full.back() != separator) full += separator;
  root->add_item(widget, full);
}

void DirectoryTree::clear() {
  root->clear_branches();
}
