// A string list's add_item from Lua against the direct C++ call (each
// iteration adds 10^4 rows, then empties the list), and a wrapping label's
// set_text of 200 characters.

#include <string>

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Two pairs of benchmarks share this layout: a Lua side that publishes a C++ widget as a global
// and calls it from a compiled function, and a direct side that makes the same calls on the same
// kind of widget. The string list grows with each call, so its Lua side runs its own loop instead
// of run_lua_loop, to empty the list between iterations. The scripts spell kRows and kTexts as
// literals, which must match the constants for the item rates to hold.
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
    // lua_pcall pops the function it runs, so a copy is called and the compiled one stays on top
    // for the next iteration.
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    // Emptying happens off the clock; without it the list would grow by 10,000 rows per iteration
    // and later iterations would measure a longer list.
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

constexpr int kTexts = 10000;

void BM_LuaWrapLabelSetText(benchmark::State& state) {
  WrapLabel label;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<WrapLabel>(L, &label, "WrapLabel");
  lua_setglobal(L, "wrap");
  // The text is built once when the chunk runs, outside the returned function, so the timed part
  // passes an existing Lua string.
  run_lua_loop(state, L, R"(local s = string.rep("word ", 40)
      return function()
        for i = 1, 10000 do wrap:set_text(s) end
      end)",
               kTexts);
}
BENCHMARK(BM_LuaWrapLabelSetText)->Unit(benchmark::kMillisecond);

// The anchor: the same text set directly.
void BM_DirectWrapLabelSetText(benchmark::State& state) {
  WrapLabel label;
  WrapLabel* w = &label;
  std::string text;
  // Five characters 40 times gives the 200 characters that string.rep makes on the Lua side.
  for (int i = 0; i < 40; ++i) text += "word ";
  for (auto _ : state) {
    for (int i = 0; i < kTexts; ++i) {
      benchmark::DoNotOptimize(w);
      w->set_text(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_DirectWrapLabelSetText)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaStringListAddItem", "BM_DirectStringListAddItem", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaWrapLabelSetText", "BM_DirectWrapLabelSetText", RatioReporter::TIME, 0);
