// The game packages' costs against same-work anchors. A pick request
// through the gameplay signal bridge to one Lua handler held by reference,
// against a direct protected call of the same function with the same
// values pushed (the id, nil as extra value).
#include <benchmark/benchmark.h>

#include <memory>

#include <tolua++.h>
#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "game_engine/objects/lua_signal_handler_gameplay.h"

namespace {

struct State {
  State() {
    L = luaL_newstate();
    luaL_openlibs(L);
    // The connections' own type comes with the misc package.
    tolua_misc_open(L);
    tolua_usertype(L, LuaSignalHandlerGameplay::kIntType);
    handler = std::make_unique<LuaSignalHandlerGameplay>(L);
    luaL_dostring(L, "count = 0; function on_pick(id, extra) count = count + 1; return true end");
  }
  ~State() {
    LuaSignalHandler::collect_connections(L);
    lua_close(L);
  }
  lua_State* L;
  std::unique_ptr<LuaSignalHandlerGameplay> handler;
};

// How often the handler ran.
int calls(lua_State* L) {
  lua_getglobal(L, "count");
  const int count = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return count;
}

void BM_DirectLuaCall(benchmark::State& state) {
  State s;
  lua_getglobal(s.L, "on_pick");
  const int function = luaL_ref(s.L, LUA_REGISTRYINDEX);
  int id = 0;
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, function);
    lua_pushnumber(s.L, ++id);
    lua_pushnil(s.L);
    bool result = false;
    if (lua_pcall(s.L, 2, 1, 0) == 0) {
      result =
          lua_type(s.L, -1) == LUA_TBOOLEAN ? lua_toboolean(s.L, -1) != 0 : !lua_isnil(s.L, -1);
    }
    lua_settop(s.L, 0);
    benchmark::DoNotOptimize(result);
  }
  if (calls(s.L) != id) state.SkipWithError("the handler was not called each time");
}

void BM_PickRequestEmit(benchmark::State& state) {
  State s;
  sigc::signal1<bool, int, OrAccumulator> request;
  tolua_pushusertype(s.L, &request, LuaSignalHandlerGameplay::kIntType);
  lua_setglobal(s.L, "request");
  if (luaL_dostring(s.L, "connect_signal(request, on_pick)") != 0) {
    state.SkipWithError(lua_tostring(s.L, -1));
    return;
  }
  int id = 0;
  for (auto _ : state) benchmark::DoNotOptimize(request.emit(++id));
  if (calls(s.L) != id) state.SkipWithError("the handler was not called each time");
}

}  // namespace

BENCHMARK(BM_DirectLuaCall);
BENCHMARK(BM_PickRequestEmit);
ORV_BENCH_RATIO("BM_PickRequestEmit", "BM_DirectLuaCall", RatioReporter::TIME, 0);
