/*
 * Checks the script side of text labels, coloured string lists, wait indicators and configuration
 * items. One test compares the names in the generated binding source with expected lists; the
 * others put C++ objects into a Lua state or create them there, run a chunk, and check the outcome
 * in Lua, in C++ or in both. A chunk reports by its error text, so an empty string means that all
 * its checks held. Much of it is about ownership: which values a script gets as copies, which by
 * reference, and what a handle does once its object is gone.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/config.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/please_wait.h"
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Joins two name lists. The head is taken by value, so a shared list such as kCtor can be passed
// without being changed, and calls can be nested.
Names with(Names head, const Names& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// One constructor registers these three names, so a class with two constructors has them twice.
const Names kCtor = {"new", "new_local", ".call"};

// Compares the registered names with order and repeats included. Where the constructors stand
// differs by class: first for WrapLabel and PleaseWait, after the members for StringListColor.
TEST(GuiLateLabelsRegistration, FiveClassesAndTheNestedRange) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  const Names wrap = with(with(kCtor, {"delete"}), {"get_justify",
                                                    "is_show_dots",
                                                    "set_justify",
                                                    "set_show_dots",
                                                    "set_use_richtext",
                                                    "set_font",
                                                    "set_font",
                                                    "set_color",
                                                    "set_shadow",
                                                    "set_shadow_color",
                                                    "set_word_wrap",
                                                    "set_top_margin",
                                                    "set_bottom_margin",
                                                    "set_left_margin",
                                                    "set_right_margin",
                                                    "set_first_line_margin",
                                                    "set_row_spacing",
                                                    "select_line",
                                                    "set_selected_back_color",
                                                    "set_selected_back_color",
                                                    "set_default_color",
                                                    "set_default_shadow_color",
                                                    "get_text",
                                                    "set_text",
                                                    "set_config_item",
                                                    "get_vscrollbar",
                                                    "get_scroll_vbox",
                                                    "set_scrollbar_position",
                                                    "set_scrollbar_enabled",
                                                    "set_scrollbar_always_visible",
                                                    "get_font",
                                                    "get_vrange",
                                                    "set_max_item_count",
                                                    "copy_items"});
  // Counts the expected list itself, 4 constructor and delete names plus 34 members, so that an
  // entry dropped while editing the table is noticed.
  EXPECT_EQ(wrap.size(), 38u);
  EXPECT_EQ(modules["WrapLabel"], wrap);
  const Names wait = with(with(kCtor, {"delete"}), {"get_color",
                                                    "get_bar_color",
                                                    "get_shadow_color",
                                                    "set_icon",
                                                    "set_icon",
                                                    "set_color",
                                                    "set_bar_color",
                                                    "set_border_color",
                                                    "set_shadow_color",
                                                    "set_font",
                                                    "set_font",
                                                    "get_text",
                                                    "get_text_width",
                                                    "set_text",
                                                    "set_text_scale",
                                                    "set_progress",
                                                    "bind_with",
                                                    "end",
                                                    "finalize",
                                                    "restart_all",
                                                    "get_min_width_internal",
                                                    "get_min_height_internal"});
  EXPECT_EQ(wait.size(), 26u);
  EXPECT_EQ(modules["PleaseWait"], wait);
  // Three overloads of add_item give the name three times; with the 4 constructor and delete names
  // at the end the total is 14.
  const Names colour =
      with({"add_item", "add_item", "add_item", "remove_item", "clear_all", "get_item_text",
            "set_item_wrap", "set_item_tooltip", "get_row_count", "get_visible_rows"},
           with(kCtor, {"delete"}));
  EXPECT_EQ(colour.size(), 14u);
  EXPECT_EQ(modules["StringListColor"], colour);
  // The nested class is registered ahead of the constants and fields. kCtor appears twice, for the
  // plain and the copying or kind-taking constructors, with a single "delete" after them.
  EXPECT_EQ(modules["ConfigItem"],
            with({"class ConfigRange", "STYLEBOX", "RANGE", "COLOR", "BORDER", "FONT", "type",
                  "name", "description", "style", "range", "color", "font", "border"},
                 with(kCtor, with(kCtor, {"delete"}))));
  // The nested range is listed under its qualified name and, unlike the outer class, registers no
  // "delete".
  EXPECT_EQ(modules["ConfigItem.ConfigRange"], with({"val", "min", "max"}, kCtor));
  EXPECT_EQ(modules["Config"], with({"type", "list"}, with(kCtor, {"delete"})));
}

class GuiLateLabelsTest : public GuiPackageTest {
 protected:
  // Takes whatever set-up logged, so that tests comparing the log exactly see only their own
  // messages.
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    logger.take();
  }
  // Gives a C++ object to scripts as a global. The type text has to match T, because nothing
  // checks it at compile time.
  template <typename T>
  void give(const char* name, T* object, const char* type) {
    script_push_gui<T>(L, object, type);
    lua_setglobal(L, name);
  }
};

// set_font takes a number, a text holding a number, or a font name. The font is set to 0 between
// the first two so that the 7 read afterwards must come from the text "7". The scroll bar, box and
// range are fetched again after a garbage collection and must be the very same Lua objects, which
// rawequal tests without any metamethod.
TEST_F(GuiLateLabelsTest, WrapLabelFontOverloadsAndParts) {
  WrapLabel label;
  give("w", &label, "WrapLabel");
  EXPECT_EQ(run(R"lua(
    w:set_font(7)
    eq(w:get_font(), 7, "number")
    w:set_font(0)
    w:set_font("7")
    eq(w:get_font(), 7, "numeric text")
    fails(function() w:set_font({}) end, arg_error("set_font", 2, "table", "string"))
    w:set_text("hello")
    eq(w:get_text(), "hello", "text")
    local bar, box, range = w:get_vscrollbar(), w:get_scroll_vbox(), w:get_vrange()
    collectgarbage()
    assert(rawequal(bar, w:get_vscrollbar()), "same bar")
    assert(rawequal(box, w:get_scroll_vbox()), "same box")
    assert(rawequal(range, w:get_vrange()), "same range")
    w:set_selected_back_color(RGBA_Color(1, 2, 3, 4), RGBA_Color(5, 6, 7, 8), nil)
  )lua"),
            "");
  // The direction was passed as nil, so two colours without a direction fall back to this mode.
  EXPECT_EQ(label.get_selected_mode(), 3);  // horizontal gradient
  // A name that is not a number selects the registry's font of that name.
  ASSERT_TRUE(FontManager::create());
  const uint32_t by_name = FontManager::get_singleton_instance()->get_font_by_name("Serif 9");
  // The label still has font 7 from the script above. If the named font were also 7, the check
  // below would pass even with the call doing nothing.
  ASSERT_NE(by_name, 7u);
  ASSERT_EQ(run(R"(w:set_font("Serif 9"))"), "");
  EXPECT_EQ(label.get_font().id, by_name);
  // The registry was created by this test and is a singleton, so it is taken down here rather than
  // left for later tests.
  FontManager::destroy();
  ASSERT_EQ(
      run(R"(w:set_selected_back_color(RGBA_Color(1, 2, 3, 4), RGBA_Color(5, 6, 7, 8), "V"))"), "");
  // "V" gives mode 2, where nil gave 3; a single colour gives 1.
  EXPECT_EQ(label.get_selected_mode(), 2);
  ASSERT_EQ(run("w:set_selected_back_color(RGBA_Color(1, 2, 3, 4))"), "");
  EXPECT_EQ(label.get_selected_mode(), 1);
}

// With a limit of 3, adding "d" to a, b, c drops "a": the rows become b, c, d, so the new item's
// index is 2 and row 0 reads "b". Index 5 gives an empty text instead of an error in Lua.
TEST_F(GuiLateLabelsTest, StringListColorItemsAndBadIndex) {
  EXPECT_EQ(run(R"lua(
    local s = StringListColor()
    eq(s:add_item("a"), 0, "first")
    s:set_max_item_count(3)
    s:add_item("b", RGBA_Color(1, 2, 3, 255))
    s:add_item("c", RGBA_Color(1, 2, 3, 255), RGBA_Color(0, 0, 0, 255))
    eq(s:add_item("d"), 2, "over the maximum")
    eq(s:get_row_count(), 3, "count")
    eq(s:get_item_text(0), "b", "oldest dropped")
    eq(s:get_item_text(5), "", "bad index")
    s:clear_all()
    eq(s:get_text(), "", "no items")
  )lua"),
            "");
  // The bad index is the only message expected; dropping the oldest item and clearing the list log
  // nothing at this level.
  EXPECT_EQ(logged("String List Color", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Invalid item index: 5"}));
}

// Scripts may keep a label's scroll bar, box and range longer than the label itself. Their handles
// must be emptied together with the label's, so that a later call raises instead of reaching freed
// memory.
TEST_F(GuiLateLabelsTest, PartsEmptiedWithTheirLabel) {
  // Made with new, not on the stack, so that it can be destroyed in the middle of the test while
  // Lua still holds its parts.
  auto* list = new StringListColor;
  give("s", list, "StringListColor");
  ASSERT_EQ(run("bar = s:get_vscrollbar() range = s:get_vrange() box = s:get_scroll_vbox()"), "");
  ASSERT_EQ(run("eq(tolua.type(bar), 'VScrollBar', 'bar class')"), "");
  // C++ owns the label, and its parts go with it; the globals in Lua remain but must now be
  // invalid.
  delete list;
  EXPECT_EQ(run(R"lua(
    fails(function() bar:get_width() end, "invalid 'self' in function 'get_width'")
    fails(function() box:get_width() end, "invalid 'self' in function 'get_width'")
    fails(function() range:get_val() end)
    fails(function() s:get_row_count() end, "invalid 'self' in function 'get_row_count'")
  )lua"),
            "");
}

// A bound widget is hidden while the indicator waits and comes back when it has ended. Time comes
// from a manual clock, so the closing phase is stepped through without real waiting.
TEST_F(GuiLateLabelsTest, PleaseWaitEndAndBoundWidget) {
  // The clock and timer are declared before the widget so that they are destroyed after it.
  auto clock = std::make_unique<ManualClock>();
  auto timer = std::make_unique<CentralTimer>();
  PleaseWait wait;
  Panel bound;
  give("w", &wait, "PleaseWait");
  give("bound", &bound, "Panel");
  // "end" is a reserved word in Lua, so w:end() would not parse; the method is fetched by its name
  // as a string and given w as self.
  ASSERT_EQ(run(R"lua(
    w:bind_with(bound)
    eq(bound:is_visible(), false, "hidden while waiting")
    w:set_progress(100)
    local c = w:get_color()
    c.red = 99
    w["end"](w)
  )lua"),
            "");
  // get_color hands the script a copy, so writing 99 into it must not reach the widget.
  EXPECT_NE(wait.get_color().red, 99);
  // Ending starts at once but need not be complete yet, which is why the loop below follows.
  EXPECT_NE(wait.get_state(), PleaseWait::STATE_RUNNING);
  // Steps of 16 ms, at most 600, give up to 9.6 seconds of simulated time; the bound keeps a
  // widget that never ends from hanging the test.
  for (int i = 0; i < 600 && wait.get_state() != PleaseWait::STATE_ENDED; ++i) {
    clock->advance_milliseconds(16);
    timer->update();
  }
  // One more update after the ended state is seen, before the bound panel's visibility is checked.
  clock->advance_milliseconds(16);
  timer->update();
  EXPECT_EQ(wait.get_state(), PleaseWait::STATE_ENDED);
  EXPECT_TRUE(bound.is_visible());
}

// Reading item.range gives a reference, so setting val through it changes the item, while
// assigning a range to it copies the values. The kind is an unsigned 32-bit number: 2.9 is cut to
// 2, and -1 becomes 4294967295. A text is refused there. ConfigItem accepts either another item to
// copy or a kind.
TEST_F(GuiLateLabelsTest, ConfigItemFieldsAndConfigList) {
  Config config;
  ConfigItem colour(ConfigItem::COLOR);
  colour.name = "label_color";
  config.add(colour);
  config.type = "Button";
  give("config", &config, "Config");
  EXPECT_EQ(run(R"lua(
    local item = ConfigItem()
    eq(item.type, ConfigItem.STYLEBOX, "kind")
    eq(item.name .. item.description, "", "texts")
    eq(item.range.val .. " " .. item.range.min .. " " .. item.range.max, "1 0 100", "range")
    local c = item.color
    eq(c.red + c.green + c.blue, 0, "colour") eq(c.alpha, 255, "alpha")
    eq(item.font, 0, "font")
    item.range.val = 5
    eq(item.range.val, 5, "range by reference")
    local r = ConfigItem.ConfigRange()
    eq(r.max, 100, "new range")
    r.val, r.min, r.max = 7, 2, 9
    item.range = r
    eq(item.range.min, 2, "range copied")
    item.type = 2.9
    eq(item.type, 2, "truncated")
    item.type = -1
    eq(item.type, 4294967295, "unsigned")
    item.font = 3
    eq(item.font, 3, "font id")
    fails(function() item.type = "x" end, value_error("string", "number"))
    item.name = "n"
    local copy = ConfigItem(item)
    eq(copy.name, "n", "copied") eq(copy.font, 3, "copied font")
    eq(ConfigItem(ConfigItem.COLOR).type, 2, "kind given")
    eq(config.type, "Button", "config type")
    local other = Config()
    other.list = config.list
    other_list = other
  )lua"),
            "");
  // The script left its Config in a global, which keeps it alive after the pop while C++ looks
  // into it.
  lua_getglobal(L, "other_list");
  auto* other = static_cast<Config*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(other, nullptr);
  // Assigning the list in Lua must carry over its contents, so the new Config holds the one item
  // that was added from C++, with its name.
  ASSERT_EQ(other->list.size(), 1u);
  EXPECT_EQ(other->list.front().name, "label_color");
}

}  // namespace
