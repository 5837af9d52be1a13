#pragma once

#include <string>

#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/misc/basic_types/string_hash_map.h"

class Widget;

// A category of a directory tree: titled with its name and separator, it
// owns the sub-categories made so far and one untitled item holding the
// widgets filed directly under it. Names only; no file system is read.
class DirectoryTreeItem : public TreeItem {
 public:
  DirectoryTreeItem(const std::string& name, char separator_char);
  ~DirectoryTreeItem() override;

  // Here and in every sub-category; titles keep the separator they show.
  void set_separator(char separator_char);
  char get_separator() const { return separator; }
  void set_category(const std::string& name);
  const std::string& get_category() const { return category; }
  // Files the widget under the path, the first character taken as the
  // leading separator; the widget then belongs to the tree. An empty path
  // does nothing.
  void add_item(Widget* widget, const std::string& path);
  // Deletes the filed widgets and every sub-category.
  void clear_branches();

  DirectoryTreeItem* find_branch(const std::string& name) const;
  TreeItem* get_leaves() const { return leaves; }

 private:
  // The item of the widgets filed here, made on first need.
  TreeItem* leaves_item();
  // The widget into the leaf item; it then belongs to the tree.
  void file(Widget* widget);

  char separator;
  std::string category;
  StringHashMap<DirectoryTreeItem*> branches{25};
  TreeItem* leaves = nullptr;
};
