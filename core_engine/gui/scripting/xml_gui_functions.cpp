/*
 * Clears the builder's global on unregistering; registering changes nothing in Lua.
 */
#include "core_engine/gui/scripting/xml_gui_functions.h"

void register_xml_gui_functions(lua_State* L) {}

void unregister_xml_gui_functions(lua_State* L) {
  lua_pushnil(L);
  lua_setglobal(L, "gui_from_xml");
}
