/*
 * Drives native widgets from Lua chunks and checks the outcome on both sides. A test puts C++
 * widgets into Lua globals, runs a chunk and compares the error text that `run` returns with the
 * empty string, then reads the C++ objects directly. Much of the code is about lifetime: a box
 * must stop working once its widget is gone, and a widget must be freed once whether Lua or the
 * widget tree ends up owning it. Tests that connect Lua handlers first build a
 * LuaSignalHandlerAppEntity on the same state.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"

namespace {

// Counts its destructions.
class CountedWidget : public Widget {
 public:
  explicit CountedWidget(int* destroyed) : destroyed(destroyed) {}
  ~CountedWidget() override { ++*destroyed; }

 private:
  // Belongs to the test and must outlive the widget, because the destructor writes through it.
  int* destroyed;
};

class GuiWidgetTest : public GuiPackageTest {
 protected:
  // `widget` as the global `name`, pushed as the package pushes widgets;
  // Lua owns it when `owned`, as after new_local.
  void give(const char* name, Widget* widget, bool owned = false) {
    script_push_gui<Widget>(L, widget, "Widget");
    // Works on the box on top of the stack, so it has to come before lua_setglobal pops that box.
    if (owned) tolua_register_gc(L, lua_gettop(L));
    lua_setglobal(L, name);
  }
};

// The size loop feeds set_size values no int can hold (1e12, -1e12, NaN, infinity) and 655350001,
// one above the maximum. It fixes no exact result, just that the width ends between 0 and
// MAX_WIDGET_SIZE.
TEST_F(GuiWidgetTest, ConstantsModesVisibilityAndAlpha) {
  Widget w;
  w.set_draw_area(new Drawable_GUIMesh());
  give("w", &w);
  EXPECT_EQ(run(R"lua(
    local want = {MAX_WIDGET_SIZE = 655350000, MAX_WIDGET_POS = 655350000, PRIORITY_LOWEST = -3,
                  PRIORITY_ULTRALOW = -2, PRIORITY_LOW = -1, PRIORITY_NORMAL = 0, PRIORITY_HIGH = 1,
                  PRIORITY_ULTRAHIGH = 2, PRIORITY_HIGHEST = 3}
    for name, value in pairs(want) do eq(Widget[name], value, name) end
    eq(w:get_priority(), Widget.PRIORITY_NORMAL, "new priority")
    eq(w:get_type(), "Widget", "object members")
    w:set_input_mode("childs-or-discard")
    w:set_input_mode("Process")
    w:show(nil)
    eq(w:is_visible(), false, "show(nil)")
    w:show()
    eq(w:is_visible(), true, "show()")
    w:enable(false)
    eq(w:is_enabled(), false, "enable(false)")
    w:set_alpha(300)
    w:set_cursor_mode(CURSOR_PARENT)
    eq(w:get_cursor_mode(), -1, "parent cursor at the top")
    eq(tolua.type(w.click), "sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>", "signal")
    eq(tolua.type(w.draw), "sigc::signal1<void,Drawable*>", "draw signal")
    w.update = w.resize
    for _, size in ipairs({1e12, -1e12, 0/0, 1/0, 655350001}) do
      w:set_size(size, size)
      local width = w:get_width()
      eq(width >= 0 and width <= Widget.MAX_WIDGET_SIZE, true, "size " .. tostring(size))
    end
  )lua"),
            "");
  // The later call with "Process" did not replace the mode set by "childs-or-discard".
  EXPECT_EQ(w.get_input_mode(), Widget::INPUT_CHILDS_OR_DISCARD);
  // set_alpha(300) keeps the low eight bits: 300 - 256 = 44.
  EXPECT_EQ(w.get_draw_area()->get_alpha(), 44);
}

TEST_F(GuiWidgetTest, OverloadsAndArgumentErrors) {
  Widget parent, child;
  parent.add_child(&child);
  // Both overloads of get_min_width are expected to answer this 30, without an argument and with
  // the parent as the argument.
  child.set_default_min_size(30, 20);
  give("parent", &parent);
  give("child", &child);
  EXPECT_EQ(run(R"lua(
    eq(child:get_min_width(), 30, "own minimum")
    eq(child:get_min_width(parent), 30, "against the parent")
    local ok, err = pcall(function() return child:get_min_width(5) end)
    eq(ok, false, "number as the widget")
    eq(string.find(err, "error in function 'get_min_width'.", 1, true) ~= nil, true, err)
    fails(function() Widget.get_width(nil) end, "invalid 'self' in function 'get_width'", "nil self")
    eq(parent:get_child_count(), 1, "children")
    eq(rawequal(parent:get_child(0), child), true, "the same box")
    eq(child:get_parent():get_child_count(), 1, "parent")
    eq(parent:get_child(5), nil, "missing child")
    fails(function() parent:set_draw_area(child:get_draw_area() or parent) end, nil,
          "a widget as the area")
  )lua"),
            "");
}

// The engine destroys widgets scripts still hold: their boxes, their
// signals' and their tooltip data's are emptied.
TEST_F(GuiWidgetTest, DestroyedWidgetsEmptyTheirBoxes) {
  // connect_signal in the chunks below needs the bridge, and so does the check that a kept signal
  // is refused.
  LuaSignalHandlerAppEntity bridge(L);
  enum Way { kDeleteParentInCpp, kDeleteParentFromLua };
  for (Way way : {kDeleteParentInCpp, kDeleteParentFromLua}) {
    SCOPED_TRACE(way);
    auto* parent = new Widget();
    auto* child = new Widget();
    // One deletion of the parent now destroys the child too, so the kept values below lose their
    // widget without the child being deleted by name.
    child->set_parent_deletes();
    parent->add_child(child);
    give("parent", parent);
    // The child's box, signal and tooltip data are fetched while the child lives; the same three
    // values are tried again after the deletion.
    ASSERT_EQ(run(R"lua(
      kept = parent:get_child(0)
      kept_click = kept.click
      kept_tooltip = kept:get_tooltip_data()
      eq(kept:get_width(), 0, "alive")
    )lua"),
              "");
    // Deleting behind Lua's back and deleting through the binding must leave the boxes in the same
    // state.
    if (way == kDeleteParentInCpp) {
      delete parent;
    } else {
      ASSERT_EQ(run("parent:delete()"), "");
    }
    EXPECT_EQ(run(R"lua(
      fails(function() return kept:get_width() end, "invalid 'self' in function 'get_width'", "child")
      fails(function() return kept_tooltip:get_int_var("n") end,
            "invalid 'self' in function 'get_int_var'", "tooltip data")
      local ok, err = pcall(connect_signal, kept_click, function() end)
      eq(ok, false, "kept signal")
      eq(string.find(err, "signal is nil", 1, true) ~= nil, true, err)
    )lua"),
              "");
  }
  Widget alive;
  give("alive", &alive);
  auto* dead = new Widget();
  give("dead", dead);
  // The global `dead` still exists but its box is empty, so add_child has to raise an error and
  // leave `alive` without children.
  delete dead;
  EXPECT_EQ(run(R"lua(fails(function() alive:add_child(dead) end, nil, "dead argument"))lua"), "");
  EXPECT_EQ(alive.get_child_count(), 0);
}

TEST_F(GuiWidgetTest, LuaOwnedWidgetsTheTreeTakesAreFreedOnce) {
  int destroyed = 0;
  auto* panel = new Widget();
  give("panel", panel);
  give("label", new CountedWidget(&destroyed), true);
  // Once label is marked and added, the tree owns it. Dropping the last Lua reference and
  // collecting must then leave the widget alone, although its box was registered for collection.
  ASSERT_EQ(run(R"lua(
    label:set_parent_deletes()
    panel:add_child(label)
    label = nil
    collectgarbage("collect")
  )lua"),
            "");
  EXPECT_EQ(destroyed, 0);
  // The second collection would show a double free as a count of 2.
  ASSERT_EQ(run("panel:delete() collectgarbage('collect')"), "");
  EXPECT_EQ(destroyed, 1);

  // Marked after it joined the tree; and one no tree took goes with Lua.
  auto* other = new Widget();
  give("other", other);
  give("late", new CountedWidget(&destroyed), true);
  give("loose", new CountedWidget(&destroyed), true);
  // Here add_child comes before set_parent_deletes, and ownership must still pass to the tree.
  // `loose` never gets a parent, so the collector frees it.
  ASSERT_EQ(run(R"lua(
    other:add_child(late)
    late:set_parent_deletes()
    late, loose = nil, nil
    collectgarbage("collect")
  )lua"),
            "");
  // The count is label from the first half plus loose; late still lives under `other`.
  EXPECT_EQ(destroyed, 2);
  delete other;
  EXPECT_EQ(destroyed, 3);
}

// set_parent from a script makes the widget a child the parent knows: it
// lets go of it, or deletes it, when it is destroyed.
TEST_F(GuiWidgetTest, SetParentJoinsTheParentsChildren) {
  int destroyed = 0;
  give("label", new CountedWidget(&destroyed), true);
  // The first parent is deleted while label is not marked, so label survives without a parent and
  // show() still works on it. The second time label is marked before it joins, and keeper takes it
  // along.
  ASSERT_EQ(run(R"lua(
    local holder = Panel:new_local()
    label:set_parent(holder)
    eq(rawequal(label:get_parent(), holder), true, "parent")
    eq(holder:get_child_count(), 1, "children")
    eq(rawequal(holder:get_child(0), label), true, "child")
    holder:delete()
    eq(label:get_parent(), nil, "let go")
    label:show()
    local keeper = Panel:new_local()
    label:set_parent_deletes()
    label:set_parent(keeper)
    label = nil
    collectgarbage("collect")
    keeper:delete()
  )lua"),
            "");
  // One destruction in all: holder let label go, the collection passed it over because keeper
  // owned it, and keeper's deletion freed it.
  EXPECT_EQ(destroyed, 1);
}

TEST_F(GuiWidgetTest, FailingDrawHandlerIsReportedAndTheNextFrameDraws) {
  LuaSignalHandlerAppEntity bridge(L);
  Widget w;
  w.set_draw_area(new Drawable_GUIMesh());
  w.set_size(40, 30);
  give("w", &w);
  ASSERT_EQ(run(R"lua(
    draws = 0
    connection = connect_signal(w.draw, function(area)
      draws = draws + 1
      error("broken handler")
    end)
  )lua"),
            "");
  // Empties the log, so that the search below sees messages from the two frames alone.
  logger.take();
  w.draw_tree();
  // Requests a redraw so that the second draw_tree calls the handler again; the count of 2 shows
  // that the first error did not disconnect it.
  w.queue_redraw();
  w.draw_tree();
  EXPECT_EQ(run(R"lua(eq(draws, 2, "frames"))lua"), "");
  bool reported = false;
  for (const auto& call : logger.take()) {
    if (call.message.find("broken handler") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);
}

}  // namespace
