#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"
#include "core_engine/gui/widgets/widget.h"

class Range;
class Skin;
struct Event;

// A scrolling list of one-line strings with single or multiple selection;
// a double click executes a row. Main thread only.
class StringList : public Widget {
 public:
  struct Item {
    std::string text;
    bool selected = false;
  };

  StringList();
  ~StringList() override;

  void add_item(const std::string& text);
  void remove_item(int32_t index);
  void set_item_text(int32_t index, const std::string& text);
  // Empty for an invalid index.
  std::string get_item_text(int32_t index) const;
  // Scrolls the row into view and selects it; needs a draw area.
  void select(int32_t index);
  void deselect(int32_t index);
  // The first selected row, or -1.
  int32_t get_selected_row() const;
  void set_allow_multiple_selections(bool on) { allow_multiple = on; }
  bool get_allow_multiple_selections() const { return allow_multiple; }
  void clear_all();
  // Marks the row selected, runs both hooks and emits select_row.
  void select_row_signal(int32_t index);
  virtual void select_row_user(int32_t index) {}

  int32_t get_item_count() const { return static_cast<int32_t>(items.size()); }
  bool is_selected(int32_t index) const;
  int32_t get_first_visible_row() const { return first_visible_row; }
  int32_t get_row_spacing() const { return row_spacing; }
  void set_row_spacing(int32_t spacing);
  const Border& get_margins() const { return margins; }
  const RGBA_Color& get_text_color() const { return text_color; }
  void set_text_color(const RGBA_Color& color);
  const FontRef& get_font() const { return font; }
  void set_font(const FontRef& ref);
  // Rows that fit the list area; 0 without a draw area.
  int32_t get_visible_rows();
  // Font line height plus row spacing, at least 1; 1 without a draw area.
  int32_t get_row_height();
  Range* get_range() const { return scroll_bar.get_range(); }
  VScrollBar& get_scroll_bar() { return scroll_bar; }
  Panel& get_list_panel() { return list_panel; }
  const StyleBox& get_panel_style() const { return panel_style; }
  const StyleBox& get_selection_style() const { return selection_style; }

  void draw() override;
  void create_config() override;
  void set_skin_internal(Skin* item) override;
  void resize_childs_internal() override;
  void resize_hook() override;

  sigc::signal<void(int32_t)> select_row;
  sigc::signal<void(int32_t)> execute_row;

 protected:
  virtual void select_row_hook(int32_t index) {}

 private:
  bool valid(int32_t index) const { return index >= 0 && index < get_item_count(); }
  void log_invalid(int32_t index) const;
  // The scroll range's extent and page from the items and the visible rows.
  void update_range();
  void scrolled();
  bool list_input(Event* event);
  // The row under y in the list area, or -1.
  int32_t pick_row(int32_t y);

  std::vector<Item> items;
  RGBA_Color text_color{0, 0, 50, 255};
  bool allow_multiple = false;
  int32_t first_visible_row;
  int32_t row_spacing;
  Border margins;
  FontRef font;
  HBox box;
  Panel list_panel;
  VScrollBar scroll_bar;
  StyleBox panel_style;
  StyleBox selection_style;
  sigc::connection scroll_connection;
};
