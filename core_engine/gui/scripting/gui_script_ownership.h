#pragma once

#include <type_traits>

#include <lua.hpp>

#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/i_text_provider.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/widget_group.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/lua/script_ownership.h"

// The counted GUI classes. Not IManagedObject itself: widgets share that
// base, and their delete destroys them.
template <typename T>
concept ScriptCountedGuiObject =
    std::is_base_of_v<ITextProvider, T> || std::is_base_of_v<WidgetGroup, T>;

// A script releases only the reference it holds: the one of a group that
// `new` made for it or that Lua owns, never a button's (get_group).
template <>
struct ScriptDeleteNeedsOrigin<WidgetGroup> : std::true_type {};
template <>
struct ScriptDeleteNeedsOrigin<ToggleButtonGroup> : std::true_type {};

// Their delete entries and collectors take Lua's steps, then release one
// reference instead of destroying: other holders keep the object.
template <typename T>
requires ScriptCountedGuiObject<std::remove_cv_t<T>>
void script_delete(lua_State* L, T* p) {
  if (!p) return;
  const bool owned = script_is_owned(L, p);
  const bool noted = script_forget_allocation(L, p);
  if constexpr (ScriptDeleteNeedsOrigin<std::remove_cv_t<T>>::value) {
    if (!owned && !noted) script_refuse_delete(L);
  }
  script_drop_ownership(L, p);
  script_clear_box(L, 1, p);
  script_release_members(L, p);
  script_forget_references(p);
  counted_release(const_cast<std::remove_cv_t<T>*>(p));
}

// A screen a script made is the script's to delete.
inline void script_on_create(lua_State*, Screen* screen) {
  screen->set_part(false);
}

// Raises the error of a `delete` (or a collection) of a part, or of the
// program's screen; returns for any other widget.
void script_refuse_part_delete(lua_State* L, const Widget* widget);

// A part (Widget::is_part) stays with its owner: its delete and its
// collector raise "delete: cannot delete a part of another widget", and the
// program's screen "delete: the screen belongs to the program"; nothing is
// freed.
template <typename T>
requires std::is_base_of_v<Widget, std::remove_cv_t<T>>
void script_delete(lua_State* L, T* p) {
  if (!p) return;
  script_refuse_part_delete(L, p);
  script_delete_object(L, p);
}

// A skin that Lua does not own is the skin loader's, which widgets still
// read: its delete raises "skin in use". One that Lua owns goes as any
// other object.
void script_delete(lua_State* L, Skin* p);

// The input dispatcher belongs to the program: its delete raises "the input
// dispatcher belongs to the program" and changes nothing.
void script_delete(lua_State* L, EventImportBase* p);

// Called as the GUI package opens in L: tolua.takeownership and tolua.cast
// guarded there (script_builtin_guards.h), with widgets' downcasts checked
// against their class.
void script_guard_gui_builtins(lua_State* L);
