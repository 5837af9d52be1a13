#pragma once

#include <concepts>
#include <cstdint>

#include <lua.hpp>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/scroll_bar.h"
#include "core_engine/gui/widgets/slider.h"

// Watches `range` in L under `type`: when the engine destroys it (a widget's
// own range goes with the widget), its boxes and those of its signals are
// emptied in every live state. Installs the ranges' destruction hook on
// first use.
void script_watch_range(lua_State* L, Range* range, const char* type);

// Ranges made by a binding may be deleted by scripts; one that lives inside
// a widget may not.
void script_on_create(lua_State* L, Range* range);
// A range that widgets still show outlives its script value: Lua lets go,
// and the last widget frees it. Deleting a widget's own range is refused.
void script_delete(lua_State* L, Range* range);

// The range shortcuts of scroll bars, sliders and spin buttons: the widget's
// range in use, then the range's operation of the same name.
template <typename W>
concept ScriptRangeShortcuts = requires(W* w) {
  { w->get_range() } -> std::same_as<Range*>;
};

template <ScriptRangeShortcuts W>
void set_val(W* self, double v) {
  self->get_range()->set_val(v);
}
template <ScriptRangeShortcuts W>
double get_val(W* self) {
  return self->get_range()->get_val();
}
template <ScriptRangeShortcuts W>
void set_int_val(W* self, int32_t v) {
  self->get_range()->set_int_val(v);
}
template <ScriptRangeShortcuts W>
int32_t get_int_val(W* self) {
  return self->get_range()->get_int_val();
}
template <ScriptRangeShortcuts W>
void set_max(W* self, double v) {
  self->get_range()->set_max(v);
}
template <ScriptRangeShortcuts W>
void set_min(W* self, double v) {
  self->get_range()->set_min(v);
}
template <ScriptRangeShortcuts W>
double get_max(W* self) {
  return self->get_range()->get_max();
}
template <ScriptRangeShortcuts W>
double get_min(W* self) {
  return self->get_range()->get_min();
}
template <ScriptRangeShortcuts W>
void set_page_size(W* self, double v) {
  self->get_range()->set_page_size(v);
}
template <ScriptRangeShortcuts W>
void set_step_size(W* self, double v) {
  self->get_range()->set_step_size(v);
}
template <ScriptRangeShortcuts W>
double get_page_size(W* self) {
  return self->get_range()->get_page_size();
}
template <ScriptRangeShortcuts W>
double get_step_size(W* self) {
  return self->get_range()->get_step_size();
}

// Writes the snap flag only: no redraw.
void set_snap_to_step(Slider* self, bool on);
// Writes the fill direction; the next redraw uses it.
void set_dir(ProgressBar* self, int32_t dir);

// The widget reads a copy: the engine takes a non-const item. Nil reaches
// it as null, which it ignores.
void set_config_item(ScrollBar* self, const ConfigItem* item);
void set_config_item(Slider* self, const ConfigItem* item);
void set_config_item(ProgressBar* self, const ConfigItem* item);

// A scroll bar's end buttons are parts of it: a button copied over one
// would share another widget's children, so assigning to them is refused
// with the variable-assignment error.
#define TOLUA_DISABLE_tolua_set_ScrollBar_decrease
#define TOLUA_DISABLE_tolua_set_ScrollBar_increase
int tolua_set_ScrollBar_decrease(lua_State* tolua_S);
int tolua_set_ScrollBar_increase(lua_State* tolua_S);
