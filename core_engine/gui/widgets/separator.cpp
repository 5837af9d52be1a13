/*
 * Draws a panel with at most one horizontal line, plus an outline when visual debugging is on. The
 * line's place is kept in line_mode, set by the constructor or by configure, and draw turns it
 * into a row on each call, so it follows a change of height.
 */
#include "core_engine/gui/widgets/separator.h"

#include <algorithm>

#include "core_engine/gui/widgets/style_box_config.h"

namespace {

constexpr int32_t kDefaultSize = 2;
constexpr int32_t kBevelWidth = 2;
const RGBA_Color kDebugOutline{255, 255, 255, 255};

}  // namespace

Separator::Separator(bool plain, bool line) {
  line_mode = line ? LINE_TOP : LINE_NONE;
  if (line && !plain) {
    StyleBoxConfig::buttonize_style(style, kBevelWidth, RGBA_Color(190, 190, 190, 255),
                                    RGBA_Color(230, 230, 230, 255), RGBA_Color(70, 70, 70, 255));
  }
  config_widget("Separator");
  set_default_min_size(kDefaultSize, kDefaultSize);
}

Separator::~Separator() = default;

void Separator::set_line_color(const RGBA_Color& color) {
  line_color = color;
  queue_redraw();
}

void Separator::draw() {
  // The panel is drawn first so that the line lies on top of it.
  Panel::draw();
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  const int32_t bottom = std::max(0, h - 1);
  // A row of -1 means no line, which is what LINE_NONE leaves. With h = 9, bottom is 8 and the
  // middle line takes row 4.
  int32_t y = -1;
  if (line_mode == LINE_TOP) y = 0;
  if (line_mode == LINE_MIDDLE) y = bottom / 2;
  if (line_mode == LINE_BOTTOM) y = bottom;
  if (y >= 0) area->draw_line(line_color, 0, y, w - 1, y);
  if (get_visual_debug_flag()) area->draw_rect(kDebugOutline, 0, 0, w, h);
}

bool Separator::configure(const std::string& name, const std::string& value) {
  if (name == "color") {
    set_line_color(RGBA_Color(value, 255));
    return true;
  }
  if (name == "line") {
    if (value == "top") {
      line_mode = LINE_TOP;
    } else if (value == "bottom") {
      line_mode = LINE_BOTTOM;
    } else {
      // Every value other than top and bottom selects the middle line.
      line_mode = LINE_MIDDLE;
    }
    queue_redraw();
    return true;
  }
  return Widget::configure(name, value);
}
