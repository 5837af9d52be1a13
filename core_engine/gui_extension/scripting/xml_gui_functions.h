#pragma once

#include <lua.hpp>

// The XML GUI builder's Lua functions. Registering opens the GUI extension
// package and sets the globals `gui_from_xml` and `gui_from_xml_buffer`;
// unregistering sets only `gui_from_xml` to nil.
void register_xml_gui_functions(lua_State* L);
void unregister_xml_gui_functions(lua_State* L);

// The globals themselves. Each returns a table of the built widgets by id
// (widgets without one under "__wx1", "__wx2"...), which owns the roots of
// the built trees; no value for a missing description; a description that
// does not parse raises " <path>:<line>: <text>".
int lua_gui_from_xml(lua_State* L);
int lua_gui_from_xml_buffer(lua_State* L);
