#pragma once

#include <lua.hpp>

// Native error reporting shared by every caller into Lua. The pattern: push
// the function and its arguments, push_error_handler(L, 1), lua_pcall with
// the handler at 1, lua_remove(L, 1), and on a non-zero status
// report_lua_error(L).

// Logs the value on top of the stack as an error text and pops it.
void report_lua_error(lua_State* L);
// Pushes the global error_handler and moves it to `position`; false (and
// nothing left on the stack) when the global is not a function.
bool push_error_handler(lua_State* L, int position);
