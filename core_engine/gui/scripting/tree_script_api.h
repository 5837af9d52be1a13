#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core_engine/gui/widgets/directory_tree.h"
#include "core_engine/gui/widgets/directory_tree_item.h"
#include "core_engine/gui/widgets/tree.h"
#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/gui/widgets/widget.h"

// Every branch is a few nested widgets that layout, drawing and destruction
// walk recursively: a path of more levels than this is refused with a log
// line instead of exhausting the stack.
inline constexpr int32_t kMaxTreePathDepth = 64;

// Tree members for scripts: the engine's operation, then Widget's ownership
// rule for the item or widget the tree took.
void add_tree_item(TreeItem* self, TreeItem* child, lua_State* L);
void set_root(Tree* self, TreeItem* item, lua_State* L);
void add_item(DirectoryTree* self, Widget* widget, const std::string& path, lua_State* L);
void add_item(DirectoryTreeItem* self, Widget* widget, const std::string& path, lua_State* L);
