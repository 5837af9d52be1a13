/*
 * Paints a container's background, style box and border, with settings taken from setters, skin
 * entries or the "background" attribute. The setters store a value and queue a redraw; draw()
 * later reads the stored colours, mode, alpha and style. paint_background, read_background and
 * read_skin_style are static and work only on their arguments, so another widget can use them on
 * its own state. The minimum size covers the children, and removing a child shrinks the panel to
 * it.
 */
#include "core_engine/gui/widgets/panel.h"

#include <algorithm>

#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/skin.h"

namespace {

// The debug outline's colour.
const RGBA_Color kDebugColor(0x51, 0xFB, 0xB3, 0xFF);

// Only the first letter counts; an empty direction is ruled out before that letter is read and
// makes the callers choose vertical.
bool starts_horizontal(const std::string& direction) {
  return !direction.empty() && (direction[0] == 'h' || direction[0] == 'H');
}

}  // namespace

Panel::Panel() {
  set_allow_focus(false);
  config_widget("Panel");
  set_skin_item("panel");
}

Panel::~Panel() = default;

void Panel::set_style(const StyleBox& value) {
  style = value;
  queue_redraw();
}

void Panel::set_background(const RGBA_Color& color) {
  background1 = color;
  background2 = color;
  // The mode follows the colour's own alpha, not background_alpha: a colour with alpha 0 turns the
  // fill off while the style is still drawn.
  background_mode = color.alpha != 0 ? BG_SOLID : BG_NONE;
  queue_redraw();
}

void Panel::set_background(const RGBA_Color& color1, const RGBA_Color& color2,
                           const std::string& direction) {
  background1 = color1;
  background2 = color2;
  background_mode = starts_horizontal(direction) ? BG_HORIZONTAL : BG_VERTICAL;
  queue_redraw();
}

void Panel::set_background_alpha(int32_t alpha) {
  background_alpha = std::clamp(alpha, 0, 255);
  queue_redraw();
}

void Panel::set_border(const RGBA_Color& color) {
  border_color = color;
  queue_redraw();
}

void Panel::shrink_to_fit() {
  // The minimum is recomputed first because set_size takes what the two getters then return.
  update_min_size();
  set_size(get_min_width(), get_min_height());
}

void Panel::paint_background(Drawable& area, RGBA_Color color1, RGBA_Color color2, int32_t alpha,
                             int32_t mode, const StyleBox& style, int32_t w, int32_t h) {
  if (mode != BG_NONE && alpha != 0) {
    if (alpha < 255) {
      // Multiplied before dividing to keep precision: a colour alpha of 200 under a background
      // alpha of 128 gives 25600 / 255, cut to 100.
      color1.alpha = static_cast<uint8_t>(color1.alpha * alpha / 255);
      color2.alpha = static_cast<uint8_t>(color2.alpha * alpha / 255);
    }
    area.fill_background(color1, color2, mode, 0, 0, w, h);
  }
  area.draw_style(style, 0, 0, w, h);
}

void Panel::read_background(const std::string& value, RGBA_Color& color1, RGBA_Color& color2,
                            int32_t& mode) {
  RGBA_Color first = color1;
  // An empty second field leaves the colour it is given: read twice from
  // two different starting colours to tell.
  RGBA_Color second_a(0, 0, 0, 0), second_b(255, 255, 255, 255);
  const std::string direction = AttributeText::read_colors(value, first, second_a);
  AttributeText::read_colors(value, first, second_b);
  color1 = first;
  // A second field that is present yields the same colour in both reads. A difference means it was
  // empty, so the first colour fills both and no gradient is set.
  if (second_a != second_b) {
    color2 = first;
    mode = first.alpha != 0 ? BG_SOLID : BG_NONE;
  } else {
    color2 = second_a;
    mode = starts_horizontal(direction) ? BG_HORIZONTAL : BG_VERTICAL;
  }
}

bool Panel::read_skin_style(const Skin& item, StyleBox& target) {
  // The target is replaced as a whole, and only when default_color or texture_id is present; with
  // both, the textured style wins because it is assigned last.
  bool changed = false;
  StyleBox working;
  if (item.is_var("default_color")) {
    working.set_mode(StyleBox::FLAT);
    working.set_flat_center_color(Skin::get_color(item, "default_color"));
    target = working;
    changed = true;
  }
  if (item.is_var("texture_border_margins")) {
    working.set_border(Skin::get_border(item, "texture_border_margins"));
  }
  working.set_texture_mode(
      item.is_var("texture_axis_mode") ? Skin::get_texture_mode(item, "texture_axis_mode") : 1);
  working.set_blending_mode(
      item.is_var("blending_mode") ? Skin::get_blend_mode(item, "blending_mode") : 1);
  if (item.is_var("texture_id")) {
    working.set_mode(StyleBox::TEXTURE);
    working.set_texture_ID(Skin::get_texture_id(item, "texture_id"));
    target = working;
    changed = true;
  }
  return changed;
}

void Panel::child_removed_hook(Widget*) {
  shrink_to_fit();
}

int32_t Panel::get_min_width_internal() {
  // Children reaching past the default widen it: a default of 50 with children_right() at 120
  // gives 120.
  return std::max(default_min_width, children_right());
}

int32_t Panel::get_min_height_internal() {
  return std::max(default_min_height, children_bottom());
}

void Panel::draw() {
  Drawable* area = get_draw_area();
  const int32_t w = get_width();
  const int32_t h = get_height();
  if (!area || w <= 0 || h <= 0) return;
  paint_background(*area, background1, background2, background_alpha, background_mode, style, w, h);
  if (border_color.alpha != 0) area->draw_rect(border_color, 0, 0, w - 1, h - 1);
  if (get_visual_debug_flag())
    area->draw_rect(kDebugColor, 0, 0, area->get_width(), area->get_height());
}

void Panel::set_skin_internal(Skin* item) {
  if (item && read_skin_style(*item, style)) queue_redraw();
}

bool Panel::configure(const std::string& name, const std::string& value) {
  if (name == "background") {
    read_background(value, background1, background2, background_mode);
    queue_redraw();
    return true;
  }
  return Widget::configure(name, value);
}
