/*
 * Makes a relative stack index absolute, so that later pushes do not shift it: with five values on
 * the stack, -1 becomes 5.
 */
#include "core_engine/gui_extension/lua_table_ref.h"

LuaTableRef::LuaTableRef(lua_State* state, int index) : state(state), index(index) {
  // Pseudo-indices, from LUA_REGISTRYINDEX down, are no stack positions and stay as they are.
  if (index < 0 && index > LUA_REGISTRYINDEX) this->index = lua_gettop(state) + index + 1;
}
