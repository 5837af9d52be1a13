/*
 * Runs Lua chunks against the list, tree, slider and view port bindings, then checks the C++
 * widgets behind them. One test compares the registered names with the binding source; the others
 * share a fixture that opens the colour package and empties the log before the test body. A widget
 * made in C++ reaches Lua as a global through give, after which run executes a chunk and the C++
 * side reads selections, labels or log messages. Chunks within a test share one Lua state, so
 * globals carry values from one to the next. Several tests delete an object on one side to see
 * what the other side still holds.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/range_script_api.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/directory_tree.h"
#include "core_engine/gui/widgets/directory_tree_item.h"
#include "core_engine/gui/widgets/h_value_slider.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/gui/widgets/view_port.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Compares whole name lists, so a changed order fails as well as a lost or added name. A class
// absent from the source yields an empty list from the map lookup and fails its own comparison.
TEST(GuiListsTreesRegistration, TenClassesInTheirOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // The three constructor names come as a group. StyleBoxConfig and ValueSlider are expected
  // without them, and the two concrete sliders with nothing else.
  const Names ctor = {"new", "new_local", ".call"};
  // Takes head by value, so appending leaves the caller's list intact and ctor can be reused. For
  // example, with(ctor, {"delete"}) gives new, new_local, .call, delete.
  auto with = [&](Names head, Names tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(
      modules["StringList"],
      with({"select_row", "execute_row", "get_item_text", "set_item_text", "get_selected_row",
            "get_row_count", "get_vrange", "add_item", "remove_item", "deselect", "select",
            "set_allow_multiple_selections", "select_row_signal", "select_row_user", "clear_all"},
           with(ctor, {"delete"})));
  EXPECT_EQ(modules["StyleBoxConfig"],
            (Names{"buttonize_style", "buttonize_style_lines", "reset_style"}));
  EXPECT_EQ(modules["ValueSlider"],
            (Names{"set_range", "set_digits", "set_left_zeros", "get_range", "delete"}));
  EXPECT_EQ(modules["HValueSlider"], ctor);
  EXPECT_EQ(modules["VValueSlider"], ctor);
  EXPECT_EQ(modules["ViewPort"],
            with({"clip_box", "set_vscrollbar_step_size", "set_vscrollbar_follow", "get_vscrollbar",
                  "get_hscrollbar", "add_child", "pack_default"},
                 with(ctor, {"delete"})));
  EXPECT_EQ(modules["TreeItem"], with({"label", "add_tree_item"}, with(ctor, {"delete"})));
  EXPECT_EQ(modules["Tree"], with({"set_root"}, with(ctor, {"delete"})));
  EXPECT_EQ(modules["DirectoryTree"],
            with({"set_root", "set_separator", "add_item", "clear"}, with(ctor, {"delete"})));
  EXPECT_EQ(modules["DirectoryTreeItem"],
            with({"set_separator", "set_category", "get_category", "clear_branches", "add_item"},
                 with(ctor, {"delete"})));
}

class GuiListsTreesTest : public GuiPackageTest {
 protected:
  // The base set-up must come first because it provides the Lua state. Taking the log last
  // discards set-up messages, so the exact message counts in the tests cover their own actions.
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    logger.take();
  }
  // Publishes an existing C++ object as a Lua global. The test keeps responsibility for its
  // lifetime, and type must be the bound class name that fits T.
  template <typename T>
  void give(const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    lua_setglobal(L, name);
  }
};

TEST_F(GuiListsTreesTest, StringListRowsSelectionAndBadIndex) {
  StringList list;
  give("list", &list, "StringList");
  std::string rows;
  // Records each firing in order, separated by spaces: rows 2 and then 0 leave "2 0".
  list.select_row.connect(
      [&rows](int32_t row) { rows += (rows.empty() ? "" : " ") + std::to_string(row); });
  lua_pushlightuserdata(L, &rows);
  // A Lua C function cannot be a capturing lambda, so the address of rows travels as an upvalue.
  // The text is read at call time, which lets the script check it repeatedly as it grows; rows
  // must outlive those calls.
  lua_pushcclosure(
      L,
      [](lua_State* state) {
        auto* text = static_cast<std::string*>(lua_touserdata(state, lua_upvalueindex(1)));
        lua_pushstring(state, text->c_str());
        return 1;
      },
      1);
  lua_setglobal(L, "fired");
  // The order matters: the single selection steps come before multiple selection is allowed, so
  // selecting row 2 and then row 0 first leaves one row and later leaves both. Passing nil adds a
  // fourth row, whereas a table raises an argument error. The row removal comes after both
  // selections, to show that they shift with their rows.
  EXPECT_EQ(run(R"lua(
    eq(list:get_row_count(), 0, "new count")
    eq(list:get_selected_row(), -1, "new selection")
    list:add_item("a") list:add_item("b") list:add_item("c")
    eq(list:get_item_text(1), "b", "second")
    eq(list:get_item_text(-1), "", "bad index")
    list:select_row_signal(2)
    list:select_row_signal(0)
    eq(fired(), "2 0", "fired")
    eq(list:get_selected_row(), 0, "single selection")
    list:select_row_user(1)
    list:deselect(0)
    eq(fired(), "2 0", "deselect and user hook fire nothing")
    list:set_allow_multiple_selections(true)
    list:select_row_signal(2)
    list:select_row_signal(0)
    eq(list:get_selected_row(), 0, "multiple selection")
    list:add_item(nil)
    eq(list:get_row_count(), 4, "nil row")
    eq(list:get_item_text(3), "", "nil row text")
    list:remove_item(0)
    eq(list:get_item_text(0), "b", "after remove")
    local r = list:get_vrange()
    assert(rawequal(r, list:get_vrange()), "same range value")
    eq(r:get_max(), list:get_row_count(), "range maximum")
    fails(function() list:add_item({}) end, arg_error("add_item", 2, "table", "string"))
  )lua"),
            "");
  // Rows 0 and 2 were selected; row 0 went, so the old row 2 is row 1.
  EXPECT_FALSE(list.is_selected(0));
  EXPECT_TRUE(list.is_selected(1));
  // Just the lookup of row -1 is logged; adding nil is not an error. The rfind call with position
  // 0 tests for a prefix, leaving the rest of the message open.
  const auto logs = logged("String List", Logger::ERROR_MINOR);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("Invalid item index: ", 0), 0u) << logs[0];
}

// Asks about each row separately, because get_selected_row returns a single number and could hide
// a row that stayed selected.
TEST_F(GuiListsTreesTest, SingleSelectionKeepsOnlyTheLastRow) {
  StringList list;
  give("list", &list, "StringList");
  EXPECT_EQ(run(R"lua(
    for i = 1, 3 do list:add_item("row " .. i) end
    list:select_row_signal(2)
    list:select_row_signal(0)
  )lua"),
            "");
  EXPECT_TRUE(list.is_selected(0));
  EXPECT_FALSE(list.is_selected(1));
  EXPECT_FALSE(list.is_selected(2));
}

TEST_F(GuiListsTreesTest, StringListValuesEmptiedWithTheList) {
  // Allocated on the heap so that the test can end the list's life while Lua still holds values
  // taken from it.
  auto* list = new StringList;
  give("list", list, "StringList");
  // Stored as globals, since locals would vanish with this chunk and the next one needs the range
  // after the delete.
  ASSERT_EQ(run("vrange = list:get_vrange() signal = list.select_row"), "");
  delete list;
  EXPECT_EQ(run(R"lua(
    fails(function() list:get_row_count() end, "invalid 'self' in function 'get_row_count'")
    fails(function() vrange:get_max() end)
  )lua"),
            "");
}

// The functions accept the box under its cast type name and refuse the uncast value. A border of 2
// on four sides sums to 8; the lines variant is then given 7 yet leaves the border at 2. Calls
// with a dot must pass the class table themselves, and leaving it out fails.
TEST_F(GuiListsTreesTest, StyleBoxConfigTakesTheCastBoxAndTheClassTable) {
  EXPECT_EQ(run(R"lua(
    local box = StyleBox:new_local()
    box:set_mode(StyleBox.FLAT)
    local cast = tolua.cast(box, "Drawable::StyleBox")
    local c, a, b = RGBA_Color(1, 2, 3, 4), RGBA_Color(10, 20, 30, 40), RGBA_Color(5, 6, 7, 8)
    StyleBoxConfig:buttonize_style(cast, 2, c, a, b)
    eq(box:get_mode(), 3, "gradients")
    local border = box:get_border()
    eq(border.left + border.top + border.right + border.bottom, 8, "borders 2")
    StyleBoxConfig:buttonize_style_lines(cast, 7, c, a, b)
    eq(box:get_mode(), 2, "lines")
    eq(box:get_border().left, 2, "borders kept")
    StyleBoxConfig.reset_style(StyleBoxConfig, cast)
    eq(box:get_mode(), StyleBox:new_local():get_mode(), "reset")
    fails(function() StyleBoxConfig:buttonize_style(box, 2, c, a, b) end,
          arg_error("buttonize_style", 2, "StyleBox", "Drawable::StyleBox"))
    fails(function() StyleBoxConfig.reset_style(cast) end)
  )lua"),
            "");
}

TEST_F(GuiListsTreesTest, ValueSliderDigitsRangeAndViewPort) {
  ViewPort view(false, false);
  give("view", &view, "ViewPort");
  // Digit counts that are out of range, infinite or not a number pass without a script error; a
  // string raises one. Storing the slider in a global keeps it reachable after the chunk ends,
  // while its range is deleted by the script.
  EXPECT_EQ(run(R"lua(
    local s = HValueSlider:new_local()
    local r = Range:new(5, 0, 10, 1, 0)
    s:set_range(r)
    assert(rawequal(s:get_range(), r), "range kept")
    local function shown() return s:get_child(1) end
    s:set_digits(8)
    s:set_digits(9) s:set_digits(-1) s:set_digits(1e300) s:set_digits(0/0) s:set_digits(1/0)
    fails(function() s:set_digits("x") end, arg_error("set_digits", 2, "string", "number"))
    local v = view
    v:set_size(50, 50)
    local p = Panel:new() p:set_default_min_size(500, 500) p:set_parent_deletes()
    v:add_child(p)
    v:resize_childs()
    assert(rawequal(v:get_vscrollbar(), v:get_vscrollbar()), "same bar")
    local other = ViewPort:new_local(true, true)
    v.clip_box = other.clip_box
    fails(function() v.clip_box = nil end, value_error("nil", "value"))
    assert(rawequal(v.clip_box, v.clip_box), "own clip box")
    slider = s
    r:delete()
  )lua"),
            "");
  // The 500 x 500 panel overflows the 50 x 50 view, yet the bars stay hidden because the view was
  // constructed with both switched off.
  EXPECT_FALSE(view.get_vscrollbar()->is_visible());
  EXPECT_FALSE(view.get_hscrollbar()->is_visible());
  // Assigning another view's clip box is allowed but logs this message once. The nil assignment
  // raises a script error and adds no message.
  EXPECT_EQ(logged("Clip Box", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Don't use this\n"}));
}

TEST_F(GuiListsTreesTest, ValueSliderShownDecimals) {
  HValueSlider slider;
  give("s", &slider, "HValueSlider");
  ASSERT_EQ(run("s:get_range():set_val(5) s:set_digits(3)"), "");
  const std::string three = slider.get_label()->get_text();
  EXPECT_NE(three.find("5.000"), std::string::npos) << three;
  // Each value is refused without a script error, and both the digit count and the label text stay
  // as they were. Since 8 is accepted further down, 9 lies just past the upper limit.
  for (const char* bad : {"9", "-1", "1e300", "0/0", "-1/0", "2^32 + 3"}) {
    ASSERT_EQ(run(std::string("s:set_digits(") + bad + ")"), "") << bad;
    EXPECT_EQ(slider.get_digits(), 3) << bad;
    EXPECT_EQ(slider.get_label()->get_text(), three) << bad;
  }
  ASSERT_EQ(run("s:set_digits(8)"), "");
  EXPECT_EQ(slider.get_digits(), 8);
}

// Deleting the range from the script empties the script's value, but the slider keeps the range
// alive. The forced collection makes sure that its survival does not depend on garbage not yet
// gathered.
TEST_F(GuiListsTreesTest, ValueSliderHoldsItsRangeAgainstDelete) {
  EXPECT_EQ(run(R"lua(
    s = HValueSlider:new()
    r = Range:new_local(4, 0, 10, 1, 0)
    s:set_range(r)
    r:delete()
    fails(function() r:get_val() end)
    collectgarbage()
  )lua"),
            "");
  // The slider still reads the range the script let go of.
  EXPECT_EQ(run("eq(s:get_range():get_val(), 4, 'held') s:get_range():set_val(7)"), "");
  // Covers the other order: the slider is deleted first, and the script can still delete the range
  // it made. A range that belongs to a list cannot be deleted by the script.
  EXPECT_EQ(run(R"lua(
    local own = Range:new(1, 0, 10, 1, 0)
    s:set_range(own)
    eq(s:get_range():get_val(), 1, "switched")
    s:delete()
    own:delete()
    local list = StringList()
    fails(function() list:get_vrange():delete() end)
  )lua"),
            "");
}

// The bars are handed out under their concrete class names, and asking twice yields the same Lua
// value. Deleting the view invalidates the bars and also the range reached through one of them.
TEST_F(GuiListsTreesTest, ViewPortScrollBarsComeAsTheirClassAndEndWithIt) {
  auto* view = new ViewPort(true, true);
  give("view", view, "ViewPort");
  ASSERT_EQ(run(R"lua(
    vbar, hbar = view:get_vscrollbar(), view:get_hscrollbar()
    eq(tolua.type(vbar), "VScrollBar", "vertical")
    eq(tolua.type(hbar), "HScrollBar", "horizontal")
    assert(rawequal(vbar, view:get_vscrollbar()), "one value")
    vrange = vbar:get_range()
  )lua"),
            "");
  delete view;
  EXPECT_EQ(run(R"lua(
    fails(function() vbar:get_width() end, "invalid 'self' in function 'get_width'")
    fails(function() hbar:get_width() end, "invalid 'self' in function 'get_width'")
    fails(function() vrange:get_val() end)
  )lua"),
            "");
}

// A tree item's label takes the assigned label's text and its hover slots.
TEST_F(GuiListsTreesTest, AssigningATreeItemLabelCopiesTextAndHoverSlots) {
  TreeItem item;
  Label source;
  source.set_text("shown");
  int entered = 0;
  source.notify_mouse_enter.connect([&entered] { ++entered; });
  // Remembered before the assignment to show that copying from a label with no parent does not
  // detach the item's own label.
  const Widget* place = item.label.get_parent();
  give("item", &item, "TreeItem");
  give("source", &source, "Label");
  ASSERT_EQ(run(R"lua(
    item.label = source
    eq(item.label:get_text(), "shown", "text")
    assert(not rawequal(item.label, source), "own label")
  )lua"),
            "");
  // The hook is called on the item's label, not on the source, so the counter reaches 1 only if
  // the slot was copied across.
  item.label.mouse_enter_hook();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(item.label.get_parent(), place);
}

// Paths with and without a trailing slash lead to the same leaf. The widgets are marked for
// deletion by their parent, so clearing the tree ends them and the leaf, and the values kept in
// Lua become invalid. Adding another widget afterwards shows that the tree remains usable.
TEST_F(GuiListsTreesTest, DirectoryTreeBranchesAndClear) {
  EXPECT_EQ(run(R"lua(
    local t = DirectoryTree()
    local root = t:get_child(0)
    local function widget() local p = Panel:new() p:set_parent_deletes() return p end
    local a, b = widget(), widget()
    t:add_item(a, "/x/y/")
    t:add_item(b, "/x/y")
    item = DirectoryTreeItem("items")
    eq(item:get_category(), "items", "category")
    shown = item.label
    blank = TreeItem().label
    leaf_parent = a:get_parent()
    assert(rawequal(leaf_parent, b:get_parent()), "one leaf for both")
    kept = {a, b, leaf_parent}
    t:clear()
    for i, v in ipairs(kept) do
      fails(function() v:get_width() end, "invalid 'self' in function 'get_width'", "item " .. i)
    end
    local c = widget()
    t:add_item(c, "")
    assert(c:get_parent() ~= nil, "root leaf")
    tree = t
  )lua"),
            "");
  lua_getglobal(L, "shown");
  // The title is the category with the separator appended: "items" becomes "items/".
  EXPECT_EQ(static_cast<Label*>(tolua_tousertype(L, -1, nullptr))->get_text(), "items/");
  lua_getglobal(L, "blank");
  EXPECT_EQ(static_cast<Label*>(tolua_tousertype(L, -1, nullptr))->get_text(), "");
  lua_pop(L, 2);
}

// Adds two widgets under one path and walks the branches from C++. Each branch is found by its
// bare name, such as "x", although its label shows "x/".
TEST_F(GuiListsTreesTest, DirectoryTreeBranchTitles) {
  DirectoryTree tree;
  give("t", &tree, "DirectoryTree");
  ASSERT_EQ(run(R"lua(
    local function widget() local p = Panel:new() p:set_parent_deletes() return p end
    t:add_item(widget(), "/x/y/")
    t:add_item(widget(), "/x/y/")
  )lua"),
            "");
  DirectoryTreeItem* root = tree.get_root();
  EXPECT_EQ(root->label.get_text(), "/");
  DirectoryTreeItem* x = root->find_branch("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->label.get_text(), "x/");
  DirectoryTreeItem* y = x->find_branch("y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->label.get_text(), "y/");
  // The second add reuses the branch x, so the root has one child and not two.
  EXPECT_EQ(root->get_tree_children().size(), 1u);
  ASSERT_NE(y->get_leaves(), nullptr);
  EXPECT_EQ(y->get_leaves()->label.get_text(), "");
}

// Depth is limited but name length is not: 10000 separators are refused and the panel stays
// without a parent, while a single name of 100000 characters and a path of 64 levels are both
// accepted. The panels come from new_local and are not marked for deletion by their parent.
TEST_F(GuiListsTreesTest, HostilePathsKeepTheStack) {
  EXPECT_EQ(run(R"lua(
    local t = DirectoryTree:new()
    local p = Panel:new_local()
    t:add_item(p, string.rep("/", 10000))
    eq(p:get_parent(), nil, "too deep: not added")
    local q = Panel:new_local()
    t:add_item(q, "/" .. string.rep("x", 100000))
    assert(q:get_parent() ~= nil, "long name added")
    local deep = Panel:new_local()
    t:add_item(deep, string.rep("/a", 64) .. "/")
    assert(deep:get_parent() ~= nil, "64 levels added")
    t:delete()
  )lua"),
            "");
  const auto logs = logged("Directory Tree", Logger::ERROR_MINOR);
  // One message for three adds: the refused path is reported once, not once per level.
  ASSERT_EQ(logs.size(), 1u);
}

}  // namespace
