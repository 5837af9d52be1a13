// An option menu's selected text from Lua against the same call made
// directly from C++, 10^6 times per iteration.

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/option_menu.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Each side prepares a menu with two options, selects with the same index before timing, and then
// only reads the selected text. The Lua side creates its menu in the script, so no C++ object is
// pushed, and it runs its own loop with an added check on what the chunk returned. The script's
// literal count must stay equal to kCalls.
constexpr int kCalls = 1000000;

void BM_LuaOptionMenuSelectedText(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  // The returned function holds m as an upvalue, which keeps the menu from being collected while
  // the loop runs.
  const char* chunk = R"(local m = OptionMenu()
    m:add_option("first") m:add_option("second") m:select_option(1)
    return function() for i = 1, 1000000 do local t = m:get_selected_option_text() end end)";
  // The loop below calls whatever is on top of the stack, so a chunk that does not leave a
  // function there is turned away first.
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
BENCHMARK(BM_LuaOptionMenuSelectedText)->Unit(benchmark::kMillisecond);

// The anchor: the same read, called directly.
void BM_DirectOptionMenuSelectedText(benchmark::State& state) {
  OptionMenu menu;
  menu.add_option("first");
  menu.add_option("second");
  menu.select_option(1);
  for (auto _ : state) {
    for (int i = 1; i <= kCalls; ++i) benchmark::DoNotOptimize(menu.get_selected_option_text());
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectOptionMenuSelectedText)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_LuaOptionMenuSelectedText", "BM_DirectOptionMenuSelectedText",
                RatioReporter::TIME, 0);

}  // namespace
