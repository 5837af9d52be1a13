#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "core_engine/misc/lua/lua_helpers.h"

// Input: XML text handed to the script global xml_to_table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  register_lua_helpers(L);
  lua_getglobal(L, "xml_to_table");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 1, 0) != 0) lua_pop(L, 1);
  lua_close(L);
  return 0;
}
