#pragma once

#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/widget.h"

// One of eleven small arrow and symbol shapes, in one colour.
class Arrow : public Widget {
 public:
  static constexpr int32_t kLastType = 10;

  Arrow();
  ~Arrow() override;

  // Taken at the next redraw.
  void set_type(int32_t value) { type = value; }
  int32_t get_arrow_type() const { return type; }
  void set_color(const RGBA_Color& value) { color = value; }
  const RGBA_Color& get_color() const { return color; }

  void draw() override;

 private:
  int32_t type = 0;
  RGBA_Color color{0, 0, 0, 255};
};
