/*
 * Packs children into records and turns those records into a minimum size and a layout along one
 * axis. pack and child_removed_hook keep the records matched to the widget's child list, and
 * resize_childs_internal does nothing but log when the counts differ. min_size reserves the space
 * that the layout then divides, so the two must agree on separations, hidden children and the
 * expand flag. Setters that change lengths renew the minimum size and the layout; those that
 * change only the look queue a redraw.
 */
#include "core_engine/gui/widgets/box.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const RGBA_Color kDebugColor(255, 0, 0, 255);

// A computed length or position as whole pixels, within what a widget
// accepts.
int32_t to_pixels(double value) {
  // Written as a negated compare so that NaN also ends at the lower limit; fractions are cut, so
  // 33.7 becomes 33.
  if (!(value > -static_cast<double>(MAX_WIDGET_SIZE))) return -MAX_WIDGET_SIZE;
  if (value >= static_cast<double>(MAX_WIDGET_SIZE)) return MAX_WIDGET_SIZE - 1;
  return static_cast<int32_t>(value);
}

int32_t clamp_to_int(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

Box::Box(bool vertical_axis) : vertical(vertical_axis) {
  set_allow_focus(false);
}

Box::~Box() = default;

void Box::set_separation(int32_t value, bool cellspacing_on) {
  if (value > kMaxSeparation) return;
  separation = value;
  cellspacing = cellspacing_on;
  update_min_size();
  resize_childs();
}

void Box::set_expand_homogeneous(bool on) {
  homogeneous = on;
  update_min_size();
  resize_childs();
}

void Box::set_style(const StyleBox& value) {
  style = value;
  queue_redraw();
}

void Box::set_background(const RGBA_Color& color) {
  background1 = color;
  background2 = color;
  background_mode = color.alpha != 0 ? Panel::BG_SOLID : Panel::BG_NONE;
  queue_redraw();
}

void Box::set_background(const RGBA_Color& color1, const RGBA_Color& color2,
                         const std::string& direction) {
  background1 = color1;
  background2 = color2;
  // Only the first letter counts; anything else, an empty direction included, is vertical.
  const bool horizontal = !direction.empty() && (direction[0] == 'h' || direction[0] == 'H');
  background_mode = horizontal ? Panel::BG_HORIZONTAL : Panel::BG_VERTICAL;
  queue_redraw();
}

void Box::set_background_alpha(int32_t alpha) {
  background_alpha = std::clamp(alpha, 0, 255);
  queue_redraw();
}

bool Box::pack_expand(Widget* child, int32_t index) {
  return pack(child, true, index);
}

bool Box::pack_shrink(Widget* child, int32_t index) {
  return pack(child, false, index);
}

bool Box::pack_default(Widget* child, int32_t index) {
  return pack(child, false, index);
}

Box* Box::set_next(bool on) {
  next_flag = on;
  return this;
}

Box* Box::set_default(bool on) {
  default_flag = on;
  next_flag = on;
  return this;
}

bool Box::add_child(Widget* child) {
  const bool refused = pack(child, true, -1);
  // Reset after a refused child too, so a set_next choice lasts for one call at most.
  next_flag = default_flag;
  return refused;
}

bool Box::pack(Widget* child, bool expand, int32_t index) {
  const size_t count = records.size();
  const size_t at =
      index < 0 || static_cast<size_t>(index) > count ? count : static_cast<size_t>(index);
  // The record goes in first, so whatever Widget::add_child sets off already finds it. On refusal
  // it is erased by the same index, which relies on that call leaving the order of the records
  // alone.
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), Record{child, expand});
  if (Widget::add_child(child)) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }
  // A held layout is done once, when it is let go.
  if (!is_resize_locked()) resize_childs();
  return false;
}

void Box::child_removed_hook(Widget* child) {
  // From the back, as the widget's own list: a tree torn down leaves from
  // there, and a child is packed once.
  auto back = std::find_if(records.rbegin(), records.rend(),
                           [child](const Record& r) { return r.child == child; });
  // base() points one past the element found, hence the step back; a child without a record
  // changes nothing.
  if (back != records.rend()) records.erase(std::prev(back.base()));
}

int32_t Box::min_size(bool along) {
  // True when widths are measured: along a horizontal box or across a vertical one.
  const bool width_axis = along != vertical;
  auto min_of = [width_axis](const Widget* w) {
    return width_axis ? w->get_min_width() : w->get_min_height();
  };
  int64_t out = 0;
  if (along) {
    int64_t sum_others = 0, largest_expanding = 0, expanding = 0, visible_count = 0;
    int64_t sum_all = 0;
    for (const Record& r : records) {
      if (!r.child->is_visible()) continue;
      ++visible_count;
      const int64_t m = min_of(r.child);
      sum_all += m;
      if (r.expand) {
        ++expanding;
        largest_expanding = std::max(largest_expanding, m);
      } else {
        sum_others += m;
      }
    }
    // Homogeneous expanding children each count with the largest minimum among them. With
    // expanding minimums 10 and 30, a fixed 20 and separation 5, that is 30 * 2 + 20 = 80, else
    // 60; four separations then add 20.
    out = homogeneous ? largest_expanding * expanding + sum_others : sum_all;
    // One separation more than there are visible children, for both ends; a box with none visible
    // still counts one.
    out += static_cast<int64_t>(separation) * (visible_count + 1);
  } else {
    for (const Record& r : records) {
      if (r.child->is_visible()) out = std::max<int64_t>(out, min_of(r.child));
    }
  }
  const int32_t floor = width_axis ? default_min_width : default_min_height;
  return std::max(clamp_to_int(out), floor);
}

int32_t Box::get_min_width_internal() {
  return min_size(!vertical);
}

int32_t Box::get_min_height_internal() {
  return min_size(vertical);
}

void Box::resize_childs_internal() {
  // The records stand in for the children below, so a layout from mismatched lists would leave out
  // or misplace some.
  if (records.size() != children.size()) {
    log_message("Widget " + type + " Isnt working properly, child inconsistency detected! " +
                    "container size:" + std::to_string(children.size()) + " vs " +
                    std::to_string(records.size()),
                "Box", Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  if (records.empty()) return;
  const int64_t length = vertical ? height : width;
  const int32_t across = vertical ? width : height;
  auto min_of = [this](const Widget* w) {
    return vertical ? w->get_min_height(this) : w->get_min_width(this);
  };
  int64_t visible_count = 0, expanding = 0;
  double fixed = 0, expanding_sum = 0;
  for (const Record& r : records) {
    if (!r.child->is_visible()) continue;
    ++visible_count;
    if (r.expand) {
      ++expanding;
      expanding_sum += min_of(r.child);
    } else {
      fixed += min_of(r.child);
    }
  }
  const double free = static_cast<double>(length) -
                      static_cast<double>(separation) * static_cast<double>(visible_count + 1);
  // With length 200, separation 5, a fixed child of 20 and two expanding ones, free is 180, extra
  // 160 and share 80. Without an expanding child the rest stays empty.
  const double extra = expanding > 0 ? free - fixed : 0.0;
  const double share = expanding > 0 ? extra / static_cast<double>(expanding) : 0.0;
  // A layout step may change the list; the records as they stood are laid
  // out. A box holds a few as a rule: those are copied to the stack, not to
  // the heap on every layout.
  constexpr size_t kOnStack = 8;
  std::array<Record, kOnStack> few;
  std::vector<Record> many;
  std::span<const Record> current;
  if (records.size() <= kOnStack) {
    std::copy(records.begin(), records.end(), few.begin());
    current = std::span<const Record>(few.data(), records.size());
  } else {
    many = records;
    current = many;
  }
  double position = 0;
  for (const Record& r : current) {
    Widget* child = r.child;
    if (!child->is_visible()) continue;
    // With cellspacing the gap goes before the child, so the first one starts at the separation;
    // without it the gap follows and the first starts at 0.
    if (cellspacing) position += separation;
    double size = min_of(child);
    // Non-homogeneous sizes follow the minimums: an extra of 160 over minimums 10 and 30 gives 40
    // and 120.
    if (r.expand) {
      // Expanding children without minimum sizes share the extra space
      // equally.
      size = homogeneous || expanding_sum <= 0 ? share : extra * min_of(child) / expanding_sum;
    }
    const int32_t at = to_pixels(position);
    if (vertical) {
      child->set_pos(0, at);
      child->set_size(across, to_pixels(size));
    } else {
      child->set_pos(at, 0);
      child->set_size(to_pixels(size), across);
    }
    // The child's size is read back after set_size, so the next child starts where this one ends
    // even if it did not take the requested size.
    position += vertical ? child->get_height() : child->get_width();
    if (!cellspacing) position += separation;
  }
}

void Box::draw() {
  Drawable* area = get_draw_area();
  const int32_t w = get_width();
  const int32_t h = get_height();
  if (!area || w <= 0 || h <= 0) return;
  Panel::paint_background(*area, background1, background2, background_alpha, background_mode, style,
                          w, h);
  if (get_visual_debug_flag()) area->draw_rect(kDebugColor, 0, 0, w - 1, h - 1);
}

void Box::set_skin_internal(Skin* item) {
  if (!item) return;
  if (item->is_var("default_color")) {
    style.set_mode(StyleBox::FLAT);
    style.set_flat_center_color(Skin::get_color(*item, "default_color"));
    queue_redraw();
  }
  // Handled before texture_id, which applies these margins; an item without them keeps the margins
  // read last, or the initial 5 on each side.
  if (item->is_var("texture_border_margins")) {
    texture_margins = Skin::get_border(*item, "texture_border_margins");
    style.set_border(texture_margins);
    queue_redraw();
  }
  if (item->is_var("texture_id")) {
    // Comes last, so a texture wins over the flat mode when the item has both.
    style.set_mode(StyleBox::TEXTURE);
    style.set_border(texture_margins);
    style.set_texture_ID(Skin::get_texture_id(*item, "texture_id"));
    queue_redraw();
  }
}

bool Box::configure(const std::string& name, const std::string& value) {
  if (name == "separation" || name == "cellspacing") {
    int32_t number = 0;
    // An unreadable or too large number keeps the old separation, yet the attribute counts as
    // handled; an accepted one switches cellspacing on under either name.
    if (AttributeText::read_int(value, number) && number <= kMaxSeparation) {
      separation = number;
      cellspacing = true;
      update_min_size();
      resize_childs();
    }
    return true;
  }
  if (name == "homogeneous") {
    homogeneous = value == "true";
    update_min_size();
    resize_childs();
    return true;
  }
  if (name == "background") {
    Panel::read_background(value, background1, background2, background_mode);
    queue_redraw();
    return true;
  }
  return Widget::configure(name, value);
}
