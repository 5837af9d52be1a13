#pragma once

#include <type_traits>

#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/group_script_api.h"
#include "core_engine/gui/scripting/range_script_api.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The accumulator's name in the signal type texts of the package.
using or_accumulator = OrAccumulator;

// Watches `widget` in L under `type`: when the engine destroys it, its boxes
// and those of the members scripts read from it are emptied in every live
// state. Installs the widgets' destruction hook on first use.
void script_watch_widget(lua_State* L, Widget* widget, const char* type);

// The push of every object the GUI package hands to scripts: widgets,
// widget groups and ranges are watched first.
template <typename T>
void script_push_gui(lua_State* L, void* object, const char* type) {
  if constexpr (std::is_base_of_v<Widget, T>) {
    if (object != nullptr) script_watch_widget(L, static_cast<T*>(object), type);
  } else if constexpr (std::is_base_of_v<WidgetGroup, T>) {
    if (object != nullptr) script_watch_group(L, static_cast<T*>(object), type);
  } else if constexpr (std::is_same_v<std::remove_cv_t<T>, Range>) {
    if (object != nullptr) {
      script_watch_range(L, const_cast<Range*>(static_cast<T*>(object)), type);
    }
  }
  tolua_pushusertype(L, object, type);
}

// Lua's ownership of `widget` ends once its parent will delete it.
void settle_ownership(Widget* widget, lua_State* L);

// Members with steps of their own, named by their Lua member.
// The tree takes a Lua-owned widget when its parent will delete it: Lua's
// ownership ends then, so the collector never frees it a second time.
void add_child(Widget* self, Widget* child, lua_State* L);
// A widget without a parent joins the new parent's children.
void set_parent(Widget* self, Widget* new_parent, lua_State* L);
void set_parent_deletes(Widget* self, lua_State* L);
// The draw area and tooltip data live inside the widget: their values end
// with it.
Drawable* get_draw_area(Widget* self, lua_State* L);
DynamicDataStruct* get_tooltip_data(Widget* self, lua_State* L);
// A widget owns its draw area: scripts may only remove it (nil) or hand the
// widget its own again, never an area another widget owns.
void set_draw_area(Widget* self, Drawable* area, lua_State* L);
