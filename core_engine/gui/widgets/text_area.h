#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"
#include "core_engine/gui/widgets/widget.h"

struct Event;
class Skin;

// The multi-line text editor: lines edited at a row and column cursor, with
// limits on characters, rows and row length, automatic line breaks, a
// vertical scroll bar shown while the lines do not fit and wheel scrolling.
// No selection and no undo. Texts are bytes, one character a byte. Main
// thread only.
class TextArea : public Widget {
 public:
  static constexpr int32_t JUSTIFY_LEFT = 0;
  static constexpr int32_t JUSTIFY_CENTER = 1;
  static constexpr int32_t JUSTIFY_RIGHT = 2;
  // Rows and columns counted when the font gives no measure.
  static constexpr int32_t kFallbackVisible = 8;

  sigc::signal<void()> changed;

  TextArea();
  ~TextArea() override;

  // ---- Script operations.
  void set_text(const std::string& text);
  // Every line followed by "\n".
  std::string get_text() const;
  // The row's text, "" out of range.
  std::string get_line(int32_t row) const;
  // Each line's length plus one.
  int32_t get_char_count() const;
  // −1 without a maximum.
  int32_t get_chars_left() const;
  int32_t get_rows_left() const;
  int32_t get_row_count() const { return static_cast<int32_t>(lines.size()); }
  int32_t get_row() const { return cursor_row; }
  int32_t get_col() const { return cursor_col; }
  int32_t get_line_spacing() const { return line_spacing; }
  void set_col(int32_t col);
  void set_row(int32_t row);
  // "\r" breaks the line, other characters below a space are skipped; each
  // inserted character tells of the change.
  void append_at_cursor(const std::string& text);
  void clear();
  void set_line_spacing(int32_t spacing);
  void set_justify(int32_t value);
  int32_t get_justify() const { return justify; }
  void set_read_only(bool on);
  bool is_read_only() const { return read_only; }
  void set_color(const RGBA_Color& color);
  const RGBA_Color& get_color() const { return text_color; }
  void set_read_only_color(const RGBA_Color& color);
  const RGBA_Color& get_read_only_color() const { return read_only_color; }
  void set_max_char_count(int32_t n) { max_char_count = n; }
  void set_max_row_count(int32_t n) { max_row_count = n; }
  void set_max_row_length(int32_t n) { max_row_length = n; }
  int32_t get_max_char_count() const { return max_char_count; }
  int32_t get_max_row_count() const { return max_row_count; }
  int32_t get_max_row_length() const { return max_row_length; }
  // The character before the cursor, or at column 0 the line break before
  // it, as Backspace.
  void delete_char();
  // The cursor's row; the last one left is emptied instead.
  void delete_line();
  void changed_signal();
  virtual void changed_user() {}
  virtual void changed_hook() {}

  // ---- Look and layout.
  void set_font(const FontRef& ref);
  const FontRef& get_font() const { return font; }
  int32_t get_first_visible_row() const { return first_row; }
  int32_t get_first_visible_col() const { return first_col; }
  int32_t get_padding_left() const { return padding_left; }
  int32_t get_padding_right() const { return padding_right; }
  int32_t get_padding_top() const { return padding_top; }
  int32_t get_padding_bottom() const { return padding_bottom; }
  // The font's line height in the area, 0 without one.
  int32_t get_line_height() const;
  int32_t get_visible_rows() const;
  int32_t get_visible_columns() const;
  const StyleBox& get_panel_style() const { return panel_style; }
  Range& get_range() { return range; }
  VScrollBar& get_scroll_bar() { return scroll_bar; }
  Panel& get_text_panel() { return text_panel; }
  HBox& get_box() { return box; }

  // ---- Widget overrides.
  void draw() override;
  bool handle_event(Event* event) override;
  void resize_hook() override;
  void set_skin_internal(Skin* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  bool handle_key(const Event& event);
  void insert_text(const std::string& text);
  // Inserts without following the cursor or telling anyone.
  void insert_raw(const std::string& text);
  // False when the maximum row count refuses it.
  bool line_break();
  void backspace();
  void delete_forward();
  void move_rows(int32_t delta);
  void follow_cursor();
  void update_scroll_bar();
  void notify_changed();
  void scrolled();
  float text_scale() const;
  int32_t width_of(const std::string& text) const;
  std::string& current_line() { return lines[static_cast<size_t>(cursor_row)]; }
  int32_t current_length() const {
    return static_cast<int32_t>(lines[static_cast<size_t>(cursor_row)].size());
  }

  int32_t cursor_col = 0;
  int32_t cursor_row = 0;
  int32_t first_col = 0;
  int32_t first_row = 0;
  std::deque<std::string> lines{std::string()};
  // Declared before the bar, which points at it.
  Range range{0, 0, 100, 1, 0};
  VScrollBar scroll_bar;
  Panel text_panel;
  HBox box;
  StyleBox panel_style;
  RGBA_Color text_color{0, 0, 0, 255};
  RGBA_Color read_only_color{0, 0, 0, 255};
  FontRef font;
  int32_t justify = -1;
  int32_t padding_left = -1;
  int32_t padding_right = -1;
  int32_t padding_top = -1;
  int32_t padding_bottom = -1;
  int32_t max_char_count = -1;
  int32_t max_row_count = -1;
  int32_t max_row_length = -1;
  bool read_only = false;
  int32_t line_spacing = 2;
};
