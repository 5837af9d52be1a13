// Label text set from Lua through the GUI package against the direct call,
// 10^6 times per iteration. The text stays "x", so both sides measure the
// call and the label's own comparison, not a relayout.

#include <string>

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kCalls = 1000000;

void BM_LuaLabelSetText(benchmark::State& state) {
  Label label;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<Label>(L, &label, "Label");
  lua_setglobal(L, "l");
  run_lua_loop(state, L, "return function() for i = 1, 1000000 do l:set_text('x') end end", kCalls);
}
BENCHMARK(BM_LuaLabelSetText)->Unit(benchmark::kMillisecond);

// The anchor: the same virtual call made directly, with the string the
// binding would build.
void BM_DirectLabelSetText(benchmark::State& state) {
  Label label;
  Label* l = &label;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      std::string text = "x";
      benchmark::DoNotOptimize(l);
      l->set_text(text);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectLabelSetText)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaLabelSetText", "BM_DirectLabelSetText", RatioReporter::TIME, 0);
