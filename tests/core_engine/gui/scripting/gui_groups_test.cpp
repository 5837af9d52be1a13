/*
 * Checks widget groups, toggle buttons and the two box classes as scripts see them: first the
 * names and order in which the bindings register them, then the behaviour of live objects. The
 * live tests run Lua chunks, where an empty answer means that no check failed, and pass objects
 * between C++ and Lua as globals. Much of this concerns lifetime: a private group dies when its
 * button moves to another group, a group made with new stays until it is deleted, and a collected
 * group lives on while buttons use it.
 */
#include <algorithm>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui/widgets/fold_box.h"
#include "core_engine/gui/widgets/group_box.h"
#include "core_engine/gui/widgets/radio_button.h"
#include "core_engine/gui/widgets/toggle_button.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One constructor registers these three names. ToggleButton and RadioButton list them twice below
// because they register two constructor forms.
const Names kCtor = {"new", "new_local", ".call"};

TEST(GuiGroupsRegistration, ClassesAndMembersInOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // The empty name holds what is registered at the top level, where a class appears as "class "
  // and its name.
  const Names& root = modules[""];
  // A name that is not found gives root.size() rather than an error.
  auto at = [&](const std::string& name) {
    return std::find(root.begin(), root.end(), name) - root.begin();
  };
  // The three group classes sit between the key functions and the layout
  // constants; the toggle buttons follow in their own order.
  EXPECT_EQ(at("get_key_code") + 1, at("class FoldBox"));
  EXPECT_EQ(at("class FoldBox") + 1, at("class WidgetGroup"));
  EXPECT_EQ(at("class WidgetGroup") + 1, at("class GroupBox"));
  EXPECT_EQ(at("class GroupBox") + 1, at("SHRINK"));
  const long toggles = at("class ToggleButtonGroup");
  // Without this check a missing ToggleButtonGroup would give the end position, and the iterators
  // formed below would run past the end of the list.
  ASSERT_LT(toggles, static_cast<long>(root.size()));
  EXPECT_GT(toggles, at("SHRINK"));
  EXPECT_EQ(Names(root.begin() + toggles, root.begin() + toggles + 4),
            (Names{"class ToggleButtonGroup", "class ToggleButton", "class RadioButton",
                   "class CheckButton"}));

  EXPECT_EQ(modules["FoldBox"], join({{"add_child", "action", "title"}, kCtor, {"delete"}}));
  EXPECT_EQ(modules["WidgetGroup"], join({kCtor,
                                          {"delete", "get_selected_widget", "change_active_widget",
                                           "get_widget_count", "add_widget", "remove_widget"}}));
  EXPECT_EQ(modules["GroupBox"], join({{"add_child", "set_text", "set_style"}, kCtor, {"delete"}}));
  EXPECT_EQ(modules["ToggleButtonGroup"], join({kCtor, {"delete"}}));
  EXPECT_EQ(modules["ToggleButton"], join({{"toggled", "toggle", "set_toggle", "set_toggle_visual",
                                            "is_pushed", "get_group", "set_new_group"},
                                           kCtor,
                                           kCtor,
                                           {"delete"}}));
  EXPECT_EQ(modules["RadioButton"], join({kCtor, kCtor, {"delete"}}));
  EXPECT_EQ(modules["CheckButton"],
            join({{"get_label", "set_toggle_visual", "set_mirror"}, kCtor, {"delete"}}));
}

class GuiGroupsTest : public GuiPackageTest {
 protected:
  // Makes a C++ object a Lua global under the given type name. The object stays where it is, so a
  // local one must not be deleted by the script.
  template <typename T>
  void give(const char* name, T* object, const char* type) {
    script_push_gui<T>(L, object, type);
    lua_setglobal(L, name);
  }
  // Reads a plain global only, not an expression like b[1], and does not check the type, so T must
  // match what the script stored.
  template <typename T>
  T* global(const char* name) {
    lua_getglobal(L, name);
    T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
  }
};

// Adding a member twice counts once, and removing a stranger changes nothing. A plain group never
// reports a selection, even after change_active_widget. In the group of three the rounds are not
// reset: from the second on, the second button starts from what the round before left, and making
// it active again must keep it pushed. In a group of one the same call flips the button instead.
TEST_F(GuiGroupsTest, GroupCountsSelectionAndActiveChanges) {
  ASSERT_EQ(run(R"lua(
    local g = WidgetGroup:new()
    eq(g:get_widget_count(), 0, "new group")
    eq(g:get_selected_widget(), nil, "nothing selected")
    local p = Panel:new()
    g:add_widget(p)
    g:add_widget(p)
    eq(g:get_widget_count(), 1, "added twice")
    local stranger = Panel()
    g:remove_widget(stranger)
    eq(g:get_widget_count(), 1, "not a member")
    g:change_active_widget(p)
    eq(g:get_selected_widget(), nil, "a plain group has no active member")
    g:remove_widget(p)
    eq(g:get_widget_count(), 0, "removed")
    g:delete()
    p:delete()

    local tg = ToggleButtonGroup:new()
    local b = {ToggleButton:new(tg), ToggleButton:new(tg), ToggleButton:new(tg)}
    local function states()
      return tostring(b[1]:is_pushed()) .. " " .. tostring(b[2]:is_pushed()) .. " " ..
             tostring(b[3]:is_pushed())
    end
    eq(tg:get_widget_count(), 3, "three members")
    b[2]:set_description("second")
    eq(rawequal(b[1]:get_group(), tg), true, "their group")
    for _, first in ipairs({{}, {1}, {1, 3}, {2}}) do
      for _, i in ipairs(first) do b[i]:set_toggle(true) end
      tg:change_active_widget(b[2])
      eq(states(), "false true false", "from " .. table.concat(first, ","))
      eq(tg:get_selected_widget():get_description(), "second", "selected")
    end
    for i = 1, 3 do b[i]:delete() end
    tg:delete()

    local alone = ToggleButton:new()
    local own = alone:get_group()
    eq(own:get_widget_count(), 1, "private group")
    own:change_active_widget(alone)
    eq(alone:is_pushed(), true, "flips")
    own:change_active_widget(alone)
    eq(alone:is_pushed(), false, "back")
    local other = ToggleButton:new(nil)
    eq(rawequal(other:get_group(), own), false, "nil gives a group of its own")
    alone:delete()
    other:delete()

    local check = CheckButton(nil, true)
    eq(tolua.type(check:get_label()), "Label", "its label")
    check:set_toggle_visual(true)
    eq(check:is_pushed(), true, "visual state")
  )lua"),
            "");
}

// The cases share one button and one counter, so their order matters. Setting false on a new
// button emits nothing, the first true gives 1, and the repeated true leaves it at 1. The visual
// change to false also emits nothing, and the two toggles then bring the count to 3 and the state
// back to false.
TEST_F(GuiGroupsTest, SetToggleEmitsOnlyOnChange) {
  ToggleButton button;
  int toggled = 0;
  button.toggled.connect([&toggled] { ++toggled; });
  give("button", &button, "ToggleButton");
  struct Case {
    const char* chunk;
    bool pushed;
    int toggled;
  };
  for (const Case& c :
       {Case{"button:set_toggle(false)", false, 0}, Case{"button:set_toggle(true)", true, 1},
        Case{"button:set_toggle(true)", true, 1}, Case{"button:set_toggle_visual(false)", false, 1},
        Case{"button:toggle() button:toggle()", false, 3}}) {
    ASSERT_EQ(run(c.chunk), "") << c.chunk;
    EXPECT_EQ(button.is_pushed(), c.pushed) << c.chunk;
    EXPECT_EQ(toggled, c.toggled) << c.chunk;
  }
}

// Deleting a button takes it out of its group, while a button made without a group gets a private
// one. The script keeps a reference to that private group to see it become invalid once the button
// joins g.
TEST_F(GuiGroupsTest, DestroyedMembersAndPrivateGroups) {
  ASSERT_EQ(run(R"lua(
    g = ToggleButtonGroup:new()
    r = {RadioButton:new(g), RadioButton:new(g), RadioButton:new(g)}
    r[2]:delete()
    eq(g:get_widget_count(), 2, "two left")
    fails(function() return r[2]:is_pushed() end, "invalid 'self' in function 'is_pushed'",
          "deleted button")
    lone = RadioButton:new()
    private = lone:get_group()
  )lua"),
            "");
  // Count the destructions of watched groups, then hand them on.
  static int destroyed = 0;
  // The counter is static so that the hook can use it without a capture, and it is reset because a
  // static keeps its value if the test is repeated.
  destroyed = 0;
  // The hook replaces the one in place, so it must still call script_object_destroyed; that is how
  // the script's reference to a dead group turns into an "invalid 'self'" error.
  WidgetGroup::set_script_destroy_hook([](WidgetGroup* group) {
    ++destroyed;
    script_object_destroyed(group);
  });
  EXPECT_EQ(run(R"lua(
    lone:set_new_group(g)
    eq(g:get_widget_count(), 3, "joined")
    fails(function() return private:get_widget_count() end,
          "invalid 'self' in function 'get_widget_count'", "private group gone")
    lone:set_new_group(g)
    eq(g:get_widget_count(), 3, "same group again")
    for _, b in ipairs({r[1], r[3], lone}) do b:delete() end
    eq(g:get_widget_count(), 0, "members gone")
  )lua"),
            "");
  // Only the private group has died: joining the same group again destroys nothing, and g survives
  // with no members.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(run("g:delete()"), "");
  // Deleting g itself brings the count to 2.
  EXPECT_EQ(destroyed, 2);
  // The hook belongs to the class, not to an object, so it would go on counting in later tests if
  // this did not put a plain one in place.
  WidgetGroup::set_script_destroy_hook([](WidgetGroup* group) { script_object_destroyed(group); });
}

// The call form, without new, hands the group to the garbage collector. The local is out of scope
// when the collections run, yet the three buttons must still share a working group. It is
// collected twice because Lua runs a finalizer in one cycle and frees the memory in a later one.
TEST_F(GuiGroupsTest, CollectedGroupStaysWithItsButtons) {
  ASSERT_EQ(run(R"lua(
    do
      local g = ToggleButtonGroup()
      b = {RadioButton:new(g), RadioButton:new(g), RadioButton:new(g)}
    end
    collectgarbage()
    collectgarbage()
    eq(b[1]:get_group():get_widget_count(), 3, "still three")
  )lua"),
            "");
  for (const char* name : {"b1", "b2", "b3", "b2"}) {
    // name[1] is the digit in the name, so "b2" runs b2 = b[2] and gives global a plain name to
    // look up.
    ASSERT_EQ(run(std::string(name) + " = b[" + name[1] + "]"), "");
    global<ToggleButton>(name)->push_signal();
  }
  // The pushes went to 1, 2, 3 and 2 again, so just the second button may remain pushed. This
  // shows that the group still clears its other members after the collection.
  EXPECT_EQ(run(R"lua(
    eq(tostring(b[1]:is_pushed()) .. tostring(b[2]:is_pushed()) .. tostring(b[3]:is_pushed()),
       "falsetruefalse", "after clicks")
    for i = 1, 3 do b[i]:delete() end
  )lua"),
            "");
}

// Nil is accepted and ignored by the group's methods, and set_new_group(nil) leaves the button in
// its group, unlike ToggleButton:new(nil), which makes a private one. Objects of the wrong type
// raise an error. Deleting a button's private group is refused, and the refusal must leave the
// group usable.
TEST_F(GuiGroupsTest, HostileArguments) {
  EXPECT_EQ(run(R"lua(
    local g = ToggleButtonGroup:new()
    local a, b = ToggleButton:new(g), ToggleButton:new(g)
    a:set_toggle(true)
    fails(function() g:add_widget(Point()) end, arg_error("add_widget", 2, "Point", "Widget"),
          "a point")
    g:add_widget(nil)
    g:remove_widget(nil)
    g:change_active_widget(nil)
    a:set_new_group(nil)
    fails(function() a.toggled = 5 end, value_error("number", "sigc::signal0<void>"),
          "not a signal")
    a.toggled = b.toggled
    eq(g:get_widget_count(), 2, "count unchanged")
    eq(a:is_pushed(), true, "still pushed")
    eq(rawequal(a:get_group(), g), true, "group unchanged")
    fails(function() ToggleButton:new(Panel()) end, arg_error("new", 2, "Panel", "[no object]"),
          "not a group")
    -- A button's group is not the script's to release.
    local private = ToggleButton:new()
    fails(function() private:get_group():delete() end,
          "delete: the object belongs to another owner; delete only what 'new' made", "borrowed")
    eq(private:get_group():get_widget_count(), 1, "kept")
    private:delete()
    a:delete()
    b:delete()
    g:delete()
    fails(function() g:get_widget_count() end, "invalid 'self' in function 'get_widget_count'",
          "deleted group")
  )lua"),
            "");
}

// Assigning to title or action copies settings such as text and justification into the part the
// box already has. It must not swap the part or move it, so the parents are checked afterwards.
TEST_F(GuiGroupsTest, FoldBoxPartsCopyOnlySettings) {
  // Both boxes come from new because the script deletes them at the end.
  auto* a = new FoldBox();
  auto* b = new FoldBox();
  b->get_title().set_text("Options");
  b->get_title().set_justify(2);
  b->get_action().set_text("Apply");
  give("a", a, "FoldBox");
  give("b", b, "FoldBox");
  ASSERT_EQ(run(R"lua(
    eq(rawequal(a.title, a.title), true, "the same label")
    eq(tolua.type(a.action), "Button", "the action button")
    a.title = b.title
    a.action = b.action
    fails(function() a.title = Point() end, value_error("Point", "Label"), "a point")
    fails(function() a.title = nil end, value_error("nil", "value"), "nil title")
    fails(function() a.action = nil end, value_error("nil", "value"), "nil action")
    local content = Panel:new()
    a:add_child(content)
    content:set_parent_deletes()
  )lua"),
            "");
  EXPECT_EQ(a->get_title().get_text(), "Options");
  EXPECT_EQ(a->get_title().get_justify(), 2);
  EXPECT_EQ(a->get_action().get_text(), "Apply");
  // Had the assignment carried over the parent as well, these would point into b.
  EXPECT_EQ(a->get_title().get_parent(), &a->get_header());
  EXPECT_EQ(a->get_action().get_parent(), a);
  // The panel went in through add_child on the box itself, which places it in the content area and
  // not beside the header.
  EXPECT_EQ(a->get_content().get_child_count(), 1);
  // The shared provider: a later text shows in both titles.
  b->get_title().set_text("Later");
  EXPECT_EQ(a->get_title().get_text(), "Later");
  // b goes first although a's title still shows the text shared with it, so the shared text has to
  // outlive b.
  ASSERT_EQ(run(R"lua(
    b:delete()
    a:delete()
    fails(function() return a.title end, "invalid 'self' in accessing variable 'title'", "gone")
  )lua"),
            "");
}

// The group is deleted while its three radio buttons still exist, which must leave them in the
// box. Text set to nil reads back as an empty string, whereas a nil style is an error.
TEST_F(GuiGroupsTest, GroupBoxContentAndTitle) {
  ASSERT_EQ(run(R"lua(
    box = GroupBox:new()
    box:set_text("Options")
    radios = {}
    local g = ToggleButtonGroup:new()
    for i = 1, 3 do
      radios[i] = RadioButton:new(g)
      radios[i]:set_parent_deletes()
      box:add_child(radios[i])
    end
    g:delete()
    box:set_style(tolua.cast(StyleBox(), "Drawable::StyleBox"))
    fails(function() box:set_style(nil) end, nil, "nil style")
    box:set_text(nil)
  )lua"),
            "");
  auto* box = global<GroupBox>("box");
  EXPECT_EQ(box->get_text(), "");
  EXPECT_EQ(box->get_content().get_child_count(), 3);
  // The radio buttons were set to be deleted by their parent, so deleting the box ends them too
  // and the script's reference must fail.
  EXPECT_EQ(run("box:delete() fails(function() radios[1]:is_pushed() end)"), "");
}

}  // namespace
