#pragma once

// Included first by every generated binding source.

#include <string>

#include <tolua++.h>

#include "core_engine/misc/scripting/tolua_number.h"

// Signal and type texts in the packages name `string` unqualified.
using std::string;

// Marks members implemented as free functions named like the Lua member.
#define tolua_outside

// Every integer the generated code reads goes through script_number_cast.
#define tolua_tonumber(L, narg, def) (ScriptNumber{::tolua_tonumber((L), (narg), (def))})
#define tolua_tofieldnumber(L, lo, index, def) \
  (ScriptNumber{::tolua_tofieldnumber((L), (lo), (index), (def))})

// Drops the collector's ownership record of `p` (if any), so an object that a
// script deleted is never freed again when its box is collected.
inline void script_drop_ownership(lua_State* L, void* p) {
  lua_pushstring(L, "tolua_gc");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, p);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

template <typename T>
void script_delete(lua_State* L, T* p) {
  script_drop_ownership(L, static_cast<void*>(p));
  delete p;
}

// Generated code names its state tolua_S wherever it deletes.
#undef Mtolua_delete
#define Mtolua_delete(EXP) script_delete(tolua_S, EXP)
