#include "core_engine/misc/lua/script_checks.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// The expected-type text of a failed check must outlive the call; one per
// type name, kept for the life of the process.
const char* live_type_text(const char* type) {
  static std::mutex mutex;
  static std::set<std::string> texts;
  std::lock_guard<std::mutex> hold(mutex);
  return texts.insert(std::string(type) + " (not deleted)").first->c_str();
}

}  // namespace

void script_register_usertype(lua_State* L, const char* type) {
  tolua_usertype(L, type);
  const std::string const_type = std::string("const ") + type;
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
  if (index > 0 && lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
    // tolua++ keeps each class's name under its metatable in the registry.
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    const char* plain = std::strncmp(type, "const ", 6) == 0 ? type + 6 : type;
    const bool same = name && (std::strcmp(name, type) == 0 || std::strcmp(name, plain) == 0);
    lua_pop(L, 1);
    if (same) return 1;
  }
  return tolua_isusertype(L, index, type, def, error);
}

int script_is_live_usertype(lua_State* L, int index, const char* type, int def,
                            tolua_Error* error) {
  if (!script_is_usertype(L, index, type, def, error)) return 0;
  // nil and a missing optional argument pass as tolua++ decides.
  if (lua_type(L, index) != LUA_TUSERDATA) return 1;
  if (lua_objlen(L, index) >= sizeof(void*) &&
      *static_cast<void**>(lua_touserdata(L, index)) != nullptr) {
    return 1;
  }
  error->index = index;
  error->array = 0;
  error->type = live_type_text(type);
  return 0;
}
