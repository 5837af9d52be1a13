#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class ConfigItem;
struct Event;
class Skin;

// Paragraphs of text (items) word-wrapped to the width, optionally with
// markup, and a vertical scroll bar shown while they are taller than the
// box. Each item has its own colours and tooltip data; a maximum item count
// makes a rolling log. Without word wrap every item is one cut row. Main
// thread only.
class WrapLabel : public Widget {
 public:
  static constexpr int32_t JUSTIFY_LEFT = 0;
  static constexpr int32_t JUSTIFY_CENTER = 1;
  static constexpr int32_t JUSTIFY_RIGHT = 2;
  static constexpr int32_t SCROLLBAR_RIGHT = 2;
  static constexpr int32_t SCROLLBAR_LEFT = 3;

  // One drawn line of an item, built while drawing.
  struct Line {
    std::string text;
    RGBA_Color color;
    RGBA_Color shadow_color;
  };

  struct Item {
    Item() = default;
    // The text with every backslash-"n" pair turned into a newline.
    Item(const std::string& raw, const RGBA_Color& c, const RGBA_Color& shadow);
    void assign(const std::string& raw, const RGBA_Color& c, const RGBA_Color& shadow);
    static std::string expand_newlines(const std::string& raw);

    std::string text;
    RGBA_Color color;
    RGBA_Color shadow_color;
    int32_t line_count = 0;
    // The width line_count was counted for; 0 forces a count.
    int32_t wrap_width = 0;
    // False: always one line.
    bool wrap = true;
    // Tooltip data copied to the label while the pointer is over the item.
    DynamicDataStruct data;
    std::vector<Line> lines;
  };

  WrapLabel();
  // Added to `parent` when it is not null.
  explicit WrapLabel(Widget* parent);
  ~WrapLabel() override;

  void set_text(const std::string& text);
  std::string get_text() const;
  void set_word_wrap(bool on);
  bool get_word_wrap() const { return word_wrap; }
  // 0 or below keeps every item; otherwise only the last n stay.
  void set_max_item_count(int32_t n);
  int32_t get_max_item_count() const { return max_item_count; }
  void copy_items(const WrapLabel& other);
  void set_justify(int32_t value);
  int32_t get_justify() const { return justify; }
  void set_show_dots(bool on);
  bool is_show_dots() const { return show_dots; }
  // Always switches markup on, whatever the argument.
  void set_use_richtext(bool on = true);
  bool is_rich_text() const { return rich; }
  void set_font(const std::string& name);
  void set_font(int32_t id);
  void set_font(const FontRef& ref);
  const FontRef& get_font() const { return font; }
  // The default colour and that of every item.
  void set_color(const RGBA_Color& color);
  void set_default_color(const RGBA_Color& color);
  const RGBA_Color& get_default_color() const { return default_color; }
  void set_shadow(bool on);
  bool get_shadow() const { return shadow; }
  void set_shadow_color(const RGBA_Color& color) { default_shadow_color = color; }
  void set_default_shadow_color(const RGBA_Color& color) { default_shadow_color = color; }
  const RGBA_Color& get_default_shadow_color() const { return default_shadow_color; }
  void set_top_margin(int32_t value);
  void set_bottom_margin(int32_t value);
  void set_left_margin(int32_t value);
  void set_right_margin(int32_t value);
  void set_first_line_margin(int32_t value);
  const Border& get_margins() const { return margins; }
  int32_t get_first_line_margin() const { return first_line_margin; }
  void set_row_spacing(int32_t value) { row_spacing = value; }
  int32_t get_row_spacing() const { return row_spacing; }
  void select_line(int32_t line);
  int32_t get_selected_line() const { return selected_line; }
  void set_selected_back_color(const RGBA_Color& color);
  // Vertical gradient unless the direction starts with "h" or "H"; an
  // empty direction is horizontal.
  void set_selected_back_color(const RGBA_Color& color1, const RGBA_Color& color2,
                               const std::string& direction);
  const RGBA_Color& get_selected_color1() const { return selected_color1; }
  const RGBA_Color& get_selected_color2() const { return selected_color2; }
  int32_t get_selected_mode() const { return selected_mode; }
  void set_scrollbar_enabled(bool on);
  void set_scrollbar_always_visible(bool on);
  bool is_scrollbar_always_visible() const { return scrollbar_always_visible; }
  // SCROLLBAR_RIGHT or SCROLLBAR_LEFT; anything else is logged and ignored.
  void set_scrollbar_position(int32_t position);
  VScrollBar* get_vscrollbar() { return &scrollbar; }
  VBox* get_scroll_vbox() { return &scroll_box; }
  Range* get_vrange() const { return scrollbar.get_range(); }
  int32_t get_first_line() const { return first_line; }
  const StyleBox& get_panel_style() const { return panel_style; }
  Panel* get_panel() { return &panel; }

  // Items, read-only for callers; subclasses edit them.
  int32_t get_item_count() const { return static_cast<int32_t>(items.size()); }
  const Item& get_item(int32_t index) const { return items.at(static_cast<size_t>(index)); }
  // Display pixels of one line: the font's line height plus the scaled row
  // spacing, never below 1.
  int32_t get_line_height() const;
  // Lines shown in the draw area; 0 without one.
  int32_t get_visible_line_count() const;

  // ---- Widget
  bool configure(const std::string& name, const std::string& value) override;
  void set_config_item(ConfigItem* item) override;
  void set_skin_internal(Skin* item) override;
  void create_config() override;
  void resize_childs_internal() override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void show_hook() override;
  void set_draw_area_internal() override;
  void draw() override;

 protected:
  // Counts item `index` for text width `w`, cached by wrap_width.
  int32_t count_lines(int32_t index, int32_t w);
  // Fills the item's lines for drawing at text width `w`.
  void build_lines(int32_t index, int32_t w);
  // Line counts and scroll bar for the current size; a forced recount
  // counts every item again.
  void recount(bool force);
  // Recount, not forced, then the minimum size.
  void recompute_min_size();
  int32_t total_lines() const;
  void mark_redraw();

  int32_t first_line = 0;
  int32_t row_spacing = 1;
  bool word_wrap = false;
  bool shadow = false;
  bool rich = false;
  bool show_dots = false;
  bool scrollbar_always_visible = false;
  int32_t selected_line = -1;
  RGBA_Color selected_color1{128, 128, 128, 255};
  RGBA_Color selected_color2{128, 128, 128, 255};
  int32_t selected_mode = 1;
  int32_t justify = JUSTIFY_LEFT;
  std::vector<Item> items;
  int32_t max_item_count = 1;
  Border margins{3, 2, 3, 2};
  int32_t first_line_margin = 0;
  HBox box;
  Panel panel;
  RGBA_Color default_color{0, 0, 50, 255};
  RGBA_Color default_shadow_color{0, 0, 0, 255};
  FontRef font;
  StyleBox panel_style;
  VBox scroll_box;
  VScrollBar scrollbar;
  int32_t cached_width = 0;
  int32_t cached_height = 0;

 private:
  // The step the loops of counting and building share: how many raw
  // characters the next line takes and how many are skipped after it.
  void next_cut(std::string_view rest, int32_t w, bool first, size_t& cut, size_t& skip);
  void on_scroll();
  bool on_panel_input(Event* event);
  void set_margin(int32_t& field, int32_t value, bool force);
  // The text scale of measuring: the draw area's, 1 without one.
  float area_scale() const;
  int32_t scrollbar_width() const;

  // Showing or hiding the scroll bar lays the label out, which recounts.
  bool recounting = false;
};
