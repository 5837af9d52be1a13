/*
 * Draws a panel with a bar whose length follows the position of a linked range's value, plus a
 * label. filled_fraction turns the range into a number from 0 to 1 that both draw and
 * refresh_label use. The display mode decides whether the label shows a percentage, value and
 * maximum, or text set from outside, and whether it is a child of the bar at all. Skins, config
 * items and attributes replace the styles, the border and the label's look.
 */
#include "core_engine/gui/widgets/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/range_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box_config.h"

namespace {

// The gap between the panel's edge and the bar when no custom border is set.
constexpr int32_t kInnerInset = 2;
constexpr int32_t kLabelSeparation = 4;

// "%i" of a double: truncated, held inside the int range.
std::string int_text(double v) {
  // NaN has no integer form, and clamping before the cast keeps huge values from being undefined:
  // 3e9 gives 2147483647.
  if (std::isnan(v)) return "0";
  const double lo = std::numeric_limits<int32_t>::min();
  const double hi = std::numeric_limits<int32_t>::max();
  return std::to_string(static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi)));
}

StyleBox solid(const RGBA_Color& colour) {
  StyleBox style;
  style.set_mode(StyleBox::FLAT);
  style.set_flat_center_color(colour);
  style.set_draw_center(true);
  return style;
}

}  // namespace

ProgressBar::ProgressBar() {
  label.set_text("0%");
  label.set_color(RGBA_Color(220, 220, 255, 255));
  label.set_vseparation(kLabelSeparation);
  label.set_justify(Label::JUSTIFY_CENTER);
  StyleBoxConfig::buttonize_style(panel_style, 3, RGBA_Color(160, 160, 160, 160),
                                  RGBA_Color(70, 70, 70, 160), RGBA_Color(230, 230, 230, 160));
  StyleBoxConfig::buttonize_style(bar_style, 3, RGBA_Color(90, 120, 180, 190),
                                  RGBA_Color(150, 180, 240, 190), RGBA_Color(30, 50, 120, 190));
  add_child(&label);
  config_widget("ProgressBar");
  set_skin_item("progressbar");
  mark_children_as_parts();
}

ProgressBar::~ProgressBar() {
  // An external label comes home before the bar, and it, go.
  if (label.get_parent() != this) {
    label.unparent();
    add_child(&label);
  }
}

void ProgressBar::set_range(Range* r) {
  if (r == nullptr) return;
  range_link.set(r);
  refresh_label();
}

// A range from 20 to 120 with value 45 gives 25 / 100 = 0.25. Equal or reversed limits, or NaN,
// fail the extent test and give the fallback, which also prevents a division by zero. A value
// outside the limits is clamped to an empty or full bar.
double ProgressBar::filled_fraction() const {
  const Range* r = get_range();
  const double extent = r->get_max() - r->get_min();
  if (!(extent > 0)) return kProgressFallbackFraction;
  const double f = (r->get_val() - r->get_min()) / extent;
  // Limits far apart overflow the difference.
  if (!std::isfinite(f)) return kProgressFallbackFraction;
  return std::clamp(f, 0.0, 1.0);
}

// Numbers are truncated, so a percentage doesn't round up before it is reached. Value mode writes
// both numbers, such as "45/120". Custom and external modes keep the text they have.
void ProgressBar::refresh_label() {
  if (display_mode == MODE_PERCENT) {
    label.set_text(int_text(filled_fraction() * kProgressPercentScale) + "%");
  } else if (display_mode == MODE_VALUE) {
    label.set_text(int_text(get_range()->get_val()) + "/" + int_text(get_range()->get_max()));
  }
  queue_redraw();
  notify_update();
}

void ProgressBar::set_val(double v) {
  // An unchanged value returns early and causes neither a range call nor an update.
  if (v == get_range()->get_val()) return;
  // A value handler may delete the bar.
  const AliveToken alive = alive_token();
  get_range()->set_val(v);
  if (!alive) return;
  notify_update();
  queue_redraw();
}

void ProgressBar::set_min(double v) {
  get_range()->set_min(v);
  notify_update();
  queue_redraw();
}

void ProgressBar::set_max(double v) {
  get_range()->set_max(v);
  notify_update();
  queue_redraw();
}

// Brings the label back from another parent; it has to leave that one before the bar takes it.
// Nothing happens when it is already a child.
void ProgressBar::attach_label() {
  if (label.get_parent() == this) return;
  label.unparent();
  add_child(&label);
}

void ProgressBar::change_display_mode(int32_t mode) {
  if (mode == display_mode) return;
  if (mode == MODE_VALUE || mode == MODE_CUSTOM) label.set_vseparation(0);
  if (mode == MODE_EXTERNAL) {
    // External mode just detaches the label, leaving it to the caller to place it elsewhere.
    if (label.get_parent() == this) label.unparent();
  } else {
    attach_label();
  }
  // The mode is stored before the refresh because refresh_label picks the text by it.
  display_mode = mode;
  refresh_label();
}

void ProgressBar::set_dir(int32_t dir) {
  direction = dir;
  queue_redraw();
}

void ProgressBar::set_custom_border(const Border& b) {
  custom_border = b;
  // The border is part of the minimum size, so that is updated as well as the drawing.
  update_min_size();
  queue_redraw();
}

// Sides are truncated to whole pixels: a side of 3 at scale 1.5 becomes 4.
Border ProgressBar::scaled_border() const {
  const float scale = get_scale();
  if (scale == 1.0f) return custom_border;
  return Border(static_cast<int32_t>(custom_border.left * scale),
                static_cast<int32_t>(custom_border.top * scale),
                static_cast<int32_t>(custom_border.right * scale),
                static_cast<int32_t>(custom_border.bottom * scale));
}

void ProgressBar::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  const double f = filled_fraction();
  Border inset(kInnerInset, kInnerInset, kInnerInset, kInnerInset);
  if (has_custom_border()) {
    inset = scaled_border();
    // The border goes on a copy so that panel_style keeps its own, unscaled one.
    StyleBox framed = panel_style;
    framed.set_border(inset);
    area->draw_style(framed, 0, 0, w, h);
  } else {
    area->draw_style(panel_style, 0, 0, w, h);
  }
  // The bar fills a share of what the insets leave. With w = 200 and insets of 2, the inner width
  // is 196, and a fraction of 0.25 gives a bar of 49. Empty sizes are skipped, and a direction
  // other than these three draws just the panel.
  const int32_t iw = w - inset.left - inset.right;
  const int32_t ih = h - inset.top - inset.bottom;
  const int32_t bar_h = static_cast<int32_t>(f * ih);
  if (direction == DIR_RIGHT) {
    const int32_t bar_w = static_cast<int32_t>(f * iw);
    if (bar_w > 0 && ih > 0) area->draw_style(bar_style, inset.left, inset.top, bar_w, ih);
  } else if (direction == DIR_DOWN) {
    if (bar_h > 0 && iw > 0) area->draw_style(bar_style, inset.left, inset.top, iw, bar_h);
  } else if (direction == DIR_UP) {
    if (bar_h > 0 && iw > 0) {
      // The bar grows from the bottom: with an inner height of 96 and a bar of 24, it starts 72
      // below the inner top.
      area->draw_style(bar_style, inset.left, inset.top + ih - bar_h, iw, bar_h);
    }
  }
}

void ProgressBar::resize_childs_internal() {
  fill_children();
}

int32_t ProgressBar::get_min_width_internal() {
  if (!has_custom_border()) return Widget::get_min_width_internal();
  // With a custom border the label has to fit between the sides. A label of 40 with sides of 6
  // needs 52, which wins over a scaled default of 50.
  const Border b = scaled_border();
  return std::max(static_cast<int32_t>(get_default_min_width() * get_scale()),
                  label.get_min_width(this) + b.left + b.right);
}

int32_t ProgressBar::get_min_height_internal() {
  if (!has_custom_border()) return Widget::get_min_height_internal();
  const Border b = scaled_border();
  return std::max(static_cast<int32_t>(get_default_min_height() * get_scale()),
                  label.get_min_height(this) + b.top + b.bottom);
}

void ProgressBar::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  if (item->name == "config_label") {
    label.set_color(item->color);
    // The font reaches the label through a font item of its own, separate from the colour set
    // above.
    ConfigItem font(ConfigItem::FONT);
    font.font = item->font;
    label.set_config_item(&font);
  } else if (item->name == "style_panel") {
    panel_style = item->style;
  } else if (item->name == "style_bar") {
    bar_style = item->style;
  } else {
    // An unknown name changes nothing and so needs no redraw.
    return;
  }
  queue_redraw();
}

// "auto" switches to the percentage, "custom" to an empty label for the caller to fill, and
// another value becomes the label's text itself. The mode is set directly rather than through
// change_display_mode, which returns early when the mode stays the same.
bool ProgressBar::configure(const std::string& name, const std::string& value) {
  if (name != "text") return Widget::configure(name, value);
  if (value == "auto") {
    attach_label();
    display_mode = MODE_PERCENT;
    refresh_label();
    return true;
  }
  label.set_vseparation(0);
  attach_label();
  display_mode = MODE_CUSTOM;
  label.set_text(value == "custom" ? std::string() : value);
  queue_redraw();
  return true;
}

void ProgressBar::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("label_color")) label.set_color(Skin::get_color(*item, "label_color"));
  if (item->is_var("label_font")) {
    ConfigItem font(ConfigItem::FONT);
    font.font = Skin::get_font(*item, "label_font");
    label.set_config_item(&font);
  }
  if (item->is_var("panel_color")) panel_style = solid(Skin::get_color(*item, "panel_color"));
  if (item->is_var("percentbar_color")) {
    bar_style = solid(Skin::get_color(*item, "percentbar_color"));
  }
  // Builds a fresh texture style when the skin names a texture, replacing the target whole. The
  // first border key takes precedence over the margins key. The result tells whether the texture
  // was there.
  const auto textured = [&](const char* id_key, const char* border_key, const char* margins_key,
                            StyleBox& target) {
    if (!item->is_var(id_key)) return false;
    Border margins;
    if (item->is_var(border_key)) {
      margins = Skin::get_border(*item, border_key);
    } else if (item->is_var(margins_key)) {
      margins = Skin::get_border(*item, margins_key);
    }
    StyleBox style;
    style.set_mode(StyleBox::TEXTURE);
    style.set_border(margins);
    style.set_texture_ID(Skin::get_texture_id(*item, id_key));
    target = style;
    return true;
  };
  // Textures are handled after the plain colours, so they win when a skin has both. The panel
  // border counts just together with a panel texture.
  if (textured("panel_texture_id", "panel_texture_border", "panel_border_margins", panel_style) &&
      item->is_var("panel_border")) {
    set_custom_border(Skin::get_border(*item, "panel_border"));
  }
  textured("percentbar_texture_id", "percentbar_texture_border", "percentbar_border_margins",
           bar_style);
  // Clearing comes last so that it overrides the panel colour and texture set above; the
  // variable's presence is enough, as its value isn't read.
  if (item->is_var("clear_panel_style")) panel_style.clear();
  queue_redraw();
}
