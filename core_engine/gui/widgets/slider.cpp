/*
 * Shows a Range as a grabber on a track and turns mouse input into new range values. Input sets
 * the value on the range, whose link calls range_moved, and that queues the redraw and emits
 * value_changed. Grabber length and position are not stored but computed from the range and the
 * widget's size when drawing or dragging. Handlers may delete the slider while a signal runs, so
 * code that goes on after one checks an alive token first.
 */
#include "core_engine/gui/widgets/slider.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/range_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box_config.h"

namespace {

constexpr int32_t kMinThickness = 10;

// Builds the textured, hollow style a skin asks for.
StyleBox skin_texture_style(const Skin& item, const Border& margins, const std::string& id_key) {
  StyleBox style;
  style.set_mode(StyleBox::TEXTURE);
  style.set_border(margins);
  if (item.is_var(id_key)) style.set_texture_ID(Skin::get_texture_id(item, id_key));
  style.set_draw_center(false);
  return style;
}

}  // namespace

Slider::Slider() {
  StyleBoxConfig::buttonize_style(panel_style, 0, RGBA_Color(160, 160, 160, 255),
                                  RGBA_Color(70, 70, 70, 255), RGBA_Color(230, 230, 230, 255));
  StyleBoxConfig::buttonize_style(grabber_base_style, 2, RGBA_Color(190, 190, 190, 255),
                                  RGBA_Color(230, 230, 230, 255), RGBA_Color(70, 70, 70, 255));
  config_widget("Slider");
  set_skin_item("slider");
}

Slider::~Slider() {}

void Slider::set_vertical(bool on) {
  vertical = on;
  update_min_size();
  queue_redraw();
}

void Slider::set_range(Range* r) {
  // Null keeps the current range, because the geometry code uses get_range() without a check.
  if (r == nullptr) return;
  range_link.set(r);
}

void Slider::range_moved() {
  // Each step is guarded by the token because the one before it may have ended the slider's life.
  // The token is a local, so it can still be tested then.
  const AliveToken alive = alive_token();
  update_min_size();
  if (alive) queue_redraw();
  if (alive) emit_held(value_changed);
}

void Slider::set_val_without_signal(double v) {
  get_range()->set_val_without_signal(v);
  queue_redraw();
}

void Slider::set_border_padding(int32_t p) {
  border_padding = clamp_widget_border(p);
  update_min_size();
  queue_redraw();
}

void Slider::set_grabber_mode(uint8_t mode, int32_t size) {
  grabber_mode = mode;
  // The size is taken only in mode 0; other modes derive the length from the page size and leave
  // the stored one as it was.
  if (mode == 0) grabber_size = size;
  queue_redraw();
}

int32_t Slider::axis_length() const {
  return vertical ? get_height() : get_width();
}
int32_t Slider::cross_length() const {
  return vertical ? get_width() : get_height();
}

// The distance the value can travel: a range of 0 to 100 with a page of 20 gives 80. A page larger
// than the range gives 0, not a negative span.
double Slider::span() const {
  return std::max(0.0,
                  get_range()->get_max() - get_range()->get_min() - get_range()->get_page_size());
}

int32_t Slider::get_track_length() const {
  return std::max(0, axis_length() - 2 * border_padding);
}

int32_t Slider::get_thickness() const {
  return std::max(kMinThickness, cross_length() - 2 * border_padding);
}

int32_t Slider::get_grabber_length() const {
  if (grabber_mode == 0) return grabber_size;
  const int32_t track = get_track_length();
  const double full = get_range()->get_max() - get_range()->get_min();
  const int32_t thickness = get_thickness();
  // An empty range gets a plain grabber, centred by get_grabber_pos.
  if (!(full > 0)) return std::min(track, thickness);
  // The page covers the whole range, so the grabber fills the track.
  if (span() == 0) return track;
  double share = get_range()->get_page_size() / full;
  if (!std::isfinite(share)) share = 0;
  share = std::clamp(share, 0.0, 1.0);
  // The thickness is the shortest length and the page's share of the remaining track is added to
  // it. On a 200 by 20 slider without padding, a range of 0 to 100 and a page of 50 give 0.5 * 180
  // + 20 = 110.
  return static_cast<int32_t>(share * std::max(0, track - thickness)) + thickness;
}

int32_t Slider::get_grabber_pos() const {
  const double s = span();
  const int32_t free_length = get_track_length() - get_grabber_length();
  // With nothing to travel the grabber sits in the middle of the free space. The negated test also
  // catches NaN.
  if (!(s > 0)) return border_padding + std::max(0, free_length) / 2;
  double fraction = (get_range()->get_val() - get_range()->get_min()) / s;
  // Limits far apart overflow the difference.
  if (!std::isfinite(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Continuing the example of get_grabber_length: the free length is 200 - 110 = 90 and the span
  // 50, so a value of 25 puts the grabber at 45.
  return static_cast<int32_t>(fraction * free_length) + border_padding;
}

int32_t Slider::get_min_width_internal() {
  return std::max(get_default_min_width(), get_thickness() + 2 * border_padding);
}

int32_t Slider::get_min_height_internal() {
  return std::max(get_default_min_height(), get_thickness() + 2 * border_padding);
}

void Slider::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  area->draw_style(panel_style, 0, 0, w, h);
  const int32_t length = get_grabber_length();
  // A grabber as long as the widget is left out, so only the panel shows.
  if (length >= axis_length()) return;
  const int32_t pos = get_grabber_pos();
  if (vertical) {
    area->draw_style(*current_grabber_style, border_padding, pos, w - 2 * border_padding, length);
  } else {
    area->draw_style(*current_grabber_style, pos, border_padding, length, h - 2 * border_padding);
  }
}

// Snapping works from the pointer's absolute place on the slider, free dragging from its distance
// to the press point. Both use global coordinates, and both set the value through the range.
void Slider::drag_to(const Event& event) {
  const Event::Mouse_Motion& m = event.mouse_motion;
  const int32_t pointer = vertical ? m.y_global : m.x_global;
  const double step = get_range()->get_step_size();
  const int32_t length = axis_length();
  if (snap_to_step && step > 0 && length > 0) {
    const int32_t origin = vertical ? get_global_y() : get_global_x();
    // The number of whole steps from the minimum. With a span of 100, a step of 10 and a length of
    // 200, a pointer 50 pixels in gives 2.5 before the bias is added; the cast below drops the
    // fraction.
    const double n = span() * ((pointer - origin) / step) / length + step * kSliderSnapBias;
    // The quotient must fit an int before it is truncated to one.
    if (std::isfinite(n) && n > std::numeric_limits<int32_t>::min() &&
        n < std::numeric_limits<int32_t>::max()) {
      const double v = get_range()->get_min() + step * static_cast<int32_t>(n);
      get_range()->set_val(std::clamp(v, get_range()->get_min(), get_range()->get_max()));
    }
    return;
  }
  // A grabber filling its track has nowhere to go.
  const int32_t free_length = get_track_length() - get_grabber_length();
  if (free_length <= 0) return;
  const int32_t delta = pointer - (vertical ? drag_start_y : drag_start_x);
  // Measured from the value at the press, so rounding does not add up over many motion events.
  // With a span of 50 and 90 free pixels, a move of 18 pixels changes the value by 10.
  get_range()->set_val(drag_start_value + span() * delta / free_length);
}

bool Slider::handle_event(Event* event) {
  if (event == nullptr) return false;
  if (event->type == MOUSE_BUTTON) {
    const Event::Mouse_Button& b = event->mouse_button;
    if (b.button_index == 1 && b.pressed) {
      drag_start_x = b.x_global;
      drag_start_y = b.y_global;
      drag_start_value = static_cast<float>(get_range()->get_val());
      dragging = true;
      if (grabber_pressed_style.get_mode() != StyleBox::NONE)
        current_grabber_style = &grabber_pressed_style;
      queue_redraw();
    } else if (b.button_index == 1) {
      dragging = false;
      // The hooks leave the pressed style alone while it is in use, so pointer_inside decides here
      // which style follows.
      current_grabber_style = pointer_inside && grabber_hover_style.get_mode() != StyleBox::NONE
                                  ? &grabber_hover_style
                                  : &grabber_base_style;
      const AliveToken alive = alive_token();
      // Sent on every release of button 1, whether or not the value moved. The state above is
      // already reset when handlers run.
      emit_held(value_selected);
      if (alive) queue_redraw();
    } else if (b.button_index == 4 && b.pressed) {
      // Nothing of the slider is touched after set_val here or in the other stepping branches, so
      // a handler that deletes it does no harm.
      get_range()->set_val(get_range()->get_val() - get_range()->get_step_size());
    } else if (b.button_index == 5 && b.pressed) {
      get_range()->set_val(get_range()->get_val() + get_range()->get_step_size());
    }
    return true;
  }
  if (event->type == MOUSE_WHEEL) {
    if (event->mouse_wheel.up)
      get_range()->set_val(get_range()->get_val() - get_range()->get_step_size());
    if (event->mouse_wheel.down)
      get_range()->set_val(get_range()->get_val() + get_range()->get_step_size());
    return true;
  }
  if (event->type == MOUSE_MOTION && dragging && event->mouse_motion.drag_mode) {
    // A value handler may delete the slider.
    const AliveToken alive = alive_token();
    drag_to(*event);
    // The members are gone at this point, so not even the redraw may be queued.
    if (!alive) return true;
    queue_redraw();
  }
  return false;
}

void Slider::mouse_enter_hook() {
  pointer_inside = true;
  if (current_grabber_style != &grabber_pressed_style &&
      grabber_hover_style.get_mode() != StyleBox::NONE) {
    current_grabber_style = &grabber_hover_style;
    queue_redraw();
  }
}

void Slider::mouse_leave_hook() {
  pointer_inside = false;
  // A pressed grabber keeps its look when the pointer leaves during a drag.
  if (current_grabber_style != &grabber_pressed_style) {
    current_grabber_style = &grabber_base_style;
    queue_redraw();
  }
}

void Slider::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  const std::string& name = item->name;
  if (name == "style_slider_panel") {
    // The style is copied, so the item may be a temporary, as it is in set_skin_internal. The
    // grabber pointer refers to the member, so a new style shows at the next draw.
    panel_style = item->style;
  } else if (name == "style_slider_grabber_base") {
    grabber_base_style = item->style;
  } else if (name == "style_slider_grabber_hover") {
    grabber_hover_style = item->style;
  } else if (name == "style_slider_grabber_pressed") {
    grabber_pressed_style = item->style;
  } else {
    return;
  }
  queue_redraw();
}

void Slider::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  // The margins key is what switches the texture on; a texture id without it is ignored.
  if (item->is_var("panel_border_margins")) {
    ConfigItem c;
    c.name = "style_slider_panel";
    c.style = skin_texture_style(*item, Skin::get_border(*item, "panel_border_margins"),
                                 "panel_texture_id");
    set_config_item(&c);
  }
  if (item->is_var("grabber_border_margins")) {
    ConfigItem c;
    c.name = "style_slider_grabber_base";
    c.style = skin_texture_style(*item, Skin::get_border(*item, "grabber_border_margins"),
                                 "grabber_texture_base");
    set_config_item(&c);
  }
  queue_redraw();
}
