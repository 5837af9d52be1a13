#include "core_engine/gui/widgets/view_port.h"

#include <string>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"

namespace {

// A sub-item of the skin item, stored either way a skin holds one, handed
// to the bar as its own item.
void apply_sub_skin(const Skin& item, const std::string& key, Widget& target) {
  if (!item.is_var(key)) return;
  if (Skin* held = Skin::get_item_ptr(item, key)) {
    target.set_skin_internal(held);
  } else if (item.get_var_type(key) == DynamicDataStruct::T_DDS) {
    Skin sub = Skin::get_item(item, key);
    target.set_skin_internal(&sub);
  }
  target.queue_redraw();
}

}  // namespace

ViewPort::ViewPort(bool scroll_horizontally, bool scroll_vertically)
    : scroll_horizontal(scroll_horizontally), scroll_vertical(scroll_vertically) {
  hscrollbar = std::make_unique<HScrollBar>(true);
  vscrollbar = std::make_unique<VScrollBar>(true);
  pack_expand(&row);
  pack_shrink(hscrollbar.get());
  row.pack_expand(&clip_box);
  clip_box.set_clip_horizontal(scroll_horizontal);
  clip_box.set_clip_vertical(scroll_vertical);
  clip_box.add_child(&inner_row);
  // On an axis that scrolls the content keeps its minimum size.
  if (scroll_horizontal) {
    inner_row.pack_shrink(&inner_column);
  } else {
    inner_row.pack_expand(&inner_column);
  }
  if (scroll_vertical) {
    inner_column.pack_shrink(&content);
  } else {
    inner_column.pack_expand(&content);
  }
  row.pack_shrink(vscrollbar.get());
  content_connection = content.resize.connect([this] { content_resized(); });
  hvalue_connection = hscrollbar->get_range()->value_changed.connect([this] { scroll_changed(); });
  vvalue_connection = vscrollbar->get_range()->value_changed.connect([this] { scroll_changed(); });
  if (!scroll_horizontal) hscrollbar->hide();
  if (!scroll_vertical) vscrollbar->hide();
  config_widget("ViewPort");
  set_skin_item("viewport");
  mark_children_as_parts();
}

ViewPort::~ViewPort() {
  // No layout reaches parts that are going.
  lock_resize();
  content_connection.disconnect();
  hvalue_connection.disconnect();
  vvalue_connection.disconnect();
  for (Widget* part : {static_cast<Widget*>(&content), static_cast<Widget*>(&inner_column),
                       static_cast<Widget*>(&inner_row), static_cast<Widget*>(vscrollbar.get()),
                       static_cast<Widget*>(&clip_box), static_cast<Widget*>(&row),
                       static_cast<Widget*>(hscrollbar.get())}) {
    if (part->get_parent() != nullptr) part->unparent();
  }
}

void ViewPort::set_vscrollbar_step_size(int32_t n) {
  vscrollbar->get_range()->set_step_size(n);
}

void ViewPort::set_vscrollbar_follow() {
  Range* range = vscrollbar->get_range();
  range->set_val(range->get_max());
  range->set_follow(true);
}

bool ViewPort::add_child(Widget* child) {
  return content.add_child(child);
}

bool ViewPort::pack_default(Widget* child, int32_t) {
  return add_child(child);
}

bool ViewPort::update_scrollbars() {
  Range* vrange = vscrollbar->get_range();
  Range* hrange = hscrollbar->get_range();
  vrange->set_page_size(clip_box.get_height());
  hrange->set_page_size(clip_box.get_width());
  vrange->set_max(content.get_height());
  hrange->set_max(content.get_width());
  bool changed = false;
  // Against the viewport's own size: a bar never hides because the other
  // one narrows the clip box.
  if (scroll_horizontal) {
    const bool show = content.get_width() >= get_width();
    changed |= show != hscrollbar->is_visible();
    hscrollbar->show(show);
  }
  if (scroll_vertical) {
    const bool show = content.get_height() >= get_height();
    changed |= show != vscrollbar->is_visible();
    vscrollbar->show(show);
  }
  return changed;
}

void ViewPort::content_resized() {
  if (!hscrollbar || !vscrollbar) return;
  // Inside the viewport's own layout pass that pass lays the bars out.
  if (update_scrollbars()) resize_childs();
}

void ViewPort::resize_childs_internal() {
  if (!hscrollbar || !vscrollbar) {
    VBox::resize_childs_internal();
    return;
  }
  const bool h_before = hscrollbar->is_visible();
  const bool v_before = vscrollbar->is_visible();
  VBox::resize_childs_internal();
  update_scrollbars();
  // A bar shown or hidden here, or by the content's resize during the pass
  // above, changes the clip box: one more pass takes it in. Bars follow the
  // content's minimum size and the viewport's size, which a pass does not
  // change, so they stay as they are.
  if (h_before != hscrollbar->is_visible() || v_before != vscrollbar->is_visible()) {
    VBox::resize_childs_internal();
    update_scrollbars();
  }
}

void ViewPort::scroll_changed() {
  const int32_t h = hscrollbar->get_range()->get_int_val();
  const int32_t v = vscrollbar->get_range()->get_int_val();
  // set_pos moves the draw area with the offsets; no layout pass.
  inner_row.set_pos(-h, -v);
}

bool ViewPort::handle_event(Event* event) {
  if (!scroll_vertical || event == nullptr || event->type != MOUSE_WHEEL) return false;
  Range* range = vscrollbar->get_range();
  if (event->mouse_wheel.down) {
    range->set_val(range->get_val() + range->get_step_size());
    return true;
  }
  if (event->mouse_wheel.up) {
    range->set_val(range->get_val() - range->get_step_size());
    return true;
  }
  return false;
}

void ViewPort::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  apply_sub_skin(*item, "hscrollbar", *hscrollbar);
  apply_sub_skin(*item, "vscrollbar", *vscrollbar);
}
