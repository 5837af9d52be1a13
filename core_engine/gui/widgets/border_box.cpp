/*
 * Lays children out inside the border widths and adds those widths to the minimum size. The border
 * setters clamp their values and end in borders_changed, which renews the minimum size and the
 * layout. In single-layer mode each child fills the inner area; in multi-layer mode the placement
 * recorded at a child's first layout decides its position on later passes, and child_removed_hook
 * keeps that list in step with the children.
 */
#include "core_engine/gui/widgets/border_box.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"

namespace {

// The numbers of a "padding" value ("4px 6px", "3px"): as a scan of
// "%dpx %dpx" reads them, stopping at the first word that does not start
// with a number or does not fit 32 bits.
std::vector<int32_t> padding_numbers(const std::string& value) {
  // "4px 6px" gives 4 and 6, "4px auto" gives 4 alone, and a value without a leading number gives
  // an empty list.
  std::vector<int32_t> out;
  std::istringstream words(value);
  std::string word;
  while (out.size() < 2 && words >> word) {
    const size_t digit = word[0] == '-' || word[0] == '+' ? 1 : 0;
    if (digit >= word.size() || !std::isdigit(static_cast<unsigned char>(word[digit]))) break;
    int32_t number = 0;
    if (!AttributeText::read_int(word, number)) break;
    out.push_back(number);
  }
  return out;
}

}  // namespace

BorderBox::BorderBox() {
  config_widget("BorderBox");
  set_skin_item("borderbox");
}

BorderBox::~BorderBox() = default;

void BorderBox::borders_changed() {
  update_min_size();
  resize_childs();
}

void BorderBox::set_border_left(int32_t value) {
  borders.left = clamp_widget_border(value);
  borders_changed();
}

void BorderBox::set_border_right(int32_t value) {
  borders.right = clamp_widget_border(value);
  borders_changed();
}

void BorderBox::set_border_top(int32_t value) {
  borders.top = clamp_widget_border(value);
  borders_changed();
}

void BorderBox::set_border_bottom(int32_t value) {
  borders.bottom = clamp_widget_border(value);
  borders_changed();
}

void BorderBox::set_borders(const Border& value) {
  borders = Border(clamp_widget_border(value.left), clamp_widget_border(value.top),
                   clamp_widget_border(value.right), clamp_widget_border(value.bottom));
  borders_changed();
}

void BorderBox::set_borders(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  set_borders(Border(left, top, right, bottom));
}

void BorderBox::enable_multi_layer(bool on) {
  multi_layer = on;
  resize_childs();
}

void BorderBox::child_removed_hook(Widget* child) {
  // A leftover entry would make the counts differ in resize_childs_internal and stop the
  // multi-layer layout.
  placements.erase(std::remove_if(placements.begin(), placements.end(),
                                  [child](const Placement& p) { return p.child == child; }),
                   placements.end());
}

int32_t BorderBox::get_min_width_internal() {
  int32_t out = 0;
  for (const Widget* child : children) {
    if (child->is_visible()) out = std::max(out, child->get_min_width());
  }
  // Summed in 64 bits so that large minimums cannot overflow: a widest visible child of 100 with
  // borders 4 and 6 gives 110, and the scaled default is the lower bound.
  const int64_t with_borders = int64_t{out} + borders.left + borders.right;
  return std::max(static_cast<int32_t>(std::clamp<int64_t>(with_borders, INT32_MIN, INT32_MAX)),
                  scale_value(default_min_width));
}

int32_t BorderBox::get_min_height_internal() {
  int32_t out = 0;
  for (const Widget* child : children) {
    if (child->is_visible()) out = std::max(out, child->get_min_height());
  }
  const int64_t with_borders = int64_t{out} + borders.top + borders.bottom;
  return std::max(static_cast<int32_t>(std::clamp<int64_t>(with_borders, INT32_MIN, INT32_MAX)),
                  scale_value(default_min_height));
}

void BorderBox::resize_childs_internal() {
  const int32_t inner_width = clamp_to_int32(int64_t{width} - borders.left - borders.right);
  const int32_t inner_height = clamp_to_int32(int64_t{height} - borders.top - borders.bottom);
  // The loops walk a copy, since moving or sizing a child may change the child list.
  const std::vector<Widget*> current = children;
  if (!multi_layer) {
    for (Widget* child : current) {
      child->set_pos(borders.left, borders.top);
      child->set_size(inner_width, inner_height);
    }
    return;
  }
  for (Widget* child : current) {
    const bool placed = std::any_of(placements.begin(), placements.end(),
                                    [child](const Placement& p) { return p.child == child; });
    // Recorded once, before this pass moves the child; reading the position again on later passes
    // would add the borders each time.
    if (!placed) placements.push_back({child, child->get_pos_x(), child->get_pos_y()});
  }
  // Each child has a placement by now, so a different count means the two lists disagree and
  // nothing is moved.
  if (placements.size() != current.size()) return;
  for (size_t i = 0; i < current.size(); ++i) {
    Widget* child = current[i];
    // Sized before its position is worked out, because a negative offset is measured with the
    // child's width and height.
    if (i + 1 == current.size()) child->set_size(inner_width, inner_height);
    const auto found = std::find_if(placements.begin(), placements.end(),
                                    [child](const Placement& p) { return p.child == child; });
    // With width 200, right border 10 and child width 50, x = -5 gives 200 - 10 - 50 - 5 = 135;
    // with left border 10, x = 7 gives 17.
    const int64_t px = found->x >= 0
                           ? int64_t{borders.left} + found->x
                           : int64_t{width} - borders.right - child->get_width() + found->x;
    const int64_t py = found->y >= 0
                           ? int64_t{borders.top} + found->y
                           : int64_t{height} - borders.bottom - child->get_height() + found->y;
    child->set_pos(clamp_to_int32(px), clamp_to_int32(py));
  }
}

void BorderBox::set_skin_internal(Skin* item) {
  if (!item) return;
  // Read into a fresh StyleBox, so settings of the previous style do not linger.
  StyleBox working;
  read_skin_style(*item, working);
  style = working;
  if (item->is_var("border_margins")) {
    borders = Skin::get_border(*item, "border_margins");
    borders_changed();
  }
  queue_redraw();
}

bool BorderBox::configure(const std::string& name, const std::string& value) {
  if (name == "multi-layer") {
    multi_layer = value == "true";
    resize_childs();
    return true;
  }
  if (name == "padding") {
    // The first number is for top and bottom, the second for left and right, and a single one
    // serves both. A negative number leaves its pair alone: "-1px 6px" changes only left and
    // right. A value without a number still counts as handled.
    const std::vector<int32_t> numbers = padding_numbers(value);
    if (numbers.empty()) return true;
    const int32_t vertical = numbers[0];
    const int32_t horizontal = numbers.size() > 1 ? numbers[1] : numbers[0];
    if (vertical >= 0) {
      borders.top = clamp_widget_border(vertical);
      borders.bottom = borders.top;
    }
    if (horizontal >= 0) {
      borders.left = clamp_widget_border(horizontal);
      borders.right = borders.left;
    }
    borders_changed();
    return true;
  }
  return Panel::configure(name, value);
}
