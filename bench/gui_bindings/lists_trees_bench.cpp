// A string list's add_item from Lua against the direct C++ call: each
// iteration adds 10^4 rows, then empties the list.

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

constexpr int kRows = 10000;

void BM_LuaStringListAddItem(benchmark::State& state) {
  StringList list;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<StringList>(L, &list, "StringList");
  lua_setglobal(L, "list");
  if (luaL_dostring(L, R"(return function()
        for i = 1, 10000 do list:add_item("x") end
      end)") != 0) {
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
    state.PauseTiming();
    list.clear_all();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  lua_close(L);
}
BENCHMARK(BM_LuaStringListAddItem)->Unit(benchmark::kMillisecond);

// The anchor: the same rows added directly.
void BM_DirectStringListAddItem(benchmark::State& state) {
  StringList list;
  StringList* l = &list;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      benchmark::DoNotOptimize(l);
      l->add_item("x");
    }
    state.PauseTiming();
    list.clear_all();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DirectStringListAddItem)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaStringListAddItem", "BM_DirectStringListAddItem", RatioReporter::TIME, 0);
