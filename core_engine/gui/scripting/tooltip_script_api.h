#pragma once

#include <string>

#include <lua.hpp>

#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/gui/widgets/widget.h"

// The dispatcher's tooltip registry for scripts. Without a dispatcher the
// functions log and do nothing. Main thread only.

// nil registers nothing (logged).
void register_tooltip_widget(Widget* widget, const std::string& name);
void unregister_tooltip_widget(const std::string& name);
// The registry's signal for the name, watched in L: its boxes are emptied
// when the registry drops it. Null without a dispatcher.
TooltipSignal* get_tooltip_signal(const std::string& name, lua_State* L);
