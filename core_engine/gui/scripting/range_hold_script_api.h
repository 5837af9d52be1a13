#pragma once

#include <type_traits>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/gui/widgets/range.h"
#include "core_engine/misc/lua/script_ownership.h"

// Scripts may delete only the ranges a binding made or Lua owns: a range
// inside a widget (a scroll bar's) is refused.
template <>
struct ScriptDeleteNeedsOrigin<Range> : std::true_type {};

// A range holder (a value slider) keeps a counted hold on the range a script
// handed it, replacing its hold on the one before; the hold ends with the
// holder. A script's delete or collection of a held range waits for the last
// hold to end.
void hold_range(sigc::trackable* holder, Range* range);
// Holds on `range` now.
int range_hold_count(const Range* range);

// The Range delete entry and collector: Lua's steps, then the range goes
// at once or with its last hold.
void script_delete(lua_State* L, Range* p);
