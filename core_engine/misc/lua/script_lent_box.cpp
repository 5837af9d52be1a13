#include "core_engine/misc/lua/script_lent_box.h"

namespace {

// True when threads `a` and `b` belong to the same Lua state: they then
// share the registry.
bool same_state(lua_State* a, lua_State* b) {
  return a == b || lua_topointer(a, LUA_REGISTRYINDEX) == lua_topointer(b, LUA_REGISTRYINDEX);
}

// tolua.cast with the original as upvalue: the object's lent box is entered
// before the original looks the object up. The original, a C function
// without upvalues, runs in this call's frame, as if Lua had called it.
int cast_entering_lent_boxes(lua_State* L) {
  if (ScriptLentBox::any_open()) {
    const void* object = nullptr;
    if (lua_islightuserdata(L, 1)) {
      object = lua_touserdata(L, 1);
    } else if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*)) {
      object = *static_cast<void**>(lua_touserdata(L, 1));
    }
    if (object) ScriptLentBox::enter_before_lookup(L, object);
  }
  const lua_CFunction original = lua_tocfunction(L, lua_upvalueindex(1));
  return original(L);
}

}  // namespace

void ScriptLentBox::enter_lent_boxes(lua_State* L, const void* object) {
  for (ScriptLentBox* lent = innermost_; lent; lent = lent->outer_) {
    if (lent->object_ == object && !lent->entered_ && *lent->box_ == object &&
        same_state(L, lent->state_)) {
      lent->enter(L);
    }
  }
}

void ScriptLentBox::enter(lua_State* L) {
  if (!holder_ || L == holder_ || lua_gettop(holder_) < box_index_ || !lua_checkstack(L, 3) ||
      !lua_checkstack(holder_, 2)) {
    return;
  }
  const int top = lua_gettop(L);
  lua_pushvalue(holder_, boxes_index_);
  lua_pushvalue(holder_, box_index_);
  lua_xmove(holder_, L, 2);
  if (lua_istable(L, -2) && lua_touserdata(L, -1) == static_cast<void*>(box_)) {
    lua_pushlightuserdata(L, const_cast<void*>(object_));
    lua_insert(L, -2);
    lua_rawset(L, -3);
    entered_ = true;
  }
  lua_settop(L, top);
}

void ScriptLentBox::empty_unentered(const void* object) {
  for (ScriptLentBox* lent = innermost_; lent; lent = lent->outer_) {
    if (lent->object_ == object && !lent->entered_ && *lent->box_ == object) *lent->box_ = nullptr;
  }
}

void script_cast_finds_lent_boxes(lua_State* L) {
  lua_getglobal(L, "tolua");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "cast");
    // A plain C function, not this wrapper already.
    bool plain = lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &cast_entering_lent_boxes;
    if (plain && lua_getupvalue(L, -1, 1)) {
      lua_pop(L, 1);
      plain = false;
    }
    if (plain) {
      lua_pushcclosure(L, &cast_entering_lent_boxes, 1);
      lua_setfield(L, -2, "cast");
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}
