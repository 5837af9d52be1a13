#include "core_engine/math/scripting/box_script_api.h"

#include <tolua++.h>

namespace {

// Registry key of the table from a part's script value to its owner's. Weak
// keys: an entry goes with the part's value, and the owner's with it.
char owners_key;

void push_owners(lua_State* L) {
  lua_pushlightuserdata(L, &owners_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushliteral(L, "__mode");
  lua_pushliteral(L, "k");
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &owners_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes `part` as the generated code will push it again (the same value,
// from tolua++'s cache) and ties it to the owner at stack position 1. The
// value stays on the stack below the result, so no collection can drop it
// before the generated code pushes it.
const Vector3D& corner(lua_State* L, const Vector3D& part) {
  constexpr int OWNER = 1;
  tolua_pushusertype(L, const_cast<Vector3D*>(&part), "const Vector3D");
  push_owners(L);
  lua_pushvalue(L, -2);
  lua_pushvalue(L, OWNER);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return part;
}

}  // namespace

const Vector3D& get_pos(const AABB* self, lua_State* L) {
  return corner(L, self->get_pos());
}

const Vector3D& get_pos_size(const AABB* self, lua_State* L) {
  return corner(L, self->get_pos_size());
}
