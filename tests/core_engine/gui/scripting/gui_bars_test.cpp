// Widget bars, splitters, shading panels, grids and charts from Lua:
// registration order read from the generated source, the members in real
// Lua states, and chart clicks by injected SDL events.
#include <SDL.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/bar_chart.h"
#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/shading_panel.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/gui/widgets/widget_bar.h"
#include "core_engine/gui/widgets/widget_grid.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Each list is compared whole and in order, so a member that is added, dropped or moved in the
// bindings source fails here until the table is changed with it. The loop walks the expected
// table, so only the eight classes named there have their members checked.
TEST(GuiBarsRegistration, ClassesInOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // Shared by the classes that register construction and deletion and no members of their own:
  // HWidgetBar, VWidgetBar and IconGrid.
  const Names ctor = {"new", "new_local", ".call", "delete"};
  // The lists keep the order of the source, which differs between classes: BarChart has its
  // constructors and delete ahead of its members, while WidgetBar, Splitter, ShadingPanel and
  // WidgetGrid have them last.
  const std::map<std::string, Names> want = {
      {"WidgetBar",
       {"HORIZONTAL", "VERTICAL", "add_child", "set_step", "get_next_button", "get_previous_button",
        "get_left_sep_panel", "get_right_sep_panel", "new", "new_local", ".call", "delete"}},
      {"HWidgetBar", ctor},
      {"VWidgetBar", ctor},
      {"Splitter",
       {"HORIZONTAL",
        "VERTICAL",
        "first_toggled",
        "second_toggled",
        "add_child_to_first",
        "add_child_to_second",
        "get_first",
        "get_second",
        "set_separator_pos",
        "show_first",
        "show_second",
        "hide_first",
        "hide_second",
        "toggle_first",
        "toggle_second",
        "is_first_visible",
        "is_second_visible",
        "set_config_item",
        "set_adjustable",
        "is_adjustable",
        "set_separator_size",
        "new",
        "new_local",
        ".call",
        "delete"}},
      {"ShadingPanel",
       {"get_icon", "get_caption", "get_button", "is_shaded", "set_title", "set_title_justify",
        "shading_toggled", "new", "new_local", ".call", "delete"}},
      {"WidgetGrid",
       {"set_dimensions", "get_grid_width", "get_grid_height", "set_child_dimensions",
        "set_allow_drag", "set_allow_drop", "add_allow_id", "clear_allow_ids", "add_child_to_grid",
        "new", "new_local", ".call", "delete"}},
      {"IconGrid", ctor},
      {"BarChart",
       {"new", "new_local", ".call", "delete", "enable_mode", "set_matrix_size", "set_value",
        "set_color", "set_separator", "set_separator_width", "set_min_bar_width"}},
  };
  for (const auto& [name, members] : want) EXPECT_EQ(modules[name], members) << name;
  // The bar classes follow the item list, in their order.
  const Names& root = modules[""];
  // Takes ten names and leaves out the very last entry of the root module, so the root needs at
  // least eleven. A class registered after BarChart shifts this window and fails the comparison
  // below.
  const Names tail(root.end() - 11, root.end() - 1);
  EXPECT_EQ(tail,
            (Names{"class DragContainer", "class ItemList", "class WidgetBar", "class HWidgetBar",
                   "class VWidgetBar", "class Splitter", "class ShadingPanel", "class WidgetGrid",
                   "class IconGrid", "class BarChart"}));
}

// Adds the colour package to the GUI one, since the chart script builds an RGBA_Color. The base
// SetUp goes first because the state L belongs to the base fixture.
class GuiBarsTest : public GuiPackageTest {
 protected:
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
  }
  // Reads a Lua global as a C++ pointer. The cast from void* is unchecked, so T must be the type
  // the script really stored. The pointer is borrowed: it stays good while the global keeps the
  // object alive, and the pop leaves the stack as it was.
  template <typename T>
  T* global(const char* name) {
    lua_getglobal(L, name);
    auto* p = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return p;
  }
};

// Covers the splitter from both sides: the script sets sizes and panes, then C++ reads the
// position and counts the signals of a second script.
TEST_F(GuiBarsTest, SplitterPanesAndSeparator) {
  ASSERT_EQ(run(R"lua(
    eq(Splitter.HORIZONTAL, 0, "horizontal") eq(Splitter.VERTICAL, 1, "vertical")
    eq(WidgetBar.HORIZONTAL, 0, "bar") eq(WidgetBar.VERTICAL, 1, "bar vertical")
    bad = Splitter(2)
    -- Before any layout: no size to divide by.
    early = Splitter()
    early:set_separator_pos(100)
    s = Splitter()
    s:set_size(400, 50)
    s:set_separator_pos(100)
    eq(tolua.type(s:get_first()), "Panel", "first pane")
    s:add_child_to_first(Panel())
  )lua"),
            "");
  // Mode 2 is neither HORIZONTAL nor VERTICAL. The constructor logs one severe message and the
  // script runs on. Since the whole list is compared, the set_separator_pos call on the splitter
  // without a size must not log a severe one either.
  EXPECT_EQ(logged("Splitter", Logger::ERROR_SEVERE),
            (std::vector<std::string>{"Invalid splitter mode\n"}));
  auto* s = global<Splitter>("s");
  ASSERT_NE(s, nullptr);
  // The script gives the separator in pixels and get_position answers in percent: 100 of 400 is
  // 25.
  EXPECT_EQ(s->get_position(), 25);
  EXPECT_GE(global<Splitter>("early")->get_position(), 0);
  int toggled = 0;
  // Connected after the first script, so nothing emitted during construction and sizing is
  // counted.
  s->first_toggled.connect([&toggled] { ++toggled; });
  ASSERT_EQ(run(R"lua(
    s:show_first()
    s:toggle_first()
    eq(s:is_first_visible(), false, "hidden")
    s:toggle_first()
    eq(s:is_first_visible(), true, "shown")
    s:set_adjustable(false) eq(s:is_adjustable(), false, "fixed")
    s:set_separator_size(6)
  )lua"),
            "");
  // The two toggle_first calls account for both signals, one for hiding and one for showing, so
  // show_first on this splitter must add none.
  EXPECT_EQ(toggled, 2);
  EXPECT_EQ(s->get_separator_size(), 6);
}

TEST_F(GuiBarsTest, ShadingPanelParts) {
  ASSERT_EQ(run(R"lua(
    p = ShadingPanel()
    eq(p:is_shaded(), false, "new")
    p:set_title("Tools")
    eq(tolua.type(p:get_caption()), "Label", "caption")
    eq(tolua.type(p:get_icon()), "PixMap", "icon")
    eq(tolua.type(p:get_button()), "Button", "button")
  )lua"),
            "");
  auto* p = global<ShadingPanel>("p");
  int toggled = 0;
  p->shading_toggled.connect([&toggled] { ++toggled; });
  // Called from C++ because toggle_shading is not among the members registered for ShadingPanel.
  // The script afterwards reads the new state through the same object.
  p->toggle_shading();
  EXPECT_EQ(run("eq(p:is_shaded(), true, 'after one toggle')"), "");
  EXPECT_EQ(toggled, 1);
}

// The table `kept` holds the Lua values of all nine widgets, so the end of the test can ask which
// were emptied. The calls after the shrink use a negative column, a column equal to the width, a
// nil widget with a negative row, and sizes that are negative or huge; none may raise an error or
// change the 2x2 size.
TEST_F(GuiBarsTest, GridResizeAndHostileCells) {
  ASSERT_EQ(run(R"lua(
    g = WidgetGrid()
    g:set_dimensions(3, 3)
    kept = {}
    for x = 0, 2 do
      for y = 0, 2 do
        local w = Panel()
        w:set_parent_deletes()
        g:add_child_to_grid(x, y, w)
        kept[#kept + 1] = w
      end
    end
    g:set_dimensions(2, 2)
    eq(g:get_grid_width() .. "x" .. g:get_grid_height(), "2x2", "size")
    g:add_child_to_grid(-1, 0, Panel())
    g:add_child_to_grid(2, 0, Panel())
    g:add_child_to_grid(0, -5, nil)
    g:set_dimensions(-1, 4)
    g:set_dimensions(1000000, 1000000)
    eq(g:get_grid_width(), 2, "refused sizes")
    g:add_allow_id(9) g:set_allow_drop(false) g:clear_allow_ids()
    IconGrid():set_child_dimensions(16, 16)
  )lua"),
            "");
  // Going from 3x3 to 2x2 drops the cells with x or y equal to 2: (0,2), (1,2), (2,0), (2,1) and
  // (2,2), five of nine. The count covers the whole script, so the refused calls must add no
  // message at this level.
  const auto removed = logged("WidgetGrid", Logger::INFO);
  EXPECT_EQ(removed.size(), 5u);
  // The size check above does not stop the test on failure, so front() needs this guard. The first
  // message names 0, 2, which fixes the order of removal: y runs inside x.
  if (!removed.empty()) {
    EXPECT_EQ(removed.front(), "Removing pixmap 0, 2 from icon grid because it don't fit inside\n");
  }
  // The four cells inside the new size keep their widgets, also after the refused additions and
  // sizes.
  auto* g = global<WidgetGrid>("g");
  for (uint32_t x = 0; x < 2; ++x) {
    for (uint32_t y = 0; y < 2; ++y) EXPECT_NE(g->get_cell(x, y), nullptr);
  }
  // The removed widgets went with their cells: their values are emptied.
  EXPECT_EQ(run(R"lua(
    local dead = 0
    for _, w in ipairs(kept) do
      if not pcall(function() return w:get_width() end) then dead = dead + 1 end
    end
    eq(dead, 5, "emptied")
  )lua"),
            "");
}

// The refused matrix sizes come after the cells are filled, so the checks below also show that a
// refusal keeps the old cells and their values.
TEST_F(GuiBarsTest, ChartCellsAndModes) {
  ASSERT_EQ(run(R"lua(
    c = BarChart()
    c:set_matrix_size(2, 2)
    c:set_value(2, 0, 7)
    c:set_value(1, 1, 2.5)
    c:set_color(1, 0, RGBA_Color(1, 2, 3, 4))
    c:set_separator(0, 1)
    c:set_matrix_size(-1, 5)
    c:set_matrix_size(100000, 100000)
    c:set_separator_width(3) c:set_min_bar_width(4)
    none = BarChart()
    none:enable_mode("radar")
  )lua"),
            "");
  auto* c = global<BarChart>("c");
  // Stops the test on a wrong size, because the lines below index the cells directly.
  ASSERT_EQ(c->get_cells().size(), 4u);
  // Cells lie row by row, at x + y * width: (1,1) in a matrix two wide is 1 + 1 * 2 = 3.
  EXPECT_FLOAT_EQ(c->get_cells()[3].value, 2.5f);
  // Cell (1,0) was given a colour and no value, so it still holds the starting value of 1.
  EXPECT_FLOAT_EQ(c->get_cells()[1].value, 1.0f);
  // set_separator(0, 1) marks cell 2 through its value, not through a flag beside it, so -333 in a
  // cell reads as a separator.
  EXPECT_FLOAT_EQ(c->get_cells()[2].value, -333.0f);
  // An unknown mode name raises no Lua error and leaves the chart without a mode.
  EXPECT_EQ(global<BarChart>("none")->get_current_mode(), BarChart::MODE_NONE);
}

// What a variable setter of the type ClipBox reaches.
TEST_F(GuiBarsTest, AssigningAClipBoxCopiesNothing) {
  ClipBox target;
  ClipBox source;
  // Makes the source differ from the target; with equal flags, an assignment that did copy would
  // go unnoticed.
  source.set_clip_vertical(false);
  target = source;
  EXPECT_TRUE(target.get_clip_vertical());
  EXPECT_EQ(logged("Clip Box", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Don't use this\n"}));
}

// A chart and a bar on a screen, clicked by injected SDL events.
class GuiBarsInputTest : public PlatformInputTest {
 protected:
  // The base fixture supplies the screen and event input, so the Lua state is built here. The
  // screen must exist before it is pushed as a global.
  void SetUp() override {
    PlatformInputTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  // lua_close collects what Lua still owns, so it comes before the base takes the screen down.
  void TearDown() override {
    lua_close(L);
    PlatformInputTest::TearDown();
  }
  // Answers an empty string on success and the error text otherwise, so a failed comparison with
  // "" prints the Lua message. The text is copied before the pop, as Lua guarantees the pointer
  // only while the value is on the stack.
  std::string lua(const char* chunk) {
    if (luaL_dostring(L, chunk) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  lua_State* L = nullptr;
};

TEST_F(GuiBarsInputTest, ChartModeCyclesByClick) {
  ASSERT_EQ(lua(R"lua(
    chart = BarChart:new()
    chart:set_parent_deletes()
    screen:add_child(chart)
    chart:set_pos(10, 10)
    chart:set_size(100, 100)
    chart:set_matrix_size(3, 1)
    chart:enable_mode("exploded-pie")
    chart:enable_mode("pie")
  )lua"),
            "");
  lua_getglobal(L, "chart");
  auto* chart = static_cast<BarChart*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(chart, nullptr);
  // The first mode enabled becomes the current one; enabling "pie" afterwards only adds it to the
  // cycle.
  EXPECT_EQ(chart->get_current_mode(), BarChart::MODE_EXPLODED_PIE);
  // The point (50, 50) lies inside the chart, which covers 10 to 110 both ways. A left click moves
  // to the next mode, a right click changes nothing, and the next left click wraps round to the
  // first.
  run({button(true, SDL_BUTTON_LEFT, 50, 50), button(false, SDL_BUTTON_LEFT, 50, 50)});
  EXPECT_EQ(chart->get_current_mode(), BarChart::MODE_PIE);
  run({button(true, SDL_BUTTON_RIGHT, 50, 50), button(false, SDL_BUTTON_RIGHT, 50, 50)});
  EXPECT_EQ(chart->get_current_mode(), BarChart::MODE_PIE);
  run({button(true, SDL_BUTTON_LEFT, 50, 50), button(false, SDL_BUTTON_LEFT, 50, 50)});
  EXPECT_EQ(chart->get_current_mode(), BarChart::MODE_EXPLODED_PIE);
}

TEST_F(GuiBarsInputTest, WidgetBarButtonsOnlyAfterOverflow) {
  ASSERT_EQ(lua(R"lua(
    bar = HWidgetBar:new()
    bar:set_parent_deletes()
    screen:add_child(bar)
    bar:set_pos(0, 0)
    bar:set_size(100, 20)
    row = HBox()
    row:set_parent_deletes()
    bar:add_child(row)
    function add_one()
      local p = Panel()
      p:set_default_min_size(30, 10)
      p:set_parent_deletes()
      row:pack_shrink(p)
    end
    add_one()
  )lua"),
            "");
  lua_getglobal(L, "bar");
  auto* bar = static_cast<WidgetBar*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(bar, nullptr);
  // Both halves draw the tree before reading button visibility. One panel 30 wide fits in the
  // bar's 100, so the button is hidden.
  screen->draw_tree();
  EXPECT_FALSE(bar->get_next_button()->is_visible());
  // Five more panels make six, at least 180 wide against 100, so the content overflows.
  ASSERT_EQ(lua("for i = 1, 5 do add_one() end bar:set_size(100, 20)"), "");
  screen->draw_tree();
  EXPECT_TRUE(bar->get_next_button()->is_visible())
      << bar->get_content_panel()->get_width() << " " << bar->get_clip_box()->get_width();
  // Both buttons appear together, before anything has been scrolled.
  EXPECT_TRUE(bar->get_previous_button()->is_visible());
  const int32_t before = bar->get_content_panel()->get_pos_x();
  // Emitting the signal runs the handler without a pointer event. One push moves the content 15 to
  // the left, measured from its position just before.
  bar->get_next_button()->push.emit();
  EXPECT_EQ(bar->get_content_panel()->get_pos_x(), before - 15);
}

}  // namespace
