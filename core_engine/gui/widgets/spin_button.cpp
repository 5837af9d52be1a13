/*
 * Shows the value of a Range as editable text and turns input into new range values. Arrow clicks,
 * wheel turns, drags and committed text all end in the range's set_val, and the text is then
 * rebuilt from what the range holds, not from what was entered. The range may be the button's own
 * or one given to set_range; range_link holds the current one and has refresh_text as its
 * callback.
 */
#include "core_engine/gui/widgets/spin_button.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/range_constants.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr int32_t kArrowSize = 10;
constexpr int32_t kMinDigits = 1;
constexpr int32_t kMaxDigits = 9;

}  // namespace

SpinButton::SpinButton() {
  up.set_type(0);
  down.set_type(1);
  up.set_default_min_size(kArrowSize, kArrowSize);
  down.set_default_min_size(kArrowSize, kArrowSize);
  add_child(&text);
  arrows.pack_expand(&up);
  arrows.pack_expand(&down);
  pack_shrink(&arrows);
  up.input.connect([this](Event* e) { return arrow_input(e, true); });
  down.input.connect([this](Event* e) { return arrow_input(e, false); });
  text.input.connect([this](Event* e) { return text_input(e); });
  text.return_pressed.connect([this] { parse_text(); });
  text.focus_out.connect([this] { parse_text(); });
  config_widget("SpinButton");
  get_range()->set_page_size(kSpinButtonPageSize);
  refresh_text();
  mark_children_as_parts();
}

SpinButton::~SpinButton() {
  // The children are members, so they leave their parents here, while both sides of each link
  // still exist.
  up.unparent();
  down.unparent();
  arrows.unparent();
  text.unparent();
}

void SpinButton::set_range(Range* r) {
  if (r == nullptr) return;
  range_link.set(r);
  refresh_text();
}

void SpinButton::set_digits(int32_t n) {
  // A request for 0 decimals becomes 1 and one for 12 becomes 9. Integral values ignore the
  // setting, as format() prints them without decimals.
  digits = std::clamp(n, kMinDigits, kMaxDigits);
  refresh_text();
}

std::string SpinButton::format(double value, int32_t digits) {
  // "%.0f" is "%d" for integral values inside the int range and stays
  // defined past it; +0 avoids printing "-0".
  const bool integral = std::isfinite(value) && std::trunc(value) == value;
  const double shown = value == 0 ? 0.0 : value;
  // With 2 digits, 3.0 prints as "3" and 2.5 as "2.50".
  const int32_t precision = integral ? 0 : digits;
  // This first call only measures. The buffer gets one byte more for the terminating null, which
  // the returned string leaves out.
  const int size = std::snprintf(nullptr, 0, "%.*f", precision, shown);
  if (size <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), "%.*f", precision, shown);
  return std::string(buffer.data(), static_cast<size_t>(size));
}

void SpinButton::refresh_text() {
  // Taken before set_text, so the signal is emitted only if the button still exists afterwards.
  const AliveToken alive = alive_token();
  text.set_text(format(get_range()->get_val(), digits));
  if (alive) emit_held(range_updated, get_range()->get_val());
}

void SpinButton::parse_text() {
  const std::string typed = text.get_text();
  errno = 0;
  char* end = nullptr;
  const float parsed = std::strtof(typed.c_str(), &end);
  // strtof reads a leading number and ignores the rest, so "12abc" gives 12. Text without a number
  // leaves end at the start, and a value too large for a float comes back infinite; both are
  // refused.
  if (end == typed.c_str() || !std::isfinite(parsed)) {
    log_message("SpinButton: \"" + typed + "\" is not a number, value kept", "SpinButton",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
  } else {
    get_range()->set_val(parsed);
  }
  // Runs after refused text too, so the field goes back to the value in force.
  refresh_text();
}

bool SpinButton::arrow_input(Event* event, bool up_arrow) {
  if (event == nullptr || event->type != MOUSE_BUTTON) return false;
  const Event::Mouse_Button& b = event->mouse_button;
  if (!b.click) return false;
  // Button 1 moves by one step; button 3 jumps to the range's maximum or minimum.
  if (b.button_index == 1) {
    const double step = get_range()->get_step_size();
    get_range()->set_val(get_range()->get_val() + (up_arrow ? step : -step));
    return true;
  }
  if (b.button_index == 3) {
    get_range()->set_val(up_arrow ? get_range()->get_max() : get_range()->get_min());
    return true;
  }
  return false;
}

bool SpinButton::text_input(Event* event) {
  if (event == nullptr) return false;
  // Mouse events over the text field act as if they hit the button itself and are reported as
  // handled even when handle_event ignores them. Other events stay with the field.
  if (event->type == MOUSE_MOTION || event->type == MOUSE_BUTTON || event->type == MOUSE_WHEEL) {
    handle_event(event);
    return true;
  }
  return false;
}

bool SpinButton::handle_event(Event* event) {
  if (event == nullptr) return false;
  const double page = get_range()->get_page_size();
  if (event->type == MOUSE_MOTION && (event->mouse_motion.button_state & 1) != 0) {
    // The page size is the change per pixel: with a page of 5, a y_relative of -3 adds 15.
    get_range()->set_val(get_range()->get_val() - page * event->mouse_motion.y_relative);
    return true;
  }
  if (event->type == MOUSE_WHEEL) {
    if (event->mouse_wheel.up) get_range()->set_val(get_range()->get_val() + page);
    if (event->mouse_wheel.down) get_range()->set_val(get_range()->get_val() - page);
    return true;
  }
  return false;
}
