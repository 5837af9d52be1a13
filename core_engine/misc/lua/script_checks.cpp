#include "core_engine/misc/lua/script_checks.h"

#include <string>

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
