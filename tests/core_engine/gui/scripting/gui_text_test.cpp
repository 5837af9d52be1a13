/*
 * Drives single-line and multi-line text widgets from Lua chunks and checks their text, cursor,
 * signals and drawing. A test publishes a C++ widget as a Lua global and then runs chunks against
 * it; a Lua error comes back as text, so an empty string means the chunk passed. Globals such as
 * the change counter and connected handlers live on between the chunks of one test, so the order
 * of chunks matters. Typed input takes the other way in, as SDL events sent through the screen to
 * the focused widget.
 */
#include <SDL.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/clipboard.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/text_area.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/core_engine/gui/widgets/text_recording_area.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"

namespace {

// Text widgets used from a real Lua state with the GUI package, on a screen
// fed with real SDL events, measured with DejaVu Sans.
class GuiTextTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // asked for here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    ASSERT_TRUE(Clipboard::create());
    // Skipping here leaves L null, and TearDown still runs after a skip, hence its check before
    // lua_close.
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(run(kLuaTestHelpers), "");
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
  }
  void TearDown() override {
    // The bridge was built on L, so it goes while the state is still open. The state closes before
    // the clipboard and font manager, in the reverse order of SetUp.
    bridge.reset();
    if (L != nullptr) lua_close(L);
    Clipboard::destroy();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  std::string run(const std::string& chunk) {
    // The call happens only if the chunk compiled. Either failure leaves one error value on the
    // stack, which is copied before the pop because Lua owns the string. An error that isn't a
    // string gets a fixed text, so it can't pass for success.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  // Nothing here ties the type string to T, so the caller has to keep the two in step.
  template <class T>
  void give(const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    lua_setglobal(L, name);
  }
  // Works for characters whose SDL keycode equals their character code, such as lower-case
  // letters. Each one takes two rounds, key down with its text and then key up, so "hey" makes six
  // rounds and nine events.
  void type(const std::string& text) {
    for (char c : text) {
      const auto sym = static_cast<SDL_Keycode>(c);
      const char utf8[2] = {c, 0};
      // The parameter named text hides the inherited function, hence the qualified call.
      run_events({key(true, SDL_GetScancodeFromKey(sym), sym), PlatformInputTest::text(utf8)});
      run_events({key(false, SDL_GetScancodeFromKey(sym), sym)});
    }
  }
  // The run above, which takes a Lua chunk, hides the base class's run for events, so the base has
  // to be named.
  void run_events(const std::vector<SDL_Event>& pushed) { PlatformInputTest::run(pushed); }

  lua_State* L = nullptr;
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
};

// With a maximum of 3, "ab" fires once and the refused "cd", which would make 4 characters, fires
// again, giving 2. The 7 characters of "toolong" add nothing. A maximum of 0 lifts the limit, as
// the five-character text in the next chunk shows.
TEST_F(GuiTextTest, TextEntryFromLua) {
  auto* drawn = new TextRecordingArea();
  Text field;
  field.set_draw_area(drawn);
  field.set_size(200, 30);
  give("t", &field, "Text");
  ASSERT_EQ(run(R"lua(
    changes = 0
    connect_signal(t.changed, function() changes = changes + 1 end)
    t:set_max_length(3)
    eq(t:set_text("ab"), "ab", "set_text hands its string back")
    eq(t:append_at_cursor("cd"), "cd", "refused, handed back")
    eq(t:get_text(), "ab", "max length refuses the insertion")
    eq(changes, 2, "a refused insertion still fires")
    eq(t:set_text("toolong"), "toolong", "longer than the maximum")
    eq(t:get_text(), "ab", "the old text stays")
    eq(changes, 2, "and nothing fires")
    t:set_max_length(0)

    connect_signal(t.validate, function(candidate) return not string.find(candidate, "!") end)
    t:set_text("")
    changes = 0
    t:append_at_cursor("a!")
    eq(t:get_text(), "", "validate refuses")
    eq(changes, 0, "without a signal")
  )lua"),
            "");
  // The validate handler from the first chunk is still connected, so these texts must do without
  // "!". Inserting 2 characters at position 1 moves the cursor to 3, and 1e9 is clamped to the
  // text length, 5.
  ASSERT_EQ(run(R"lua(
    t:set_text("abc")
    t:set_cursor_pos(1)
    t:append_at_cursor("xy")
    eq(t:get_text(), "axybc", "inserted at the cursor")
    eq(t:get_cursor_pos(), 3, "cursor after it")
    t:set_cursor_pos(-5)
    eq(t:get_cursor_pos(), 0, "clamped low")
    t:set_cursor_pos(1e9)
    eq(t:get_cursor_pos(), 5, "clamped high")
    t:set_password_mode(true)
    t:set_text("abc")
    eq(t:get_text(), "abc", "the real text")
    t:set_history_enabled(true)
  )lua"),
            "");
  // 200 is the size used when the script gives none, so it is read before the last chunk passes 5.
  EXPECT_EQ(field.get_history_max_size(), 200u);
  // Dropping earlier records makes the search see this draw alone. The mask has one star per
  // character, so "abc" must appear as "***".
  drawn->drawn.clear();
  field.draw();
  bool masked = false;
  for (const auto& d : drawn->drawn) masked = masked || d.text == "***";
  EXPECT_TRUE(masked);
  // The colon call passes the widget as argument 1, so the first written argument is reported as
  // number 2.
  EXPECT_EQ(run(R"lua(
    t:set_history_enabled(true, 5)
    t:set_history_enabled(false)
    fails(function() t:set_color(nil) end, arg_error("set_color", 2, "nil", "value"), "nil colour")
    fails(function() t:set_text({}) end, arg_error("set_text", 2, "table", "string"), "table")
    fails(function() t.changed = 5 end, value_error("number", "sigc::signal0<void>"), "changed")
  )lua"),
            "");
}

TEST_F(GuiTextTest, TextAreaFromLua) {
  TextArea area;
  // The test goes on only if add_child returns false. The area lives on the stack, so it must be
  // unparented before the test ends.
  ASSERT_FALSE(screen->add_child(&area));
  FontRef font;
  font.style.size = 14;
  area.set_font(font);
  area.set_pos(10, 10);
  area.set_size(300, 200);
  give("a", &area, "TextArea");
  // "a\nbc\n" makes the rows "a", "bc" and an empty one. The count is 6, not 5, because each row
  // adds a line feed: 2 + 3 + 1.
  ASSERT_EQ(run(R"lua(
    changes = 0
    connect_signal(a.changed, function() changes = changes + 1 end)
    a:set_text("a\nbc\n")
    eq(a:get_row_count(), 3, "rows")
    eq(a:get_char_count(), 6, "characters")
    eq(a:get_text(), "a\nbc\n\n", "each row ends in a line feed")
    eq(changes, 0, "set_text fires nothing")
    eq(a:get_line(1), "bc", "a row's text")
    eq(a:get_line(7), "", "out of range")
    a:set_col(5)
    eq(a:get_col(), 0, "beyond the row")
    a:set_row(1)
    a:set_col(2)
    eq(a:get_col(), 2, "behind the last character")
    a:delete_char()
    eq(a:get_line(1), "b", "delete_char removes the character before the cursor")
    a:delete_line()
    eq(a:get_text(), "a\n\n", "delete_line removes the row")
    eq(changes, 2, "both fire")
    a:clear()
    changes = 0
    a:append_at_cursor("x\ny")
    eq(a:get_text(), "xy\n", "a line feed is dropped")
    eq(changes, 2, "once per character")
    a:clear()
    a:append_at_cursor("x\ry")
    eq(a:get_text(), "x\ny\n", "a carriage return breaks the row")
    a:set_max_char_count(-1)
    a:set_max_row_count(-1)
    eq(a:get_chars_left(), -1, "no character limit")
    eq(a:get_rows_left(), -1, "no row limit")
    a:set_read_only()
    a:set_read_only(false)
    a:clear()
    changes = 0
  )lua"),
            "");
  // Typed text reaches the area only with focus. The last chunk left it empty with changes at 0,
  // so three letters must give exactly 3.
  area.grab_focus();
  type("hey");
  EXPECT_EQ(run(R"lua(
    eq(changes, 3, "typed characters fire once each")
    eq(a:get_text(), "hey\n", "typed")
  )lua"),
            "");
  area.set_text("one\ntwo\nthree");
  auto* drawn = new TextRecordingArea();
  area.set_draw_area(drawn);
  area.set_size(300, 200);
  drawn->drawn.clear();
  area.draw();
  const int32_t step = area.get_line_height() + area.get_line_spacing();
  // With a step of 0, rows drawn on top of each other at y 0 would pass the position check.
  ASSERT_GT(area.get_line_height(), 0);
  // Fatal, because the loop indexes three records.
  ASSERT_EQ(drawn->drawn.size(), 3u);
  const char* rows[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(drawn->drawn[static_cast<size_t>(i)].text, rows[i]);
    EXPECT_EQ(drawn->drawn[static_cast<size_t>(i)].y, i * step);
  }
  area.unparent();
}

// The widgets come from new because the scripts delete them. The Lua globals outlive the objects,
// and a later call must raise an error. "xyz" would fire three times, but the area dies in the
// first run, so ended goes from 1 to 2.
TEST_F(GuiTextTest, HandlerDeletingItsOwnWidgetRunsToItsEnd) {
  give("t", new Text(), "Text");
  give("a", new TextArea(), "TextArea");
  EXPECT_EQ(run(R"lua(
    ended = 0
    connect_signal(t.changed, function()
      t:delete()
      ended = ended + 1
    end)
    t:set_text("abc")
    eq(ended, 1, "the handler ran to its end")
    fails(function() return t:get_text() end, "invalid 'self' in function 'get_text'", "text")
    connect_signal(a.changed, function()
      a:delete()
      ended = ended + 1
    end)
    a:append_at_cursor("xyz")
    eq(ended, 2, "one run: the area is gone after the first character")
    fails(function() return a:get_text() end, "invalid 'self' in function 'get_text'", "area")
  )lua"),
            "");
  // Here the widget goes while it is still asking whether the text is allowed, and the handler's
  // true tells it to carry on.
  give("v", new Text(), "Text");
  EXPECT_EQ(run(R"lua(
    connect_signal(v.validate, function(candidate)
      v:delete()
      return true
    end)
    v:append_at_cursor("q")
    fails(function() return v:get_text() end, "invalid 'self' in function 'get_text'", "validated")
  )lua"),
            "");
}

TEST_F(GuiTextTest, HostileStrings) {
  Text field;
  TextArea area;
  for (Widget* w : std::initializer_list<Widget*>{&field, &area}) {
    ASSERT_FALSE(screen->add_child(w));
    w->set_size(200, 100);
  }
  give("t", &field, "Text");
  give("a", &area, "TextArea");
  // The raw literal passes the backslash escapes on for Lua to read. The odd string holds a zero
  // byte in the middle, and bytes 254 and 255 never occur in UTF-8. The high cursor clamp is 1024
  // * 1024 = 1048576, one position per "x".
  EXPECT_EQ(run(R"lua(
    local big = string.rep("x", 1024 * 1024)
    local odd = "a\0b\255\254\192"
    for _, w in ipairs({t, a}) do
      w:set_text(big)
      w:append_at_cursor(big)
      w:set_text(odd)
      w:append_at_cursor(odd)
      w:append_at_cursor("\237\160\128")
    end
    eq(#t:get_text() > 0, true, "text kept")
    t:set_text(big)
    t:set_cursor_pos(-5)
    eq(t:get_cursor_pos(), 0, "low")
    t:set_cursor_pos(1e9)
    eq(t:get_cursor_pos(), #big, "high")
    a:set_text(big .. "\n" .. big)
    a:set_col(1e9)
    a:set_row(-5)
    a:set_line_spacing(-1e9)
    a:set_max_row_length(1)
    a:append_at_cursor("zz")
  )lua"),
            "");
  // Draws with the extreme row, column, spacing and row length still set; no result is compared,
  // the draw only has to return.
  screen->queue_redraw_childs();
  screen->draw_tree();
  // Both widgets are locals, so they leave the screen before they go out of scope.
  field.unparent();
  area.unparent();
}

}  // namespace
