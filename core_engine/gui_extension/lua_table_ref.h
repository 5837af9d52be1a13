#pragma once

#include <cstdint>

#include <lua.hpp>

// A Lua table on the stack that the XML GUI builder fills, with the counter
// of the keys it makes up for widgets without an id. It does not own the
// table.
class LuaTableRef {
 public:
  // A negative (relative) index is made absolute against the current top.
  LuaTableRef(lua_State* state, int index);
  ~LuaTableRef() {}

  lua_State* get_state() const { return state; }
  int get_index() const { return index; }
  // The next generated number, from 1.
  int32_t take_next_number() { return next_number++; }

 private:
  lua_State* state;
  int index;
  int32_t next_number = 1;
};
