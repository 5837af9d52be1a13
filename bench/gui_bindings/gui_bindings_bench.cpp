// Calls through the GUI package from Lua, each against the same operation
// called directly from C++, 10^6 times per iteration.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kCalls = 1000000;

// Runs the loop that `chunk` returns once per benchmark iteration.
void run_loop(benchmark::State& state, const char* chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  if (luaL_dostring(L, chunk) != 0 || !lua_isfunction(L, -1)) {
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
  state.SetItemsProcessed(state.iterations() * kCalls);
  lua_close(L);
}

void BM_LuaAreaContains(benchmark::State& state) {
  run_loop(state, R"(local a, p = Area(), Point(15, 25)
    a.x, a.y, a.width, a.height = 10, 20, 30, 40
    return function() for i = 1, 1000000 do local inside = a:contains(p) end end)");
}
BENCHMARK(BM_LuaAreaContains)->Unit(benchmark::kMillisecond);

// The anchor: the record's own test, called directly.
void BM_DirectAreaContains(benchmark::State& state) {
  const Area area(10, 20, 30, 40);
  Point p(15, 25);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(p);
      benchmark::DoNotOptimize(area.contains(p));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectAreaContains)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaAreaContains", "BM_DirectAreaContains", RatioReporter::TIME, 0);
