// A slider's range shortcut from Lua against the same call made directly
// from C++, 10^6 times per iteration.

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// The Lua side calls set_val on the slider itself, while the direct side fetches the slider's
// range and sets the value there. Both run i from 1 to kCalls and pass i % 100, so the two see the
// same sequence of values. The script has the count as a literal, which must follow this constant.
constexpr int kCalls = 1000000;

void BM_LuaSliderSetVal(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  // The slider is made once, outside the returned function, and stays alive as that function's
  // upvalue.
  const char* chunk = R"(local s = HSlider()
    return function() for i = 1, 1000000 do s:set_val(i % 100) end end)";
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
BENCHMARK(BM_LuaSliderSetVal)->Unit(benchmark::kMillisecond);

// The anchor: the shortcut's work, called directly.
void BM_DirectSliderSetVal(benchmark::State& state) {
  HSlider slider;
  for (auto _ : state) {
    for (int i = 1; i <= kCalls; ++i) {
      // The values run 1 to 99, then 0, then 1 again, so no call repeats the value set just before
      // it, even across iterations.
      slider.get_range()->set_val(i % 100);
      // Reading the value back gives the optimizer a use for the store.
      benchmark::DoNotOptimize(slider.get_range()->get_val());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectSliderSetVal)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_LuaSliderSetVal", "BM_DirectSliderSetVal", RatioReporter::TIME, 0);

}  // namespace
