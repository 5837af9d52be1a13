#include "core_engine/misc/lua/script_checks.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "core_engine/misc/lua/script_lent_box.h"

namespace {

// The expected-type text of a failed check must outlive the call; one per
// type name, kept for the life of the process.
const char* live_type_text(const char* type) {
  static std::mutex mutex;
  static std::set<std::string> texts;
  std::lock_guard<std::mutex> hold(mutex);
  return texts.insert(std::string(type) + " (not deleted)").first->c_str();
}

bool names_const_form(const char* type) {
  static constexpr char kConst[] = "const ";
  for (int i = 0; i < 6; ++i) {
    if (type[i] != kConst[i]) return false;
  }
  return true;
}

// True when the userdata at `index` has the metatable of `type` or of the
// class whose const form `type` names. tolua++ keeps each class's name under
// its metatable in the registry.
bool box_of_class(lua_State* L, int index, const char* type) {
  if (!lua_getmetatable(L, index)) return false;
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool same = false;
  if (lua_type(L, -1) == LUA_TSTRING) {
    const char* name = lua_tostring(L, -1);
    const char* plain = names_const_form(type) ? type + 6 : type;
    same = std::strcmp(name, plain) == 0 || (plain != type && std::strcmp(name, type) == 0);
  }
  lua_pop(L, 1);
  return same;
}

// The check's answer for a box of the right class: one that `delete` or the
// engine emptied fails.
int live_box(lua_State* L, int index, const char* type, tolua_Error* error) {
  if (lua_objlen(L, index) >= sizeof(void*) &&
      *static_cast<void**>(lua_touserdata(L, index)) != nullptr) {
    return 1;
  }
  error->index = index;
  error->array = 0;
  error->type = live_type_text(type);
  return 0;
}

// tolua++'s __index of class metatables, as the first class showed it.
std::atomic<lua_CFunction> tolua_class_index{nullptr};

// True for a key that Lua never reads as a number: one that starts with a
// letter or an underscore, but not with the first letter of "inf" or "nan",
// which strtod takes.
bool never_a_number(const char* key) {
  const char c = key[0];
  const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return word && c != 'i' && c != 'I' && c != 'n' && c != 'N';
}

// Replaces the class at 3 with its base; false when it has none.
bool next_class(lua_State* L) {
  if (!lua_getmetatable(L, 3)) return false;
  lua_replace(L, 3);
  return true;
}

// tolua++'s lookup of an object's member, without the number conversion it
// tries on every key at every class: for a key that is no number and an
// object without a peer table, each class from the object's own up gives
// its member or its variable's getter. A peer table and array variables go
// to tolua++'s lookup from the start, as do other keys and objects.
int class_index(lua_State* L) {
  const lua_CFunction tolua_lookup = tolua_class_index.load(std::memory_order_relaxed);
  if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TSTRING ||
      !never_a_number(lua_tostring(L, 2))) {
    return tolua_lookup(L);
  }
  lua_getfenv(L, 1);
  const bool peer = !lua_rawequal(L, -1, TOLUA_NOPEER);
  lua_settop(L, 2);
  if (peer) return tolua_lookup(L);
  // object key class, from the object's class up
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  do {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushstring(L, ".get");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (lua_iscfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
      }
      if (lua_istable(L, -1)) {
        lua_settop(L, 2);
        return tolua_lookup(L);
      }
    }
    lua_settop(L, 3);
  } while (next_class(L));
  lua_pushnil(L);
  return 1;
}

// Puts class_index in front of tolua++'s __index of the class metatable
// `name`; a metatable with another __index keeps it.
void use_class_index(lua_State* L, const char* name) {
  luaL_getmetatable(L, name);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    const lua_CFunction current = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    lua_CFunction known = nullptr;
    if (current && current != &class_index &&
        (tolua_class_index.compare_exchange_strong(known, current) || known == current)) {
      lua_pushstring(L, "__index");
      lua_pushcfunction(L, &class_index);
      lua_rawset(L, -3);
    }
  }
  lua_pop(L, 1);
}

}  // namespace

void script_register_usertype(lua_State* L, const char* type) {
  tolua_usertype(L, type);
  const std::string const_type = std::string("const ") + type;
  use_class_index(L, type);
  use_class_index(L, const_type.c_str());
  lua_pushstring(L, "tolua_super");
  lua_rawget(L, LUA_REGISTRYINDEX);
  luaL_getmetatable(L, const_type.c_str());
  if (lua_istable(L, -2) && lua_istable(L, -1)) {
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    const bool present = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!present) {
      lua_pushvalue(L, -1);
      lua_newtable(L);
      lua_rawset(L, -4);
    }
  }
  lua_pop(L, 2);
  // Before any script can keep tolua.cast aside.
  script_cast_finds_lent_boxes(L);
}

void script_raise_index(lua_State* L, int64_t index, std::size_t size) {
  luaL_error(L, "index %s out of range (size %s)", std::to_string(index).c_str(),
             std::to_string(size).c_str());
  __builtin_unreachable();
}

void script_raise_empty(lua_State* L) {
  luaL_error(L, "back of an empty vector");
  __builtin_unreachable();
}

void script_raise_size(lua_State* L, int64_t size) {
  luaL_error(L, "invalid size %s", std::to_string(size).c_str());
  __builtin_unreachable();
}

void script_raise_exception(lua_State* L, const std::exception& e) {
  luaL_error(L, "%s", e.what());
  __builtin_unreachable();
}

void script_ensure_collector(lua_State* L, const char* type, lua_CFunction collector) {
  luaL_getmetatable(L, type);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, ".collector");
    lua_rawget(L, -2);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!present) {
      lua_pushstring(L, ".collector");
      lua_pushcfunction(L, collector);
      lua_rawset(L, -3);
    }
  }
  lua_pop(L, 1);
}

void script_share_index_write(lua_State* L, const char* type) {
  luaL_getmetatable(L, type);
  const std::string const_type = std::string("const ") + type;
  luaL_getmetatable(L, const_type.c_str());
  if (lua_istable(L, -2) && lua_istable(L, -1)) {
    lua_pushstring(L, ".seti");
    lua_pushstring(L, ".seti");
    lua_rawget(L, -4);
    if (lua_isfunction(L, -1)) {
      lua_rawset(L, -3);
    } else {
      lua_pop(L, 2);
    }
  }
  lua_pop(L, 2);
}

bool script_is_usertype_at(lua_State* L, int index, const char* type) {
  const int top = lua_gettop(L);
  if (index < 0 && index > LUA_REGISTRYINDEX) index = top + index + 1;
  tolua_Error error;
  const bool is = tolua_isusertype(L, index, type, 0, &error) != 0;
  lua_settop(L, top);
  return is;
}

int script_is_usertype(lua_State* L, int index, const char* type, int def, tolua_Error* error) {
  if (index > 0 && lua_type(L, index) == LUA_TUSERDATA && box_of_class(L, index, type)) return 1;
  return tolua_isusertype(L, index, type, def, error);
}

int script_is_live_usertype(lua_State* L, int index, const char* type, int def,
                            tolua_Error* error) {
  // A box at a fixed position is known to be userdata before the class
  // check, which then runs once.
  if (index > 0 && lua_type(L, index) == LUA_TUSERDATA) {
    if (!box_of_class(L, index, type) && !tolua_isusertype(L, index, type, def, error)) return 0;
    return live_box(L, index, type, error);
  }
  if (!tolua_isusertype(L, index, type, def, error)) return 0;
  // nil and a missing optional argument pass as tolua++ decides.
  if (lua_type(L, index) != LUA_TUSERDATA) return 1;
  return live_box(L, index, type, error);
}
