#pragma once

#include <lua.hpp>

// Registers the GUI's script bindings and Lua functions in L. The GUI
// script package fills it; until then it registers nothing.
void register_gui_helpers(lua_State* L);
