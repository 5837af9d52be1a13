// An item's title read from Lua through the GUI package against the direct
// C++ call, 10^6 times per iteration.

#include <string>

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Both benchmarks fill an ItemList with the same 16 rows before timing and read every row 62,500
// times per iteration, so the difference between them is the cost of going through Lua. The Lua
// side leaves the timed loop, the item count and the closing of the state to run_lua_loop. The
// script repeats this count as a literal, so the two must change together or the reported item
// rate is wrong.
constexpr int kCalls = 1000000;

void fill(ItemList& list) {
  for (int i = 0; i < 16; ++i) list.add("item " + std::to_string(i));
}

void BM_LuaItemListGetItemTitle(benchmark::State& state) {
  ItemList list;
  fill(list);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  // The list stays on the C++ stack; run_lua_loop closes L before it goes out of scope.
  script_push_gui<ItemList>(L, &list, "ItemList");
  lua_setglobal(L, "list");
  run_lua_loop(state, L,
               "return function() for i = 1, 1000000 do "
               "local t = list:get_item_title(i % 16) end end",
               kCalls);
}
BENCHMARK(BM_LuaItemListGetItemTitle)->Unit(benchmark::kMillisecond);

// The anchor: the same read made directly.
void BM_DirectItemListGetItemTitle(benchmark::State& state) {
  ItemList list;
  fill(list);
  ItemList* l = &list;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // Hides the pointer's value from the optimizer, so the call is not specialised for the known
      // object.
      benchmark::DoNotOptimize(l);
      std::string title = l->get_item_title(i % 16);
      benchmark::DoNotOptimize(title);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectItemListGetItemTitle)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaItemListGetItemTitle", "BM_DirectItemListGetItemTitle", RatioReporter::TIME,
                0);
