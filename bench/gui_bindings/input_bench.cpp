// Input dispatcher calls from Lua through the GUI package against the same
// calls made directly, 10^6 times per iteration.

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kCalls = 1000000;

// A dispatcher without a platform: the key table is the base class's.
class BenchEventImport : public EventImportBase {
 public:
  Event convert(const void*) override { return Event(); }
};

void BM_LuaEventImportGetKeyState(benchmark::State& state) {
  BenchEventImport dispatcher;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  tolua_pushusertype(L, &dispatcher, "EventImportBase");
  lua_setglobal(L, "event_import");
  run_lua_loop(state, L,
               "return function() for i = 1, 1000000 do "
               "local held = event_import:get_key_state(13) end end",
               kCalls);
}
BENCHMARK(BM_LuaEventImportGetKeyState)->Unit(benchmark::kMillisecond);

// The anchor: the same call made directly.
void BM_DirectEventImportGetKeyState(benchmark::State& state) {
  BenchEventImport dispatcher;
  EventImportBase* d = &dispatcher;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(d);
      benchmark::DoNotOptimize(d->get_key_state(13));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectEventImportGetKeyState)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaEventImportGetKeyState", "BM_DirectEventImportGetKeyState",
                RatioReporter::TIME, 0);
