#include "core_engine/misc/lua/script_builtin_guards.h"

#include <atomic>
#include <cstring>

#include "core_engine/misc/lua/script_ownership.h"

namespace {

std::atomic<ScriptDynamicTypeName> dynamic_type_name{nullptr};

// Registry key of the boxes casts made beside an object's own: a table
// from the object's address to a set of type names.
char cast_boxes_key;
// Registry key of the table from a second type name to its class's.
char aliases_key;

// The type name of the tolua box at `index` ("" for anything else).
std::string box_type(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) ||
      !lua_getmetatable(L, index)) {
    return "";
  }
  lua_rawget(L, LUA_REGISTRYINDEX);
  std::string type = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return type;
}

// The class's own type name, without const, for a type name or alias.
std::string canonical(lua_State* L, const std::string& type) {
  std::string plain = type.rfind("const ", 0) == 0 ? type.substr(6) : type;
  lua_pushlightuserdata(L, &aliases_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, plain.c_str());
    if (lua_isstring(L, -1)) plain = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return plain;
}

// Whether tolua++ registered `base` as a base of `type` (tolua_super).
bool derives_from(lua_State* L, const std::string& type, const std::string& base) {
  lua_pushstring(L, "tolua_super");
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool found = false;
  if (lua_istable(L, -1)) {
    luaL_getmetatable(L, type.c_str());
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, base.c_str());
      found = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

// Whether `to` lies on the base chain of the object in a box of `from`.
bool on_base_chain(lua_State* L, const void* object, const std::string& from,
                   const std::string& to) {
  const std::string source = canonical(L, from);
  const std::string target = canonical(L, to);
  if (source == target || derives_from(L, source, target)) return true;
  if (!derives_from(L, target, source)) return false;
  const ScriptDynamicTypeName resolver = dynamic_type_name.load();
  if (resolver == nullptr) return false;
  const std::string actual = resolver(L, object, source.c_str());
  return !actual.empty() && (actual == target || derives_from(L, actual, target));
}

// tolua.takeownership with the function it replaces as upvalue.
int guarded_take_ownership(lua_State* L) {
  if (lua_type(L, 1) == LUA_TUSERDATA) {
    const void* object = script_box_object(L, 1);
    if (object == nullptr) {
      lua_pushboolean(L, 0);
      return 1;
    }
    if (!script_is_owned(L, object) && !script_was_allocated(L, object)) {
      return luaL_error(L, "takeownership: the object belongs to another owner");
    }
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// tolua.cast with the function it replaces as upvalue.
int guarded_cast(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  const std::string from = box_type(L, 1);
  if (from.empty()) return luaL_error(L, "cast: a tolua object expected");
  const void* object = script_box_object(L, 1);
  const char* to = lua_tostring(L, 2);
  if (object == nullptr || to == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  if (!on_base_chain(L, object, from, to)) {
    return luaL_error(L, "cast: '%s' is not a '%s'", from.c_str(), to);
  }
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_call(L, 2, 1);
  // A box beside the object's own, in another box table: emptied with it.
  if (lua_type(L, -1) == LUA_TUSERDATA && !lua_rawequal(L, -1, 1)) {
    script_push_registry_table(L, &cast_boxes_key);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlightuserdata(L, const_cast<void*>(object));
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, to);
    lua_pop(L, 2);
  }
  return 1;
}

// Replaces tolua[name] by `guard` over it, unless it is `guard` already.
void wrap(lua_State* L, const char* name, lua_CFunction guard) {
  lua_getfield(L, -1, name);
  if (!lua_isfunction(L, -1) || lua_tocfunction(L, -1) == guard) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, guard, 1);
  lua_setfield(L, -2, name);
}

}  // namespace

void script_guard_builtins(lua_State* L) {
  lua_getglobal(L, "tolua");
  if (lua_istable(L, -1)) {
    wrap(L, "takeownership", &guarded_take_ownership);
    wrap(L, "cast", &guarded_cast);
  }
  lua_pop(L, 1);
}

void script_add_cast_alias(lua_State* L, const char* alias, const char* type) {
  script_push_registry_table(L, &aliases_key);
  lua_pushstring(L, type);
  lua_setfield(L, -2, alias);
  lua_pop(L, 1);
}

void script_set_dynamic_type_name(ScriptDynamicTypeName resolver) {
  dynamic_type_name.store(resolver);
}

void script_clear_cast_boxes(lua_State* L, const void* object) {
  if (!lua_checkstack(L, 6)) return;
  lua_pushlightuserdata(L, &cast_boxes_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushlightuserdata(L, const_cast<void*>(object));
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  // Forgotten first: emptying each box comes back here.
  lua_pushlightuserdata(L, const_cast<void*>(object));
  lua_pushnil(L);
  lua_rawset(L, -4);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) script_clear_box_of(L, object, lua_tostring(L, -1));
  }
  lua_pop(L, 2);
}
