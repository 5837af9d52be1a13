/*
 * Edits and draws a text kept as a deque of rows, with a cursor given by row and column and a view
 * given by its first row and column. Keys and script calls change the rows, then follow_cursor
 * moves the view, update_scroll_bar adjusts the bar and notify_changed tells the listeners. The
 * range ties scrolling together: wheel steps and follow_cursor write its value, and its
 * value_changed signal leads to scrolled, which copies it into first_row. The deque must hold at
 * least one row and cursor_row must name an existing one, since current_line indexes without a
 * check.
 */
#include "core_engine/gui/widgets/text_area.h"

#include <algorithm>
#include <cmath>

#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/clipboard.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Text Area";

// Compared with the event's key code, not with its character; typed characters are read from
// key.ascii instead.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyDelete = 127;
constexpr int32_t kKeyV = 118;
constexpr int32_t kKeyUp = 273;
constexpr int32_t kKeyDown = 274;
constexpr int32_t kKeyRight = 275;
constexpr int32_t kKeyLeft = 276;
constexpr int32_t kKeyHome = 278;
constexpr int32_t kKeyEnd = 279;
constexpr int32_t kKeyPageUp = 280;
constexpr int32_t kKeyPageDown = 281;

// One row a wheel step, up for button 4, down for button 5.
constexpr double kWheelUpStep = -1.0;
constexpr double kWheelDownStep = 1.0;
// Kept clear of the right edge while following the cursor and drawing.
constexpr int32_t kRightReserve = 8;

// Tells which characters handle_key gives to insert_text. The rest take the path through
// append_at_cursor, where "\r" breaks the row and other control characters are dropped, while 126
// to 159 still go in.
bool inserted_directly(int32_t c) {
  return (c >= 32 && c <= 125) || (c >= 160 && c <= 255);
}

// Saturates where a plain cast would wrap, so sums and products can be worked out in 64 bits and
// narrowed once at the end.
int32_t to_int(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

TextArea::TextArea() {
  StyleBoxConfig::buttonize_style(panel_style, 2, RGBA_Color(220, 220, 220, 255),
                                  RGBA_Color(100, 100, 120, 255), RGBA_Color(220, 220, 220, 255));
  // The bar and this widget share one range, so the view follows its signal whichever side changed
  // the value.
  scroll_bar.set_range(&range);
  range.value_changed.connect(sigc::mem_fun(*this, &TextArea::scrolled));
  box.set_expand_homogeneous(true);
  box.pack_expand(&text_panel);
  box.pack_shrink(&scroll_bar);
  add_child(&box);
  // Starts hidden; update_scroll_bar shows it once there are enough rows.
  scroll_bar.hide();
  set_allow_focus(true);
  set_cursor_mode(CURSOR_TEXT);
  set_default_min_size(30, 30);
  set_clip_content(true);
  config_widget("TextArea");
  set_skin_item("textarea");
  mark_children_as_parts();
}

TextArea::~TextArea() {
  // The three parts are members, destroyed after this body but before the Widget base. Detaching
  // them here keeps the base from still holding children that are gone.
  scroll_bar.unparent();
  text_panel.unparent();
  box.unparent();
}

// ---- Text.

void TextArea::set_text(const std::string& text) {
  // Splits at "\n" only and always leaves at least one row: "" gives one empty row, "a\nb\n" gives
  // "a", "b" and "". The limits on characters, rows and row length are not applied, and `changed`
  // is not emitted.
  cursor_col = cursor_row = first_col = first_row = 0;
  lines.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // first_row is already 0, so the range is brought in line without a round through scrolled.
  range.set_val_without_signal(0);
  update_scroll_bar();
  queue_redraw();
}

std::string TextArea::get_text() const {
  std::string out;
  out.reserve(static_cast<size_t>(get_char_count()));
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::string TextArea::get_line(int32_t row) const {
  if (row < 0 || row >= get_row_count()) return {};
  return lines[static_cast<size_t>(row)];
}

int32_t TextArea::get_char_count() const {
  int64_t count = 0;
  for (const std::string& line : lines) count += static_cast<int64_t>(line.size()) + 1;
  return to_int(count);
}

// Goes below zero when the text is already over the maximum: with a maximum of 5, a row "abcdef"
// counts 7 and gives −2.
int32_t TextArea::get_chars_left() const {
  if (max_char_count < 0) return -1;
  return to_int(int64_t{max_char_count} - get_char_count());
}

int32_t TextArea::get_rows_left() const {
  if (max_row_count < 0) return -1;
  return to_int(int64_t{max_row_count} - get_row_count());
}

// A column outside the row is ignored, not clamped; the position just behind the last character is
// allowed.
void TextArea::set_col(int32_t col) {
  if (col < 0 || col > current_length()) return;
  cursor_col = col;
  follow_cursor();
}

// Pulls the column back to the new row's length, unlike move_rows, which lets it stand past the
// end.
void TextArea::set_row(int32_t row) {
  if (row < 0 || row >= get_row_count()) return;
  cursor_row = row;
  cursor_col = std::min(cursor_col, current_length());
  follow_cursor();
}

// Works through the bytes as unsigned, so those from 128 up are not taken for control characters.
// "a\r\nb" becomes two rows, as "\r" breaks and "\n" is skipped. When the row limit refuses a
// break, the text goes on in the same row.
void TextArea::append_at_cursor(const std::string& text) {
  const AliveToken still = alive_token();
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\r') {
      line_break();
      ++at;
    } else if (c < ' ') {
      ++at;
    } else {
      // Without a row-length limit no character breaks the line: a run goes
      // in at once, so a long paste into a long line stays linear; each of
      // its characters is then told of.
      size_t end = at + 1;
      // With a row-length limit the characters go in one by one, because insert_raw tests the
      // limit once per call and may move the cursor to a new row.
      if (max_row_length < 0) {
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= ' ') ++end;
      }
      // The whole run is in place before the first notice, so a handler called for its first
      // character already sees all of it.
      insert_raw(text.substr(at, end - at));
      for (; at < end; ++at) {
        notify_changed();
        // A handler may have destroyed the area; nothing of it, the final scrolling included, may
        // be touched then.
        if (!still) return;
      }
    }
  }
  // The view follows once.
  follow_cursor();
  update_scroll_bar();
}

// Keeps one empty row, as the cursor needs a row to stand on. Only the signal is emitted here, not
// the two virtual hooks.
void TextArea::clear() {
  lines.assign(1, std::string());
  cursor_col = cursor_row = first_col = first_row = 0;
  range.set_val_without_signal(0);
  update_scroll_bar();
  queue_redraw();
  changed_signal();
}

void TextArea::delete_char() {
  backspace();
}

void TextArea::delete_line() {
  if (get_row_count() == 1) {
    // Emptying an empty text changes nothing, so nobody is told.
    if (lines.front().empty()) return;
    lines.front().clear();
  } else {
    lines.erase(lines.begin() + cursor_row);
    // Needed after the last row is removed: with three rows and the cursor on row 2, two rows
    // remain and the cursor goes to row 1.
    cursor_row = std::min(cursor_row, get_row_count() - 1);
  }
  cursor_col = 0;
  follow_cursor();
  update_scroll_bar();
  notify_changed();
}

void TextArea::changed_signal() {
  // Emitted through a handle of its own: a handler may destroy the area,
  // and the signal with it.
  const sigc::signal<void()> held = changed;
  held.emit();
}

// The signal comes last because its handlers may destroy the area. Callers must make this their
// final step or check an alive token afterwards, as append_at_cursor does.
void TextArea::notify_changed() {
  changed_hook();
  changed_user();
  changed_signal();
}

void TextArea::set_line_spacing(int32_t spacing) {
  line_spacing = spacing;
  queue_redraw();
}

void TextArea::set_justify(int32_t value) {
  justify = value;
  queue_redraw();
}

void TextArea::set_read_only(bool on) {
  read_only = on;
  queue_redraw();
}

void TextArea::set_color(const RGBA_Color& color) {
  text_color = color;
  queue_redraw();
}

void TextArea::set_read_only_color(const RGBA_Color& color) {
  read_only_color = color;
  queue_redraw();
}

void TextArea::set_font(const FontRef& ref) {
  font = ref;
  queue_redraw();
}

// ---- Editing.

void TextArea::insert_raw(const std::string& text) {
  std::string& line = current_line();
  // move_rows can leave the cursor beyond a shorter row. Spaces fill the gap first: "x" typed at
  // column 6 of "abc" gives "abc", three spaces and "x", with the cursor at 7.
  if (cursor_col > static_cast<int32_t>(line.size())) {
    line.resize(static_cast<size_t>(cursor_col), ' ');
  }
  line.insert(static_cast<size_t>(std::max(cursor_col, 0)), text);
  const int64_t advanced = int64_t{cursor_col} + static_cast<int64_t>(text.size());
  if (advanced <= static_cast<int64_t>(line.size())) cursor_col = to_int(advanced);
  // The break falls at the cursor, after the insertion: with a limit of 3, "d" typed behind "abc"
  // leaves "abcd" and an empty row below. An "x" typed at the front of "abc" puts the cursor at 1,
  // below the limit, so that row grows without a break.
  if (max_row_length >= 0 && static_cast<int64_t>(line.size()) > max_row_length &&
      cursor_col >= max_row_length) {
    line_break();
  }
}

void TextArea::insert_text(const std::string& text) {
  insert_raw(text);
  follow_cursor();
  update_scroll_bar();
  notify_changed();
}

bool TextArea::line_break() {
  if (max_row_count >= 0 && get_row_count() >= max_row_count) return false;
  std::string& line = current_line();
  const auto at = std::min(static_cast<size_t>(std::max(cursor_col, 0)), line.size());
  // The tail is copied and cut off before the insert, since inserting into a deque invalidates
  // references such as `line`. "hello" broken at column 2 becomes "he" and "llo"; a cursor past
  // the end gives an empty new row.
  std::string tail = line.substr(at);
  line.erase(at);
  lines.insert(lines.begin() + cursor_row + 1, std::move(tail));
  ++cursor_row;
  cursor_col = 0;
  return true;
}

void TextArea::backspace() {
  if (cursor_col > 0) {
    std::string& line = current_line();
    const auto at = static_cast<size_t>(cursor_col - 1);
    // Past the row's end there is no character to remove, so only the column steps back.
    if (at < line.size()) line.erase(at, 1);
    --cursor_col;
  } else if (cursor_row > 0) {
    // Joins this row to the one above. The text is taken out before its row is erased, and the
    // column is read before the append, so the cursor lands on the seam: "ab" and "cd" become
    // "abcd" with the cursor at 2.
    std::string joined = std::move(current_line());
    lines.erase(lines.begin() + cursor_row);
    --cursor_row;
    cursor_col = current_length();
    current_line() += joined;
  } else {
    return;
  }
  follow_cursor();
  update_scroll_bar();
  notify_changed();
}

// The cursor stays where it is: the character after it goes, or at the row's end the next row is
// pulled up. At the end of the last row nothing happens and nobody is told.
void TextArea::delete_forward() {
  if (cursor_col < current_length()) {
    current_line().erase(static_cast<size_t>(cursor_col), 1);
  } else if (cursor_row + 1 < get_row_count()) {
    std::string next = std::move(lines[static_cast<size_t>(cursor_row) + 1]);
    lines.erase(lines.begin() + cursor_row + 1);
    current_line() += next;
  } else {
    return;
  }
  follow_cursor();
  update_scroll_bar();
  notify_changed();
}

void TextArea::move_rows(int32_t delta) {
  // Added in 64 bits so a large delta cannot overflow, then held within the existing rows; a page
  // step past either end stops at the first or last row.
  const int64_t row = std::clamp<int64_t>(int64_t{cursor_row} + delta, 0, get_row_count() - 1);
  // The column stays: typing past a shorter line's end pads it.
  cursor_row = static_cast<int32_t>(row);
  follow_cursor();
}

// ---- Measuring and scrolling.

float TextArea::text_scale() const {
  // The drawing area's scale wins when there is one, so that measuring and drawing agree.
  const Drawable* area = get_draw_area();
  return area != nullptr ? area->get_scale() : get_scale();
}

int32_t TextArea::width_of(const std::string& text) const {
  return measure_text_width(text_scale(), text, font, false);
}

int32_t TextArea::get_line_height() const {
  Drawable* area = get_draw_area();
  return area != nullptr ? area->get_font_height(font, text_scale()) : 0;
}

int32_t TextArea::get_visible_rows() const {
  const int64_t step = int64_t{get_line_height()} + line_spacing;
  // A line spacing that cancels the height counts as no measure at all.
  if (get_line_height() <= 0 || step < 1) return kFallbackVisible;
  // Counts whole rows only: a height of 101 with a line height of 18 and a spacing of 2 gives 100
  // / 20 = 5. The result can be 0, so follow_cursor raises it to 1.
  return to_int((int64_t{get_height()} - 1) / step);
}

int32_t TextArea::get_visible_columns() const {
  // Measured in widths of a space, with negative paddings taken as 0. A width of 101 without
  // padding, less a visible bar of 20, leaves 80, which is 10 columns when a space is 8 wide.
  int64_t room = int64_t{get_width()} - 1 - std::max(padding_left, 0) - std::max(padding_right, 0);
  if (scroll_bar.is_visible()) room -= scroll_bar.get_width();
  const int32_t space = get_draw_area() != nullptr ? width_of(" ") : 0;
  if (space <= 0) return kFallbackVisible;
  return to_int(room / space);
}

void TextArea::follow_cursor() {
  // Scrolls just far enough to show the cursor's row: with 5 visible rows from row 0, a cursor on
  // row 7 makes row 3 the first, showing 3 to 7.
  const int32_t visible = std::max(get_visible_rows(), 1);
  if (cursor_row < first_row) {
    first_row = cursor_row;
  } else if (int64_t{cursor_row} >= int64_t{first_row} + visible) {
    first_row = cursor_row - (visible - 1);
  }
  if (cursor_col < first_col) first_col = cursor_col;
  const std::string& line = lines[static_cast<size_t>(cursor_row)];
  const int64_t limit = int64_t{get_width()} - kRightReserve;
  // Both ends are capped at the row's length, so columns past its end add no width here.
  const auto shown_width = [&](int32_t from) {
    const auto start = std::min(static_cast<size_t>(from), line.size());
    const auto end = std::min(static_cast<size_t>(std::max(cursor_col, from)), line.size());
    return int64_t{width_of(line.substr(start, end - start))};
  };
  // The first column whose run up to the cursor is narrower than the limit:
  // the widths only shrink as the start moves right, so halve the gap.
  if (first_col < cursor_col && shown_width(first_col) >= limit) {
    // No glyph is narrower than a pixel: the answer lies within the last
    // `limit` columns.
    const int64_t nearest = int64_t{cursor_col} - std::max<int64_t>(limit, 0) - 1;
    // With a width of 200 the limit is 192, so for a cursor at column 1000 the search starts no
    // earlier than 807 instead of measuring nearly the whole row.
    int32_t low = to_int(std::max<int64_t>(int64_t{first_col} + 1, nearest));
    int32_t high = cursor_col;
    while (low < high) {
      // `mid` stays below `high`, so each round shrinks the gap and the loop ends, at the latest
      // on the cursor's own column.
      const int32_t mid = low + (high - low) / 2;
      if (shown_width(mid) >= limit) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    first_col = low;
  }
  range.set_max(std::max(get_row_count(), 1));
  range.set_page_size(visible);
  range.set_val(first_row);
  queue_redraw();
}

void TextArea::update_scroll_bar() {
  const int32_t visible = get_visible_rows();
  // With 5 visible rows, 4 rows hide the bar and 5 show it. While it is hidden the range is left
  // as it was.
  if (get_row_count() < visible) {
    if (scroll_bar.is_visible()) scroll_bar.hide();
    return;
  }
  if (!scroll_bar.is_visible()) scroll_bar.show();
  range.set_max(get_row_count());
  range.set_page_size(visible);
  range.set_val(first_row);
}

void TextArea::scrolled() {
  // Only the view moves. The cursor may end up outside it, where draw leaves it out until the next
  // follow_cursor brings it back.
  first_row = range.get_int_val();
  queue_redraw();
}

void TextArea::resize_hook() {
  update_scroll_bar();
}

// ---- Drawing.

void TextArea::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  if (w < 1 || h < 1) {
    log_message("TOO SMALL\n", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  // The panel goes first, as the rows, the focus frame and the cursor are painted over it.
  area->draw_style(panel_style, 0, 0, w, h);
  const int32_t line_height = get_line_height();
  const int64_t step = int64_t{line_height} + line_spacing;
  const int32_t visible = get_visible_rows();
  const RGBA_Color& color = read_only ? read_only_color : text_color;
  const int32_t top = std::max(padding_top, 0);
  const int32_t left = std::max(padding_left, 0);
  const int32_t right = std::max(padding_right, 0);
  const int32_t cut = w - kRightReserve;
  const float scale = text_scale();
  for (int32_t i = 0; i < visible; ++i) {
    const int64_t row = int64_t{first_row} + i;
    if (row < 0 || row >= get_row_count()) break;
    const std::string& line = lines[static_cast<size_t>(row)];
    const auto from = std::min(static_cast<size_t>(std::max(first_col, 0)), line.size());
    // No glyph is narrower than a pixel: the rest would be cut anyway.
    const std::string shown = line.substr(from, static_cast<size_t>(std::max(w, 0)) + 1);
    const int64_t line_width = width_of(shown);
    int64_t x = left;
    // A width of 200 and a line of 80 start at 60. A line wider than the area would start below
    // zero and is held at 0 further down. Any value other than center or right, the initial −1
    // included, leaves the line at the left.
    if (justify == JUSTIFY_CENTER) x = (int64_t{w} - line_width) / 2;
    if (justify == JUSTIFY_RIGHT) x = int64_t{w} - line_width - right;
    x = std::max<int64_t>(x, 0);
    const int32_t y = to_int(top + i * step);
    area->draw_text_cut(scale, to_int(x), y, shown, color, cut, font, false, false);
  }
  if (!read_only && has_focus()) {
    area->draw_rect(text_color, 1, 1, w - 3, h - 3);
    const int64_t row = int64_t{cursor_row} - first_row;
    if (row >= 0 && row < visible) {
      const std::string& line = current_line();
      const auto from = std::min(static_cast<size_t>(std::max(first_col, 0)), line.size());
      const auto to = std::min(static_cast<size_t>(std::max(cursor_col, 0)), line.size());
      // For a cursor beyond the row's end, counts the spaces that insert_raw would fill in, so the
      // cursor is drawn where the next character will go.
      const int64_t padded =
          std::max<int64_t>(int64_t{cursor_col} - static_cast<int64_t>(line.size()), 0);
      int64_t cx = int64_t{left} + width_of(line.substr(from, to > from ? to - from : 0)) +
                   padded * width_of(" ");
      const int32_t cy = to_int(top + row * step);
      // Keeps the cursor line on the last pixel column when it would fall outside the area.
      cx = std::min<int64_t>(cx, w - 1);
      area->draw_line(text_color, to_int(cx), cy, to_int(cx), to_int(int64_t{cy} + line_height));
    }
  }
}

// ---- Input.

bool TextArea::handle_event(Event* event) {
  if (event == nullptr) return false;
  if (event->type == KEY) return handle_key(*event);
  if (event->type == MOUSE_BUTTON) {
    const Event::Mouse_Button& button = event->mouse_button;
    if (button.button_index == 4) {
      // Only the press scrolls; the release is taken as well but does nothing, so one wheel step
      // is not counted twice.
      if (button.pressed) range.set_val(range.get_val() + kWheelUpStep);
    } else if (button.button_index == 5) {
      if (button.pressed) range.set_val(range.get_val() + kWheelDownStep);
    } else if (button.pressed && !read_only) {
      grab_focus();
    }
    return true;
  }
  if (event->type == MOUSE_WHEEL) {
    // The platform layer reports the wheel on its own, not as buttons 4 and 5.
    if (event->mouse_wheel.up) range.set_val(range.get_val() + kWheelUpStep);
    if (event->mouse_wheel.down) range.set_val(range.get_val() + kWheelDownStep);
    return true;
  }
  return false;
}

bool TextArea::handle_key(const Event& event) {
  const Event::Key& key = event.key;
  if (!key.pressed) return false;
  const int32_t code = key.code;
  // 0 when not even one row fits, and the page keys then leave the cursor in place.
  const int32_t page = get_visible_rows();
  switch (code) {
    case kKeyBackspace:
      // In a read-only area the editing keys are still taken, just without effect; the movement
      // keys keep working.
      if (!read_only) backspace();
      return true;
    case kKeyDelete:
      if (!read_only) delete_forward();
      return true;
    case kKeyUp:
      move_rows(-1);
      return true;
    case kKeyDown:
      move_rows(1);
      return true;
    case kKeyRight:
      // Left and Right stay within the row. From a column past the end, Right does nothing, Left
      // steps back one column and End returns to the real length.
      if (cursor_col < current_length()) ++cursor_col;
      follow_cursor();
      return true;
    case kKeyLeft:
      if (cursor_col > 0) --cursor_col;
      follow_cursor();
      return true;
    case kKeyHome:
      cursor_col = 0;
      follow_cursor();
      return true;
    case kKeyEnd:
      cursor_col = current_length();
      follow_cursor();
      return true;
    case kKeyPageUp:
      move_rows(-page);
      return true;
    case kKeyPageDown:
      move_rows(page);
      return true;
    default:
      break;
  }
  if (code == kKeyV && key.mod.control) {
    Clipboard* clipboard = Clipboard::get_instance();
    // Pasting follows the rules of append_at_cursor, so only "\r" in the clipboard text starts a
    // new row.
    if (!read_only && clipboard != nullptr) append_at_cursor(clipboard->get_text());
    return true;
  }
  const int32_t c = key.ascii;
  if (c == 0 || c > 255 || key.mod.control || key.mod.alt) return false;
  if (read_only) return true;
  // The count includes one for each row, so a maximum of 10 leaves room for 9 characters in a
  // single row. At the limit the key is swallowed, and that goes for a typed "\r" too.
  if (max_char_count >= 0 && get_char_count() >= max_char_count) return true;
  if (inserted_directly(c)) {
    insert_text(std::string(1, static_cast<char>(c)));
  } else {
    append_at_cursor(std::string(1, static_cast<char>(c)));
  }
  return true;
}

// ---- Skins and attributes.

void TextArea::set_skin_internal(Skin* item) {
  // Only the entries the skin holds replace a setting; the others keep their present values.
  if (item == nullptr) return;
  if (item->is_var("scrollbar") && item->get_var_type("scrollbar") == DynamicDataStruct::T_DDS) {
    scroll_bar.set_skin(Skin::get_item(*item, "scrollbar"));
  }
  if (item->is_var("color")) text_color = Skin::get_color(*item, "color");
  if (item->is_var("color_readonly")) read_only_color = Skin::get_color(*item, "color_readonly");
  if (item->is_var("background_color")) {
    panel_style.set_mode(StyleBox::FLAT);
    panel_style.set_flat_center_color(Skin::get_color(*item, "background_color"));
  }
  if (item->is_var("font")) font = Skin::get_font(*item, "font");
  // "texture_id" is preferred over "panel_texture_id". As this comes after the background color, a
  // texture with a valid id sets the panel's final mode, while a negative id leaves the panel as
  // it is.
  const char* texture_key = item->is_var("texture_id")         ? "texture_id"
                            : item->is_var("panel_texture_id") ? "panel_texture_id"
                                                               : nullptr;
  if (texture_key != nullptr) {
    const int32_t id = Skin::get_texture_id(*item, texture_key);
    if (id >= 0) {
      panel_style.set_mode(StyleBox::TEXTURE);
      panel_style.set_texture_ID(id);
      panel_style.set_border(Skin::get_border(*item, "border_margins"));
      queue_redraw();
    }
  }
}

// True means the name was known, even if its value could not be used: an unreadable size, a
// padding without both numbers or an unknown alignment leaves the old setting. Other names go to
// Widget.
bool TextArea::configure(const std::string& name, const std::string& value) {
  if (name == "text") {
    set_text(value);
  } else if (name == "color") {
    text_color = read_only_color = RGBA_Color(value, 255);
    queue_redraw();
  } else if (name == "font-name") {
    font.set_font(value);
    queue_redraw();
  } else if (name == "font-size") {
    int32_t size = 0;
    if (AttributeText::read_int(value, size)) font.style.size = size;
    queue_redraw();
  } else if (name == "padding") {
    int32_t vertical = 0;
    int32_t horizontal = 0;
    if (AttributeText::read_padding(value, vertical, horizontal) == 2) {
      padding_top = padding_bottom = vertical;
      padding_left = padding_right = horizontal;
      queue_redraw();
    }
  } else if (name == "align") {
    if (value == "left") set_justify(JUSTIFY_LEFT);
    if (value == "center") set_justify(JUSTIFY_CENTER);
    if (value == "right") set_justify(JUSTIFY_RIGHT);
  } else {
    return Widget::configure(name, value);
  }
  return true;
}
