// Window calls from Lua through the GUI package against the same calls made
// directly, 10^5 times per iteration.

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kCalls = 100000;

// Each call stores the title, sets the label's text and emits title_changed.
void BM_LuaWindowSetTitle(benchmark::State& state) {
  Window window;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<Window>(L, &window, "Window");
  lua_setglobal(L, "win");
  run_lua_loop(state, L, "return function() for i = 1, 100000 do win:set_title('t') end end",
               kCalls);
}
BENCHMARK(BM_LuaWindowSetTitle)->Unit(benchmark::kMillisecond);

// The anchor: the same call made directly.
void BM_DirectWindowSetTitle(benchmark::State& state) {
  Window window;
  Window* w = &window;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(w);
      w->set_title("t");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectWindowSetTitle)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaWindowSetTitle", "BM_DirectWindowSetTitle", RatioReporter::TIME, 0);
