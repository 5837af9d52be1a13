// A splitter's first pane read from Lua through the GUI package against the
// direct C++ call, 10^6 times per iteration.

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kCalls = 1000000;

void BM_LuaSplitterGetFirst(benchmark::State& state) {
  Splitter splitter;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<Splitter>(L, &splitter, "Splitter");
  lua_setglobal(L, "s");
  run_lua_loop(state, L, "return function() for i = 1, 1000000 do local p = s:get_first() end end",
               kCalls);
}
BENCHMARK(BM_LuaSplitterGetFirst)->Unit(benchmark::kMillisecond);

// The anchor: the same read made directly.
void BM_DirectSplitterGetFirst(benchmark::State& state) {
  Splitter splitter;
  Splitter* s = &splitter;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(s);
      benchmark::DoNotOptimize(s->get_first());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectSplitterGetFirst)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaSplitterGetFirst", "BM_DirectSplitterGetFirst", RatioReporter::TIME, 0);
