/*
 * Checks the bindings of range-based widgets such as sliders, scroll bars, progress bars and spin
 * buttons, along with the separator and snap panel. After the registration test, Lua scripts set
 * values and limits and read them back, while C++ creates, shares and destroys the objects behind
 * them. The state at the centre is the Range: each such widget has its own until set_range
 * replaces it, and widgets sharing one see each other's changes. Several tests therefore delete
 * ranges or widgets in a chosen order and check what the rest still report.
 */
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/h_scroll_bar.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/spin_button.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Expected names shared by ScrollBar and SpinButton, in registration order; a change here alters
// both expectations. Slider and ProgressBar spell out their own lists because other names stand
// between these.
const Names kShortcuts = {"set_val",       "get_val",       "set_int_val",   "get_int_val",
                          "set_max",       "set_min",       "get_max",       "get_min",
                          "set_page_size", "set_step_size", "get_page_size", "get_step_size"};

// Joins lists without sorting or removing repeats, so the two get_range entries of ProgressBar
// both survive.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GuiRangesRegistration, TenClassesInTheirListedOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  // An empty result would make every comparison below fail, so the test ends here with the path of
  // the source it tried to read.
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // ScrollBar and Slider do not use this list: they are expected to have delete but no
  // constructor, and the scripts create their H and V classes instead.
  const Names ctor_delete = {"new", "new_local", ".call", "delete"};
  const std::map<std::string, Names> want = {
      {"ProgressBar", join({ctor_delete,
                            {"change_display_mode",
                             "has_custom_border",
                             "get_text",
                             "set_text",
                             "set_label_external",
                             "set_val",
                             "get_val",
                             "set_int_val",
                             "get_int_val",
                             "set_max",
                             "set_min",
                             "get_max",
                             "get_min",
                             "set_range",
                             "get_range",
                             "get_range",
                             "set_config_item",
                             "configure",
                             "UP",
                             "DOWN",
                             "LEFT",
                             "RIGHT",
                             "set_dir"}})},
      {"ScrollBar", join({{"set_range", "get_range"},
                          kShortcuts,
                          {"set_follow_mode", "set_grabber_mode", "set_border_padding", "decrease",
                           "increase", "set_config_item", "delete"}})},
      {"VScrollBar", ctor_delete},
      {"HScrollBar", ctor_delete},
      {"Separator", join({ctor_delete, {"set_line_color"}})},
      {"Slider", join({{"get_range",        "set_range",
                        "set_val",          "set_val_without_signal",
                        "get_val",          "set_int_val",
                        "get_int_val",      "set_max",
                        "set_min",          "get_max",
                        "get_min",          "set_page_size",
                        "set_step_size",    "get_page_size",
                        "get_step_size",    "set_border_padding",
                        "set_grabber_mode", "set_snap_to_step",
                        "set_config_item",  "value_changed",
                        "value_selected",   "delete"}})},
      {"HSlider", ctor_delete},
      {"VSlider", ctor_delete},
      {"SnapPanel", join({{"set_align"}, ctor_delete})},
      {"SpinButton",
       join(
           {{"set_digits", "set_range", "get_range"}, kShortcuts, ctor_delete, {"range_updated"}})},
  };
  // Vector equality covers order and repeats as well as names. Classes outside want, Range among
  // them, are not compared.
  for (const auto& [name, members] : want) EXPECT_EQ(modules[name], members) << name;
}

// Adds the colour bindings and a signal handler entity to the GUI package fixture, both tied to
// the same Lua state.
class GuiRangesTest : public GuiPackageTest {
 protected:
  void SetUp() override {
    GuiPackageTest::SetUp();
    // Scripts here need RGBA_Color, for example for set_line_color. If opening it fails, SetUp
    // returns early and GoogleTest skips the test body.
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when bridge may still be null; reset() does nothing
    // then. The bridge uses L, so it goes before the base fixture.
    bridge.reset();
    GuiPackageTest::TearDown();
  }
  // Exposes a C++ widget as a script global. T and the type string have to name the same class,
  // since nothing here compares them.
  template <typename T>
  void give(const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    // Takes the pushed value off the stack again, so repeated calls do not let it grow.
    lua_setglobal(L, name);
  }

  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

TEST_F(GuiRangesTest, SliderShortcutsTruncateAndFollow) {
  // Integer access drops the fraction toward zero: 2.9 is stored as 2, and -2.5 reads as -2, not
  // -3. The upper bound is max minus page size, so 500 becomes 100 - 0 = 100, and follow mode puts
  // the bar with page size 10 at 100 - 10 = 90. The handler is connected after the earlier
  // changes, so fired counts just the set_val(500). In the expected errors, argument 2 is the
  // first one after self.
  EXPECT_EQ(run(R"lua(
    local s = HSlider()
    eq(s:get_min(), 0, "min")
    eq(s:get_max(), 100, "max")
    eq(s:get_step_size(), 1, "step")
    eq(s:get_page_size(), 0, "page")
    eq(s:get_val(), 0, "value")
    s:set_int_val(2.9)
    eq(s:get_val(), 2, "set_int_val truncates")
    s:set_min(-10)
    s:set_val(-2.5)
    eq(s:get_int_val(), -2, "get_int_val truncates toward zero")
    local fired = 0
    connect_signal(s.value_changed, function() fired = fired + 1 end)
    s:set_val(500)
    eq(s:get_val(), 100, "clamped to max - page")
    eq(fired, 1, "value_changed")
    s:set_val_without_signal(-50)
    eq(s:get_val(), -10, "clamped without signal")
    eq(fired, 1, "no signal")
    s:set_snap_to_step()
    s:set_snap_to_step(false)
    fails(function() s:set_val("x") end, arg_error("set_val", 2, "string", "number"), "bad kind")
    fails(function() Slider.set_val(nil, 1) end, "invalid 'self' in function 'set_val'", "nil self")

    local bar = HScrollBar()
    bar:set_page_size(10)
    bar:set_follow_mode()
    eq(bar:get_val(), 90, "follow mode")
    bar:set_grabber_mode(false, 20)
    bar:set_border_padding(2)
    eq(VScrollBar(false):get_max(), 100, "made without arrows")
    local sep = Separator()
    sep:set_line_color(RGBA_Color(1, 2, 3))
    fails(function() bar.decrease = bar.increase end,
          value_error("Button", "nothing (the scroll bar keeps its own buttons)"),
          "button assignment refused")
    eq(tolua.type(bar.decrease), "Button", "the bar's own button")
    fails(function() ScrollBar.get_val(nil) end, "invalid 'self' in function 'get_val'", "nil")
  )lua"),
            "");
}

// A range shared by a slider and a progress bar outlives the script value
// that made it; its last holder frees it.
TEST_F(GuiRangesTest, SharedScriptRangeOutlivesItsValue) {
  // r has to be set to nil because the local is still in scope when the collector runs. After that
  // only the two widgets keep the range, and 40 set on one side or 60 on the other has to arrive
  // through it. With spare the script deletes the range itself: its own value is emptied at once,
  // while the spin button still reads 5.
  EXPECT_EQ(run(R"lua(
    slider = HSlider()
    bar = ProgressBar()
    local r = Range(0, 0, 100, 1, 0)
    slider:set_range(r)
    bar:set_range(r)
    r = nil
    collectgarbage()
    collectgarbage()
    slider:set_val(40)
    eq(bar:get_val(), 40, "bar follows slider")
    eq(bar:get_text(), "40%", "label")
    bar:set_val(60)
    eq(slider:get_val(), 60, "slider follows bar")
    -- A widget's own range is not the script's to delete.
    fails(function() HSlider():get_range():delete() end, nil, "own range")
    local spare = Range:new(5)
    local spin = SpinButton()
    spin:set_range(spare)
    spare:delete()
    eq(spin:get_val(), 5, "deleted while shown: kept for the spin button")
    fails(function() spare:get_val() end, nil, "its value is emptied")
    spin:delete()
    slider:delete()
    bar = nil
    collectgarbage()
  )lua"),
            "");
}

// A range destroyed from C++ while shown: the widgets fall back to their
// own; a script's box of a destroyed widget's own range is emptied.
TEST_F(GuiRangesTest, DestroyedRangeAndWidgets) {
  // Starts at 30, so the zeros read after the delete can only come from the widgets' own ranges
  // and not from a leftover value.
  auto* range = new Range(30, 0, 100, 1, 0);
  HSlider slider;
  ProgressBar bar;
  slider.set_range(range);
  bar.set_range(range);
  delete range;
  EXPECT_EQ(slider.get_range()->get_val(), 0);
  EXPECT_EQ(bar.get_val(), 0);
  auto* doomed = new HScrollBar();
  give("doomed", doomed, "HScrollBar");
  // Fetched while the bar is alive, so that the script holds separate values for the widget and
  // its range when both disappear.
  ASSERT_EQ(run("kept_range = doomed:get_range()"), "");
  delete doomed;
  // Both values have to raise a script error instead of reaching freed memory, and a widget
  // deleted by the script itself has to fail in the same way.
  EXPECT_EQ(run(R"lua(
    fails(function() doomed:get_val() end, "invalid 'self' in function 'get_val'", "widget")
    fails(function() kept_range:get_val() end, "invalid 'self' in function 'get_val'", "range")
    local gone = HScrollBar:new()
    gone:delete()
    fails(function() gone:set_val(3) end, "invalid 'self' in function 'set_val'", "deleted")
  )lua"),
            "");
}

TEST_F(GuiRangesTest, SpinSnapAndProgressBar) {
  SpinButton digits;
  give("digits", &digits, "SpinButton");
  // The digit count is truncated and kept within 1 to 9: 0 and -4 become 1, 15 becomes 9 and 3.9
  // becomes 3. The inputs are strings because they are pasted into the script text.
  for (const auto& [n, want] :
       std::vector<std::pair<const char*, int32_t>>{{"0", 1}, {"-4", 1}, {"15", 9}, {"3.9", 3}}) {
    ASSERT_EQ(run(std::string("digits:set_digits(") + n + ")"), "");
    EXPECT_EQ(digits.get_digits(), want) << n;
  }
  // The snap panel uses its minimum size of 100 by 40 across the chosen edge and fills the parent
  // along it. In an 800 by 600 parent the right edge gives x = 800 - 100 = 700 with height 600,
  // and the bottom gives y = 600 - 40 = 560 with width 800. An unknown alignment keeps the last
  // placement. get_range hands the script a const Range, so the non-const get_val is refused.
  EXPECT_EQ(run(R"lua(
    local spin = SpinButton()
    local seen = {}
    connect_signal(spin.range_updated, function(v) seen[#seen + 1] = v end)
    spin:set_val(3.7)
    eq(seen[#seen], 3.7, "range_updated")
    eq(spin:get_int_val(), 3, "int")
    spin:set_digits(0)
    spin:set_digits(15)
    fails(function() spin.range_updated = 1 end, value_error("number", "sigc::signal1<void,double>"),
          "signal assignment")

    local parent = Panel()
    parent:set_size(800, 600)
    local snap = SnapPanel()
    snap:set_default_min_size(100, 40)
    parent:add_child(snap)
    local function where() return table.concat({snap:get_pos_x(), snap:get_pos_y(),
                                                snap:get_width(), snap:get_height()}, " ") end
    snap:set_align(2)
    eq(where(), "700 0 100 600", "right")
    snap:set_align(3)
    eq(where(), "0 560 800 40", "bottom")
    snap:set_align(7)
    eq(where(), "0 560 800 40", "7 moves nothing")

    local bar = ProgressBar()
    eq(bar:get_text(), "0%", "new")
    eq(bar:get_min() .. " " .. bar:get_max(), "0 100", "limits")
    bar:set_val(25)
    eq(bar:get_text(), "25%", "percent")
    bar:change_display_mode(2)
    bar:set_val(30)
    eq(bar:get_text(), "30/100", "value mode")
    bar:set_int_val(7.9)
    eq(bar:get_val(), 7, "int")
    bar:set_dir(ProgressBar.LEFT)
    eq(ProgressBar.UP + ProgressBar.DOWN + ProgressBar.RIGHT, 4, "constants")
    fails(function() Range.get_val(bar:get_range()) end,
          arg_error("get_val", 1, "const Range", "Range"), "const range")
    eq(bar:configure("no such key", "1"), false, "configure")
  )lua"),
            "");
}

// Hostile limits and values reach the drawing geometry without a division
// by zero or an out-of-range conversion (UBSan).
TEST_F(GuiRangesTest, HostileLimitsKeepGeometryFinite) {
  HSlider slider;
  ProgressBar bar;
  slider.set_size(200, 20);
  bar.set_size(200, 20);
  give("slider", &slider, "HSlider");
  give("bar", &bar, "ProgressBar");
  // Written against w, so the same text runs on the slider and on the bar. The cases cover a zero
  // span, NaN from 0/0, infinity from 1/0, and limits whose difference overflows: 1e308 - (-1e308)
  // is beyond the largest double.
  const std::vector<std::string> cases = {
      "w:set_max(0) w:set_min(0) w:set_val(5)",
      "w:set_max(0/0) w:set_val(0/0)",
      "w:set_min(-1e300) w:set_max(1e300) w:set_val(1e300)",
      "w:set_min(-1e308) w:set_max(1e308) w:set_val(-1e300)",
      "w:set_val(1/0) w:set_max(1/0)",
  };
  for (const std::string& c : cases) {
    // Gives the slider its limits of 0 and 100 back, because the previous case changed them.
    ASSERT_EQ(run("slider:get_range():set_min(0) slider:get_range():set_max(100)"), "");
    // The huge page size comes last, so the grabber is also computed with a page far larger than
    // most of the spans.
    ASSERT_EQ(run("local w = slider " + c + " w:set_page_size(1e300)"), "") << c;
    // Switching the display mode to 2 and then to 0 exercises the label in both modes with the
    // extreme values still set.
    ASSERT_EQ(run("local w = bar " + c + " bar:change_display_mode(2) bar:change_display_mode(0)"),
              "")
        << c;
    // Whatever the range holds, the grabber has to lie inside the slider's 200 pixels, from its
    // start to pos + length.
    const int32_t pos = slider.get_grabber_pos();
    const int32_t length = slider.get_grabber_length();
    EXPECT_GE(pos, 0) << c;
    EXPECT_LE(pos + length, 200) << c;
    EXPECT_FALSE(bar.get_text().empty()) << c;
  }
  // Empty range: the grabber sits in the middle.
  ASSERT_EQ(run("slider:set_min(0) slider:set_max(0)"), "");
  // Half of the 200 pixel width is 100; the tolerance of 1 allows for the integer division of the
  // length.
  const int32_t centre = slider.get_grabber_pos() + slider.get_grabber_length() / 2;
  EXPECT_NEAR(centre, 100, 1);
  // The bar was never given another range, and changing limits and modes must not add holders, so
  // the bar itself is the only one.
  EXPECT_EQ(bar.get_range()->get_holders(), 1);
}

}  // namespace
