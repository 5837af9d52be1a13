/*
 * Connects widget groups to the script watch and keeps nil away from the engine's group members.
 */
#include "core_engine/gui/scripting/group_script_api.h"

#include <mutex>

#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

void group_destroyed(WidgetGroup* group) {
  script_object_destroyed(group);
}

}  // namespace

void script_watch_group(lua_State* L, WidgetGroup* group, const char* type) {
  static std::once_flag installed;
  // One static hook serves all groups and states, so it is installed once; the group is then
  // flagged as watched before its box is registered.
  std::call_once(installed, [] { WidgetGroup::set_script_destroy_hook(&group_destroyed); });
  group->set_script_watched(true);
  script_watch_object(L, group, type);
}

void change_active_widget(WidgetGroup* self, Widget* widget) {
  if (widget != nullptr) self->change_active_widget(widget);
}

void set_new_group(ToggleButton* self, WidgetGroup* group) {
  if (group != nullptr) self->set_new_group(group);
}
