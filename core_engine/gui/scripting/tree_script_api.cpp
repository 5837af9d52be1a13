/*
 * Adds items to trees on behalf of scripts and then lets settle_ownership decide whether Lua still
 * owns what was added. Paths for directory trees are measured before the engine sees them, so a
 * refused path changes neither the tree nor the ownership.
 */
#include "core_engine/gui/scripting/tree_script_api.h"

#include <algorithm>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// The branch levels a path opens: its separators after the first character.
bool path_too_deep(const std::string& path, char separator) {
  // Also keeps begin() + 1 below within the string when the path is empty.
  if (path.size() < 2) return false;
  // The first character is skipped, so a leading separator opens no level: with '/', "/a/b" counts
  // 1.
  const auto depth = std::count(path.begin() + 1, path.end(), separator);
  // 64 separators still pass; 65 are refused.
  if (depth <= kMaxTreePathDepth) return false;
  log_message("Tree path too deep (" + std::to_string(depth) + " levels), not added",
              "Directory Tree", Logger::ERROR_MINOR, __FILE__, __LINE__);
  return true;
}

}  // namespace

void add_tree_item(TreeItem* self, TreeItem* child, lua_State* L) {
  self->add_tree_item(child);
  // Must follow the insertion, because settle_ownership looks at the parent the child has by then.
  settle_ownership(child, L);
}

void set_root(Tree* self, TreeItem* item, lua_State* L) {
  self->set_root(item);
  settle_ownership(item, L);
}

void add_item(DirectoryTree* self, Widget* widget, const std::string& path, lua_State* L) {
  if (path_too_deep(path, self->get_separator())) return;
  self->add_item(widget, path);
  settle_ownership(widget, L);
}

void add_item(DirectoryTreeItem* self, Widget* widget, const std::string& path, lua_State* L) {
  if (path_too_deep(path, self->get_separator())) return;
  self->add_item(widget, path);
  settle_ownership(widget, L);
}
