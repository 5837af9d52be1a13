#pragma once

#include <lua.hpp>

class Drawable;

// The drawing surfaces of the draw handlers running in a Lua state, innermost
// last. The signal bridge enters a surface before calling a draw handler and
// leaves it after; the `gui` drawing functions draw only on the innermost
// one, so a surface kept past its handler (or forged) draws nothing.
void script_enter_draw_surface(lua_State* L, Drawable* area);
void script_leave_draw_surface(lua_State* L);
// Null outside every draw handler.
Drawable* script_current_draw_surface(lua_State* L);
