#pragma once

#include <lua.hpp>

// Registers the GUI package in L: its type names, root constants, classes
// and root functions. Returns 1. It is opened through register_gui_helpers,
// which adds the drawing table `gui` and `event_import`.
//
// Who frees what scripts hold:
// - Widgets made by `new` belong to the GUI (their parent, or whoever the
//   script hands them to); Lua never frees them.
// - Widgets made by `new_local` or the call form belong to Lua, which frees
//   them when collected, until a parent that deletes its children adopts
//   them: Lua's ownership ends then. `delete` ends it first.
// - Counted objects (text providers, widget groups) give up one reference
//   from `delete` and from the collector; other holders keep them.
// - Every widget pushed to a state is watched: when it is destroyed, its
//   boxes (and those of the signals and records read from it) are emptied
//   in every live state, so a kept value raises "invalid 'self'" instead of
//   reaching freed memory. A closed state is no longer searched.
// - Parts of composites (their own buttons, labels, boxes) and the program's
//   screen are not the scripts' to delete: delete raises and frees nothing.
// - In a state with the package, tolua.takeownership takes only what a
//   binding made, and tolua.cast casts only along the base chain.
int tolua_gui_open(lua_State* tolua_S);
