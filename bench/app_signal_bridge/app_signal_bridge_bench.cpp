// An input event through the application entities' signal bridge to one
// Lua handler, against a direct protected call of the same function with
// the same values pushed (the event as a user type, nil as extra value).
#include <benchmark/benchmark.h>

#include <tolua++.h>
#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr const char* kSignalType = "sigc::signal1<bool,Event*,or_accumulator>";

struct State {
  State() {
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_misc_open(L);
    tolua_usertype(L, "Event");
    tolua_usertype(L, kSignalType);
    handler = std::make_unique<LuaSignalHandlerAppEntity>(L);
    luaL_dostring(L,
                  "count = 0; function on_input(event, extra) count = count + 1; return true end");
  }
  ~State() {
    LuaSignalHandler::collect_connections(L);
    lua_close(L);
  }
  lua_State* L;
  std::unique_ptr<LuaSignalHandlerAppEntity> handler;
};

void BM_DirectLuaCall(benchmark::State& state) {
  State s;
  Event event;
  lua_getglobal(s.L, "on_input");
  const int function = luaL_ref(s.L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(s.L, LUA_REGISTRYINDEX, function);
    tolua_pushusertype(s.L, &event, "Event");
    lua_pushnil(s.L);
    bool result = false;
    if (lua_pcall(s.L, 2, 1, 0) == 0) result = lua_toboolean(s.L, -1) != 0;
    lua_settop(s.L, 0);
    benchmark::DoNotOptimize(result);
  }
}

void BM_BridgeEmit(benchmark::State& state) {
  State s;
  Event event;
  Widget::OrSignal<Event*> input;
  tolua_pushusertype(s.L, &input, kSignalType);
  lua_setglobal(s.L, "input");
  luaL_dostring(s.L, "connect_signal(input, on_input)");
  for (auto _ : state) benchmark::DoNotOptimize(input.emit(&event));
}

}  // namespace

BENCHMARK(BM_DirectLuaCall);
BENCHMARK(BM_BridgeEmit);
ORV_BENCH_RATIO("BM_BridgeEmit", "BM_DirectLuaCall", RatioReporter::TIME, 0);
