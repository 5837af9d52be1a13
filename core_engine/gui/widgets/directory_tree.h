#pragma once

#include <memory>
#include <string>

#include "core_engine/gui/widgets/directory_tree_item.h"
#include "core_engine/gui/widgets/tree.h"

class Widget;

// A tree that files widgets under separator-divided category paths
// ("/weapons/swords/"), making the category items on first use.
class DirectoryTree : public Tree {
 public:
  explicit DirectoryTree(char separator_char = '/');
  ~DirectoryTree() override;

  void set_separator(char separator_char);
  char get_separator() const { return separator; }
  // The separator is appended to a path that is empty or does not end with
  // it; the widget then belongs to the tree.
  void add_item(Widget* widget, const std::string& path);
  // Deletes every category and filed widget below the root.
  void clear();
  DirectoryTreeItem* get_root() const { return root.get(); }

 private:
  char separator;
  std::unique_ptr<DirectoryTreeItem> root;
};
