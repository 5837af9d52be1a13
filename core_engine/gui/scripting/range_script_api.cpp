/*
 * Connects the lifetime of ranges to their script values and adapts some range widget setters.
 * Watching a range installs a destruction hook that reports its end to the script side. A range
 * noted at creation, or owned by Lua, may later be deleted by a script; the delete clears Lua's
 * records first and then lets the range go once it is unheld.
 */
#include "core_engine/gui/scripting/range_script_api.h"

#include <mutex>

#include <tolua++.h>

#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

void range_destroyed(Range* range) {
  script_object_destroyed(range);
}

// The copy lives only for the length of the setter call.
template <typename W>
void apply_config_item(W* self, const ConfigItem* item) {
  if (item == nullptr) {
    self->set_config_item(nullptr);
    return;
  }
  ConfigItem copy(*item);
  self->set_config_item(&copy);
}

// Tests self first, so a missing scroll bar gets its own error. The second error names stack index
// 2, the assigned value, and its type text fills the "expected" part of the message.
int refuse_button_assignment(lua_State* L, const char* name) {
  if (tolua_tousertype(L, 1, nullptr) == nullptr) {
    const std::string text = std::string("invalid 'self' in accessing variable '") + name + "'";
    tolua_error(L, text.c_str(), nullptr);
  }
  tolua_Error err{};
  err.index = 2;
  err.type = "nothing (the scroll bar keeps its own buttons)";
  tolua_error(L, "#vinvalid type in variable assignment.", &err);
  return 0;
}

}  // namespace

void script_watch_range(lua_State* L, Range* range, const char* type) {
  // The hook belongs to the Range class, not to one range or Lua state, so it is set once.
  static std::once_flag installed;
  std::call_once(installed, [] { Range::set_script_destroy_hook(&range_destroyed); });
  range->set_script_watched(true);
  script_watch_object(L, range, type);
}

void script_on_create(lua_State* L, Range* range) {
  // This note is what script_delete looks for when Lua does not own the range.
  script_note_allocation(L, range);
}

void script_delete(lua_State* L, Range* range) {
  if (range == nullptr) return;
  const bool owned = script_is_owned(L, range);
  const bool noted = script_forget_allocation(L, range);
  if (!owned && !noted) script_refuse_delete(L);
  script_drop_ownership(L, range);
  script_clear_box(L, 1, range);
  script_release_members(L, range);
  script_forget_references(range);
  // Its boxes are empty now; the watch need not search for it again.
  range->set_script_watched(false);
  script_object_released(range, L, nullptr);
  // Comes last, since the range may be freed here and the steps above still use the pointer.
  range->release_when_unheld();
}

void set_snap_to_step(Slider* self, bool on) {
  self->set_snap_to_step(on);
}

void set_dir(ProgressBar* self, int32_t dir) {
  self->store_dir(dir);
}

void set_config_item(ScrollBar* self, const ConfigItem* item) {
  apply_config_item(self, item);
}

void set_config_item(Slider* self, const ConfigItem* item) {
  apply_config_item(self, item);
}

void set_config_item(ProgressBar* self, const ConfigItem* item) {
  apply_config_item(self, item);
}

int tolua_set_ScrollBar_decrease(lua_State* tolua_S) {
  return refuse_button_assignment(tolua_S, "decrease");
}

int tolua_set_ScrollBar_increase(lua_State* tolua_S) {
  return refuse_button_assignment(tolua_S, "increase");
}
