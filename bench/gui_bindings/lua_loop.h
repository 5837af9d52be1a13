#pragma once

#include <benchmark/benchmark.h>

#include <lua.hpp>

// Compiles `chunk`, which returns the function to time, runs that function
// once per iteration and closes `L`; each run makes `calls` calls.
inline void run_lua_loop(benchmark::State& state, lua_State* L, const char* chunk, int calls) {
  if (luaL_dostring(L, chunk) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * calls);
  lua_close(L);
}
