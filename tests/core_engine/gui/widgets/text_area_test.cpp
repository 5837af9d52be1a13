/*
 * Drives a TextArea with SDL key, text and mouse events and with direct calls, then checks its
 * text, cursor, view and signals. type() and press() feed events through run(), and the screen
 * hands them to the area because it holds the focus. Edits come back through get_text(), which
 * rows() splits for comparison, while `changes` counts the changed signal. The font manager and
 * the clipboard have to exist before the area is used, and the area leaves the screen before they
 * are destroyed.
 */
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/clipboard.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/text_area.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/support/test_paths.h"

namespace {

// A text area on a screen fed with real SDL key and mouse events, measured
// with DejaVu Sans at 14 pixels; `area` sits at (20, 20), 300 × 120, and
// has the focus.
class TextAreaTest : public PlatformInputTest {
 public:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A fatal failure in the base SetUp() returns from that function alone; without this check the
    // code below would go on with a fixture that is not ready.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    ASSERT_TRUE(Clipboard::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    ASSERT_FALSE(screen->add_child(&area));
    FontRef font;
    font.style.size = 14;
    area.set_font(font);
    area.set_pos(20, 20);
    area.set_size(300, 120);
    // Key events go to the focused widget, so without this type() and press() would not reach the
    // area.
    area.grab_focus();
    // Connected last, so nothing the setup does is counted.
    area.changed.connect([this] { ++changes; });
  }
  void TearDown() override {
    area.unparent();
    Clipboard::destroy();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  // Sends a key press and its text event together, then the release. Each character becomes a
  // one-byte string and its own key code, so this suits plain ASCII without modifiers. The
  // qualified call is needed because the parameter `text` hides the helper of that name.
  void type(const std::string& text) {
    for (char c : text) {
      const auto sym = static_cast<SDL_Keycode>(c);
      const char utf8[2] = {c, 0};
      run({key(true, SDL_GetScancodeFromKey(sym), sym), PlatformInputTest::text(utf8)});
      run({key(false, SDL_GetScancodeFromKey(sym), sym)});
    }
  }
  void press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0) {
    run({key(true, scancode, sym, mod)});
    run({key(false, scancode, sym, mod)});
  }
  // Relies on get_text() ending each row with a newline: "ab\ncd\n" gives two rows and "\n" gives
  // one empty row. Anything after the last newline would be left out.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    const std::string text = area.get_text();
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }

  TextArea area;
  int changes = 0;
};

using Rows = std::vector<std::string>;

TEST_F(TextAreaTest, NewAreaDefaults) {
  TextArea t;
  EXPECT_EQ(t.get_type(), "TextArea");
  EXPECT_EQ(t.get_class(), "textarea");
  EXPECT_TRUE(t.can_focus());
  EXPECT_EQ(t.get_default_min_width(), 30);
  EXPECT_EQ(t.get_default_min_height(), 30);
  EXPECT_EQ(t.get_row_count(), 1);
  EXPECT_EQ(t.get_text(), "\n");
  EXPECT_EQ(t.get_line_spacing(), 2);
  // -1 means that no limit is set, here and for the row limits in the editing cases.
  EXPECT_EQ(t.get_chars_left(), -1);
  EXPECT_EQ(t.get_rows_left(), -1);
  EXPECT_EQ(t.get_panel_style().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(t.get_panel_style().get_flat_center_color(), RGBA_Color(220, 220, 220, 255));
  EXPECT_EQ(t.get_color(), RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(t.get_range().get_max(), 100);
  EXPECT_FALSE(t.get_scroll_bar().is_visible());
  EXPECT_TRUE(t.get_box().is_homogeneous());
  // Without a draw area the font gives no measure.
  EXPECT_EQ(t.get_visible_rows(), TextArea::kFallbackVisible);
  EXPECT_EQ(t.get_line(0), "");

  // Two values work as in CSS: the first is for top and bottom, the second for left and right.
  t.configure("padding", "4px 6px");
  EXPECT_EQ(t.get_padding_top(), 4);
  EXPECT_EQ(t.get_padding_bottom(), 4);
  EXPECT_EQ(t.get_padding_left(), 6);
  EXPECT_EQ(t.get_padding_right(), 6);
  t.configure("align", "right");
  EXPECT_EQ(t.get_justify(), TextArea::JUSTIFY_RIGHT);
  // The hex pairs 0A, 14 and 1E are 10, 20 and 30; alpha becomes 255, and the read-only colour
  // follows.
  t.configure("color", "0A141E");
  EXPECT_EQ(t.get_color(), RGBA_Color(10, 20, 30, 255));
  EXPECT_EQ(t.get_read_only_color(), RGBA_Color(10, 20, 30, 255));
  t.configure("font-size", "17");
  EXPECT_EQ(t.get_font().style.size, 17);
  t.configure("text", "a\nb");
  EXPECT_EQ(t.get_row_count(), 2);
}

TEST_F(TextAreaTest, EditingThroughKeyEvents) {
  struct Case {
    const char* name;
    int32_t max_row_length;
    int32_t max_row_count;
    std::string start;
    std::function<void(TextAreaTest&)> act;
    Rows expected;
    int32_t row, col;
  };
  // Limits, starting text, action, then the expected rows and cursor. With a row length of 4, "e"
  // still lands on the first row and the break comes before "f", giving "abcde" and "f". A row
  // count of 1 forbids that break, so all six letters stay together.
  const std::vector<Case> cases = {
      {"set_text splits at each newline", -1, -1, "hello\nworld", [](TextAreaTest&) {},
       Rows{"hello", "world"}, 0, 0},
      {"typing at the maximum row length breaks the line", 4, -1, "",
       [](TextAreaTest& t) { t.type("abcdef"); }, Rows{"abcde", "f"}, 1, 1},
      {"no new line past the maximum row count", 4, 1, "",
       [](TextAreaTest& t) { t.type("abcdef"); }, Rows{"abcdef"}, 0, 6},
      {"Return breaks the line at the cursor", -1, -1, "abcd",
       [](TextAreaTest& t) {
         t.area.set_col(2);
         t.press(SDL_SCANCODE_RETURN, SDLK_RETURN);
       },
       Rows{"ab", "cd"}, 1, 0},
      {"typing past a short line's end pads it", -1, -1, "long line\nab",
       [](TextAreaTest& t) {
         // Down keeps column 7 although "ab" has two characters. Typing then fills columns 2 to 6
         // with five spaces, puts "x" at 7 and leaves the cursor at 8.
         t.area.set_col(7);
         t.press(SDL_SCANCODE_DOWN, SDLK_DOWN);
         t.type("x");
       },
       Rows{"long line", "ab     x"}, 1, 8},
      {"Ctrl+V pastes: carriage return breaks, tab is skipped", -1, -1, "",
       [](TextAreaTest& t) {
         // Just the carriage return starts a row. The tab and the newline are dropped, so "two"
         // and "three" run together into eight characters, and the cursor ends at column 8.
         Clipboard::get_instance()->set_text("one\r\ttwo\nthree");
         t.press(SDL_GetScancodeFromKey('v'), 'v', KMOD_LCTRL);
       },
       Rows{"one", "twothree"}, 1, 8},
      {"Backspace at column 0 joins the lines", -1, -1, "ab\ncd",
       [](TextAreaTest& t) {
         // The cursor is at column 0 of the second row; after the join it stands at the seam,
         // column 2.
         t.area.set_row(1);
         t.press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
       },
       Rows{"abcd"}, 0, 2},
      {"Delete at a line's end joins the next", -1, -1, "ab\ncd",
       [](TextAreaTest& t) {
         t.press(SDL_SCANCODE_END, SDLK_END);
         t.press(SDL_SCANCODE_DELETE, SDLK_DELETE);
       },
       Rows{"abcd"}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one area, so both limits are set each time, before the text, or those of the
    // previous case would carry over. set_text() also returns the cursor to row 0, column 0, which
    // the actions count on.
    area.set_max_row_length(c.max_row_length);
    area.set_max_row_count(c.max_row_count);
    area.set_text(c.start);
    c.act(*this);
    EXPECT_EQ(rows(), c.expected);
    EXPECT_EQ(area.get_row(), c.row);
    EXPECT_EQ(area.get_col(), c.col);
  }
}

TEST_F(TextAreaTest, TypedCharactersEmitChangedOnceEach) {
  type("abc");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(area.get_text(), "abc\n");
  area.set_text("x\ny");
  // Setting the text from code emits no signal; the count stays at the three typed letters.
  EXPECT_EQ(changes, 3);
  area.set_read_only(true);
  type("d");
  EXPECT_EQ(area.get_text(), "x\ny\n");
  area.set_read_only(false);
  area.set_max_char_count(4);
  type("zz");
  // "x\ny\n" already counts four characters.
  EXPECT_EQ(area.get_text(), "x\ny\n");
  EXPECT_EQ(area.get_chars_left(), 0);
}

TEST_F(TextAreaTest, PageDownMovesByTheVisibleRowsAndTheViewFollows) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\n";
  area.set_text(text);
  const int32_t visible = area.get_visible_rows();
  ASSERT_GT(visible, 1);
  // Keeps two page-downs, 2 * visible rows, inside the forty rows.
  ASSERT_LT(visible, 20);
  EXPECT_TRUE(area.get_scroll_bar().is_visible());
  press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN);
  // The cursor moves a full page, but the view scrolls just enough to show it. With 6 visible rows
  // the cursor goes to 6 and the view to 1, then to 12 and 7.
  EXPECT_EQ(area.get_row(), visible);
  EXPECT_EQ(area.get_first_visible_row(), 1);
  EXPECT_EQ(area.get_range().get_int_val(), 1);
  press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN);
  EXPECT_EQ(area.get_row(), 2 * visible);
  EXPECT_EQ(area.get_first_visible_row(), visible + 1);
  press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP);
  press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP);
  EXPECT_EQ(area.get_row(), 0);
  EXPECT_EQ(area.get_first_visible_row(), 0);

  // The wheel scrolls one row a step, whichever way the platform reports it.
  std::vector<Event> seen = run({motion(100, 60, 0, 0)});
  seen = run({wheel(0, -1, 100, 60)});
  const bool down =
      !seen.empty() && seen.back().type == MOUSE_WHEEL && seen.back().mouse_wheel.down;
  EXPECT_EQ(area.get_first_visible_row(), down ? 1 : 0);
  run({wheel(0, 1, 100, 60)});
  EXPECT_EQ(area.get_first_visible_row(), 0);
  // Built by hand and given straight to the area, without the screen: buttons 5 and 4 act as wheel
  // steps down and up.
  Event button{};
  button.type = MOUSE_BUTTON;
  button.mouse_button.button_index = 5;
  button.mouse_button.pressed = true;
  EXPECT_TRUE(area.handle_event(&button));
  EXPECT_EQ(area.get_first_visible_row(), 1);
  button.mouse_button.button_index = 4;
  EXPECT_TRUE(area.handle_event(&button));
  EXPECT_EQ(area.get_first_visible_row(), 0);
}

TEST_F(TextAreaTest, ZeroSizeDrawLogsAndDrawsNothing) {
  area.set_text("abc");
  Drawable* drawable = area.get_draw_area();
  ASSERT_NE(drawable, nullptr);
  // A widget never lays out below its minimum size: the area is shrunk as
  // a clipped parent would leave it.
  drawable->set_width(0);
  drawable->set_height(0);
  // Empties the area first, so is_empty() at the end shows that draw() added nothing.
  drawable->clear();
  logger.take();
  area.draw();
  EXPECT_EQ(logged("Text Area", Logger::ERROR_MINOR), std::vector<std::string>{"TOO SMALL\n"});
  EXPECT_TRUE(drawable->is_empty());
}

TEST_F(TextAreaTest, NegativeLineSpacingRunsClean) {
  // -50 outweighs the 14-pixel font and leaves no usable line height, so the row count falls back
  // to the same constant as without a draw area. Editing and drawing must still work.
  area.set_line_spacing(-50);
  EXPECT_EQ(area.get_visible_rows(), TextArea::kFallbackVisible);
  type("ab");
  press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  type("cd");
  screen->queue_redraw_childs();
  screen->draw_tree();
  EXPECT_EQ(area.get_text(), "ab\ncd\n");
}

TEST_F(TextAreaTest, LongPasteStaysOnOneLine) {
  // 1 << 20 is 1048576 characters. With no row limit they stay on one row, the cursor ends behind
  // the last, and the view scrolls sideways to follow it.
  const std::string big(1 << 20, 'q');
  area.append_at_cursor(big);
  EXPECT_EQ(area.get_col(), 1 << 20);
  EXPECT_GT(area.get_first_visible_col(), 0);
  // The length is given because the zero byte would otherwise end the string after "a". Of these
  // six bytes only the carriage return adds a row, making two.
  std::string odd("a\0b\xff\xfe\r", 6);
  area.append_at_cursor(odd);
  EXPECT_EQ(area.get_row_count(), 2);
  screen->queue_redraw_childs();
  screen->draw_tree();
}

}  // namespace
