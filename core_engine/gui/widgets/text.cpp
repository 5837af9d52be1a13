/*
 * A single-line text input with selection, clipboard, undo, history, password masking and drag and
 * drop. The cursor, the scroll position `first_visible` and the selection are byte offsets into
 * display_text; in password mode real_text holds what was typed and display_text a mask of equal
 * length. Input enters through handle_event, which treats the mouse itself and sends keys on to
 * handle_key and handle_pressed_key. Edits usually end in set_cursor_pos, which rescrolls, and
 * then changed_signal. A handler there may destroy the field, so code that continues afterwards
 * checks an AliveToken first.
 */
#include "core_engine/gui/widgets/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/clipboard.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/misc/timers/central_timer.h"

namespace {

// Key codes the field reacts to.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyReturn = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyDelete = 127;
constexpr int32_t kKeyUp = 273;
constexpr int32_t kKeyDown = 274;
constexpr int32_t kKeyRight = 275;
constexpr int32_t kKeyLeft = 276;
constexpr int32_t kKeyHome = 278;
constexpr int32_t kKeyEnd = 279;
constexpr int32_t kKeyC = 99;
constexpr int32_t kKeyK = 107;
constexpr int32_t kKeyU = 117;
constexpr int32_t kKeyV = 118;
constexpr int32_t kKeyX = 120;
constexpr int32_t kKeyZ = 122;
// The first code that inserts a character.
constexpr int32_t kFirstPrintable = 32;

constexpr const char* kTextDragType = "text";

// Pixels from a scaled value, kept in the 32-bit range.
int32_t to_pixels(double value) {
  constexpr double kLimit = 655350000.0;
  // std::clamp hands a NaN back unchanged, and converting NaN to an integer is undefined, so it is
  // caught first. The limit lies well inside the int32_t range, which keeps the cast defined.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

// Accepts the several types a skin may store a flag in: numbers count as true when non-zero,
// strings only when exactly "true". Another type gives false.
bool skin_flag(const DynamicDataStruct& item, const char* key) {
  switch (item.get_var_type(key)) {
    case DynamicDataStruct::T_BOOL:
      return item.get_bool_var(key);
    case DynamicDataStruct::T_INT:
      return item.get_int_var(key) != 0;
    case DynamicDataStruct::T_SHORT_INT:
      return item.get_short_int_var(key) != 0;
    case DynamicDataStruct::T_STRING:
      return item.get_str_var(key) == "true";
    default:
      return false;
  }
}

}  // namespace

Text::Text() : blink_timer("text_blink_timer", kBlinkMs, kBlinkMs) {
  panel_style.set_mode(StyleBox::GRADIENTS);
  panel_style.set_border(Border(2, 2, 2, 2));
  panel_style.set_flat_center_color(RGBA_Color(220, 220, 220, 255));
  // Dark on indices 0 and 1, light on 2 and 3: the opposite order to the light and dark arguments
  // of StyleBoxConfig::buttonize_style.
  panel_style.set_gradient_color(0, RGBA_Color(100, 100, 120, 255));
  panel_style.set_gradient_color(1, RGBA_Color(100, 100, 120, 255));
  panel_style.set_gradient_color(2, RGBA_Color(220, 220, 220, 255));
  panel_style.set_gradient_color(3, RGBA_Color(220, 220, 220, 255));
  selection_style.set_mode(StyleBox::FLAT);
  selection_style.set_flat_center_color(RGBA_Color(100, 100, 255, 255));
  blink_timer.event.connect(sigc::mem_fun(*this, &Text::blink));
  set_allow_focus(true);
  set_cursor_mode(CURSOR_TEXT);
  set_default_min_size(50, 50);
  config_widget("Text");
  set_skin_item("text");
}

Text::~Text() {
  // The timer's event is bound to this object, so it is stopped before the members go.
  blink_timer.stop();
}

// ---- Texts.

void Text::set_text(const std::string& text) {
  // A text over the limit is refused whole, before anything is cleared, so the old content stays.
  // A max_length of 0 means no limit.
  if (max_length != 0 && text.size() > static_cast<size_t>(max_length)) return;
  display_text.clear();
  real_text.clear();
  previous_text.clear();
  previous_real_text.clear();
  first_visible = 0;
  cursor = 0;
  append_at_cursor(text);
}

std::string Text::get_text() const {
  return password_mode ? real_text : display_text;
}

void Text::append_at_cursor(const std::string& text) {
  // Clamped before the cast, since a negative cursor would become a huge size_t and insert would
  // throw.
  const auto at = static_cast<size_t>(std::clamp(cursor, 0, length()));
  // The validator is given the whole text as it would become, not just the inserted part. The
  // empty() test is needed because emitting a sigc signal without slots returns false, which would
  // refuse every insertion. Password text is not passed to validators.
  if (!validate.empty() && !password_mode) {
    std::string candidate = display_text;
    candidate.insert(at, text);
    const AliveToken still = alive_token();
    // Emitted through a handle of its own: a handler may destroy the field.
    const sigc::signal<bool(std::string)> held = validate;
    if (!held.emit(candidate) || !still) return;
  }
  // The insertion is all or nothing: with a limit of 10 and 8 characters present, adding 3 inserts
  // none of them rather than the first 2.
  const bool too_long =
      max_length != 0 && display_text.size() + text.size() > static_cast<size_t>(max_length);
  if (!too_long) {
    if (!password_mode) {
      previous_text = display_text;
      display_text.insert(at, text);
    } else {
      // One asterisk per typed byte keeps both strings equally long, so the same offset serves for
      // either.
      real_text.insert(std::min(at, real_text.size()), text);
      display_text.insert(at, text.size(), '*');
    }
    set_cursor_pos(static_cast<int32_t>(at + text.size()));
  }
  changed_signal();
}

void Text::changed_signal() {
  // A handler that edits the text lands here again; the guard ends that inner call at once, so a
  // handler can correct the text without endless recursion. The guard stays up through
  // changed_user, so edits made there are not announced either.
  if (change_guard) return;
  change_guard = true;
  const AliveToken still = alive_token();
  // Emitted through a handle of its own: a handler may destroy the field,
  // and the signal with it.
  const sigc::signal<void()> held = changed;
  held.emit();
  if (!still) return;
  changed_user();
  change_guard = false;
}

// Replaces the whole text and rebuilds the mask where needed. The cursor and scroll position are
// left alone, so the caller must bring them back into range, as browse_history does.
void Text::assign_texts(const std::string& typed) {
  if (password_mode) {
    real_text = typed;
    display_text.assign(typed.size(), '*');
  } else {
    display_text = typed;
  }
}

// Keeps a single undo step, which Ctrl+Z restores; it must run before the text is altered.
void Text::save_previous() {
  previous_text = display_text;
  previous_real_text = real_text;
}

// Removes the byte before the cursor: in "abcd" with the cursor at 3, offset 2 goes, leaving "abd"
// and the cursor at 2. At the start of the text nothing happens and `changed` is not emitted.
void Text::delete_char() {
  if (display_text.empty() || cursor <= 0) return;
  const auto at = static_cast<size_t>(std::min(cursor, length()) - 1);
  display_text.erase(at, 1);
  if (password_mode && at < real_text.size()) real_text.erase(at, 1);
  set_cursor_pos(static_cast<int32_t>(at));
  changed_signal();
}

void Text::clear() {
  select_none();
  display_text.clear();
  real_text.clear();
  previous_text.clear();
  previous_real_text.clear();
  first_visible = 0;
  cursor = 0;
  queue_redraw();
  changed_signal();
}

void Text::select_all() {
  selection.start = 0;
  selection.end = length();
  selection.active = true;
  queue_redraw();
}

void Text::select_none() {
  selection.start = selection.end = 0;
  selection.active = false;
  queue_redraw();
}

// Switching the mode in either direction empties the field, so typed text is not carried from
// masked to plain display.
void Text::set_password_mode(bool on) {
  password_mode = on;
  display_text.clear();
  real_text.clear();
  first_visible = 0;
  cursor = 0;
  select_none();
}

void Text::set_color(const RGBA_Color& color) {
  text_color = color;
  queue_redraw();
}

void Text::set_focus_color(const RGBA_Color& color) {
  focus_color = color;
  queue_redraw();
}

void Text::set_justify(int32_t value) {
  justify = value;
  queue_redraw();
}

void Text::set_allow_selection(bool on) {
  allow_selection = on;
  if (!on) select_none();
}

void Text::set_read_only(bool on) {
  if (read_only == on) return;
  read_only = on;
  queue_redraw();
}

void Text::set_cursor_blinking(bool on) {
  cursor_blinking = on;
  // Starts with the cursor shown, so it is visible at once instead of after the first timer tick.
  blink_phase = true;
  if (on) {
    // A field made before the central timer existed is not linked yet.
    if (blink_timer.get_central_timer() == nullptr) {
      blink_timer.set_central_timer(CentralTimer::get_instance());
    }
    blink_timer.start();
  } else {
    blink_timer.stop();
  }
  queue_redraw();
}

void Text::blink() {
  blink_phase = !blink_phase;
  queue_redraw();
}

void Text::set_history_enabled(bool on, uint32_t max_size) {
  history_enabled = on;
  history_max_size = max_size;
  if (!on) clear_history();
}

void Text::clear_history() {
  history.clear();
  history_index = 0;
}

void Text::set_font(const FontRef& ref) {
  font = ref;
  // The minimum height is computed from the font, so it has to be worked out again.
  update_min_size();
  queue_redraw();
}

void Text::set_use_richtext(bool on) {
  rich_text = on;
  queue_redraw();
}

// ---- Measuring and scrolling.

float Text::text_scale() const {
  // The drawing area's scale is preferred so that measured widths match what draw() paints; the
  // widget's own scale serves until there is an area.
  const Drawable* area = get_draw_area();
  return area != nullptr ? area->get_scale() : get_scale();
}

int32_t Text::width_of(const std::string& text) const {
  return measure_text_width(text_scale(), text, font, rich_text);
}

int32_t Text::fitting(const std::string& text, int32_t max_width) const {
  if (max_width <= 0) return 0;
  return count_fitting_chars(text_scale(), text, font, max_width, rich_text);
}

int32_t Text::scaled_horizontal_padding() const {
  return to_pixels(static_cast<double>(padding_horizontal) * text_scale());
}

int32_t Text::scaled_vertical_padding() const {
  return to_pixels(static_cast<double>(padding_vertical) * text_scale());
}

void Text::set_cursor_pos(int32_t position) {
  // Any position is accepted and pulled into the text, which lets callers pass cursor + 1 or
  // cursor - 1 without testing the ends. Code that shortens display_text should come through here:
  // draw() passes first_visible to substr, which throws when the offset is past the end.
  cursor = std::clamp(position, 0, length());
  scroll_to_cursor();
  queue_redraw();
}

// Moves first_visible as little as needed to show the cursor, and afterwards keeps it at or below
// the cursor. draw() depends on that order when it subtracts the two and casts the result to
// size_t.
void Text::scroll_to_cursor() {
  first_visible = std::clamp(first_visible, 0, length());
  const int64_t padding2 = 2 * int64_t{scaled_horizontal_padding()};
  if (cursor < first_visible) {
    first_visible = cursor;
  } else if (cursor > first_visible) {
    const std::string shown = display_text.substr(static_cast<size_t>(first_visible),
                                                  static_cast<size_t>(cursor - first_visible));
    // The part of the text left of the cursor that sticks out of the field. With a width of 100,
    // 14 pixels of padding in total and twelve 10-pixel characters before the cursor, it is 120 +
    // 14 - 100 = 34. Three characters fit in 34 pixels, and one more is scrolled off to cover the
    // rest, so first_visible goes up by 4 and 80 + 14 pixels remain.
    const int64_t overflow = int64_t{width_of(shown)} + padding2 - get_width();
    if (overflow > 0) {
      const std::string rest = display_text.substr(static_cast<size_t>(first_visible));
      first_visible += 1 + fitting(rest, to_pixels(static_cast<double>(overflow)));
      first_visible = std::min(first_visible, cursor);
    }
  }
  if (first_visible > 0) {
    // Limits the scroll after the text got shorter or the field wider, so that no needless gap
    // stays at the right. Twenty 10-pixel characters in the same 100-pixel field give an excess of
    // 114, hence a limit of 1 + 11 = 12, which leaves the last eight showing.
    const int64_t excess = int64_t{width_of(display_text)} - get_width() + padding2;
    // A text that fits whole scrolls back to its start.
    const int32_t lowest =
        excess > 0 ? 1 + fitting(display_text, to_pixels(static_cast<double>(excess))) : 0;
    first_visible = std::min(first_visible, lowest);
  }
}

// The x where the visible text begins. Right and centre alignment apply only while the whole text
// fits between the paddings; a longer one starts at the left padding so that scrolling works from
// a fixed edge. In a field 100 wide with padding 5, a 40-pixel text starts at 55 when
// right-aligned and at 30 when centred.
int32_t Text::text_left_offset() {
  const int32_t padding = scaled_horizontal_padding();
  if (justify == JUSTIFY_LEFT) return padding;
  const int32_t text_width = width_of(display_text);
  if (int64_t{text_width} >= int64_t{get_width()} - 2 * int64_t{padding}) return padding;
  if (justify == JUSTIFY_RIGHT) return get_width() - padding - text_width;
  if (justify == JUSTIFY_CENTER) return (get_width() - text_width) / 2;
  return padding;
}

void Text::set_cursor_from_x(int32_t px) {
  const std::string before = display_text.substr(0, static_cast<size_t>(first_visible));
  // Turns a widget x into a distance from the start of the whole text by adding the width scrolled
  // off and removing the left offset: x 45 with 30 scrolled off and an offset of 5 gives 70. A
  // point left of the text gives zero or less, for which fitting() answers 0.
  const int64_t at = int64_t{px} + width_of(before) - text_left_offset();
  set_cursor_pos(fitting(display_text, to_pixels(static_cast<double>(at))));
}

void Text::resize_hook() {
  // The position does not change, but setting it again rescrolls for the new width.
  set_cursor_pos(cursor);
}

int32_t Text::get_min_height_internal() {
  Drawable* area = get_draw_area();
  // Without a drawing area there is no font height to ask for, so the base class answers.
  // Otherwise a font height of 14 with scaled padding 3 gives 20.
  if (area == nullptr) return Widget::get_min_height_internal();
  return to_pixels(static_cast<double>(area->get_font_height(font, text_scale())) +
                   2.0 * scaled_vertical_padding());
}

// ---- Drawing.

void Text::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  // A read-only colour with alpha 0 counts as not set and falls back to the normal one; the text
  // colour below follows the same rule. The layers are painted back to front: background, panel,
  // selection, cursor, text, focus frame.
  const RGBA_Color& background =
      read_only && read_only_background.alpha != 0 ? read_only_background : background_color;
  if (background.alpha != 0) area->fill_rect(background, 0, 0, w - 1, h - 1);
  area->draw_style(panel_style, 0, 0, w - 1, h - 1);
  const int32_t left = text_left_offset();
  const std::string before = display_text.substr(0, static_cast<size_t>(first_visible));
  const int32_t scroll_x = width_of(before);
  if (selection.active) {
    const int32_t start_x = width_of(
        display_text.substr(0, static_cast<size_t>(std::clamp(selection.start, 0, length()))));
    const int32_t end_x = width_of(
        display_text.substr(0, static_cast<size_t>(std::clamp(selection.end, 0, length()))));
    const Border& border = panel_style.get_border();
    // The selection is measured from the start of the whole text, then shifted by the scroll and
    // cut to the field. With 30 pixels scrolled off, a selection from 10 to 70 is painted from 0
    // to 40, relative to the left offset.
    const int32_t from = std::max(0, start_x - scroll_x);
    const int32_t to = std::min(get_width() - border.left - border.right, end_x - scroll_x);
    area->draw_style(selection_style, left + from, 2, to - from, h - 5);
  }
  if (has_focus() && (!cursor_blinking || blink_phase)) {
    const std::string shown = display_text.substr(static_cast<size_t>(first_visible),
                                                  static_cast<size_t>(cursor - first_visible));
    const int32_t cx = left + width_of(shown);
    area->draw_line(focus_color, cx, 2, cx, h - 4);
  }
  // Measured from the start of the whole text, so the scrolled-off width is added: a width of 100,
  // scroll of 30 and padding of 5 allow 120 pixels. The maximum with first_visible keeps the
  // length below from going negative in a very narrow field.
  const int32_t end =
      std::max(first_visible, fitting(display_text, to_pixels(static_cast<double>(w) + scroll_x -
                                                              2.0 * scaled_horizontal_padding())));
  const std::string visible = display_text.substr(static_cast<size_t>(first_visible),
                                                  static_cast<size_t>(end - first_visible));
  const RGBA_Color& color = read_only && read_only_color.alpha != 0 ? read_only_color : text_color;
  const int32_t text_height = area->get_font_height(font, text_scale());
  area->draw_text(left, (h - text_height) / 2, visible, color, font, false, rich_text);
  if (draw_focus && has_focus()) area->draw_rect(focus_color, 0, 0, w - 1, h - 1);
}

// ---- Input.

bool Text::key_down(int32_t code) const {
  if (code < 0 || code >= kKeyStateCodes) return false;
  // One bit per key code, eight to a byte: code 99 is bit 3 of byte 12. set_key uses the same
  // layout.
  return (key_states[static_cast<size_t>(code / 8)] & (1u << (code % 8))) != 0;
}

void Text::set_key(int32_t code, bool down) {
  if (code < 0 || code >= kKeyStateCodes) return;
  const auto bit = static_cast<uint8_t>(1u << (code % 8));
  uint8_t& byte = key_states[static_cast<size_t>(code / 8)];
  byte = down ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void Text::focus_in_hook() {
  // Forgets keys held while the focus moves, so the release of a key pressed elsewhere is not
  // taken for one of ours in handle_key.
  key_states.fill(0);
}

void Text::focus_out_hook() {
  key_states.fill(0);
}

bool Text::handle_event(Event* event) {
  if (event == nullptr) return false;
  if (event->type == KEY) return handle_key(*event);
  if (event->type == MOUSE_BUTTON) {
    Event::Mouse_Button& button = event->mouse_button;
    // The dispatcher marks clicks and double clicks on the release.
    if (click_to_edit && button.button_index == 1 && button.click) {
      if (button.doubleclick) clear();
      set_read_only(false);
    }
    if (button.pressed) {
      // The cursor moves before the selection is looked at, because the test below compares the
      // new position with the old selection. A press inside an active selection leaves it
      // standing, so it can be dragged; a press outside starts a new one from this anchor.
      grab_focus();
      set_cursor_from_x(button.x);
      if (allow_selection) {
        if (button.doubleclick) {
          select_all();
          selection.select_all_by_double_click = true;
        } else if (!selection.active || cursor < selection.start || cursor > selection.end) {
          select_none();
          selection.anchor = cursor;
          selection.drag_select = true;
        }
      }
      return true;
    }
    if (allow_selection) {
      if (button.doubleclick && button.button_index == 1) {
        select_all();
        selection.select_all_by_double_click = true;
      }
      // Decides whether the selection outlives the release. It stays if it was drawn with this
      // drag, if the drag began without selecting, or if a double click made it; a plain click
      // drops it. The three flags are then reset for the next press.
      const bool dragged = selection.drag_outside || (selection.drag_select && selection.active);
      if (!dragged && !selection.select_all_by_double_click) select_none();
      selection.drag_select = false;
      selection.drag_outside = false;
      selection.select_all_by_double_click = false;
    }
    return true;
  }
  if (event->type == MOUSE_MOTION && event->mouse_motion.drag_mode) {
    if (!allow_selection) return false;
    if (selection.drag_select) {
      // Uses global coordinates relative to the widget, so the position still makes sense when the
      // pointer has left the field; set_cursor_pos limits it to the text.
      set_cursor_from_x(event->mouse_motion.x_global - get_global_x());
      // The anchor stays put while the cursor moves to either side, so the ends are sorted: anchor
      // 5 and cursor 2 select 2 to 5. Equal ends mean no selection.
      selection.start = std::min(selection.anchor, cursor);
      selection.end = std::max(selection.anchor, cursor);
      selection.active = selection.start != selection.end;
      queue_redraw();
    } else {
      selection.drag_outside = true;
    }
    return true;
  }
  return false;
}

bool Text::handle_key(const Event& event) {
  const Event::Key& key = event.key;
  const int32_t code = key.code;
  if (click_to_edit && key.pressed) {
    // Taken before the key is recorded and before the read-only test, so in click-to-edit mode
    // this Return neither reaches press_return nor enters the history.
    if (code == kKeyReturn) {
      release_focus();
      return true;
    }
    if (code == kKeyEscape) {
      set_read_only(true);
      release_focus();
      return true;
    }
  }
  if (code < kKeyStateCodes) {
    if (key.pressed) {
      set_key(code, true);
    } else {
      // The press went elsewhere: the release is not ours either.
      if (!key_down(code)) return false;
      set_key(code, false);
    }
  }
  // Comes after the key record, so presses and releases stay paired even when read-only; the key
  // counts as handled but edits nothing.
  if (read_only) return true;
  if (!key.pressed) return true;
  const AliveToken still = alive_token();
  handle_pressed_key(event);
  // The key may have run a handler that destroyed the field; nothing below may touch members then.
  // True is still answered, since the key was used.
  if (!still) return true;
  if (history_enabled) {
    // Entry 0 mirrors the text being edited and the submitted lines follow from entry 1, so the
    // list needs an entry before front() may be written.
    if (history.empty()) history.emplace_front();
    history.front() = display_text;
  }
  selection.previous_shift = key.mod.shift;
  queue_redraw();
  return true;
}

void Text::handle_pressed_key(const Event& event) {
  const Event::Key& key = event.key;
  const int32_t code = key.code;
  const bool control = key.mod.control;
  const AliveToken still = alive_token();
  if (code == kKeyBackspace) {
    save_previous();
    if (selection.active) delete_selection();
    // Deleting the selection emits `changed`, whose handler may have destroyed the field.
    if (!still) return;
    delete_char();
  } else if (code == kKeyTab) {
    cycle_focus(!key.mod.shift);
  } else if (code == kKeyReturn) {
    press_return();
  } else if (control && (code == kKeyC || code == kKeyX || code == kKeyV || code == kKeyK ||
                         code == kKeyU || code == kKeyZ)) {
    const auto at = static_cast<size_t>(std::clamp(cursor, 0, length()));
    switch (code) {
      case kKeyC:
        copy_selection();
        break;
      case kKeyX:
        cut_selection();
        break;
      case kKeyV:
        paste();
        break;
      case kKeyK:
        // Cuts everything from the cursor on: "hello world" with the cursor at 5 becomes "hello".
        // Ctrl+U below does the reverse and leaves " world" with the cursor at 0. Both drop the
        // selection, whose offsets no longer match the text.
        display_text.resize(at);
        if (password_mode) real_text.resize(std::min(at, real_text.size()));
        select_none();
        set_cursor_pos(cursor);
        changed_signal();
        break;
      case kKeyU:
        display_text.erase(0, at);
        if (password_mode) real_text.erase(0, std::min(at, real_text.size()));
        select_none();
        first_visible = 0;
        set_cursor_pos(0);
        changed_signal();
        break;
      default:  // kKeyZ
        // The replaced text is not saved, so there is no redo and a second Ctrl+Z restores the
        // same text again.
        display_text = previous_text;
        if (password_mode) real_text = previous_real_text;
        select_none();
        set_cursor_pos(std::min(cursor, length()));
        changed_signal();
        break;
    }
  } else if (code == kKeyDelete) {
    delete_after_cursor();
  } else if (code == kKeyUp || code == kKeyDown) {
    if (history_enabled) browse_history(code == kKeyUp);
  } else if (code == kKeyRight || code == kKeyLeft || code == kKeyHome || code == kKeyEnd) {
    move_cursor(code, key.mod.shift);
  } else if (key.mod.alt == control && key.ascii >= kFirstPrintable) {
    // Typed text replaces the selection. This branch takes keys with neither Ctrl nor Alt and keys
    // with both, which is how AltGr arrives on Windows; a key with just one of them inserts
    // nothing.
    if (selection.active) delete_selection();
    if (!still) return;
    append_at_cursor(std::string(1, static_cast<char>(key.ascii & 0xFF)));
  }
}

void Text::press_return() {
  if (history_enabled) {
    history_index = 0;
    // Entry 0 is the line being submitted. After "ab" and then "cd", the list is "cd", "cd", "ab";
    // once the field is cleared, handle_key turns the front into an empty line, leaving "", "cd",
    // "ab". Submitting "cd" again finds it at entry 1 and adds no duplicate. The size limit counts
    // entry 0 too, so a maximum of 3 keeps two submitted lines.
    if (!(history.size() >= 2 && history[1] == display_text)) history.push_front(display_text);
    if (history.size() > history_max_size) history.pop_back();
  }
  const AliveToken still = alive_token();
  // With a handler connected, clearing the field is left to it; without one, Return empties the
  // field here.
  if (!return_pressed.empty()) {
    const sigc::signal<void()> held = return_pressed;
    held.emit();
  } else {
    clear();
  }
  if (!still) return;
  if (display_text.empty()) select_none();
}

void Text::browse_history(bool up) {
  if (up) {
    // Up stops at the oldest entry and Down at entry 0. With "", "cd", "ab", Up gives "cd", then
    // "ab", then stays there.
    if (history_index + 1 < history.size()) ++history_index;
  } else if (history_index > 0) {
    --history_index;
  }
  if (history_index >= history.size()) return;
  const std::string entry = history[history_index];
  select_none();
  // Saved before the entry replaces the text, so Ctrl+Z brings back what stood in the field.
  save_previous();
  assign_texts(entry);
  first_visible = 0;
  cursor = 0;
  set_cursor_pos(0);
  changed_signal();
}

void Text::move_cursor(int32_t code, bool shift) {
  if (allow_selection) {
    // The anchor is taken only when the previous handled key had no Shift, so a run of shifted
    // moves extends one selection: from 4, two Shift+Left steps select 3 to 4 and then 2 to 4. A
    // move without Shift drops the selection.
    if (shift && !selection.previous_shift) selection.anchor = cursor;
    if (!shift) select_none();
  }
  switch (code) {
    case kKeyRight:
      set_cursor_pos(cursor + 1);
      break;
    case kKeyLeft:
      set_cursor_pos(cursor - 1);
      break;
    case kKeyHome:
      set_cursor_pos(0);
      break;
    default:
      set_cursor_pos(length());
      break;
  }
  if (allow_selection && shift) {
    selection.start = std::min(selection.anchor, cursor);
    selection.end = std::max(selection.anchor, cursor);
    selection.active = selection.start != selection.end;
  }
}

void Text::delete_after_cursor() {
  save_previous();
  const AliveToken still = alive_token();
  if (selection.active) delete_selection();
  if (!still) return;
  if (cursor >= length()) {
    changed_signal();
    return;
  }
  // With no selection, the byte at the cursor goes and the cursor stays: "abcd" at 1 becomes
  // "acd".
  const auto at = static_cast<size_t>(std::max(cursor, 0));
  display_text.erase(at, 1);
  if (password_mode && at < real_text.size()) real_text.erase(at, 1);
  set_cursor_pos(cursor);
  changed_signal();
}

// Brings offsets set earlier back inside a text that may have become shorter. The end is limited
// from below by the new start, so end - start is never negative when cast to size_t. For a length
// of 4, 3 to 9 becomes 3 to 4, and 6 to 9 an empty 4 to 4.
void Text::clamp_selection_to_text() {
  selection.start = std::clamp(selection.start, 0, length());
  selection.end = std::clamp(selection.end, selection.start, length());
}

void Text::delete_selection() {
  save_previous();
  clamp_selection_to_text();
  const auto start = static_cast<size_t>(selection.start);
  const auto count = static_cast<size_t>(selection.end - selection.start);
  display_text.erase(start, count);
  if (password_mode && start < real_text.size()) real_text.erase(start, count);
  cursor = std::min(cursor, length());
  first_visible = std::min(first_visible, cursor);
  select_none();
  set_cursor_pos(cursor);
  changed_signal();
}

void Text::copy_selection() {
  Clipboard* clipboard = Clipboard::get_instance();
  if (!can_use_clipboard || password_mode || clipboard == nullptr || !selection.active) return;
  clamp_selection_to_text();
  clipboard->set_text(display_text.substr(static_cast<size_t>(selection.start),
                                          static_cast<size_t>(selection.end - selection.start)));
}

void Text::cut_selection() {
  if (!can_use_clipboard || password_mode || Clipboard::get_instance() == nullptr ||
      !selection.active) {
    return;
  }
  // Copied first, as the deletion clears the selection.
  copy_selection();
  save_previous();
  delete_selection();
}

void Text::paste() {
  Clipboard* clipboard = Clipboard::get_instance();
  if (!can_use_clipboard || password_mode || clipboard == nullptr) return;
  // Read before the selection is deleted, so an empty clipboard leaves the selected text in place.
  const std::string text = clipboard->get_text();
  if (text.empty()) return;
  const AliveToken still = alive_token();
  if (selection.active) delete_selection();
  if (!still) return;
  append_at_cursor(text);
}

// ---- Drag and drop.

DragData* Text::drag_request_hook(int32_t, int32_t, int32_t) {
  if (!selection.active) return nullptr;
  clamp_selection_to_text();
  // Owned by the unique_ptr while it is filled, so nothing leaks if a step throws; release() then
  // hands the object to the caller, who has to free it.
  auto data = std::make_unique<DragData>();
  data->type = kTextDragType;
  data->kind = 0;
  const std::string selected = display_text.substr(
      static_cast<size_t>(selection.start), static_cast<size_t>(selection.end - selection.start));
  data->set_str_var("text", selected.c_str());
  return data.release();
}

bool Text::drop_query_hook(int32_t, int32_t, DragData* data) {
  return data != nullptr && data->type == kTextDragType;
}

void Text::drop_hook(int32_t px, int32_t, DragData* data) {
  if (data == nullptr || data->type != kTextDragType || password_mode) return;
  // The type is checked before reading, because a drag object marked as text need not carry a
  // string under this key.
  if (!data->is_var("text") || data->get_var_type("text") != DynamicDataStruct::T_STRING) return;
  const std::string dropped = data->get_str_var("text");
  // The old selection goes first, so dropped text is inserted at the pointer and replaces nothing.
  select_none();
  set_cursor_from_x(px);
  append_at_cursor(dropped);
}

// ---- Skins and attributes.

void Text::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  if (item->name == "style_panel") {
    panel_style = item->style;
  } else if (item->name == "style_selection") {
    selection_style = item->style;
  } else if (item->name == "config_font") {
    font = item->font;
    // Only the font affects the minimum size; the other settings just need the redraw below.
    update_min_size();
  } else if (item->name == "config_color") {
    text_color = item->color;
  } else if (item->name == "config_color_focus") {
    focus_color = item->color;
  }
  queue_redraw();
}

void Text::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  // Fonts, the panel texture and two colours are wrapped in temporary ConfigItems, so a skin takes
  // the same path as a direct set_config_item call. A key the skin lacks keeps its present value.
  if (item->is_var("font")) {
    ConfigItem font_item(ConfigItem::FONT);
    font_item.name = "config_font";
    font_item.font = Skin::get_font(*item, "font");
    set_config_item(&font_item);
  }
  if (item->is_var("panel_texture_id")) {
    ConfigItem style_item(ConfigItem::STYLEBOX);
    style_item.name = "style_panel";
    style_item.style.set_mode(StyleBox::TEXTURE);
    style_item.style.set_texture_ID(Skin::get_texture_id(*item, "panel_texture_id"));
    style_item.style.set_border(Skin::get_border(*item, "border_margins"));
    set_config_item(&style_item);
  }
  const std::pair<const char*, const char*> colours[] = {{"color", "config_color"},
                                                         {"color_focus", "config_color_focus"}};
  for (const auto& [key, name] : colours) {
    if (!item->is_var(key)) continue;
    ConfigItem colour_item(ConfigItem::COLOR);
    colour_item.name = name;
    colour_item.color = Skin::get_color(*item, key);
    set_config_item(&colour_item);
  }
  if (item->is_var("color_readonly")) read_only_color = Skin::get_color(*item, "color_readonly");
  if (item->is_var("backcolor")) background_color = Skin::get_color(*item, "backcolor");
  if (item->is_var("backcolor_readonly")) {
    read_only_background = Skin::get_color(*item, "backcolor_readonly");
  }
  // Unlike the colours above, this flag is switched off when the skin does not name it.
  draw_focus = item->is_var("draw_focus") && skin_flag(*item, "draw_focus");
  queue_redraw();
}

bool Text::configure(const std::string& name, const std::string& value) {
  if (name == "text") {
    set_text(value);
  } else if (name == "align") {
    // An unknown alignment keeps the present one and still counts as handled.
    if (value == "left") set_justify(JUSTIFY_LEFT);
    if (value == "center") set_justify(JUSTIFY_CENTER);
    if (value == "right") set_justify(JUSTIFY_RIGHT);
  } else if (name == "padding") {
    // -1 marks a side that was not given. A single value serves both sides, so one reading of 4
    // sets vertical and horizontal to 4, and a side that is still negative keeps its padding.
    int32_t vertical = -1;
    int32_t horizontal = -1;
    const int read = AttributeText::read_padding(value, vertical, horizontal);
    if (read == 0) return true;
    if (read == 1) horizontal = vertical;
    if (vertical >= 0) padding_vertical = vertical;
    if (horizontal >= 0) padding_horizontal = horizontal;
    if (vertical >= 0 || horizontal >= 0) update_min_size();
    queue_redraw();
  } else if (name == "readonly") {
    if (value == "auto") {
      // "auto" starts locked; a click then opens the field for editing and Escape locks it again,
      // through click_to_edit.
      set_read_only(true);
      click_to_edit = true;
    } else {
      set_read_only(value == "true");
    }
  } else if (name == "maxlength") {
    int32_t n = 0;
    if (AttributeText::read_int(value, n)) max_length = static_cast<uint32_t>(n);
  } else if (name == "cursor-blinking") {
    set_cursor_blinking(value == "true");
  } else {
    // Names not known here are passed to the base class, whose answer tells the caller whether the
    // attribute was taken.
    return Widget::configure(name, value);
  }
  return true;
}
