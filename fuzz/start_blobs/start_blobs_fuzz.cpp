#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "game_engine/core/start_blobs.h"

// Input: one byte that picks the blob (even "quest_data", odd
// "power_visuals"), then the blob. Decoding into a real Lua state must stay
// in bounds, leave the stack as it found it, always publish a table, and
// hold an amount of Lua memory bounded by the blob's size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lua_State* L = luaL_newstate();
  if (!L) return 0;
  const bool powers = (data[0] & 1) != 0;
  const int before = lua_gc(L, LUA_GCCOUNT, 0);
  std::string error;
  const bool ok = powers ? start_blobs::publish_power_visuals(L, data + 1, size - 1, error)
                         : start_blobs::publish_quest_data(L, data + 1, size - 1, error);
  if (lua_gettop(L) != 0 || (!ok && error.empty())) std::abort();
  lua_getglobal(L, powers ? "power_visuals" : "quest_data");
  if (!lua_istable(L, -1)) std::abort();
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  // Kilobytes: every entry's tables cost at most some hundred times the
  // bytes that made them.
  const size_t held = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0) - before);
  if (held > 16 + size / 4) std::abort();
  lua_close(L);
  return 0;
}
