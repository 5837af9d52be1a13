/*
 * Drives text fields through key and mouse events and checks the text, cursor, selection, history,
 * clipboard and signals that result. The fixture sets up a font and a clipboard and places one
 * focused field. Its helpers turn a typed string, a key or a click into separate press and release
 * batches. Tests that depend on time move the manual clock and then call the timer's update,
 * because moving the clock alone runs no callbacks.
 */
#include <SDL.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/clipboard.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// Text fields on a screen fed with real SDL key and mouse events, measured
// with DejaVu Sans at 14 pixels; `field` sits at (20, 20), 200 × 30, and
// has the focus.
class TextTest : public PlatformInputTest {
 protected:
  // The base comes first because it provides the screen that place() adds to. The font manager
  // must exist before the default font is set on it.
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A fatal assertion in the base only returns from the base's SetUp, so this one has to check
    // for it before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    ASSERT_TRUE(Clipboard::create());
    // The skip returns from SetUp and the test body does not run, but TearDown still does. It then
    // unparents a field that was never placed.
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    // Binary mode keeps the font bytes from being translated on platforms that convert line ends.
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    FontManager::get_singleton_instance()->set_default_font(
        CSPFont::adopt(new FontScalable(buffer)));
    place(field, 20, 20);
    field.grab_focus();
  }
  // The field is a member and outlives TearDown, so it is detached before the base fixture is torn
  // down. The clipboard and font manager go in the reverse order of their creation.
  void TearDown() override {
    field.unparent();
    Clipboard::destroy();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  // add_child returns false when it accepts the widget. The size of 14 has to match the FontRef
  // that the drag test measures with, or its computed pixel positions would miss the characters.
  void place(Text& t, int32_t x, int32_t y) {
    ASSERT_FALSE(screen->add_child(&t));
    FontRef font;
    font.style.size = 14;
    t.set_font(font);
    t.set_pos(x, y);
    t.set_size(200, 30);
  }
  // A key press with its typed character, then its release.
  void type(const std::string& text) {
    for (char c : text) {
      // The cast works because SDL key codes for lower-case letters and digits equal their ASCII
      // values. Each char is sent as a string of its own, so a multi-byte UTF-8 character would be
      // split; pass plain ASCII.
      const auto sym = static_cast<SDL_Keycode>(c);
      const char utf8[2] = {c, 0};
      run({key(true, SDL_GetScancodeFromKey(sym), sym), PlatformInputTest::text(utf8)});
      run({key(false, SDL_GetScancodeFromKey(sym), sym)});
    }
  }
  // Unlike type(), this sends no text event, so the field sees a bare key with its modifiers.
  void press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0) {
    run({key(true, scancode, sym, mod)});
    run({key(false, scancode, sym, mod)});
  }
  // Expects a lower-case letter, since it doubles as the SDL key code.
  void control(char letter) { press(SDL_GetScancodeFromKey(letter), letter, KMOD_LCTRL); }
  // Coordinates are screen pixels: the fixture's field covers x 20 to 220 and y 20 to 50.
  void click(int x, int y) {
    run({button(true, SDL_BUTTON_LEFT, x, y)});
    run({button(false, SDL_BUTTON_LEFT, x, y)});
  }

  Text field;
};

// The field here has no parent and no font, so these values come from construction and configure()
// alone.
TEST_F(TextTest, NewFieldDefaults) {
  Text t;
  EXPECT_EQ(t.get_type(), "Text");
  EXPECT_EQ(t.get_class(), "text");
  EXPECT_TRUE(t.can_focus());
  EXPECT_EQ(t.get_cursor_mode(), CURSOR_TEXT);
  EXPECT_EQ(t.get_default_min_width(), 50);
  EXPECT_EQ(t.get_default_min_height(), 50);
  EXPECT_EQ(t.get_color(), RGBA_Color(0, 0, 30, 255));
  EXPECT_EQ(t.get_focus_color(), RGBA_Color(10, 36, 106, 255));
  EXPECT_EQ(t.get_vertical_padding(), 2);
  EXPECT_EQ(t.get_horizontal_padding(), 4);
  EXPECT_EQ(t.get_panel_style().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(t.get_selection_style().get_flat_center_color(), RGBA_Color(100, 100, 255, 255));
  EXPECT_TRUE(t.get_draw_focus());
  EXPECT_FALSE(t.is_read_only() || t.is_password_mode() || t.is_cursor_blinking());

  // Two values are read as vertical, then horizontal.
  t.configure("padding", "3px 6px");
  EXPECT_EQ(t.get_vertical_padding(), 3);
  EXPECT_EQ(t.get_horizontal_padding(), 6);
  t.configure("padding", "5px");
  EXPECT_EQ(t.get_horizontal_padding(), 5);
  // A negative value is dropped by itself: the vertical padding keeps the 5 that the single value
  // above gave to both sides, while the horizontal one still becomes 7.
  t.configure("padding", "-1px 7px");
  EXPECT_EQ(t.get_vertical_padding(), 5);
  EXPECT_EQ(t.get_horizontal_padding(), 7);
  t.configure("align", "right");
  EXPECT_EQ(t.get_justify(), Text::JUSTIFY_RIGHT);
  // An unknown word leaves the earlier alignment in place.
  t.configure("align", "middle");
  EXPECT_EQ(t.get_justify(), Text::JUSTIFY_RIGHT);
  t.configure("maxlength", "12");
  EXPECT_EQ(t.get_max_length(), 12u);
  t.configure("text", "hello");
  EXPECT_EQ(t.get_text(), "hello");
  t.configure("cursor-blinking", "true");
  EXPECT_TRUE(t.is_cursor_blinking());
  // Here an unknown word is not ignored: "yes" switches blinking off again.
  t.configure("cursor-blinking", "yes");
  EXPECT_FALSE(t.is_cursor_blinking());
  // "true" makes the field plainly read-only; the click-to-edit variant is chosen with "auto", as
  // the tab test shows.
  t.configure("readonly", "true");
  EXPECT_TRUE(t.is_read_only());
  EXPECT_FALSE(t.is_click_to_edit());
}

TEST_F(TextTest, TypingRunsValidationAndTheMaximumLength) {
  // The validator receives the whole candidate text, not just the new character.
  field.validate.connect([](const std::string& s) { return s.find('x') == std::string::npos; });
  field.set_max_length(5);
  int changes = 0;
  field.changed.connect([&] { ++changes; });
  // Six keys give five changes: "abx" is refused, and typing goes on from "ab" to "abc", "abcd"
  // and "abcde".
  type("abxcde");
  EXPECT_EQ(field.get_text(), "abcde");
  // A refused candidate emits nothing.
  EXPECT_EQ(changes, 5);
  // The sixth character is cut off by the limit of 5, yet changed is still emitted, so the count
  // rises while the text stays the same.
  type("f");
  EXPECT_EQ(field.get_text(), "abcde");
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(field.get_cursor_pos(), 5);

  // "max" contains an x, so the validator refuses it. The field ends up empty instead of going
  // back to "abcde".
  field.set_text("max");
  EXPECT_EQ(field.get_text(), "");

  // A release whose press went to another widget bubbles on.
  Text other;
  place(other, 20, 100);
  int releases_seen_above = 0;
  // Returning false leaves the event unhandled, so the handler counts without disturbing delivery.
  screen->input.connect([&](Event* e) {
    if (e->type == KEY && !e->key.pressed) ++releases_seen_above;
    return false;
  });
  other.grab_focus();
  // The press goes to the other field and the release to this one, which saw no matching press and
  // lets it through to the screen: one release counted.
  run({key(true, SDL_SCANCODE_Q, SDLK_q), PlatformInputTest::text("q")});
  field.grab_focus();
  run({key(false, SDL_SCANCODE_Q, SDLK_q)});
  EXPECT_EQ(releases_seen_above, 1);
  EXPECT_EQ(other.get_text(), "q");
  // Press and release now both reach the same field, which consumes the release, so the count
  // stays at 1.
  type("g");
  EXPECT_EQ(releases_seen_above, 1);
}

TEST_F(TextTest, PasswordModeKeepsBothTextsInStep) {
  field.set_password_mode(true);
  type("secret");
  EXPECT_EQ(field.get_text(), "secret");
  EXPECT_EQ(field.get_display_text(), "******");
  // Takes the expected real text and checks that the display text has one star for each of its
  // bytes.
  auto in_step = [&](const char* typed_minus_removed) {
    EXPECT_EQ(field.get_text(), typed_minus_removed);
    EXPECT_EQ(field.get_display_text(), std::string(field.get_text().size(), '*'));
  };
  // Home and two steps right put the cursor at 2, so Delete removes the "c" of "secret".
  press(SDL_SCANCODE_HOME, SDLK_HOME);
  press(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
  press(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
  press(SDL_SCANCODE_DELETE, SDLK_DELETE);
  in_step("seret");
  // Control-K removes from the cursor to the end, leaving the two characters before it.
  control('k');
  in_step("se");
  // A single undo restores both removals, going from "se" straight to "secret" without stopping at
  // "seret".
  control('z');
  in_step("secret");
  // Control-U removes from the start to the cursor. The result "cret" shows that undo left the
  // cursor at 2.
  control('u');
  in_step("cret");

  // Copy and cut leave the clipboard alone.
  Clipboard::get_instance()->set_text("before");
  press(SDL_SCANCODE_END, SDLK_END, KMOD_LSHIFT);
  // Without a selection, copy and cut would have nothing to take and the clipboard check below
  // would prove nothing.
  ASSERT_TRUE(field.has_selection());
  control('c');
  control('x');
  EXPECT_EQ(Clipboard::get_instance()->get_text(), "before");
  in_step("cret");
  // A text drop is refused too.
  DragData drop;
  drop.type = "text";
  drop.set_str_var("text", "dropped");
  // The hook is called directly, so the refusal tested is the field's own and not the
  // dispatcher's.
  field.drop_hook(5, 5, &drop);
  in_step("cret");
}

TEST_F(TextTest, EditingKeysAndMouse) {
  Clipboard* clipboard = Clipboard::get_instance();
  type("hello");
  // From the end at 5, two steps left with Shift select 3 to 5, the "lo". Copying keeps the
  // selection, so the cut that follows takes the same two characters.
  press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT);
  press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT);
  control('c');
  EXPECT_EQ(clipboard->get_text(), "lo");
  control('x');
  EXPECT_EQ(field.get_text(), "hel");
  control('z');
  EXPECT_EQ(field.get_text(), "hello");

  // A double click selects everything.
  click(60, 35);
  click(60, 35);
  ASSERT_TRUE(field.has_selection());
  EXPECT_EQ(field.get_selection_start(), 0);
  EXPECT_EQ(field.get_selection_end(), 5);

  // The clipboard keeps 2048 of 3000 characters.
  field.clear();
  clipboard->set_text(std::string(3000, 'w'));
  control('v');
  EXPECT_EQ(field.get_text(), std::string(2048, 'w'));
  EXPECT_EQ(field.get_cursor_pos(), 2048);
  // The end stays visible: the first visible character moved on.
  EXPECT_GT(field.get_first_visible(), 0);
  field.clear();
}

TEST_F(TextTest, HistoryBrowsing) {
  field.set_history_enabled(true, 10);
  type("zz");
  // With the history emptied, Up has nothing to recall and must leave the typed text alone.
  field.clear_history();
  press(SDL_SCANCODE_UP, SDLK_UP);
  EXPECT_EQ(field.get_text(), "zz");
  field.clear();
  field.clear_history();

  // With no handler connected to return_pressed, Return stores the line and clears the field.
  for (const char* line : {"abc", "abc", "def"}) {
    type(line);
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(field.get_text(), "");
  }
  // The newest line comes first, behind an empty entry at index 0 for the line being edited. The
  // repeated "abc" is stored once.
  EXPECT_EQ(field.get_history(), (std::deque<std::string>{"", "def", "abc"}));

  press(SDL_SCANCODE_UP, SDLK_UP);
  EXPECT_EQ(field.get_text(), "def");
  EXPECT_EQ(field.get_history_index(), 1u);
  press(SDL_SCANCODE_UP, SDLK_UP);
  EXPECT_EQ(field.get_text(), "abc");
  // Index 2 is the oldest entry, so another Up stays there; Down below stops at 0 in the same way.
  press(SDL_SCANCODE_UP, SDLK_UP);
  EXPECT_EQ(field.get_history_index(), 2u);
  press(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_EQ(field.get_text(), "def");
  press(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_EQ(field.get_history_index(), 0u);
  press(SDL_SCANCODE_DOWN, SDLK_DOWN);
  EXPECT_EQ(field.get_history_index(), 0u);
  EXPECT_EQ(field.get_text(), field.get_history().front());

  // With a handler, Return leaves the text to it.
  int returns = 0;
  field.return_pressed.connect([&] { ++returns; });
  field.set_text("kept");
  press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(field.get_text(), "kept");
}

TEST_F(TextTest, TabCyclesAndClickToEdit) {
  Text second;
  place(second, 20, 100);
  screen->set_can_cycle_focus(true);
  press(SDL_SCANCODE_TAB, SDLK_TAB);
  EXPECT_TRUE(second.has_focus());
  press(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT);
  EXPECT_TRUE(field.has_focus());

  // "auto" sets both flags: the field is read-only until a click makes it editable.
  second.configure("readonly", "auto");
  EXPECT_TRUE(second.is_read_only());
  EXPECT_TRUE(second.is_click_to_edit());
  clock->advance_milliseconds(1000);
  timer->update();
  click(60, 110);
  EXPECT_FALSE(second.is_read_only());
  EXPECT_TRUE(second.has_focus());
  type("ok");
  EXPECT_EQ(second.get_text(), "ok");
  // Escape ends the editing that the click began: the field is read-only again and gives up the
  // focus.
  press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_TRUE(second.is_read_only());
  EXPECT_FALSE(second.has_focus());
}

TEST_F(TextTest, ATextDragInsertsAtTheCharacterUnderTheDrop) {
  Text target;
  place(target, 20, 100);
  target.set_text("abcd");
  type("hello world");
  // Five steps left from the end at 11 select 6 to 11, the word "world".
  for (int i = 0; i < 5; ++i) press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT);
  ASSERT_TRUE(field.has_selection());
  FontRef font;
  font.style.size = 14;
  // Pressed inside the selection, on the "o" of "world".
  const int32_t press_x =
      20 + field.text_left_offset() + measure_text_width(1.0f, "hello wo", font, false) - 2;
  // The target's left edge at 20, its text offset and the width of "ab" add up to the boundary
  // between "b" and "c", which is insertion index 2.
  const int32_t drop_x =
      20 + target.text_left_offset() + measure_text_width(1.0f, "ab", font, false);
  clock->advance_milliseconds(1000);
  timer->update();
  run({button(true, SDL_BUTTON_LEFT, press_x, 35)});
  // A press inside the selection must not clear it, since it may be the start of a drag.
  EXPECT_TRUE(field.has_selection());
  run({motion(press_x + 5, 40, 5, 5)});
  ASSERT_NE(dispatcher->get_drag_data(), nullptr);
  EXPECT_EQ(dispatcher->get_drag_data()->type, "text");
  EXPECT_EQ(dispatcher->get_drag_data()->kind, 0);
  // The relative motion continues from the previous event: from press_x + 5 to drop_x, and from 40
  // down to 115, which is 75.
  run({motion(drop_x, 115, drop_x - press_x - 5, 75)});
  run({button(false, SDL_BUTTON_LEFT, drop_x, 115)});
  EXPECT_EQ(target.get_text(), "abworldcd");
  // A drag copies: the source keeps its text.
  EXPECT_EQ(field.get_text(), "hello world");
  EXPECT_EQ(dispatcher->get_drag_data(), nullptr);
}

TEST_F(TextTest, BlinkingFollowsTheCentralTimer) {
  field.set_cursor_blinking(true);
  EXPECT_TRUE(field.get_blink_phase());
  // The phase flips every 500 ms: on at 0, off at 500, on again at 1000.
  clock->advance_milliseconds(500);
  timer->update();
  EXPECT_FALSE(field.get_blink_phase());
  EXPECT_TRUE(field.needs_redraw());
  clock->advance_milliseconds(500);
  timer->update();
  EXPECT_TRUE(field.get_blink_phase());
  // Blinking is stopped while the cursor is shown, and it must stay shown when the next half
  // second passes.
  field.set_cursor_blinking(false);
  clock->advance_milliseconds(500);
  timer->update();
  EXPECT_TRUE(field.get_blink_phase());
}

TEST_F(TextTest, LongSetTextIsRefusedWhole) {
  field.set_text("ab");
  field.set_max_length(3);
  int changes = 0;
  field.changed.connect([&] { ++changes; });
  // Typing past the limit cuts the text, but set_text refuses a string that is too long as a whole
  // and emits nothing. Three characters, exactly the limit, are accepted below.
  field.set_text("toolong");
  EXPECT_EQ(field.get_text(), "ab");
  EXPECT_EQ(changes, 0);
  field.set_text("abc");
  EXPECT_EQ(field.get_text(), "abc");
  EXPECT_EQ(changes, 1);
}

// Handlers that destroy their field while it handles a key: typing,
// Return, and a selection replaced by typing (ASan).
TEST_F(TextTest, HandlersMayDestroyTheirField) {
  enum How { kChanged, kReturn, kValidate };
  for (How how : {kChanged, kReturn, kValidate}) {
    SCOPED_TRACE(how);
    // Held by a raw pointer because the handlers delete it; an owning pointer would delete it a
    // second time.
    auto* doomed = new Text();
    place(*doomed, 20, 100);
    doomed->set_text("abc");
    // With "abc" selected, typing "x" has to replace the selection, so the handler runs in the
    // middle of that longer edit.
    doomed->select_all();
    doomed->grab_focus();
    bool destroyed = false;
    doomed->destroyed.connect([&](Widget*) { destroyed = true; });
    if (how == kChanged) doomed->changed.connect([&] { delete doomed; });
    if (how == kReturn) doomed->return_pressed.connect([&] { delete doomed; });
    if (how == kValidate) {
      // The true returned after the deletion asks the caller to go on with the edit, so the field
      // has to notice that it is gone before touching its own members.
      doomed->validate.connect([&](const std::string&) {
        delete doomed;
        return true;
      });
    }
    if (how == kReturn) {
      // The release is sent after the handler has deleted the field, so the dispatcher must also
      // cope with a focused widget that vanished between the two.
      press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    } else {
      type("x");
    }
    EXPECT_TRUE(destroyed);
    field.grab_focus();
  }
}

}  // namespace
