/*
 * Keeps a stack of drawing surfaces for each Lua state in a registry table: entering appends,
 * leaving removes the last entry, and the current surface is the last one. Each function leaves
 * the Lua stack as it found it.
 */
#include "core_engine/gui/scripting/draw_surface_stack.h"

namespace {

// Registry key of the state's stack: a table of light userdata, 1 to n.
char stack_key;

// Pushes the stack, made on first use.
void push_stack(lua_State* L) {
  // The address of stack_key serves as the key; its value does not matter.
  lua_pushlightuserdata(L, &stack_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, &stack_key);
  // rawset consumes the key and this copy, so the table itself stays on top for the caller.
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

void script_enter_draw_surface(lua_State* L, Drawable* area) {
  if (!lua_checkstack(L, 3)) return;
  push_stack(L);
  lua_pushlightuserdata(L, area);
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  lua_pop(L, 1);
}

void script_leave_draw_surface(lua_State* L) {
  if (!lua_checkstack(L, 3)) return;
  push_stack(L);
  const int n = static_cast<int>(lua_objlen(L, -1));
  if (n > 0) {
    lua_pushnil(L);
    lua_rawseti(L, -2, n);
  }
  lua_pop(L, 1);
}

Drawable* script_current_draw_surface(lua_State* L) {
  if (!lua_checkstack(L, 3)) return nullptr;
  push_stack(L);
  const int n = static_cast<int>(lua_objlen(L, -1));
  Drawable* area = nullptr;
  if (n > 0) {
    lua_rawgeti(L, -1, n);
    area = static_cast<Drawable*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return area;
}
