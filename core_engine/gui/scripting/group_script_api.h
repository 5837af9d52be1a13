#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/toggle_button.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/widget_group.h"

// Watches `group` in L under `type`: when it is destroyed (its last
// reference released, by a button or by a script), its boxes are emptied in
// every live state. Installs the groups' destruction hook on first use.
void script_watch_group(lua_State* L, WidgetGroup* group, const char* type);

// nil changes nothing (the engine would make every member inactive).
void change_active_widget(WidgetGroup* self, Widget* widget);
// nil changes nothing (the engine would give the button a private group).
void set_new_group(ToggleButton* self, WidgetGroup* group);
