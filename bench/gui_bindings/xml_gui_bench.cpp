// A 20-widget XML description built from Lua through gui_from_xml_buffer
// against the direct C++ builder call, 100 builds per iteration. Both sides
// free what they built before the next build.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/gui_from_xml.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Both sides start from the same prepared Lua state and the same XML text, and time building the
// widget tree together with freeing it. The script frees a tree by dropping its reference and
// forcing a collection; the direct side deletes the roots itself and then forces the same
// collection, so that cost is in both figures. The script's literal 100 must match this count.
constexpr int kBuilds = 100;

std::string description() {
  std::string text = "<window id='w'><vbox id='box'>";
  // Nine button and label pairs make 18 widgets; the window and the vbox bring the total to 20.
  for (int i = 0; i < 9; ++i) {
    text += "<button id='b" + std::to_string(i) + "'/><label/>";
  }
  return text + "</vbox></window>";
}

lua_State* open_state() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  register_xml_gui_functions(L);
  return L;
}

void BM_LuaGuiFromXmlBuffer(benchmark::State& state) {
  lua_State* L = open_state();
  lua_pushstring(L, description().c_str());
  lua_setglobal(L, "description");
  run_lua_loop(state, L, R"lua(
        return function()
          for i = 1, 100 do
            local g = gui_from_xml_buffer("bench", description)
            g = nil
            collectgarbage()
          end
        end)lua",
               kBuilds);
}
BENCHMARK(BM_LuaGuiFromXmlBuffer)->Unit(benchmark::kMillisecond);

// The anchor: the builder called directly, the roots freed by hand.
void BM_DirectGuiFromXmlText(benchmark::State& state) {
  lua_State* L = open_state();
  const std::string text = description();
  std::vector<Widget*> built;
  std::vector<Widget*> roots;
  for (auto _ : state) {
    for (int i = 0; i < kBuilds; ++i) {
      gui_from_xml_text(L, text, "bench", nullptr, &built);
      // Drops the value the builder leaves on the Lua stack, so the stack does not grow from build
      // to build.
      lua_pop(L, 1);
      roots.clear();
      for (Widget* widget : built) {
        // A widget with a parent is marked for its parent to delete, so deleting the roots frees
        // the whole tree; deleting it here as well would free it twice.
        if (widget->get_parent() != nullptr) {
          widget->set_parent_deletes();
        } else {
          roots.push_back(widget);
        }
      }
      // Roots are deleted only after the pass over built has ended, because deleting one earlier
      // would free children that later entries still point to.
      for (Widget* root : roots) delete root;
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBuilds);
  lua_close(L);
}
BENCHMARK(BM_DirectGuiFromXmlText)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_LuaGuiFromXmlBuffer", "BM_DirectGuiFromXmlText", RatioReporter::TIME, 0);
