/*
 * Presets that turn an existing style box into a bevelled button look, or reset it. They write
 * only the settings they name, so texture, blending and centre-drawing settings from earlier use
 * stay unless reset_style is called first.
 */
#include "core_engine/gui/widgets/style_box_config.h"

namespace {

// Indices 0 and 1 take the light colour, 2 and 3 the dark one; swapping `light` and `dark` in the
// call reverses the bevel.
void set_colours(StyleBox& style, const RGBA_Color& centre, const RGBA_Color& light,
                 const RGBA_Color& dark) {
  style.set_line_margin_color(0, light);
  style.set_line_margin_color(1, light);
  style.set_line_margin_color(2, dark);
  style.set_line_margin_color(3, dark);
  style.set_flat_center_color(centre);
}

}  // namespace

void StyleBoxConfig::reset_style(StyleBox& style) {
  style.clear();
}

void StyleBoxConfig::buttonize_style(StyleBox& style, int32_t width, const RGBA_Color& centre,
                                     const RGBA_Color& light, const RGBA_Color& dark) {
  style.set_mode(StyleBox::GRADIENTS);
  style.set_border(Border(width, width, width, width));
  set_colours(style, centre, light, dark);
}

void StyleBoxConfig::buttonize_style_lines(StyleBox& style, int32_t /*width*/,
                                           const RGBA_Color& centre, const RGBA_Color& light,
                                           const RGBA_Color& dark) {
  style.set_mode(StyleBox::LINES);
  set_colours(style, centre, light, dark);
}
