/*
 * Drives the functions that register_gui_helpers adds to a Lua state: timed fades and flashes,
 * skinning from tables, and the drawing calls of the gui table. Widgets are made in C++ and handed
 * to scripts by give; run executes the script text and returns its error message, or an empty
 * string on success. Time stands still until tick moves the manual clock and runs the central
 * timer once, so a pulse can be followed step by step. Drawing and measuring take effect while a
 * surface is entered.
 */
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/draw_surface_stack.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// A state with the helpers registered, widgets on the recording back end
// and a central timer on a manual clock.
class GuiHelpersTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    L = open_state();
  }
  // The state closes first, while the timer that a pending pulse runs on still exists; the timer
  // then goes before its clock.
  void TearDown() override {
    if (L != nullptr) lua_close(L);
    timer.reset();
    clock.reset();
    RecordingRendererFixture<>::TearDown();
  }
  // Static and independent of L, so a test can open a second state, which it must close itself.
  // The eq and fails used in the chunks come from kLuaTestHelpers.
  static lua_State* open_state() {
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    tolua_misc_open(state);
    register_gui_helpers(state);
    luaL_dostring(state, kLuaTestHelpers);
    return state;
  }
  // The message is copied before the pop, since Lua may free its text afterwards; the pop keeps
  // the stack level for the next call.
  std::string run(const std::string& chunk, lua_State* state = nullptr) {
    lua_State* on = state ? state : L;
    if (luaL_dostring(on, chunk.c_str()) == 0) return "";
    std::string error = lua_tostring(on, -1);
    lua_pop(on, 1);
    return error;
  }
  void give(const char* name, Widget* widget, lua_State* state = nullptr) {
    lua_State* on = state ? state : L;
    script_push_gui<Widget>(on, widget, "Widget");
    lua_setglobal(on, name);
  }
  // One timer run `ms` milliseconds later.
  void tick(int ms) {
    // The clock moves before the update, or the run would still see the old time. With 0 the timer
    // runs without time passing.
    clock->advance_milliseconds(ms);
    timer->update();
  }
  std::unique_ptr<Widget> drawn_widget() {
    auto w = std::make_unique<Widget>();
    w->set_draw_area(new Drawable_GUIMesh());
    return w;
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  lua_State* L = nullptr;
};

TEST_F(GuiHelpersTest, GlobalsAppearInOrderAfterThePackage) {
  lua_State* probe = luaL_newstate();
  luaL_openlibs(probe);
  tolua_misc_open(probe);
  // Hooked in between the core package and the helpers, so the list starts with what the helpers
  // set. A name stored while Widget is still missing gets a suffix, which would break the
  // comparison below.
  ASSERT_EQ(run(R"lua(
    seen = {}
    setmetatable(_G, {__newindex = function(t, k, v)
      seen[#seen + 1] = k .. (rawget(t, "Widget") and "" or " before the package")
      rawset(t, k, v)
    end})
  )lua",
                probe),
            "");
  register_gui_helpers(probe);
  ASSERT_EQ(run(R"lua(
    setmetatable(_G, nil)
    got = table.concat(seen, ",")
  )lua",
                probe),
            "");
  lua_getglobal(probe, "got");
  EXPECT_STREQ(lua_tostring(probe, -1),
               "show_widget,hide_widget,blend_out_widget,blend_in_widget,flash_widget,apply_skin,"
               "gui,event_import");
  lua_close(probe);
  // Count and type check work together: 19 entries and 19 listed functions leave no room for an
  // extra or missing name.
  EXPECT_EQ(run(R"lua(
    local fields = {"draw_point", "draw_line_solid", "draw_line_gradient", "draw_triangle_solid",
      "draw_rectangle", "draw_rectangle_filled", "draw_rectangle_gradient", "draw_string",
      "draw_string_clipped", "get_string_width", "get_font_height", "get_font_char_width",
      "get_font_name", "set_shadow_color", "draw_rectangle_textured",
      "draw_rectangle_textured_with_border", "draw_rectangle_textured_with_scaled_border",
      "draw_quad_textured", "blit_bitmap"}
    local count = 0
    for _ in pairs(gui) do count = count + 1 end
    eq(count, #fields, "fields")
    for _, name in ipairs(fields) do eq(type(gui[name]), "function", name) end
  )lua"),
            "");
}

TEST_F(GuiHelpersTest, FadesStepTheWholeRangeThenHideOrShow) {
  auto w = drawn_widget();
  give("w", w.get());
  ASSERT_EQ(run("blend_out_widget(w)"), "");
  // The first step comes at the next timer run, then one per interval.
  std::vector<int> alphas;
  // The bound of 120 ends the loop if the widget is never hidden, and the size check then fails.
  for (int i = 0; i < 120 && w->is_visible(); ++i) {
    tick(i == 0 ? 0 : 10);
    alphas.push_back(w->get_draw_area()->get_alpha());
  }
  ASSERT_EQ(alphas.size(), 101u);
  // Integer division shapes the steps: v = 1 gives 255 - 2 = 253, v = 50 gives 255 - 127 = 128, v
  // = 100 gives 0.
  for (int v = 0; v <= 100; ++v) EXPECT_EQ(alphas[v], 255 - v * 255 / 100) << v;
  EXPECT_FALSE(w->is_visible());

  ASSERT_EQ(run("blend_in_widget(w)"), "");
  tick(0);
  EXPECT_TRUE(w->is_visible());
  EXPECT_EQ(w->get_draw_area()->get_alpha(), 0);
  // With the run above this makes 101 steps, the same number as the fade out took.
  for (int i = 0; i < 100; ++i) tick(10);
  EXPECT_EQ(w->get_draw_area()->get_alpha(), 255);
  // Not a widget: nothing, no error.
  EXPECT_EQ(run("blend_out_widget(5) blend_in_widget() flash_widget('w') show_widget({})"), "");
}

// A flash sets 255 on even steps and the dim alpha on odd ones. With a count of 3 the last step is
// odd, so its 44 is overwritten by the finish within the same timer run and is not seen in the
// list.
TEST_F(GuiHelpersTest, FlashAlternatesThenCallsTheNamedFunctionOnce) {
  auto w = drawn_widget();
  give("w", w.get());
  ASSERT_EQ(run(R"lua(
    calls = 0
    function done() calls = calls + 1 end
    flash_widget(w, 3, 50, 44, "done")
  )lua"),
            "");
  std::vector<int> alphas;
  for (int i = 0; i < 4; ++i) {
    tick(i == 0 ? 0 : 50);
    alphas.push_back(w->get_draw_area()->get_alpha());
  }
  // Steps 0 to 3; the finish follows the last step at once and sets 255.
  EXPECT_EQ(alphas, (std::vector<int>{255, 44, 255, 255}));
  EXPECT_EQ(run(R"lua(eq(calls, 1, "done"))lua"), "");
  for (int i = 0; i < 3; ++i) tick(50);
  EXPECT_EQ(run(R"lua(eq(calls, 1, "done once"))lua"), "");

  // Alpha 300 dims to 44; a count that is not a number gives six steps.
  ASSERT_EQ(run(R"lua(flash_widget(w, "x", 50, 300))lua"), "");
  tick(0);
  // Step 1 is the first dim one; the alpha is cut to a byte, 300 - 256 = 44.
  tick(50);
  EXPECT_EQ(w->get_draw_area()->get_alpha(), 44);
  for (int i = 0; i < 10; ++i) tick(50);
  EXPECT_EQ(w->get_draw_area()->get_alpha(), 255);
}

TEST_F(GuiHelpersTest, DestroyedWidgetsAndClosedStatesStopPulses) {
  auto faded = drawn_widget();
  give("faded", faded.get());
  ASSERT_EQ(run("blend_out_widget(faded)"), "");
  tick(10);
  tick(10);
  faded.reset();
  // Destroying the widget empties its Lua box, so the call raises an error instead of reading
  // freed memory.
  EXPECT_EQ(
      run(R"lua(fails(function() return faded:get_width() end, "invalid 'self' in function 'get_width'"))lua"),
      "");
  for (int i = 0; i < 120; ++i) tick(10);  // ASan: no step reaches the widget

  auto flashed = drawn_widget();
  give("flashed", flashed.get());
  ASSERT_EQ(run(R"lua(
    calls = 0
    function done() calls = calls + 1 end
    flash_widget(flashed, 6, 50, 44, "done")
  )lua"),
            "");
  tick(50);
  flashed.reset();
  // The flash goes on counting without its widget; ten runs are more than the steps left from a
  // count of 6.
  for (int i = 0; i < 10; ++i) tick(50);
  EXPECT_EQ(run(R"lua(eq(calls, 1, "named function after the widget went"))lua"), "");

  // A state closed with a flash pending: the flash ends, nothing is called.
  auto kept = drawn_widget();
  lua_State* other = open_state();
  give("kept", kept.get(), other);
  ASSERT_EQ(run(R"lua(
    function done() error("called after close") end
    flash_widget(kept, 6, 50, 44, "done")
  )lua",
                other),
            "");
  tick(50);
  // This second run is step 1 and dims the widget, so the 255 expected at the end has to be set
  // after the state closed.
  tick(50);
  lua_close(other);
  for (int i = 0; i < 10; ++i) tick(50);
  EXPECT_EQ(kept->get_draw_area()->get_alpha(), 255);
}

TEST_F(GuiHelpersTest, ApplySkinItemsSkinsAndRecursion) {
  Skin skin;
  DynamicDataStruct item;
  item.set_str_var("text", "skinned");
  skin.set_dynamic_data_struct_var("S", &item);
  Widget w, w2, w3;
  give("w", &w);
  give("w2", &w2);
  give("w3", &w3);
  tolua_pushusertype(L, &skin, "Skin");
  lua_setglobal(L, "skin");
  logger.take();
  // The cyclic table reaches itself by a string key and through index 1, and the check is that the
  // call returns. A first argument that is no table, or a second that is no skin, raises no error.
  ASSERT_EQ(run(R"lua(
    apply_skin({ok = w, ok_skin = "S", sub = {inner = w2}, [1] = {w3}}, skin, true, true)
    local cyclic = {a = w}
    cyclic.self = cyclic
    cyclic[1] = {back = cyclic}
    apply_skin(cyclic, skin)
    apply_skin("no table", skin)
    apply_skin({x = w}, 5)
  )lua"),
            "");
  EXPECT_EQ(w.get_class(), "S");
  EXPECT_EQ(logged("gui_helpers", Logger::INFO), std::vector<std::string>{"ok:set_skin_item(S)"});
}

TEST_F(GuiHelpersTest, DrawingOutsideItsHandlerDrawsNothing) {
  auto w = drawn_widget();
  Drawable* area = w->get_draw_area();
  // A script can keep this bare pointer after its handler has ended. Holding it is not enough:
  // with no surface entered the drawing calls return quietly and a width comes back as 0.
  lua_pushlightuserdata(L, area);
  lua_setglobal(L, "saved");
  EXPECT_EQ(run(R"lua(
    local red = RGBA_Color and RGBA_Color(255, 0, 0, 255)
    gui.draw_point(saved, red, 1, 1)
    gui.draw_point(nil, red, 1, 1)
    gui.draw_rectangle_filled(w, red, 0, 0, 5, 5)
    eq(gui.get_string_width(saved, "abc", 0), 0, "no surface")
    gui.draw_quad_textured(1, 2, 3)
    gui.blit_bitmap()
  )lua"),
            "");
  // Inside: the innermost surface draws.
  script_enter_draw_surface(L, area);
  EXPECT_EQ(run(R"lua(gui.draw_rectangle_filled(saved, nil, 0, 0, 5, 5))lua"), "");
  script_leave_draw_surface(L);
  EXPECT_EQ(script_current_draw_surface(L), nullptr);
}

// Widths measured with a real font from the registry, on the surface of
// the running handler.
TEST_F(GuiHelpersTest, StringWidthWithARegisteredFont) {
  if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
    GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
  }
  std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  DynamicBuffer buffer;
  buffer.append_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(FontManager::create());
  FontManager* manager = FontManager::get_singleton_instance();
  const CSPFont font = CSPFont::adopt(new FontScalable(buffer));
  const std::string family = font->get_description().family;
  ASSERT_FALSE(family.empty());
  manager->register_font(font);
  // Scripts name a font by this number. The lookup uses the family read from the font itself, so
  // the test spells out no family name.
  const uint32_t id = manager->get_font_id(FontDescription(family, ""));
  lua_pushnumber(L, id);
  lua_setglobal(L, "font");

  auto w = drawn_widget();
  Drawable* area = w->get_draw_area();
  lua_pushlightuserdata(L, area);
  lua_setglobal(L, "surface");
  script_enter_draw_surface(L, area);
  // Widths are compared with each other and with zero, not with pixel counts, so the font's exact
  // metrics do not matter.
  EXPECT_EQ(run(R"lua(
    local abc = gui.get_string_width(surface, "abc", font)
    assert(abc > 0, "abc measures " .. abc)
    local twice = gui.get_string_width(surface, "abcabc", font)
    assert(twice > abc, "abcabc measures " .. twice .. ", abc " .. abc)
    eq(gui.get_string_width(surface, "", font), 0, "empty text")
  )lua"),
            "");
  script_leave_draw_surface(L);
  FontManager::destroy();
}

}  // namespace
