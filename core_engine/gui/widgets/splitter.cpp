/*
 * Lays out two panes and a draggable separator along one axis from a percentage held in position.
 * Dragging, set_separator_pos and the "position" setting change that percentage, and
 * resize_childs_internal turns it into pixels within the panes' minimums. Minimum sizes travel the
 * other way: a resize of either pane runs apply_min_size, which sets the splitter's own default
 * minimum. Showing or hiding a pane goes through set_pane and pane_toggled, which redo the layout
 * before listeners are told.
 */
#include "core_engine/gui/widgets/splitter.h"

#include <algorithm>
#include <cstdlib>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/layout_walk.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Splitter";
constexpr float kPercent = 100.0f;
// The separator's thickness across the split axis.
constexpr int32_t kSeparatorCross = 5;
// Only this many characters of a "position" value are read.
constexpr size_t kPositionChars = 7;

}  // namespace

Splitter::Splitter(int32_t orientation_value)
    : orientation(orientation_value), separator(false, false) {
  // An orientation other than 0 or 1 returns before the children are attached or a signal is
  // connected, and adjustable keeps its initial false. The bad value stays stored, so later
  // methods test the orientation again.
  if (!valid_orientation()) {
    log_message("Invalid splitter mode\n", kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return;
  }
  Widget::add_child(&first);
  Widget::add_child(&separator);
  Widget::add_child(&second);
  separator.set_size(1, 1);
  separator.input.connect([this](Event* event) { return drag(event); });
  position = kDefaultPosition;
  separator_size = kDefaultSeparatorSize;
  if (orientation == 0) {
    separator.set_size(separator_size, kSeparatorCross);
  } else {
    separator.set_size(kSeparatorCross, separator_size);
  }
  resize_childs_internal();
  queue_redraw();
  adjustable = true;
  separator_cursor();
  resize_childs_internal();
  // Connected only after the layouts above, so the first sizing of the panes does not run
  // apply_min_size. The direct call below then does it once for both.
  first.resize.connect([this] { apply_min_size(); });
  second.resize.connect([this] { apply_min_size(); });
  apply_min_size();
  config_widget("Splitter");
  set_skin_item("splitter");
  mark_children_as_parts();
}

Splitter::~Splitter() {
  // The panes go before the widget base: their leaving must not lay out a
  // splitter whose members are already gone.
  lock_resize();
}

void Splitter::add_child_to_first(Widget* widget) {
  // The qualified call picks Widget's own add_child even where the pane's class overrides it.
  first.Widget::add_child(widget);
  apply_min_size();
}

void Splitter::add_child_to_second(Widget* widget) {
  second.Widget::add_child(widget);
  apply_min_size();
}

void Splitter::apply_min_size() {
  const bool first_shown = first.is_visible();
  const bool second_shown = second.is_visible();
  int32_t w = -1;
  int32_t h = -1;
  if (first_shown && second_shown) {
    if (orientation == 0) {
      // Along the split axis the minimums add up, across it the larger one counts. Panes at least
      // 80 and 60 wide with a separator of 4 need 144.
      w = first.get_min_width() + separator.get_width() + second.get_min_width();
      h = std::max(first.get_min_height(), second.get_min_height());
    } else if (orientation == 1) {
      w = std::max(first.get_min_width(), second.get_min_width());
      h = first.get_min_height() + separator.get_height() + second.get_min_height();
    } else {
      return;
    }
  } else if (first_shown || second_shown) {
    // With one pane hidden, the other fills the splitter, so neither the separator nor the hidden
    // pane adds to the minimum.
    const BorderBox& pane = first_shown ? first : second;
    w = pane.get_min_width();
    h = pane.get_min_height();
  } else {
    return;
  }
  set_default_min_size(w, h);
}

void Splitter::resize_childs_internal() {
  const int32_t w = get_width();
  const int32_t h = get_height();
  if (first.is_visible() && second.is_visible()) {
    if (!valid_orientation()) return;
    const bool horizontal = orientation == 0;
    // The percentage applies to what the separator leaves over. At width 204 with a separator of 4
    // and position 50, avail is 200, the first pane gets 100, and the second starts at 104 and
    // gets 100.
    const int32_t avail = horizontal ? w - separator.get_width() : h - separator.get_height();
    int32_t a =
        static_cast<int32_t>(static_cast<float>(position) / kPercent * static_cast<float>(avail));
    const int32_t first_min = horizontal ? first.get_min_width() : first.get_min_height();
    const int32_t second_min = horizontal ? second.get_min_width() : second.get_min_height();
    // The order of the two limits decides who yields when space is short. With avail 100, position
    // 50 and minimums of 70 and 50, a goes up to 70 here and back to 50 below.
    if (a < first_min) a = first_min;
    // The second pane's minimum wins.
    if (a >= avail - second_min) a = avail - second_min;
    if (horizontal) {
      first.set_size(a, h);
      separator.set_pos(a, 0);
      separator.set_size(separator_size, h);
      second.set_pos(a + separator.get_width(), 0);
      second.set_size(avail - a, h);
    } else {
      first.set_size(w, a);
      separator.set_pos(0, a);
      separator.set_size(w, separator_size);
      second.set_pos(0, a + separator.get_height());
      second.set_size(w, avail - a);
    }
    return;
  }
  // Unless both panes are visible, each child but the separator gets the whole area, the hidden
  // pane included. The stored position is untouched, so the old split returns when both are shown
  // again.
  for (Widget* child : children) {
    if (child == &separator) continue;
    child->set_pos(0, 0);
    child->set_size(w, h);
  }
}

bool Splitter::drag(Event* event) {
  const LayoutWalk walk;
  if (event == nullptr) return false;
  if (event->type == MOUSE_BUTTON) {
    const Event::Mouse_Button& b = event->mouse_button;
    if (adjustable && b.pressed && b.button_index == 1) {
      dragging = true;
      // The modal state taken here is given back in the release branch below; dragging is the flag
      // that pairs the two.
      get_modal();
      return true;
    }
    // Any release ends the drag: the dispatcher sends one when the press is
    // broken off.
    if (dragging && !b.pressed) {
      dragging = false;
      release_modal();
      return true;
    }
    return false;
  }
  if (event->type != MOUSE_MOTION || !dragging) return false;
  const int32_t w = get_width();
  const int32_t h = get_height();
  // Measured from the splitter's origin and not the separator's, because the separator itself
  // moves during the drag.
  const int32_t lx = event->mouse_motion.x_global - get_global_x();
  const int32_t ly = event->mouse_motion.y_global - get_global_y();
  if (orientation == 0) {
    // A pointer position that would push a pane below its minimum is refused: the split stays
    // where it is and the event counts as unhandled. With a width of 200 and minimums of 50, lx
    // from 50 to 149 is accepted.
    if (!(ly >= 0 && lx >= first.get_min_width() && lx < w - second.get_min_width() && ly < h)) {
      return false;
    }
    // The cast drops the fraction, so the split moves in whole percents: 150 of 400 pixels is 37.5
    // and is stored as 37.
    position = static_cast<int32_t>(static_cast<float>(lx) / static_cast<float>(w) * kPercent);
  } else if (orientation == 1) {
    if (!(lx >= 0 && ly >= first.get_min_height() && lx < w && ly < h - second.get_min_height())) {
      return false;
    }
    position = static_cast<int32_t>(static_cast<float>(ly) / static_cast<float>(h) * kPercent);
  } else {
    return false;
  }
  resize_childs_internal();
  queue_redraw();
  return true;
}

void Splitter::set_position_from_pixels(int32_t pixels) {
  int32_t extent = 0;
  if (orientation == 0) {
    extent = get_width();
  } else if (orientation == 1) {
    extent = get_height();
  } else {
    return;
  }
  if (extent == 0) return;
  // A pixel position outside the splitter is its nearer end.
  const double percent = static_cast<float>(pixels) / static_cast<float>(extent) * kPercent;
  // Clamped before the cast, so a huge ratio cannot overflow the integer. Pixel 300 of 200 is 150
  // percent and becomes 100.
  position = static_cast<int32_t>(std::clamp(percent, 0.0, static_cast<double>(kPercent)));
}

void Splitter::set_separator_pos(int32_t pos, bool percent) {
  const LayoutWalk walk;
  if (percent) {
    position = std::clamp(pos, 0, static_cast<int32_t>(kPercent));
  } else {
    set_position_from_pixels(pos);
  }
  resize_childs_internal();
  queue_redraw();
}

void Splitter::set_separator_size(int32_t size) {
  const LayoutWalk walk;
  separator_size = size;
  if (orientation == 0) {
    // The separator is resized before the layout because resize_childs_internal reads its current
    // thickness to find the space left for the panes. With only separator_size changed, that pass
    // would still divide the space by the old thickness.
    separator.set_size(size, kSeparatorCross);
  } else if (orientation == 1) {
    separator.set_size(kSeparatorCross, size);
  }
  resize_childs_internal();
  queue_redraw();
}

void Splitter::separator_cursor() {
  if (!adjustable) {
    separator.set_cursor_mode(CURSOR_NORMAL);
  } else {
    separator.set_cursor_mode(orientation == 0 ? CURSOR_RESIZE_LEFT : CURSOR_RESIZE_TOP);
  }
}

void Splitter::set_adjustable(bool flag) {
  adjustable = flag;
  separator_cursor();
}

void Splitter::pane_toggled(sigc::signal<void()>& signal) {
  const LayoutWalk walk;
  // Handlers run from these steps may delete the splitter, so the token is tested before members
  // are touched again. Listeners hear of the change after the splitter's own layout and before the
  // parent's.
  const AliveToken alive = alive_token();
  update_min_size();
  if (alive) resize_childs_internal();
  if (alive) emit_held(signal);
  if (!alive) return;
  if (parent != nullptr) parent->resize_childs();
  if (alive) queue_redraw();
}

void Splitter::set_pane(BorderBox& pane, bool shown, sigc::signal<void()>& signal) {
  // Asking for the state a pane already has does nothing and emits no signal.
  if (pane.is_visible() == shown) return;
  if (valid_orientation()) {
    pane.show(shown);
    // The separator follows the pane being toggled, so hiding either pane hides it too.
    separator.show(shown);
  }
  pane_toggled(signal);
}

void Splitter::show_first() {
  set_pane(first, true, first_toggled);
}
void Splitter::hide_first() {
  set_pane(first, false, first_toggled);
}
void Splitter::toggle_first() {
  if (first.is_visible()) {
    hide_first();
  } else {
    show_first();
  }
}
void Splitter::show_second() {
  set_pane(second, true, second_toggled);
}
void Splitter::hide_second() {
  set_pane(second, false, second_toggled);
}
void Splitter::toggle_second() {
  if (second.is_visible()) {
    hide_second();
  } else {
    show_second();
  }
}

bool Splitter::configure(const std::string& name, const std::string& value) {
  const LayoutWalk walk;
  if (name == "orientation") {
    // Anything but "horizontal" means stacked, so this setting cannot produce an invalid
    // orientation.
    orientation = value == "horizontal" ? 0 : 1;
    return true;
  }
  if (name == "padding") {
    first.configure("padding", value);
    second.configure("padding", value);
    return true;
  }
  if (name == "position") {
    const std::string head = value.substr(0, kPositionChars);
    const std::string number = head.substr(0, head.find('%'));
    // strtol stops at the first character that is not part of the number.
    const char* begin = number.c_str();
    char* end = nullptr;
    int32_t n = static_cast<int32_t>(std::strtol(begin, &end, 10));
    const size_t used = static_cast<size_t>(end - begin);
    // The percent sign must directly follow the digits and lie within the characters read. "30%"
    // is a percentage, while "30" and "30 %" are taken as pixels.
    const bool percent = used < head.size() && head[used] == '%';
    // Zero, negative numbers and text without a number all become 1, in whichever unit applies.
    if (n <= 0) n = 1;
    if (percent) {
      position = n;
    } else {
      set_position_from_pixels(n);
    }
    resize_childs_internal();
    queue_redraw();
    return true;
  }
  if (name == "fixed") {
    // Only the exact text "true" locks the separator; other values make it adjustable.
    adjustable = value != "true";
    separator_cursor();
    return true;
  }
  return Widget::configure(name, value);
}

void Splitter::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  if (item->name == "style_first") {
    first.set_style(item->style);
  } else if (item->name == "style_second") {
    second.set_style(item->style);
  } else if (item->name == "style_separator") {
    separator.set_style(item->style);
  }
}

void Splitter::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  // Each part is optional: a pane or separator without an entry in the skin keeps the one it has.
  if (Skin* sub = Skin::get_item_ptr(*item, "first")) first.set_skin(*sub, false);
  if (Skin* sub = Skin::get_item_ptr(*item, "separator")) separator.set_skin(*sub, false);
  if (Skin* sub = Skin::get_item_ptr(*item, "second")) second.set_skin(*sub, false);
}
