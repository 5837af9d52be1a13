#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/panel.h"

// A panel with one horizontal line at its top, middle or bottom.
class Separator : public Panel {
 public:
  static constexpr int32_t LINE_NONE = 0;
  static constexpr int32_t LINE_TOP = 1;
  static constexpr int32_t LINE_MIDDLE = 2;
  static constexpr int32_t LINE_BOTTOM = 3;

  // `line` draws the top line; `line` without `plain` bevels the panel.
  explicit Separator(bool plain = false, bool line = false);
  ~Separator() override;

  void set_line_color(const RGBA_Color& color);
  const RGBA_Color& get_line_color() const { return line_color; }
  int32_t get_line_mode() const { return line_mode; }
  void set_line_mode(int32_t mode) { line_mode = mode; }

  void draw() override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  int32_t line_mode = LINE_NONE;
  RGBA_Color line_color{255, 255, 255, 255};
};
