#pragma once

#include <lua.hpp>

// The XML GUI builder's Lua functions ("gui_from_xml"). They register
// nothing until the builder's script package provides them; unregistering
// sets the global to nil.
void register_xml_gui_functions(lua_State* L);
void unregister_xml_gui_functions(lua_State* L);
