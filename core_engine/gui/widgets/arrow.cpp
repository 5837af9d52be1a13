/*
 * Draws one of eleven fixed shapes, chosen by type, scaled to the current size of the draw area.
 * Coordinates are worked out afresh on each draw, so a resize needs no other step.
 */
#include "core_engine/gui/widgets/arrow.h"

namespace {

constexpr int32_t kDefaultSize = 10;

}  // namespace

Arrow::Arrow() {
  config_widget("Arrow");
  set_default_min_size(kDefaultSize, kDefaultSize);
}

Arrow::~Arrow() = default;

void Arrow::draw() {
  Drawable* area = get_draw_area();
  // set_type stores any number, so a type outside 0 to 10 is caught here and draws nothing.
  if (area == nullptr || type < 0 || type > kLastType) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  // The far edges on even pixels, two in from the border.
  const int32_t e = (w & ~1) - 2;
  // In a 10 by 10 area e and f are 8 and the centre is 5, so type 0 is the triangle (5,2), (2,8),
  // (8,8), pointing up.
  const int32_t f = (h & ~1) - 2;
  const int32_t cx = w / 2;
  const int32_t cy = h / 2;
  switch (type) {
    case 0:
      area->draw_triangle(color, cx, 2, 2, f, e, f);
      break;
    case 1:
      area->draw_triangle(color, 2, 2, e, 2, cx, f);
      break;
    case 2:
      area->draw_triangle(color, e, 2, e, f, 2, cy);
      break;
    case 3:
      area->draw_triangle(color, 2, 2, 2, f, e, cy);
      break;
    case 4:
      // Types 4 to 7 are right triangles filling the top-left, top-right, bottom-left and
      // bottom-right corners in turn.
      area->draw_triangle(color, 0, 0, e, 0, 0, f);
      break;
    case 5:
      area->draw_triangle(color, 2, 0, w, 0, w, f);
      break;
    case 6:
      area->draw_triangle(color, 0, h, 0, 2, e, h);
      break;
    case 7:
      area->draw_triangle(color, w, h, 2, h, w, 2);
      break;
    case 8:
      area->fill_rect(color, 2, 2, e, f);
      break;
    case 9:
      // Both diagonals are drawn three times, shifted one pixel sideways, to thicken the cross.
      for (int32_t d = -1; d <= 1; ++d) {
        area->draw_line(color, 2 + d, 2, e + d, f);
        area->draw_line(color, 2 + d, f, e + d, 2);
      }
      break;
    // Only type 10 gets here, after the range test above: a horizontal bar three lines thick.
    default:
      for (int32_t d = -1; d <= 1; ++d) area->draw_line(color, 2, cy + d, e, cy + d);
      break;
  }
}
