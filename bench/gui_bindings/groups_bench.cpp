// Widget groups: a change of the active button from Lua against the same
// call made directly.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/toggle_button.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Must equal the 100000 written out in the Lua chunk, which cannot see this constant. Otherwise
// the two sides do different amounts of work.
constexpr int kCalls = 100000;

// Three buttons; each call pushes the next one, so every call changes two.
struct ThreeButtons {
  // group is declared before the buttons, so it exists when their constructors take it. The
  // destructor's body gives up the reference from new while the buttons still exist, since members
  // are destroyed after it.
  ThreeButtons() : a(group), b(group), c(group) {}
  ~ThreeButtons() { counted_release(group); }
  ToggleButtonGroup* group = new ToggleButtonGroup();
  ToggleButton a, b, c;
};

void BM_LuaGroupChangeActiveWidget(benchmark::State& state) {
  ThreeButtons buttons;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<ToggleButtonGroup>(L, buttons.group, "ToggleButtonGroup");
  lua_setglobal(L, "group");
  ToggleButton* each[] = {&buttons.a, &buttons.b, &buttons.c};
  lua_newtable(L);
  for (int i = 0; i < 3; ++i) {
    script_push_gui<ToggleButton>(L, each[i], "ToggleButton");
    // Pops the pushed button and stores it at 1 to 3, as Lua counts from 1.
    lua_rawseti(L, -2, i + 1);
  }
  lua_setglobal(L, "buttons");
  // The index runs b, c, a, b and so on. As 100000 % 3 is 1, an iteration ends on b and the next
  // one starts on b again.
  run_lua_loop(state, L, R"(return function()
        for i = 1, 100000 do group:change_active_widget(buttons[i % 3 + 1]) end
      end)",
               kCalls);
}
BENCHMARK(BM_LuaGroupChangeActiveWidget)->Unit(benchmark::kMillisecond);

// The anchor: the same calls made directly.
void BM_DirectGroupChangeActiveWidget(benchmark::State& state) {
  ThreeButtons buttons;
  ToggleButton* each[] = {&buttons.a, &buttons.b, &buttons.c};
  WidgetGroup* group = buttons.group;
  for (auto _ : state) {
    for (int i = 1; i <= kCalls; ++i) {
      // The compiler must assume the pointer has changed, so it cannot tie the call to the known
      // group.
      benchmark::DoNotOptimize(group);
      group->change_active_widget(each[i % 3]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectGroupChangeActiveWidget)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaGroupChangeActiveWidget", "BM_DirectGroupChangeActiveWidget",
                RatioReporter::TIME, 0);
