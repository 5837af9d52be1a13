#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"

class Skin;

// The plain container: paints a background (none, a colour, a two-colour
// gradient) with a style box over it and an optional one-pixel border, and
// leaves its children where they were put. Main thread only.
class Panel : public Widget {
 public:
  // Background modes.
  enum BackgroundMode : int32_t { BG_NONE = 0, BG_SOLID = 1, BG_VERTICAL = 2, BG_HORIZONTAL = 3 };

  Panel();
  ~Panel() override;

  void set_style(const StyleBox& value);
  StyleBox get_style() const { return style; }
  // Both colours; solid when the colour is not fully transparent, else none.
  void set_background(const RGBA_Color& color);
  // A gradient, horizontal when the direction starts with "h" or "H".
  void set_background(const RGBA_Color& color1, const RGBA_Color& color2,
                      const std::string& direction);
  // Limited to 0 to 255.
  void set_background_alpha(int32_t alpha);
  void set_border(const RGBA_Color& color);

  const RGBA_Color& get_background_color1() const { return background1; }
  const RGBA_Color& get_background_color2() const { return background2; }
  int32_t get_background_alpha() const { return background_alpha; }
  int32_t get_background_mode() const { return background_mode; }
  const RGBA_Color& get_border() const { return border_color; }

  // The minimum size recomputed and taken as the size.
  void shrink_to_fit();

  // The background, scaled by the alpha below 255, then the style over
  // (0, 0, w, h); shared with the boxes, which paint theirs the same way.
  static void paint_background(Drawable& area, RGBA_Color color1, RGBA_Color color2, int32_t alpha,
                               int32_t mode, const StyleBox& style, int32_t w, int32_t h);
  // Reads a "background" attribute into the colours and mode.
  static void read_background(const std::string& value, RGBA_Color& color1, RGBA_Color& color2,
                              int32_t& mode);
  // The skin keys of a panel's style ("default_color", "texture_border_margins",
  // "texture_axis_mode", "blending_mode", "texture_id") applied to `style`;
  // true when the style changed.
  static bool read_skin_style(const Skin& item, StyleBox& style);

  // ---- Widget
  void child_removed_hook(Widget* child) override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override {}
  void draw() override;
  void set_skin_internal(Skin* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 protected:
  StyleBox style;
  RGBA_Color background1{0, 0, 0, 255};
  RGBA_Color background2{0, 0, 0, 255};
  int32_t background_alpha = 255;
  int32_t background_mode = BG_NONE;
  RGBA_Color border_color{0, 0, 0, 0};
};
