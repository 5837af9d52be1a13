/*
 * Checks the menu and notebook bindings from two sides: a registration test compares the names
 * bound for seven classes, and the fixture tests drive real widgets from Lua scripts. Each script
 * goes through run(), which answers an empty string when its eq and fails checks hold; C++ then
 * looks at the log, the tab texts or the page count. Widgets made in C++ enter the script as
 * globals through give(). Globals set in one run() call are used again by later ones, so the order
 * of calls inside a test matters.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/menu_bar.h"
#include "core_engine/gui/widgets/menu_option.h"
#include "core_engine/gui/widgets/notebook.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Appends the lists in the order given and keeps repeated names. The repeats count: add_submenu
// stands twice in the MenuBar list, and merging the two would change the comparison.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GuiMenusRegistration, SevenClassesInTheirListedOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  // With nothing read from the bindings source, every class below would be reported as different,
  // so the test stops here and prints the path instead.
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  const Names ctor = {"new", "new_local", ".call"};
  // MenuOption takes the shorter ctor list because delete is not among its expected names.
  const Names ctor_delete = join({ctor, {"delete"}});
  const std::map<std::string, Names> want = {
      {"MenuBar", join({{"add_submenu", "add_submenu", "add_separator"}, ctor_delete})},
      {"MenuOption", join({{"selected", "selected_signal"}, ctor})},
      {"MenuOptionIcon", ctor_delete},
      {"OptionMenu",
       join({{"option_selected", "option_selected_signal", "option_selected_user",
              "get_option_count", "get_selected_option_index", "get_selected_option_text",
              "create_config", "set_skin_internal", "select_option", "add_option", "remove_option",
              "remove_option", "clear_options"},
             ctor_delete})},
      {"PopUpList", join({{"add_option", "pop_up"}, ctor_delete})},
      {"PopUpMenu", join({{"pop_up", "add_option_widget", "get_option_widget", "get_option_count",
                           "remove_option", "clear", "set_scroll_step"},
                          ctor_delete})},
      {"Notebook", join({{"page_flip",
                          "page_doubleclick",
                          "sort",
                          "add_page",
                          "remove_page",
                          "clear_pages",
                          "get_current_page",
                          "hide_tab_panel",
                          "get_tabs_bar",
                          "get_page_panel",
                          "get_tab_button",
                          "get_tab_button_by_name",
                          "get_next_tab_button",
                          "get_previous_tab_button",
                          "set_separation",
                          "page_flip_user",
                          "flip_to_page",
                          "flip_to_page",
                          "set_flash_pages",
                          "sort_tabs",
                          "NOTEBOOK_HORIZONTAL",
                          "NOTEBOOK_VERTICAL"},
                         ctor_delete})},
  };
  // Whole vectors are compared, so a missing, added or moved name fails. Only the classes in want
  // are looked at; a further class in the bindings does not fail the test.
  for (const auto& [name, members] : want) EXPECT_EQ(modules[name], members) << name;
}

// Keeps a signal handler entity alive beside the Lua state for the length of each test.
class GuiMenusTest : public GuiPackageTest {
 protected:
  void SetUp() override {
    GuiPackageTest::SetUp();
    // The base SetUp has to run first: the bridge is built on L, which comes from the base
    // fixture.
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
  }
  void TearDown() override {
    // Reverse order of SetUp: the bridge was given L, so it goes before the base fixture cleans
    // up.
    bridge.reset();
    GuiPackageTest::TearDown();
  }
  // Makes a C++ widget visible to scripts as the global called name. The type string has to fit T,
  // as in "Notebook" for a Notebook pointer; the compiler does not check the pair.
  template <typename T>
  void give(const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    // Pops the value pushed above, which leaves the Lua stack balanced.
    lua_setglobal(L, name);
  }
  // Reduces the logger's calls to their texts. Each call returns a new vector, so callers store
  // the result before taking begin() and end() from it.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) out.push_back(call.message);
    return out;
  }

  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

TEST_F(GuiMenusTest, OptionMenuAndPopUpMenuPositions) {
  // Widget's members reach MenuOption once Button is bound: made here.
  auto* option = new MenuOption("option");
  // No delete follows in this test: the option is marked for its parent to delete, and the script
  // hands it to popup.
  option->set_parent_deletes();
  give("option", option, "MenuOption");
  // Positions count from 0 and a string of digits is read as a position. From zero, one, two,
  // remove_option("1") takes out "one" and leaves "two" at position 1; remove_option("zero") then
  // moves "two" to position 0.
  EXPECT_EQ(run(R"lua(
    local m = OptionMenu()
    eq(m:get_selected_option_text(-1), "", "no options")
    eq(m:get_selected_option_text(), "", "no options, default")
    local picked = {}
    connect_signal(m.option_selected, function(i) picked[#picked + 1] = i end)
    for _, t in ipairs({"zero", "one", "two"}) do eq(tolua.type(m:add_option(t)), "MenuOption", t) end
    m:select_option(1)
    eq(picked[#picked], 1, "option_selected")
    local cases = {
      {function() return m:get_selected_option_text() end, "one", "selected"},
      {function() return m:get_selected_option_text(0) end, "zero", "position 0"},
      {function() return m:get_selected_option_text(7) end, "", "outside"},
      {function() return m:get_selected_option_text(-5) end, "", "negative"},
    }
    for _, c in ipairs(cases) do eq(c[1](), c[2], c[3]) end
    m:select_option(99)
    eq(m:get_selected_option_index(), 1, "99 ignored")
    m:remove_option("1")
    eq(m:get_option_count(), 2, "a string of digits is a position")
    eq(m:get_selected_option_text(1), "two", "position 1 removed")
    m:remove_option("zero")
    eq(m:get_selected_option_text(0), "two", "by text")
    m:option_selected_signal(0)
    m:clear_options()
    eq(m:get_option_count(), 0, "cleared")
    fails(function() OptionMenu.get_option_count(nil) end,
          "invalid 'self' in function 'get_option_count'", "nil self")

    popup = PopUpMenu()
    popup:add_option_widget(option)
    eq(popup:get_option_count(), 1, "one option")
    eq(popup:get_option_widget(popup:get_option_count()), nil, "position count")
    popup:remove_option(-1)
    eq(popup:get_option_count(), 1, "-1 removes nothing")
    popup:set_scroll_step(4)
    local list = PopUpList()
    list:add_option("x")
  )lua"),
            "");
  const auto logged = messages();
  // The script asks for more than two positions outside the menus, yet exactly two requests are to
  // log this line; the others have to stay quiet.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Requested unexisting child\n"), 2);
}

// Hostile XPM strings reach the reader with their real line count: no
// image and a log line, never a read past the string (ASan).
TEST_F(GuiMenusTest, HostileXpmImages) {
  // An XPM header gives width, height, colours and characters per pixel, so a text needs 1 +
  // colours + height lines. "4 4 2 1" promises seven and holds one; the 99999 case promises 100001
  // and holds three. The case ending in a single dot has all three lines, but its row is one
  // character short. Each text is loaded three times: by new_local, by the call form and by
  // add_submenu.
  EXPECT_EQ(run(R"lua(
    local good = "2 1 1 1\n. c #FF0000\n.."
    local hostile = {
      good,
      "",
      "4 4 2 1",
      "2 1 1 1\n. c #FF0000",
      "99999 99999 1 1\n. c #FF0000\n..",
      "2 1 9 1\n. c #FF0000\n..",
      "2 1 1 1\n. c #FF0000\n.",
      "not an image at all",
    }
    bar = MenuBar()
    submenus = {}
    for i, text in ipairs(hostile) do
      local icon, back = MenuOptionIcon:new_local(text)
      eq(back, text, "image answered " .. i)
      eq(tolua.type(icon), "MenuOptionIcon", "made " .. i)
      eq(tolua.type(MenuOptionIcon(text)), "MenuOptionIcon", "call form " .. i)
      submenus[#submenus + 1] = PopUpMenu:new()
      eq(bar:add_submenu("entry" .. i, text, submenus[#submenus]), text, "add_submenu " .. i)
    end
    submenus[#submenus + 1] = PopUpMenu:new()
    eq(select("#", bar:add_submenu("plain", submenus[#submenus])), 0,
       "two arguments answer nothing")
    bar:add_separator()
    fails(function() MenuOptionIcon({}) end, nil, "a table")
    fails(function() bar:add_submenu("x", {}, PopUpMenu()) end, nil, "a table image")
    fails(function() MenuOptionIcon:new(true) end, arg_error("new", 2, "boolean", "string"), "bool")
    local o = MenuOption()
    local fired = 0
    connect_signal(o.selected, function() fired = fired + 1 end)
    o:selected_signal()
    eq(fired, 1, "selected")
  )lua"),
            "");
  const auto logged = messages();
  // Four texts hold fewer lines than their headers promise. As each is loaded more than once, four
  // is a lower bound and not an exact count.
  EXPECT_GE(std::count(logged.begin(), logged.end(), "XPM data ends before its last line\n"), 4);
  // The pop-up menus made with new belong to the GUI: the bar forgets them,
  // and whoever made them deletes them.
  ASSERT_EQ(run("bar = nil collectgarbage() collectgarbage()"), "");
  // submenus is a global, so the menus stay reachable from this later script after the bar has
  // been collected.
  ASSERT_EQ(run("for _, m in ipairs(submenus) do m:delete() end"), "");
}

// Joins the tab texts in position order with single spaces, such as "a ab b"; a notebook without
// tabs gives an empty string.
std::string tab_texts(Notebook& nb) {
  std::string out;
  for (int32_t i = 0; i < nb.get_tab_count(); ++i) {
    if (i > 0) out += " ";
    out += nb.get_tab_button(i)->get_text();
  }
  return out;
}

TEST_F(GuiMenusTest, NotebookPagesAndDestroyedContent) {
  // A local of the test body, destroyed before TearDown runs, while the Lua global nb remains
  // until later. No script may use nb after the body ends.
  Notebook nb;
  auto* content = new Panel();
  give("nb", &nb, "Notebook");
  give("content", content, "Panel");
  // Page numbers start at 1, with -1 for no page, but panels and tab buttons are reached by
  // positions from 0. Page 2 therefore has its tab at position 1, and position 2 is already
  // outside. Each added page becomes the current one, which is why page_flip reports 1 and then 2.
  EXPECT_EQ(run(R"lua(
    eq(nb:get_current_page(), -1, "new")
    flips = {}
    connect_signal(nb.page_flip, function(n) flips[#flips + 1] = n end)
    eq(nb:add_page("first", content), 1, "first number")
    eq(nb:add_page("second", Panel:new_local()), 2, "second number")
    eq(table.concat(flips, " "), "1 2", "page_flip")
    eq(nb:get_current_page(), 2, "shown")
    eq(tolua.type(nb:get_page_panel(0)), "BorderBox", "panel")
    eq(nb:get_page_panel(2), nil, "panel outside")
    eq(nb:get_page_panel(-1), nil, "panel negative")
    eq(nb:get_tab_button(2), nil, "tab outside")
    eq(nb:get_tab_button_by_name("x"), nil, "no tab")
    eq(rawequal(nb:get_tab_button_by_name("second"), nb:get_tab_button(1)), true, "by name")
    eq(tolua.type(nb:get_tabs_bar()), "WidgetBar", "tab bar")
    nb:flip_to_page("first")
    eq(nb:get_current_page(), 1, "by text")
    nb:flip_to_page("2")
    eq(nb:get_current_page(), 2, "digits are a number")
    kept_panel = nb:get_page_panel(0)
    eq(Notebook.NOTEBOOK_VERTICAL, 1, "constant")
    Notebook:new(5):delete()
  )lua"),
            "");
  const auto logged = messages();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "No tab found by the name: x"), 1);
  // The page still holds this panel. The script's content value has to be emptied by the deletion,
  // and the page has to stay usable without it.
  delete content;
  EXPECT_EQ(run(R"lua(
    fails(function() content:get_width() end, "invalid 'self' in function 'get_width'", "content")
    nb:flip_to_page(1)
    eq(nb:get_current_page(), 1, "page without content still flips")
    nb:remove_page(1)
    fails(function() kept_panel:get_width() end, "invalid 'self' in function 'get_width'", "panel")
  )lua"),
            "");
  // Page 1 was removed together with its tab, so only the second page's text is left.
  EXPECT_EQ(tab_texts(nb), "second");
  ASSERT_EQ(run("nb:clear_pages() eq(nb:get_tab_button(0), nil, 'cleared')"), "");
}

TEST_F(GuiMenusTest, NotebookSortTabs) {
  Notebook nb;
  give("nb", &nb, "Notebook");
  ASSERT_EQ(run(R"lua(
    for _, t in ipairs({"b", "a", "ab"}) do nb:add_page(t, Panel:new_local()) end
    nb:sort_tabs()
  )lua"),
            "");
  // Without a handler on nb.sort the tabs go into text order, a prefix before the longer text: "a"
  // comes before "ab".
  EXPECT_EQ(tab_texts(nb), "a ab b");
  // A comparison that always answers true is inconsistent: the sort keeps
  // every page.
  ASSERT_EQ(run(R"lua(
    for i = 1, 20 do nb:add_page(tostring(i % 7), Panel:new_local()) end
    connect_signal(nb.sort, function(a, b) return true end)
    nb:sort_tabs()
  )lua"),
            "");
  // 3 pages from the first script and 20 from the second; the repeated texts from i % 7 must not
  // merge any.
  EXPECT_EQ(nb.get_tab_count(), 23);
}

}  // namespace
