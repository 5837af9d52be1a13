#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A list of coloured, optionally wrapped entries with their own tooltips,
// kept as the label's items; a maximum entry count drops the oldest entry,
// which makes it a rolling log (chat, the logger window). Main thread only.
class StringListColor : public WrapLabel {
 public:
  StringListColor();

  // Each answers the index of the last entry after the addition.
  int32_t add_item(const std::string& text, const RGBA_Color& color,
                   const RGBA_Color& shadow_color);
  int32_t add_item(const std::string& text, const RGBA_Color& color);
  int32_t add_item(const std::string& text);
  void remove_item(int32_t index);
  void set_item_wrap(int32_t index, bool wrap);
  void set_item_tooltip(int32_t index, const DynamicDataStruct& record);
  // Empty for an invalid index.
  std::string get_item_text(int32_t index) const;
  void clear_all();
  int32_t get_visible_rows() const { return get_visible_line_count(); }

 private:
  bool check_index(int32_t index) const;
  void items_changed();
};
