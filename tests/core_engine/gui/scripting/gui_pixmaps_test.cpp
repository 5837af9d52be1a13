/*
 * Checks the Lua bindings of the picture widgets in two ways. One test compares the names in the
 * generated binding source with lists in registration order; the others run Lua chunks in a live
 * state and then inspect the same objects from C++. A chunk leaves its object in a global, and
 * global() fetches the C++ pointer behind it. A hand-driven clock and a recording resource manager
 * stand in for real time and real resources where a test needs them.
 */
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/pix_toggle_button.h"
#include "core_engine/gui/widgets/pixmap_switcher.h"
#include "core_engine/gui/widgets/timer_icon.h"
#include "core_engine/misc/lua/lua_handler.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Appends the parts in the order given and keeps repeated names, because each overload is
// registered separately: join({{"set_pix_data"}, kCtor, kCtor, {"delete"}}) has eight entries.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One constructor registers these three names, so a class with two constructors lists the group
// twice.
const Names kCtor = {"new", "new_local", ".call"};

TEST(GuiPixmapsRegistration, ClassesAndMembersInOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  const Names& root = modules[""];
  const auto at = std::find(root.begin(), root.end(), "class PixToggleButton");
  ASSERT_LE(at + 5, root.end());
  EXPECT_EQ(Names(at, at + 5), (Names{"class PixToggleButton", "class PixMap", "class PixPanel",
                                      "class TimerIcon", "class PixmapSwitcher"}));
  EXPECT_LT(at - root.begin(),
            std::find(root.begin(), root.end(), "class ToggleButtonGroup") - root.begin());
  EXPECT_EQ(modules["PixToggleButton"], join({kCtor, {"delete"}}));
  EXPECT_EQ(modules["PixMap"],
            join({kCtor,
                  {"delete", "get_ID", "set_ID", "set_resource", "set_resource",
                   "set_over_resource", "set_over_resource", "set_tile", "set_over_text",
                   "set_over_text_font", "set_icon_alpha", "set_over_color", "set_rotation",
                   "set_auto_rotate", "clear_over_text", "clear_over_color"}}));
  EXPECT_EQ(modules["PixPanel"], join({{"set_pix_data"}, kCtor, kCtor, {"delete"}}));
  EXPECT_EQ(modules["TimerIcon"], join({{"CLOCK",
                                         "BAR",
                                         "LEFT",
                                         "RIGHT",
                                         "TOP",
                                         "BOTTOM",
                                         "begin_timer",
                                         "end_timer",
                                         "set_mode",
                                         "get_mode",
                                         "set_bar_size",
                                         "set_bar_pos",
                                         "set_bar_color",
                                         "set_wait_time",
                                         "set_current_time",
                                         "set_clock_color",
                                         "start_timer",
                                         "stop_timer",
                                         "set_process_click",
                                         "set_clock_visible",
                                         "get_time",
                                         "is_timer_started"},
                                        kCtor,
                                        {"delete"}}));
  EXPECT_EQ(modules["PixmapSwitcher"], join({{"add_pix", "switch_to"}, kCtor, {"delete"}}));
}

// Hands out numbered textures and notes the names asked for.
class ProbeResources : public GUIResourceManager {
 public:
  // The handle encodes the number asked for, so a check can tell which request produced it: 5
  // gives 1005.
  uint32_t get_texture(int32_t id, int32_t) override {
    ++asked_ids[id];
    return static_cast<uint32_t>(1000 + id);
  }
  uint32_t get_image(const char* text, int32_t) override {
    asked_names.push_back(text);
    return 7;
  }
  void release_texture(uint32_t& id) override { id = 0; }
  void request_image(int32_t) override {}
  void release_image(int32_t) override {}
  bool is_image_loaded(int32_t) override { return false; }
  CountedPtr<Image> get_image_texture(int32_t) override { return {}; }
  std::map<int32_t, int> asked_ids;
  std::vector<std::string> asked_names;
};

// A 2 x 2 image: red and blue on the first row, blue and red below.
constexpr const char* kRedBlue = "2 2 2 1\nr c #FF0000\nb c #0000FF\nrb\nbr";

class GuiPixmapsTest : public GuiPackageTest {
 protected:
  // The base SetUp must run first, since it provides the state L that the colour package and the
  // red_blue global go into.
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    lua_pushstring(L, kRedBlue);
    lua_setglobal(L, "red_blue");
  }
  // Evaluates the name as a Lua expression and unwraps the userdata. The cast from void* checks
  // nothing, so T has to match what the script stored. The pointer is good until the script
  // deletes the object or lets it be collected.
  template <typename T>
  T* global(const std::string& name) {
    luaL_dostring(L, ("return " + name).c_str());
    T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
  }
};

TEST_F(GuiPixmapsTest, ImagesComeBackAsExtraResults) {
  // Each text argument comes back as an extra result after the object, so PixToggleButton:new with
  // two texts yields three results. Objects made with new are deleted by the script, while those
  // from new_local belong to the garbage collector and are kept alive by globals for the C++
  // checks.
  ASSERT_EQ(run(R"lua(
    eq(select("#", PixPanel:new_local()), 1, "no image")
    eq(select("#", PixPanel()), 1, "call form without image")
    local p, line = PixPanel:new_local(red_blue)
    eq(line, red_blue, "the image line")
    local made = {PixPanel:new(red_blue)}
    eq(#made, 2, "new with an image")
    made[1]:delete()
    -- The runtime's call form keeps one result.
    eq(tolua.type(PixPanel(red_blue)), "PixPanel", "call form with an image")
    eq(tolua.type(p), "PixPanel", "the panel")
    panel = p
    eq(panel:set_pix_data(red_blue), red_blue, "set_pix_data answers the line")
    made = {PixToggleButton:new(red_blue, red_blue .. "\n")}
    eq(#made, 3, "button and both lines")
    made[1]:delete()
    local b, first, second = PixToggleButton:new_local(red_blue, "x")
    eq(first .. "|" .. second, red_blue .. "|x", "both lines")
    toggle = b
    local s = PixmapSwitcher()
    eq(s:add_pix(red_blue), red_blue, "add_pix answers the line")
    s:add_pix(red_blue)
    switcher = s
  )lua"),
            "");
  auto* panel = global<PixPanel>("panel");
  ASSERT_NE(panel, nullptr);
  // The XPM header "2 2 2 1" reads width, height, number of colours and characters per pixel,
  // hence a 2 by 2 texture.
  EXPECT_EQ(panel->get_texture()->get_width(), 2u);
  EXPECT_EQ(panel->get_texture()->get_height(), 2u);

  auto* toggle = global<PixToggleButton>("toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->get_released_image().is_visible());
  EXPECT_FALSE(toggle->get_pushed_image().is_visible());
  // The second text was "x", which has no header to read; the button is built all the same, with
  // an empty texture for the pushed state.
  EXPECT_EQ(toggle->get_pushed_image().get_texture()->get_width(), 0u) << "\"x\" is no image";
  ASSERT_EQ(run("toggle:set_toggle(true) local box = VBox() box:add_child(toggle)"), "");
  EXPECT_FALSE(toggle->get_released_image().is_visible());
  EXPECT_TRUE(toggle->get_pushed_image().is_visible());

  auto* switcher = global<PixmapSwitcher>("switcher");
  ASSERT_NE(switcher, nullptr);
  ASSERT_EQ(switcher->get_pix_count(), 2u);
  // Two pictures have the indices 0 and 1. Both 5 and -1 lie outside that range and must leave
  // picture 0 showing, without a Lua error.
  for (const char* chunk :
       {"switcher:switch_to(0)", "switcher:switch_to(5)", "switcher:switch_to(-1)"}) {
    ASSERT_EQ(run(chunk), "") << chunk;
    EXPECT_TRUE(switcher->get_pix(0)->is_visible()) << chunk;
    EXPECT_FALSE(switcher->get_pix(1)->is_visible()) << chunk;
  }
}

// Registered before ToggleButton, the button still takes its bases.
TEST(GuiPixmapsBases, PixToggleButtonTakesItsBaseClassesBases) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(tolua_gui_open(L), 1);
  // In tolua++ the registry table tolua_super maps a metatable to the set of its base type names,
  // and a class copies its base's set when it is registered. A class registered ahead of its base
  // could thus miss names. The chunk collects what ToggleButton's set has and PixToggleButton's
  // lacks. Button is tested separately, because an empty ToggleButton set would leave the loop
  // nothing to compare.
  ASSERT_EQ(luaL_dostring(L, R"lua(
    local registry = debug.getregistry()
    local super = registry.tolua_super
    local names = {}
    for _, prefix in ipairs({"", "const "}) do
      local bases = super[registry[prefix .. "PixToggleButton"]]
      for name in pairs(super[registry[prefix .. "ToggleButton"]]) do
        if not bases[name] then names[#names + 1] = name end
      end
      if not bases[prefix .. "Button"] then names[#names + 1] = prefix .. "Button" end
    end
    return table.concat(names, ",")
  )lua"),
            0);
  EXPECT_STREQ(lua_tostring(L, -1), "");
  lua_close(L);
}

TEST_F(GuiPixmapsTest, ResourcesByNumberAndName) {
  ProbeResources resources;
  // Lua can convert the string "123" to a number, so the numeric overload takes it and get_texture
  // sees 123; "skin_icon" does not convert and goes to get_image.
  ASSERT_EQ(run(R"lua(
    pix = PixMap()
    pix:set_resource("123")
    pix:set_resource("skin_icon")
    pix:set_over_resource(5)
  )lua"),
            "");
  auto* pix = global<PixMap>("pix");
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(resources.asked_ids[123], 1);
  EXPECT_EQ(resources.asked_names, (std::vector<std::string>{"skin_icon"}));
  EXPECT_EQ(pix->get_over_image_handle(), 1005u);
  // The object itself is argument 1 in the error text, so the wrong value is argument 2, and the
  // overload that reports expects a string.
  ASSERT_EQ(run(R"lua(
    pix:set_over_resource(0)
    pix:set_icon_alpha(300)
    pix:set_auto_rotate()
    pix:set_over_text("ready")
    pix:set_over_color(RGBA_Color(1, 2, 3, 4))
    fails(function() pix:set_over_color(nil) end, nil, "nil colour")
    fails(function() pix:set_resource(Point()) end, arg_error("set_resource", 2, "Point", "string"),
          "no number, no name")
  )lua"),
            "");
  EXPECT_EQ(pix->get_over_image_handle(), 0u);
  // The alpha wraps to eight bits: 300 - 256 = 44.
  EXPECT_EQ(pix->get_icon_color().alpha, 300 % 256);
  EXPECT_EQ(pix->get_auto_rotate(), 1.0f);
  EXPECT_EQ(pix->get_over_text(), "ready");
  // Dropping the global and forcing a full collection destroys the pixmap while resources is still
  // alive.
  ASSERT_EQ(run("pix:set_auto_rotate(0) pix:clear_over_text() pix = nil collectgarbage()"), "");
}

TEST_F(GuiPixmapsTest, TimerIconOnAManualClock) {
  ManualClock clock;
  CentralTimer timer;
  LuaSignalHandlerAppEntity bridge(L);
  ASSERT_EQ(run(R"lua(
    icon = TimerIcon:new()
    eq(icon:get_mode(), TimerIcon.CLOCK, "clock first")
    icon:set_mode(TimerIcon.BAR)
    eq(icon:get_mode(), 1, "bar")
    icon:set_wait_time(1500.9)
    icon:set_bar_pos(TimerIcon.TOP)
    icon:set_bar_color(RGBA_Color(1, 2, 3, 4))
    seen = {}
    function on_begin() seen[#seen + 1] = "begin" end
    function on_end() seen[#seen + 1] = "end" end
  )lua"),
            "");
  auto* icon = global<TimerIcon>("icon");
  ASSERT_NE(icon, nullptr);
  // The fraction of 1500.9 is cut off, not rounded up to 1501.
  EXPECT_EQ(icon->get_wait_time(), 1500u);
  for (auto [signal, name] :
       {std::pair{&icon->begin_timer, "on_begin"}, std::pair{&icon->end_timer, "on_end"}}) {
    lua_handler handler;
    handler.L = L;
    handler.name = name;
    // The bridge gets the signal's type as text and the handler as the name of a global Lua
    // function. It leaves one result on the stack, popped next.
    ASSERT_EQ(bridge.connect(L, signal, "sigc::signal0<void>", handler), 1);
    lua_pop(L, 1);
  }
  // on_begin has run by the time start_timer returns, with no timer update in between.
  ASSERT_EQ(run(R"lua(
    icon:start_timer()
    eq(icon:is_timer_started(), true, "running")
    eq(table.concat(seen, " "), "begin", "begun")
  )lua"),
            "");
  // After 1000 of 1500 ms the end signal must still be missing. The second step brings the total
  // to 1600 ms, past the wait.
  clock.advance_milliseconds(1000);
  timer.update();
  ASSERT_EQ(run(R"lua(
    eq(icon:get_time() >= 1000, true, "time")
    eq(table.concat(seen, " "), "begin", "still running")
  )lua"),
            "");
  clock.advance_milliseconds(600);
  timer.update();
  ASSERT_EQ(run(R"lua(
    eq(table.concat(seen, " "), "begin end", "ended")
    eq(icon:is_timer_started(), false, "stopped")
    -- Deleted while running: its timer goes with it.
    icon:set_wait_time(0)
    icon:start_timer(true)
    icon:delete()
    fails(function() icon:get_mode() end, "invalid 'self' in function 'get_mode'", "deleted")
  )lua"),
            "");
  // An update after the deletion would reach the destroyed icon if its timer were still
  // registered.
  clock.advance_milliseconds(100);
  timer.update();
  // A zero wait ends at the first frame without a division.
  ASSERT_EQ(run(R"lua(
    zero = TimerIcon()
    zero:set_wait_time(0)
    zero:start_timer()
  )lua"),
            "");
  clock.advance_milliseconds(20);
  timer.update();
  EXPECT_EQ(run("eq(zero:is_timer_started(), false, 'zero wait') zero = nil collectgarbage()"), "");
}

TEST_F(GuiPixmapsTest, HostileXpmTextsAreRefused) {
  ASSERT_EQ(run("panel = PixPanel:new()"), "");
  auto* panel = global<PixPanel>("panel");
  ASSERT_NE(panel, nullptr);
  // 2^30 fits a 32-bit int, but its products do not: 2 * 2^30 is 2^31, one above the largest
  // value, and 2^30 squared is 2^60.
  const std::string huge = std::to_string(1 << 30);
  // The cases go from cut-off headers, colours and rows over negative and oversized counts to
  // embedded zero bytes and a pixel x without a colour. The two std::string cases give the length
  // 38, the literal's 37 characters and its closing zero, so that the inner zero byte does not end
  // the text early.
  const std::string batch[] = {
      "",
      "\n\n\n",
      "2 2",
      "2 2 2 1",
      "2 2 2 1\nr c #FF0000",
      "2 2 2 1\nr c #FF0000\nb c #0000FF\nrb",
      "2 2 2 1\nr c #FF0000\nb c #0000FF\nrb\nb",
      "-2 2 2 1\nr c #FF0000\nb c #0000FF\nrb\nbr",
      "2 -2 2 1\nr c #FF0000\nb c #0000FF\nrb\nbr",
      "2 2 -2 1\nr c #FF0000\nb c #0000FF\nrb\nbr",
      "2 2 2 -1\nr c #FF0000\nb c #0000FF\nrb\nbr",
      "2 2 2 9\nr c #FF0000\nb c #0000FF\nrb\nbr",
      huge + " " + huge + " 1 1\na c #000000\na",
      "2 " + huge + " 1 1\na c #000000\naa",
      "2 2 " + huge + " 1\na c #000000\naa\naa",
      std::string("2 2 2 1\nr c #FF0000\0b c #0000FF\nrb\nbr", 38),
      std::string("2 2 2 1\nr c #FF0000\nb c #0000FF\nr\0\nbr", 38),
      "2 2 2 1\nr c #FF0000\nb c #0000FF\nrx\nbr",
  };
  for (const std::string& text : batch) {
    SCOPED_TRACE(text);
    // Calls panel:set_pix_data(text) by hand, since lua_pushlstring takes an explicit length and
    // so passes zero bytes on. lua_insert moves the method below the panel, giving the order
    // lua_pcall needs: function, self, text.
    lua_getglobal(L, "panel");
    lua_getfield(L, -1, "set_pix_data");
    lua_insert(L, -2);
    lua_pushlstring(L, text.data(), text.size());
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(panel->get_texture()->get_width(), 0u);
  }
  // After the refusals the same panel must still take a valid image. It was made with new, so the
  // script deletes it.
  ASSERT_EQ(run("panel:set_pix_data(red_blue) panel:delete()"), "");
}

}  // namespace
