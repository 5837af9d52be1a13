#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/timers/timer_event.h"

class ConfigItem;
class DragData;
class Skin;
struct Event;

// The one-line editable text field: typing with a blinking cursor,
// horizontal scrolling, selection by mouse and keyboard, the clipboard, one
// step of undo, a password mode, a maximum length, validation, an input
// history and text drag and drop. Texts are bytes, one character a byte.
// Main thread only.
class Text : public Widget {
 public:
  static constexpr int32_t JUSTIFY_LEFT = 0;
  static constexpr int32_t JUSTIFY_CENTER = 1;
  static constexpr int32_t JUSTIFY_RIGHT = 2;
  // Keys below this code have a bit in the key-state set.
  static constexpr int32_t kKeyStateCodes = 400;
  static constexpr uint32_t kBlinkMs = 500;

  // The field's signals come first, in this order.
  sigc::signal<void()> changed;
  // The last handler's answer; false without handlers. Takes the string by
  // value: scripts connect to it as sigc::signal1<bool,string>.
  sigc::signal<bool(std::string)> validate;
  sigc::signal<void()> return_pressed;

  Text();
  ~Text() override;

  // ---- Script operations.
  // A text longer than the maximum length is refused whole: the field keeps
  // its text and nothing fires.
  void set_text(const std::string& text);
  // The typed text: in password mode not what is shown.
  std::string get_text() const;
  const std::string& get_display_text() const { return display_text; }
  void append_at_cursor(const std::string& text);
  void set_cursor_pos(int32_t position);
  int32_t get_cursor_pos() const { return cursor; }
  int32_t get_first_visible() const { return first_visible; }
  void delete_char();
  void clear();
  void select_all();
  void select_none();
  bool has_selection() const { return selection.active; }
  int32_t get_selection_start() const { return selection.start; }
  int32_t get_selection_end() const { return selection.end; }
  void set_password_mode(bool on);
  bool is_password_mode() const { return password_mode; }
  void set_max_length(uint32_t length) { max_length = length; }
  uint32_t get_max_length() const { return max_length; }
  void set_color(const RGBA_Color& color);
  const RGBA_Color& get_color() const { return text_color; }
  void set_focus_color(const RGBA_Color& color);
  const RGBA_Color& get_focus_color() const { return focus_color; }
  void set_justify(int32_t value);
  int32_t get_justify() const { return justify; }
  void set_draw_focus(bool on) { draw_focus = on; }
  bool get_draw_focus() const { return draw_focus; }
  void set_can_use_clipboard(bool on) { can_use_clipboard = on; }
  void set_allow_selection(bool on);
  void set_read_only(bool on);
  bool is_read_only() const { return read_only; }
  bool is_click_to_edit() const { return click_to_edit; }
  void set_cursor_blinking(bool on);
  bool is_cursor_blinking() const { return cursor_blinking; }
  bool get_blink_phase() const { return blink_phase; }
  void set_history_enabled(bool on, uint32_t max_size);
  void set_history_max_size(uint32_t size) { history_max_size = size; }
  uint32_t get_history_max_size() const { return history_max_size; }
  void clear_history();
  const std::deque<std::string>& get_history() const { return history; }
  uint32_t get_history_index() const { return history_index; }
  void set_font(const FontRef& ref);
  const FontRef& get_font() const { return font; }
  void set_use_richtext(bool on);
  // Vertical and horizontal, in unscaled pixels.
  int32_t get_vertical_padding() const { return padding_vertical; }
  int32_t get_horizontal_padding() const { return padding_horizontal; }
  const StyleBox& get_panel_style() const { return panel_style; }
  const StyleBox& get_selection_style() const { return selection_style; }
  // Emits `changed` unless a handler of it is running.
  void changed_signal();
  virtual void changed_user() {}

  // ---- Widget overrides.
  int32_t get_min_height_internal() override;
  void resize_hook() override;
  void draw() override;
  bool handle_event(Event* event) override;
  void focus_in_hook() override;
  void focus_out_hook() override;
  DragData* drag_request_hook(int32_t px, int32_t py, int32_t button) override;
  bool drop_query_hook(int32_t px, int32_t py, DragData* data) override;
  void drop_hook(int32_t px, int32_t py, DragData* data) override;
  void set_skin_internal(Skin* item) override;
  void set_config_item(ConfigItem* item) override;
  bool configure(const std::string& name, const std::string& value) override;

  // Where the text starts inside the field, in display pixels.
  int32_t text_left_offset();
  // Moves the cursor to the character under a field x.
  void set_cursor_from_x(int32_t px);

 private:
  struct Selection {
    int32_t start = 0;
    int32_t end = 0;
    int32_t anchor = 0;
    bool active = false;
    bool drag_select = false;
    bool drag_outside = false;
    bool previous_shift = false;
    bool select_all_by_double_click = false;
  };

  bool handle_key(const Event& event);
  void handle_pressed_key(const Event& event);
  void press_return();
  void browse_history(bool up);
  void move_cursor(int32_t code, bool shift);
  void delete_after_cursor();
  void delete_selection();
  void copy_selection();
  void cut_selection();
  void paste();
  // Keeps the undo pair: the shown text and, in password mode, the typed one.
  void save_previous();
  // Both texts from a plain one (stars on display in password mode).
  void assign_texts(const std::string& typed);
  void blink();
  bool key_down(int32_t code) const;
  void set_key(int32_t code, bool down);
  float text_scale() const;
  int32_t width_of(const std::string& text) const;
  int32_t fitting(const std::string& text, int32_t max_width) const;
  int32_t scaled_horizontal_padding() const;
  int32_t scaled_vertical_padding() const;
  void scroll_to_cursor();
  int32_t length() const { return static_cast<int32_t>(display_text.size()); }
  void clamp_selection_to_text();

  std::string display_text;
  std::string real_text;
  std::string previous_text;
  std::string previous_real_text;
  int32_t first_visible = 0;
  int32_t cursor = 0;
  uint32_t max_length = 0;
  bool change_guard = false;
  std::array<uint8_t, kKeyStateCodes / 8> key_states{};
  Selection selection;
  bool history_enabled = false;
  // The front entry is the line being typed.
  std::deque<std::string> history;
  uint32_t history_max_size = 0;
  uint32_t history_index = 0;
  bool password_mode = false;
  bool can_use_clipboard = true;
  bool draw_focus = true;
  bool allow_selection = true;
  bool read_only = false;
  bool click_to_edit = false;
  bool cursor_blinking = false;
  bool blink_phase = true;
  int32_t justify = JUSTIFY_LEFT;
  bool rich_text = false;
  FontRef font;
  StyleBox panel_style;
  StyleBox selection_style;
  RGBA_Color text_color{0, 0, 30, 255};
  RGBA_Color read_only_color{0, 0, 0, 0};
  RGBA_Color focus_color{10, 36, 106, 255};
  RGBA_Color background_color{0, 0, 0, 0};
  RGBA_Color read_only_background{0, 0, 0, 0};
  int32_t padding_vertical = 2;
  int32_t padding_horizontal = 4;
  TimerEvent blink_timer;
};
