#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/widget.h"

// A grid of colour swatches, each with a data number; a click selects one.
// With auto size the swatch edge adapts so that the grid fills the widget.
class ColorSelector : public Widget {
 public:
  struct Entry {
    RGBA_Color color;
    std::string text;
    int32_t data = 0;
  };
  static constexpr int32_t kDefaultButtonSize = 16;

  // The selection changed by a click.
  sigc::signal<void()> change;

  ColorSelector();
  ~ColorSelector() override;

  // n >= 1 fixes the edge and turns auto size off; n <= 0 turns it on.
  void set_button_size(int32_t n);
  void add_color(const std::string& text, int32_t data);
  void remove_all_colors();
  // No signal.
  void set_selected_color(const std::string& text);
  // "#000000" without a selection.
  std::string get_selected_color() const;
  bool is_selected() const;
  // 0 without a selection.
  int32_t get_selected_data() const;

  int32_t get_button_size() const { return button_size; }
  bool is_auto_size() const { return auto_size; }
  int32_t get_per_row() const { return per_row; }
  int32_t get_hovered() const { return hovered; }
  int32_t get_pressed() const { return pressed; }
  int32_t get_selected() const { return selected; }
  const std::vector<Entry>& get_entries() const { return entries; }
  // The swatch under (px, py), -1 for none.
  int32_t cell_at(int32_t px, int32_t py) const;
  void pointer_over(int32_t px, int32_t py);
  void button(int32_t px, int32_t py, bool down);

  // ---- Widget
  bool handle_event(Event* event) override;
  void mouse_leave_hook() override;
  void resize_childs_internal() override;
  int32_t get_min_height_internal() override;
  void draw() override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  // Adapts the edge to the size when auto size is on, then the row length.
  void apply_size_rule();
  int64_t needed_height(int64_t edge) const;

  std::vector<Entry> entries;
  int32_t button_size = kDefaultButtonSize;
  bool auto_size = true;
  int32_t per_row = 0;
  int32_t hovered = -1;
  int32_t pressed = -1;
  int32_t selected = -1;
};
