#pragma once

#include <lua.hpp>

// Registers the GUI's script bindings and Lua functions in L: the GUI
// package, show_widget, hide_widget, blend_out_widget, blend_in_widget,
// flash_widget, apply_skin, the drawing table `gui` and `event_import`.
// Main thread only.
void register_gui_helpers(lua_State* L);
