#pragma once

#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/style_box.h"

// Fills a style box in one call.
class StyleBoxConfig {
 public:
  static void reset_style(StyleBox& style);
  // A shaded bevel of `width` on every side.
  static void buttonize_style(StyleBox& style, int32_t width, const RGBA_Color& centre,
                              const RGBA_Color& light, const RGBA_Color& dark);
  // A line bevel; the border is kept and `width` unused.
  static void buttonize_style_lines(StyleBox& style, int32_t width, const RGBA_Color& centre,
                                    const RGBA_Color& light, const RGBA_Color& dark);
};
