// Several real Lua states sharing widgets: values emptied in every state
// when the engine deletes a widget, and a closed state that no engine
// object calls into afterwards (watched widgets, fades and flashes, tooltip
// handlers, widgets collected while the state closes).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/test_event_import.h"

namespace {

// Counts the calls of the Lua global `count` of every state, wherever they
// come from: a call into a closed state would be one more (or an ASan
// report).
int calls = 0;

int count_call(lua_State*) {
  ++calls;
  return 0;
}

// States opened as the Lua application entity opens its own: the core
// package, the GUI package with its helper functions, the signal bridge.
class GuiLuaStatesTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    dispatcher = std::make_unique<TestEventImport>();
    calls = 0;
  }
  void TearDown() override {
    for (lua_State* L : states) {
      if (L != nullptr) lua_close(L);
    }
    states.clear();
    bridges.clear();
    dispatcher.reset();
    timer.reset();
    clock.reset();
    RecordingRendererFixture<>::TearDown();
  }

  lua_State* open_state() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(tolua_misc_open(L), 1);
    register_gui_helpers(L);
    EXPECT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
    lua_register(L, "count", &count_call);
    bridges.push_back(std::make_unique<LuaSignalHandlerAppEntity>(L));
    states.push_back(L);
    return L;
  }
  void close(lua_State* L) {
    for (lua_State*& open : states) {
      if (open == L) open = nullptr;
    }
    lua_close(L);
  }
  static std::string run(lua_State* L, const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  template <typename T>
  static void give(lua_State* L, const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    lua_setglobal(L, name);
  }
  static Widget* global_widget(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    void* object = script_box_object(L, -1);
    lua_pop(L, 1);
    return static_cast<Widget*>(object);
  }
  // The tooltip widget "tip", registered with the dispatcher.
  std::unique_ptr<Panel> registered_tip() {
    auto tip = std::make_unique<Panel>();
    dispatcher->get_tooltip_registry().register_widget(tip.get(), "tip");
    return tip;
  }
  // `top`, 200 by 200, as the dispatcher's top-level widget.
  void hover_over(Widget& top) {
    top.set_size(200, 200);
    dispatcher->set_toplevel_widget(&top);
  }
  // One timer run `ms` milliseconds later.
  void tick(int ms) {
    clock->advance_milliseconds(ms);
    timer->update();
  }
  static std::unique_ptr<Widget> drawn_widget() {
    auto w = std::make_unique<Widget>();
    w->set_draw_area(new Drawable_GUIMesh());
    return w;
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<TestEventImport> dispatcher;
  std::vector<lua_State*> states;
  std::vector<std::unique_ptr<LuaSignalHandlerAppEntity>> bridges;
};

// Every state's value of a deleted widget, and of the record read from it,
// raises "invalid 'self'".
TEST_F(GuiLuaStatesTest, DeletedWidgetRaisesInvalidSelfInBothStates) {
  struct Case {
    const char* type;
    std::function<Widget*()> make;
  };
  const Case cases[] = {
      {"Widget", [] { return new Widget(); }},
      {"Panel", [] { return new Panel(); }},
      {"Button", [] { return new Button(); }},
      {"Window", [] { return new Window(); }},
  };
  lua_State* a = open_state();
  lua_State* b = open_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<Widget> widget(c.make());
    for (lua_State* L : {a, b}) {
      give<Widget>(L, "w", widget.get(), c.type);
      ASSERT_EQ(run(L, R"lua(
        eq(type(w:get_width()), "number", "a live widget")
        data = w:get_tooltip_data()
        data:set_str_var("text", "tip")
      )lua"),
                "");
    }
    widget.reset();
    for (lua_State* L : {a, b}) {
      EXPECT_EQ(run(L, R"lua(
        fails(function() return w:get_width() end, "invalid 'self' in function 'get_width'")
        fails(function() return data:get_str_var("text") end)
      )lua"),
                "");
    }
  }
  // A widget a script made with new, given to the other state and deleted
  // by the engine.
  ASSERT_EQ(run(a, "made = Panel:new()"), "");
  Widget* made = global_widget(a, "made");
  ASSERT_NE(made, nullptr);
  give<Widget>(b, "made", made, "Panel");
  delete made;
  for (lua_State* L : {a, b}) {
    EXPECT_EQ(run(L, R"lua(
      fails(function() made:show() end, "invalid 'self' in function 'show'")
    )lua"),
              "");
  }
}

// Closing a state, then deleting the widgets it watched: the watch forgets
// what only the closed state held, and still empties the boxes another
// state holds, also boxes it never watched and member values alone.
TEST_F(GuiLuaStatesTest, ClosedStateThenDeletedWidgets) {
  lua_State* a = open_state();
  lua_State* b = open_state();
  auto only_a = std::make_unique<Panel>();
  auto shared = std::make_unique<Panel>();
  auto unwatched = std::make_unique<Panel>();
  auto member_only = std::make_unique<Panel>();
  auto referenced = std::make_unique<Panel>();
  const size_t before = script_watched_object_count();
  give<Widget>(a, "only_a", only_a.get(), "Panel");
  give<Widget>(a, "shared", shared.get(), "Panel");
  give<Widget>(a, "unwatched", unwatched.get(), "Panel");
  give<Widget>(a, "member_only", member_only.get(), "Panel");
  give<Widget>(a, "referenced", referenced.get(), "Panel");
  ASSERT_EQ(script_watched_object_count(), before + 5);
  give<Widget>(b, "shared", shared.get(), "Panel");
  // A box B never watched, as a record's object reference hands one over.
  tolua_pushusertype(b, unwatched.get(), "Panel");
  lua_setglobal(b, "unwatched");
  // B keeps only the record it read from a widget it never watched.
  tolua_pushusertype(b, member_only.get(), "Panel");
  lua_setglobal(b, "member_only");
  ASSERT_EQ(run(b, R"lua(
    data = member_only:get_tooltip_data()
    member_only = nil
    collectgarbage("collect")
  )lua"),
            "");
  // A record names a widget only A watched.
  int issuer = 0;
  ObjectReferenceBook::instance().issue("Panel", referenced.get(), &issuer);

  close(a);
  // The entry only A needed is gone; the others stay.
  EXPECT_EQ(script_watched_object_count(), before + 4);

  only_a.reset();
  shared.reset();
  unwatched.reset();
  member_only.reset();
  EXPECT_TRUE(ObjectReferenceBook::instance().holds(referenced.get()));
  const void* referenced_address = referenced.get();
  referenced.reset();
  EXPECT_FALSE(ObjectReferenceBook::instance().holds(referenced_address));
  EXPECT_EQ(script_watched_object_count(), before);
  EXPECT_EQ(run(b, R"lua(
    fails(function() return shared:get_width() end, "invalid 'self' in function 'get_width'")
    fails(function() return unwatched:get_width() end, "invalid 'self' in function 'get_width'")
    fails(function() return data:get_str_var("text") end)
  )lua"),
            "");
  ObjectReferenceBook::instance().forget_owner(&issuer);
}

// The other order: Lua-owned widgets collected while their state closes,
// with children the engine deletes along, whose values another state holds.
TEST_F(GuiLuaStatesTest, WidgetsCollectedWhileTheirStateCloses) {
  lua_State* a = open_state();
  lua_State* b = open_state();
  ASSERT_EQ(run(a, R"lua(
    owner = Panel()
    child = Panel:new()
    child:set_parent_deletes()
    owner:add_child(child)
    grandchild = Button:new()
    grandchild:set_parent_deletes()
    child:add_child(grandchild)
    lone = Button.new_local(Button)
    eq(tolua.type(lone), "Button", "a Lua-owned button")
  )lua"),
            "");
  for (const char* name : {"owner", "child", "grandchild", "lone"}) {
    Widget* w = global_widget(a, name);
    ASSERT_NE(w, nullptr) << name;
    give<Widget>(b, name, w, "Widget");
  }
  ASSERT_EQ(run(b, "lone_data = lone:get_tooltip_data()"), "");
  const size_t before_close = script_watched_object_count();
  close(a);
  EXPECT_EQ(script_watched_object_count(), before_close - 4);
  EXPECT_EQ(run(b, R"lua(
    for _, w in ipairs({owner, child, grandchild, lone}) do
      fails(function() return w:get_width() end, "invalid 'self' in function 'get_width'")
    end
    fails(function() return lone_data:get_str_var("text") end)
  )lua"),
            "");
}

// Fades and flashes a closed state started stop at once; a flash calls no
// function at its end, also one started from a coroutine or on a Lua-owned
// widget collected while the state closes. Another state's fade goes on.
TEST_F(GuiLuaStatesTest, PendingFadesAndFlashesOfAClosedStateStop) {
  lua_State* a = open_state();
  lua_State* b = open_state();
  auto faded_out = drawn_widget();
  auto faded_in = drawn_widget();
  auto flashed = drawn_widget();
  auto from_coroutine = drawn_widget();
  auto other = drawn_widget();
  give<Widget>(a, "faded_out", faded_out.get(), "Widget");
  give<Widget>(a, "faded_in", faded_in.get(), "Widget");
  give<Widget>(a, "flashed", flashed.get(), "Widget");
  give<Widget>(a, "from_coroutine", from_coroutine.get(), "Widget");
  give<Widget>(b, "other", other.get(), "Widget");
  ASSERT_EQ(run(a, R"lua(
    blend_out_widget(faded_out)
    blend_in_widget(faded_in)
    flash_widget(flashed, 6, 50, 44, "count")
    coroutine.wrap(function() flash_widget(from_coroutine, 6, 50, 44, "count") end)()
    -- Made after the pulses above: collected before their state's end.
    late = Panel()
    flash_widget(late, 6, 50, 44, "count")
  )lua"),
            "");
  ASSERT_EQ(run(b, "blend_out_widget(other)"), "");
  tick(0);
  tick(50);
  const int out_alpha = faded_out->get_draw_area()->get_alpha();
  const int in_alpha = faded_in->get_draw_area()->get_alpha();
  EXPECT_LT(out_alpha, 255);
  EXPECT_GT(in_alpha, 0);
  EXPECT_EQ(flashed->get_draw_area()->get_alpha(), 44);

  close(a);
  EXPECT_EQ(flashed->get_draw_area()->get_alpha(), 255);
  EXPECT_EQ(from_coroutine->get_draw_area()->get_alpha(), 255);
  for (int i = 0; i < 120; ++i) tick(10);
  EXPECT_EQ(faded_out->get_draw_area()->get_alpha(), out_alpha);
  EXPECT_TRUE(faded_out->is_visible());
  EXPECT_EQ(faded_in->get_draw_area()->get_alpha(), in_alpha);
  EXPECT_EQ(flashed->get_draw_area()->get_alpha(), 255);
  EXPECT_EQ(calls, 0);
  // B's fade ran to its end.
  EXPECT_FALSE(other->is_visible());
  EXPECT_EQ(other->get_draw_area()->get_alpha(), 0);

  // B's flashes still call B, also after its helpers were registered again
  // and a full collection ran.
  register_gui_helpers(b);
  lua_gc(b, LUA_GCCOLLECT, 0);
  ASSERT_EQ(run(b, R"lua(flash_widget(other, 2, 10, 44, "count"))lua"), "");
  for (int i = 0; i < 5; ++i) tick(10);
  EXPECT_EQ(calls, 1);
}

// A tooltip handler connected in a closed state is never called: the
// signal's emission reaches the other state's handler alone.
TEST_F(GuiLuaStatesTest, TooltipHandlersOfAClosedStateAreNotCalled) {
  lua_State* a = open_state();
  lua_State* b = open_state();
  auto tip = registered_tip();
  ASSERT_EQ(run(a, R"lua(
    connect_signal(get_tooltip_signal("tip"), function() count() return true end)
    connect_signal(get_tooltip_signal("nameless"), function() count() return true end)
  )lua"),
            "");
  ASSERT_EQ(run(b, R"lua(
    seen = {}
    connect_signal(get_tooltip_signal("tip"), function(record, show)
      seen[#seen + 1] = record:get_str_var("text") .. " " .. tostring(show)
      return false
    end)
  )lua"),
            "");
  TooltipSignal& signal = dispatcher->get_tooltip_registry().get_signal("tip");
  TooltipSignal& nameless = dispatcher->get_tooltip_registry().get_signal("nameless");
  DynamicDataStruct record;
  record.set_str_var("text", "hello");
  // A's handler answers first, and its true ends the emission.
  EXPECT_TRUE(signal.emit(&record, true));
  EXPECT_EQ(calls, 1);

  close(a);
  EXPECT_FALSE(signal.emit(&record, true));
  EXPECT_FALSE(nameless.emit(&record, true));
  EXPECT_TRUE(nameless.empty());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run(b, R"lua(eq(table.concat(seen, ","), "hello true", "B's handler"))lua"), "");
  // The tooltip widget goes with its signal; B's handler goes along.
  dispatcher->get_tooltip_registry().forget(tip.get());
  tip.reset();
}

// The owners cut a state's connections before they close it (as the Lua
// entity does): a Lua-owned widget collected while the state closes hides
// its tooltip, and the emission reaches no handler of the closing state.
TEST_F(GuiLuaStatesTest, HoveredWidgetCollectedWhileItsStateCloses) {
  lua_State* a = open_state();
  Widget top;
  hover_over(top);
  auto tip = registered_tip();
  give<Widget>(a, "top", &top, "Widget");
  ASSERT_EQ(run(a, R"lua(
    connect_signal(get_tooltip_signal("tip"), function(record, show) count() return true end)
    hovered = Panel()
    top:add_child(hovered)
    hovered:set_tooltip("hello")
    hovered:set_tooltip_widget("tip")
  )lua"),
            "");
  dispatcher->set_pointer_widgets(nullptr, global_widget(a, "hovered"), nullptr);
  dispatcher->show_tooltip();
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(tip->is_visible());

  LuaSignalHandler::disconnect_all(a);
  close(a);
  EXPECT_EQ(calls, 1);
  dispatcher->get_tooltip_registry().forget(tip.get());
}

// An owner that closes a state without cutting its connections: a handler
// runs while the state's finalizers do and starts a flash there, before or
// after the state's pulses were cancelled. Either way nothing calls into the
// closed state: the flash is cancelled with the others, or runs without its
// final call.
TEST_F(GuiLuaStatesTest, FlashStartedWhileItsStateClosesCallsNothingAfter) {
  struct Case {
    const char* before_close;
    int dimmed;  // the flashed widget's alpha at the flash's second step
  };
  const Case cases[] = {
      // A fade started after the hovered widget was made cancels the
      // pulses before the widget goes: the handler's flash then runs alone.
      {"blend_in_widget(faded)", 44},
      // Nothing newer than the widget: the flash starts first and goes
      // with the state's other pulses.
      {"", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before_close);
    lua_State* a = open_state();
    Widget top;
    hover_over(top);
    auto tip = registered_tip();
    auto faded = drawn_widget();
    auto flashed = drawn_widget();
    give<Widget>(a, "top", &top, "Widget");
    give<Widget>(a, "faded", faded.get(), "Widget");
    give<Widget>(a, "flashed", flashed.get(), "Widget");
    ASSERT_EQ(run(a, R"lua(
      connect_signal(get_tooltip_signal("tip"), function(record, show)
        if not show then flash_widget(flashed, 2, 10, 44, "count") end
        return true
      end)
      hovered = Panel()
      top:add_child(hovered)
      hovered:set_tooltip("hello")
      hovered:set_tooltip_widget("tip")
    )lua"),
              "");
    ASSERT_EQ(run(a, c.before_close), "");
    dispatcher->set_pointer_widgets(nullptr, global_widget(a, "hovered"), nullptr);
    dispatcher->show_tooltip();
    ASSERT_TRUE(tip->is_visible());

    logger.take();
    close(a);
    tick(0);
    tick(10);
    EXPECT_EQ(flashed->get_draw_area()->get_alpha(), c.dimmed);
    for (int i = 0; i < 10; ++i) tick(10);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(flashed->get_draw_area()->get_alpha(), 255);
    // The flash's end looked up no function in the closed state.
    EXPECT_TRUE(logged("gui_helpers", Logger::ERROR_MINOR).empty());
    dispatcher->get_tooltip_registry().forget(tip.get());
    dispatcher->set_toplevel_widget(nullptr);
  }
}

}  // namespace
