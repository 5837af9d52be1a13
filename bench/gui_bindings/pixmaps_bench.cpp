// Pixmaps: a 16 x 16 XPM image given to a panel from Lua against the same
// call made directly.
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Both sides hand the same generated XPM text to a PixPanel over and over, so each call takes in
// the whole image description again. The text is made before timing starts; the Lua side stores it
// as a global beside the panel, and run_lua_loop times the script and closes the state. The
// script's literal 1000 must match this count.
constexpr int kCalls = 1000;

// Two colours in a checker pattern.
std::string checker_xpm() {
  // The header gives width, height, number of colours and characters per pixel; one line per
  // colour follows, then the rows.
  std::string text = "16 16 2 1\n. c #000000\n# c #FFFFFF";
  for (int y = 0; y < 16; ++y) {
    text += '\n';
    // Row 0 starts ".#.#" and row 1 starts "#.#.", since the parity of x + y shifts by one on each
    // row.
    for (int x = 0; x < 16; ++x) text += (x + y) % 2 ? '#' : '.';
  }
  return text;
}

void BM_LuaPixPanelSetPixData(benchmark::State& state) {
  PixPanel panel;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<PixPanel>(L, &panel, "PixPanel");
  lua_setglobal(L, "pix");
  // Lua makes its own copy of the string, so the temporary may die at the end of this statement.
  lua_pushstring(L, checker_xpm().c_str());
  lua_setglobal(L, "xpm");
  run_lua_loop(state, L, "return function() for i = 1, 1000 do pix:set_pix_data(xpm) end end",
               kCalls);
}
BENCHMARK(BM_LuaPixPanelSetPixData)->Unit(benchmark::kMillisecond);

// The anchor: the same calls made directly.
void BM_DirectPixPanelSetPixData(benchmark::State& state) {
  PixPanel panel;
  PixPanel* pix = &panel;
  const std::string xpm = checker_xpm();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(pix);
      pix->set_pix_data(xpm);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectPixPanelSetPixData)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaPixPanelSetPixData", "BM_DirectPixPanelSetPixData", RatioReporter::TIME, 0);
