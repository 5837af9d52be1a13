#include "core_engine/misc/lua/script_ownership.h"

#include "core_engine/misc/lua/script_builtin_guards.h"
#include "core_engine/misc/lua/script_lent_box.h"

namespace {

// Registry key of the set of addresses that bindings allocated.
char allocations_key;

// Registry key of the members scripts read from their owners: a table from
// owner address to a table from member address to its type name.
char members_key;
// Registry key of the count of owners in that table.
char tied_count_key;
// Registry key of the count of tolua.takeownership calls.
char takes_key;

// Pushes the registry table under `key`, creating it on first use.
void push_registry_table(lua_State* L, const char* key) {
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void push_allocations(lua_State* L) {
  push_registry_table(L, &allocations_key);
}

// tolua.takeownership, counted: the count and tolua++'s function are its
// upvalues.
int counted_take_ownership(lua_State* L) {
  ++*static_cast<uint64_t*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

size_t& tied_count(lua_State* L) {
  lua_pushlightuserdata(L, &tied_count_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* count = static_cast<size_t*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (count) return *count;
  lua_pushlightuserdata(L, &tied_count_key);
  count = static_cast<size_t*>(lua_newuserdata(L, sizeof(size_t)));
  *count = 0;
  lua_rawset(L, LUA_REGISTRYINDEX);
  return *count;
}

}  // namespace

void script_push_registry_table(lua_State* L, const char* key) {
  push_registry_table(L, key);
}

void script_push_member_table(lua_State* L) {
  push_registry_table(L, &members_key);
}

void script_note_allocation(lua_State* L, const void* p) {
  if (!p) return;
  push_allocations(L);
  lua_pushlightuserdata(L, const_cast<void*>(p));
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

bool script_forget_allocation(lua_State* L, const void* p) {
  const bool noted = script_was_allocated(L, p);
  if (noted) {
    push_allocations(L);
    lua_pushlightuserdata(L, const_cast<void*>(p));
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  return noted;
}

bool script_was_allocated(lua_State* L, const void* p) {
  push_allocations(L);
  lua_pushlightuserdata(L, const_cast<void*>(p));
  lua_rawget(L, -2);
  const bool noted = lua_toboolean(L, -1) != 0;
  lua_pop(L, 2);
  return noted;
}

bool script_is_owned(lua_State* L, const void* p) {
  lua_pushstring(L, "tolua_gc");
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool owned = false;
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, const_cast<void*>(p));
    lua_rawget(L, -2);
    owned = !lua_isnil(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return owned;
}

void script_drop_ownership(lua_State* L, const void* p) {
  lua_pushstring(L, "tolua_gc");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, const_cast<void*>(p));
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

void script_clear_box(lua_State* L, int index, const void* p) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return;
  // Only tolua++ metatables are registered under their type name.
  lua_pushvalue(L, -1);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool is_box = lua_isstring(L, -1) && lua_objlen(L, index) >= sizeof(void*);
  lua_pop(L, 1);
  bool emptied = false;
  if (is_box) {
    void** box = static_cast<void**>(lua_touserdata(L, index));
    if (*box == p) {
      *box = nullptr;
      emptied = true;
      lua_pushstring(L, "tolua_ubox");
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(p));
        lua_pushnil(L);
        lua_rawset(L, -3);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  if (emptied) script_clear_cast_boxes(L, p);
}

namespace {

// Pushes the box `type`'s instances of `p` live in (its class's own, or
// tolua's shared one) and in it the value boxed for `p`; false, with the
// stack left as found, when the type has no metatable.
bool push_box_of(lua_State* L, const void* p, const char* type) {
  ScriptLentBox::enter_before_lookup(L, p);
  luaL_getmetatable(L, type);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushstring(L, "tolua_ubox");
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
  }
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return false;
  }
  lua_pushlightuserdata(L, const_cast<void*>(p));
  lua_rawget(L, -2);
  return true;
}

}  // namespace

void script_clear_box_of(lua_State* L, const void* p, const char* type) {
  const int top = lua_gettop(L);
  // Also takes the entry out of the box table.
  if (push_box_of(L, p, type) && lua_type(L, -1) == LUA_TUSERDATA) {
    script_clear_box(L, lua_gettop(L), p);
  }
  lua_settop(L, top);
}

bool script_has_box_of(lua_State* L, const void* p, const char* type) {
  const int top = lua_gettop(L);
  const bool held = push_box_of(L, p, type) && lua_type(L, -1) == LUA_TUSERDATA &&
                    script_box_object(L, lua_gettop(L)) == p;
  lua_settop(L, top);
  return held;
}

void* script_box_object(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) ||
      !lua_getmetatable(L, index)) {
    return nullptr;
  }
  // Only tolua++ metatables are registered under their type name.
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool is_box = lua_isstring(L, -1) != 0;
  lua_pop(L, 1);
  return is_box ? *static_cast<void**>(lua_touserdata(L, index)) : nullptr;
}

void script_refuse_delete(lua_State* L) {
  luaL_error(L, "delete: the object belongs to another owner; delete only what 'new' made");
  // luaL_error does not return.
  __builtin_unreachable();
}

void script_tie_member(lua_State* L, const void* owner, const void* member, const char* type) {
  if (!owner || !member || !type) return;
  lua_pushlightuserdata(L, &members_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &members_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_pushlightuserdata(L, const_cast<void*>(owner));
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    ++tied_count(L);
  }
  lua_pushlightuserdata(L, const_cast<void*>(member));
  lua_pushstring(L, type);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void script_release_members(lua_State* L, const void* owner) {
  // A coroutine's stack may have no room left; members inside members add
  // a few slots per level.
  if (!owner || !lua_checkstack(L, 8)) return;
  const int top = lua_gettop(L);
  lua_pushlightuserdata(L, &members_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) script_release_members_in(L, lua_gettop(L), owner);
  lua_settop(L, top);
}

void script_release_members_in(lua_State* L, int members, const void* owner) {
  if (!owner || !lua_checkstack(L, 8)) return;
  const int top = lua_gettop(L);
  lua_pushlightuserdata(L, const_cast<void*>(owner));
  lua_rawget(L, members);
  if (lua_istable(L, -1)) {
    // Forgotten first: a member at its owner's address ends the descent.
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_pushnil(L);
    lua_rawset(L, members);
    size_t& count = tied_count(L);
    if (count > 0) --count;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      const void* member = lua_touserdata(L, -2);
      if (member && lua_type(L, -1) == LUA_TSTRING) {
        script_clear_box_of(L, member, lua_tostring(L, -1));
        script_release_members(L, member);
      }
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
}

bool script_has_members(lua_State* L, const void* owner) {
  if (!owner) return false;
  lua_pushlightuserdata(L, &members_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool tied = false;
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_rawget(L, -2);
    tied = lua_istable(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return tied;
}

const size_t* script_tied_owner_count(lua_State* L) {
  return &tied_count(L);
}

void script_count_ownership_takes(lua_State* L) {
  if (script_ownership_takes(L)) return;
  lua_getglobal(L, "tolua");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "takeownership");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  auto* count = static_cast<uint64_t*>(lua_newuserdata(L, sizeof(uint64_t)));
  *count = 0;
  lua_pushlightuserdata(L, &takes_key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // tolua count original
  lua_insert(L, -2);
  lua_pushcclosure(L, counted_take_ownership, 2);
  lua_setfield(L, -2, "takeownership");
  lua_pop(L, 1);
}

const uint64_t* script_ownership_takes(lua_State* L) {
  lua_pushlightuserdata(L, &takes_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const auto* count = static_cast<const uint64_t*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return count;
}
