#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/style_box.h"

// One setting of a widget class that a skin or an editor may set; every
// item carries every value, the type says which one counts.
class ConfigItem {
 public:
  static constexpr int32_t STYLEBOX = 0;
  static constexpr int32_t RANGE = 1;
  static constexpr int32_t COLOR = 2;
  static constexpr int32_t BORDER = 3;
  static constexpr int32_t FONT = 4;

  struct ConfigRange {
    bool operator==(const ConfigRange& other) const = default;
    int32_t val = 1;
    int32_t min = 0;
    int32_t max = 100;
  };

  explicit ConfigItem(int32_t item_type = STYLEBOX) : type(item_type) {}
  ConfigItem(const ConfigItem& other) = default;
  ConfigItem& operator=(const ConfigItem& other) = default;
  bool operator==(const ConfigItem& other) const {
    return type == other.type && name == other.name && description == other.description &&
           style == other.style && range == other.range && color == other.color &&
           font.id == other.font.id && font.style == other.font.style && border == other.border;
  }

  // The font's id; setting one replaces the whole reference, text style
  // included.
  uint32_t get_font() const { return font.id; }
  void set_font(uint32_t id) {
    font = FontRef();
    font.id = id;
  }

  int32_t type;
  std::string name;
  std::string description;
  StyleBox style;
  ConfigRange range;
  RGBA_Color color{0, 0, 0, 255};
  FontRef font;
  Border border;
};
