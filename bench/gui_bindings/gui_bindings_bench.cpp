// Calls through the GUI package from Lua, each against the same operation
// called directly from C++, 10^6 times per iteration.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tolua++.h>

#include <lua.hpp>

#include "bench/gui_bindings/lua_loop.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/scripting/draw_surface_stack.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"
#include "core_engine/gui_extension/scripting/scene_widgets_script_api.h"
#include "core_engine/gui_extension/widget_node.h"
#include "core_engine/misc/scripting/misc_package.h"

namespace {

// Must equal the 1000000 written out in the Lua chunks, which cannot see this constant; the item
// rates are computed from it.
constexpr int kCalls = 1000000;

// Runs the loop that `chunk` returns once per benchmark iteration.
void run_loop(benchmark::State& state, const char* chunk) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  // Running the chunk creates its objects once, outside the timed loop, and leaves the returned
  // function on top of the stack.
  if (luaL_dostring(L, chunk) != 0 || !lua_isfunction(L, -1)) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    // lua_pcall consumes the function it calls, so a copy is pushed and the original stays on top
    // for the next iteration. With no arguments and no results, the stack is back at the same
    // height after a successful call.
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  lua_close(L);
}

void BM_LuaAreaContains(benchmark::State& state) {
  // The point lies inside: 15 is between 10 and 40, 25 between 20 and 60. Both objects are locals
  // of the chunk, so the loop reaches them as upvalues and pays for no global lookup.
  run_loop(state, R"(local a, p = Area(), Point(15, 25)
    a.x, a.y, a.width, a.height = 10, 20, 30, 40
    return function() for i = 1, 1000000 do local inside = a:contains(p) end end)");
}
BENCHMARK(BM_LuaAreaContains)->Unit(benchmark::kMillisecond);

// The anchor: the record's own test, called directly.
void BM_DirectAreaContains(benchmark::State& state) {
  const Area area(10, 20, 30, 40);
  Point p(15, 25);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // Without this the compiler could work out the answer once, as neither the area nor the
      // point changes in the loop.
      benchmark::DoNotOptimize(p);
      benchmark::DoNotOptimize(area.contains(p));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectAreaContains)->Unit(benchmark::kMillisecond);

void BM_LuaEventFieldRead(benchmark::State& state) {
  // The nested record is fetched once and kept in a local, so each pass reads one field, not
  // mouse_motion and then x.
  run_loop(state, R"(local motion = Event().mouse_motion
    motion.x = 17
    return function() for i = 1, 1000000 do local x = motion.x end end)");
}
BENCHMARK(BM_LuaEventFieldRead)->Unit(benchmark::kMillisecond);

// The anchor: the same field read directly.
void BM_DirectEventFieldRead(benchmark::State& state) {
  Event event;
  event.mouse_motion.x = 17;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // Forces x to be read from memory again in each pass; otherwise the known 17 could be used
      // in its place.
      benchmark::DoNotOptimize(event);
      benchmark::DoNotOptimize(event.mouse_motion.x);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectEventFieldRead)->Unit(benchmark::kMillisecond);

void BM_LuaWidgetGetWidth(benchmark::State& state) {
  Widget widget;
  widget.set_size(120, 80);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  // Lua is given a widget that lives on the C++ stack. As a global, w is looked up by name in each
  // pass, and that lookup is part of the measured cost.
  script_push_gui<Widget>(L, &widget, "Widget");
  lua_setglobal(L, "w");
  run_lua_loop(state, L,
               "return function() for i = 1, 1000000 do local width = w:get_width() end end",
               kCalls);
}
BENCHMARK(BM_LuaWidgetGetWidth)->Unit(benchmark::kMillisecond);

// The anchor: the same call made directly.
void BM_DirectWidgetGetWidth(benchmark::State& state) {
  Widget widget;
  widget.set_size(120, 80);
  Widget* w = &widget;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // Hides which object the pointer refers to, so the call is made anew in each pass and not
      // folded into a constant.
      benchmark::DoNotOptimize(w);
      benchmark::DoNotOptimize(w->get_width());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectWidgetGetWidth)->Unit(benchmark::kMillisecond);

// Each call moves the value, so the value signal is emitted every time.
void BM_LuaRangeSetVal(benchmark::State& state) {
  // The upper limit lies above the largest value set, 1000000, so no call is held back by it. Each
  // iteration ends on 1000000 and the next begins with 1, which is a change too.
  run_loop(state, R"(local r = Range(0, 0, 2000000)
    return function() for i = 1, 1000000 do r:set_val(i) end end)");
}
BENCHMARK(BM_LuaRangeSetVal)->Unit(benchmark::kMillisecond);

// The anchor: the same calls made directly.
void BM_DirectRangeSetVal(benchmark::State& state) {
  Range range(0, 0, 2000000, 1, 0);
  Range* r = &range;
  for (auto _ : state) {
    // Starts at 1 because the range starts at 0: a first call with 0 would change nothing.
    for (int i = 1; i <= kCalls; ++i) {
      benchmark::DoNotOptimize(r);
      r->set_val(i);
    }
    benchmark::DoNotOptimize(r->get_val());
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectRangeSetVal)->Unit(benchmark::kMillisecond);

// Fills per handler run: the area's mesh is cleared between runs, as a
// redraw does, so it stays small.
constexpr int kFills = 1000;

// A draw handler's fills, run on the surface entered as the signal bridge
// enters it.
void BM_LuaDrawRectangleFilled(benchmark::State& state) {
  Drawable_GUIMesh area;
  area.set_width(200);
  area.set_height(200);
  // Lua gets the address of this object, not a copy, so it has to outlive the calls below.
  RGBA_Color red(255, 0, 0, 255);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  register_gui_helpers(L);
  tolua_pushusertype(L, &red, "RGBA_Color");
  lua_setglobal(L, "red");
  if (luaL_dostring(L, R"(return function(surface)
        for i = 1, 1000 do gui.draw_rectangle_filled(surface, red, 10, 10, 20, 20) end
      end)") != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    area.clear();
    // Entered and left once per iteration, so this cost is spread over the 1000 fills. It must
    // leave the Lua stack as it was, because the next line copies the handler from the top.
    script_enter_draw_surface(L, &area);
    lua_pushvalue(L, -1);
    // The handler receives the surface as a bare pointer, the same address that was just entered.
    lua_pushlightuserdata(L, &area);
    const int failed = lua_pcall(L, 1, 0, 0);
    // Called before the result is looked at, so that enter and leave stay paired even when the
    // handler fails.
    script_leave_draw_surface(L);
    if (failed != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFills);
  lua_close(L);
}
BENCHMARK(BM_LuaDrawRectangleFilled);

// The anchor: the same fills on the same kind of area, called directly.
void BM_DirectDrawRectangleFilled(benchmark::State& state) {
  Drawable_GUIMesh area;
  area.set_width(200);
  area.set_height(200);
  const RGBA_Color red(255, 0, 0, 255);
  // The fills go through the base class pointer.
  Drawable* surface = &area;
  for (auto _ : state) {
    area.clear();
    for (int i = 0; i < kFills; ++i) {
      benchmark::DoNotOptimize(surface);
      surface->fill_rect(red, 10, 10, 20, 20);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFills);
}
BENCHMARK(BM_DirectDrawRectangleFilled);

// Packs per iteration: each packing lays the box out again.
constexpr int kPacks = 100000;

// A child packed into a box and taken out again; scripts take it out with
// unparent, which removes it from its parent's child list.
void BM_LuaBoxPackExpand(benchmark::State& state) {
  HBox box;
  Panel child;
  box.set_size(200, 20);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<HBox>(L, &box, "HBox");
  lua_setglobal(L, "box");
  script_push_gui<Panel>(L, &child, "Panel");
  lua_setglobal(L, "child");
  // Each pass ends with the child out of the box, so every packing starts from an empty box. It
  // also means the box no longer lists the child when the two local objects are destroyed.
  run_lua_loop(state, L, R"(return function()
        for i = 1, 100000 do box:pack_expand(child) child:unparent() end
      end)",
               kPacks);
}
BENCHMARK(BM_LuaBoxPackExpand)->Unit(benchmark::kMillisecond);

// The anchor: the same packing and removal called directly.
void BM_DirectBoxPackExpand(benchmark::State& state) {
  HBox box;
  Panel child;
  box.set_size(200, 20);
  Box* b = &box;
  for (auto _ : state) {
    for (int i = 0; i < kPacks; ++i) {
      benchmark::DoNotOptimize(b);
      b->pack_expand(&child);
      // Takes the child out through the box, where the Lua loop goes through the child. Without it
      // the next pass would pack a child that is already in the box.
      b->remove_child(&child);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPacks);
}
BENCHMARK(BM_DirectBoxPackExpand)->Unit(benchmark::kMillisecond);

// Destroying a widget that `range(0)` live states hold: each box emptied.
void BM_WatchedWidgetDestruction(benchmark::State& state) {
  // The states are opened before the timed loop, so their setup does not count.
  std::vector<lua_State*> states;
  for (int64_t i = 0; i < state.range(0); ++i) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_misc_open(L);
    tolua_gui_open(L);
    states.push_back(L);
  }
  for (auto _ : state) {
    // The timed part covers creating the widget and pushing it into each state as well as deleting
    // it. The global w still refers to the widget in every state when it is deleted, and the next
    // iteration replaces it.
    auto* widget = new Widget();
    for (lua_State* L : states) {
      script_push_gui<Widget>(L, widget, "Widget");
      lua_setglobal(L, "w");
    }
    delete widget;
  }
  // Closed only after the last widget is gone, so each deletion meets the full number of live
  // states.
  for (lua_State* L : states) lua_close(L);
  // One item is one widget, however many states hold it.
  state.SetItemsProcessed(state.iterations());
}
// 1, 4 and 16 states show how the cost grows with the number of holders.
BENCHMARK(BM_WatchedWidgetDestruction)->Arg(1)->Arg(4)->Arg(16);

// A widget node's getter through the widget node package.
void BM_LuaWidgetNodeGetMinScale(benchmark::State& state) {
  WidgetNode node;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  // Widget nodes have a package and a push function of their own; it is opened after the misc and
  // GUI packages.
  tolua_widget_node_open(L);
  script_push_scene_widget<WidgetNode>(L, &node, "WidgetNode");
  lua_setglobal(L, "n");
  run_lua_loop(state, L,
               "return function() for i = 1, 1000000 do local s = n:get_min_scale() end end",
               kCalls);
}
BENCHMARK(BM_LuaWidgetNodeGetMinScale)->Unit(benchmark::kMillisecond);

// The anchor: the same call made directly.
void BM_DirectWidgetNodeGetMinScale(benchmark::State& state) {
  WidgetNode node;
  WidgetNode* n = &node;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(n->get_min_scale());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectWidgetNodeGetMinScale)->Unit(benchmark::kMillisecond);

}  // namespace

// Each call has to turn the text into a Lua string, so this measures more than the bare call that
// the number getters measure.
void BM_LuaTextGetText(benchmark::State& state) {
  Text text;
  // The text has 19 characters, more than the 15 that libstdc++ keeps inside a string object, so
  // there each copy in the anchor allocates. A shorter text would change what is compared, and
  // both sides must use the same one.
  text.set_text("the quick brown fox");
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_gui_open(L);
  script_push_gui<Text>(L, &text, "Text");
  lua_setglobal(L, "t");
  run_lua_loop(state, L, "return function() for i = 1, 1000000 do local s = t:get_text() end end",
               kCalls);
}
BENCHMARK(BM_LuaTextGetText)->Unit(benchmark::kMillisecond);

// The anchor: the same copies of the text made directly.
void BM_DirectTextGetText(benchmark::State& state) {
  Text text;
  text.set_text("the quick brown fox");
  Text* t = &text;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(t);
      // A named string makes sure that each pass ends up with a string of its own, which is
      // destroyed again at the end of the pass.
      std::string copy = t->get_text();
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectTextGetText)->Unit(benchmark::kMillisecond);

// Each Lua benchmark is paired with the direct one that does the same work.
// BM_WatchedWidgetDestruction has no anchor and is compared only across its own arguments.
ORV_BENCH_RATIO("BM_LuaAreaContains", "BM_DirectAreaContains", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaEventFieldRead", "BM_DirectEventFieldRead", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaWidgetGetWidth", "BM_DirectWidgetGetWidth", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaTextGetText", "BM_DirectTextGetText", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaRangeSetVal", "BM_DirectRangeSetVal", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaBoxPackExpand", "BM_DirectBoxPackExpand", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_LuaDrawRectangleFilled", "BM_DirectDrawRectangleFilled", RatioReporter::TIME,
                0);
ORV_BENCH_RATIO("BM_LuaWidgetNodeGetMinScale", "BM_DirectWidgetNodeGetMinScale",
                RatioReporter::TIME, 0);
