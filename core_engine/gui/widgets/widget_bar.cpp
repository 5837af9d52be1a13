/*
 * Lays out a strip of content between two scroll buttons and moves the content when it is longer
 * than the strip. The outer box holds button, clip and button; the clip holds a panel whose inner
 * box carries the content, so scrolling only changes the content's position, from 0 at the start
 * to negative values further on. Button pushes and wheel events end in the same two scroll
 * methods.
 */
#include "core_engine/gui/widgets/widget_bar.h"

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/v_box.h"

namespace {

const RGBA_Color kDebugOutline{116, 160, 216, 255};

std::unique_ptr<Box> make_box(int32_t orientation) {
  if (orientation == 1) return std::make_unique<VBox>();
  return std::make_unique<HBox>();
}

}  // namespace

WidgetBar::WidgetBar(int32_t orientation_value)
    : orientation(orientation_value),
      outer_box(make_box(orientation_value)),
      inner_box(make_box(orientation_value)) {
  // The base version is named because the override would put the box into the content panel.
  Widget::add_child(outer_box.get());
  outer_box->pack_shrink(&previous);
  outer_box->pack_expand(&clip);
  outer_box->pack_shrink(&next);
  clip.Widget::add_child(&inner_panel);
  inner_panel.Widget::add_child(inner_box.get());
  inner_box->pack_shrink(&left_sep);
  inner_box->pack_shrink(&content);
  inner_box->pack_expand(&right_sep);
  previous.set_allow_focus(false);
  next.set_allow_focus(false);
  step = kDefaultStep;
  previous.push.connect([this] { scroll_back(); });
  next.push.connect([this] { scroll_forward(); });
  content.resize.connect([this] { content_resized(); });
  content.input.connect([this](Event* event) { return wheel(event); });
  mark_children_as_parts();
}

WidgetBar::~WidgetBar() {
  // No layout runs on a half-dismantled bar.
  lock_resize();
  // Both boxes were packed with widgets that are members and die after this body, so the boxes go
  // first.
  outer_box.reset();
  inner_box.reset();
}

bool WidgetBar::add_child(Widget* child) {
  return content.Widget::add_child(child);
}

void WidgetBar::resize_childs_internal() {
  if (!outer_box) return;
  const int32_t w = get_width();
  const int32_t h = get_height();
  outer_box->set_size(w, h);
  clip.set_size(w, h);
  inner_panel.set_size(w, h);
  if (orientation == 0) {
    content.set_pos(0, content.get_pos_y());
    // The clip was just set to the full bar, so room the buttons took in an earlier pass does not
    // count: in a bar 200 wide, content of 180 hides both buttons, while content of 220 with
    // buttons of 20 leaves a clip of 160.
    if (clip.get_width() < content.get_width()) {
      previous.show(true);
      next.show(true);
      clip.set_size(w - previous.get_width() - next.get_width(), h);
    } else {
      previous.hide();
      next.hide();
    }
  } else if (orientation == 1) {
    content.set_pos(content.get_pos_x(), 0);
    if (clip.get_height() < content.get_height()) {
      previous.show(true);
      next.show(true);
      clip.set_size(w, h - previous.get_height() - next.get_height());
    } else {
      previous.hide();
      next.hide();
    }
  }
}

void WidgetBar::content_resized() {
  resize_hook();
  resize_childs();
  if (orientation == 0) {
    // A minimum of 1 along the bar lets it be shorter than its content; across the bar the
    // content's own minimum holds.
    set_default_min_size(1, content.get_min_height());
  } else if (orientation == 1) {
    set_default_min_size(content.get_min_width(), 1);
  }
}

void WidgetBar::scroll_back() {
  const int32_t cx = content.get_pos_x();
  const int32_t cy = content.get_pos_y();
  if (orientation == 0) {
    if (cx < 0) content.set_pos(cx + step, cy);
  } else if (orientation == 1) {
    if (cy < 0) content.set_pos(cx, cy + step);
  }
}

void WidgetBar::scroll_forward() {
  const int32_t cx = content.get_pos_x();
  const int32_t cy = content.get_pos_y();
  if (orientation == 0) {
    // Moves while content remains beyond the clip's end: with a clip of 100, content of 120 and a
    // step of 15, the position goes 0, -15, -30 and stops, since -30 + 120 is 90.
    if (clip.get_width() < cx + content.get_width()) content.set_pos(cx - step, cy);
  } else if (orientation == 1) {
    if (clip.get_height() < cy + content.get_height()) content.set_pos(cx, cy - step);
  }
}

bool WidgetBar::wheel(Event* event) {
  if (event == nullptr || event->type != MOUSE_WHEEL) return false;
  if (event->mouse_wheel.up) {
    scroll_back();
  } else if (event->mouse_wheel.down) {
    scroll_forward();
  }
  // True even when the content is already at an end and did not move.
  return true;
}

void WidgetBar::draw() {
  if (!get_visual_debug_flag()) return;
  if (Drawable* area = get_draw_area()) {
    area->draw_rect(kDebugOutline, 0, 0, get_width(), get_height());
  }
}
