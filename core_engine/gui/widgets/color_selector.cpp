/*
 * Shows a list of colours as a grid of square swatches and lets the user pick one. The edge length
 * button_size and the column count per_row come from apply_size_rule, and hit testing, drawing and
 * the minimum height all rely on them, so it runs whenever the size, the entries or the sizing
 * mode change. Hovered, pressed and selected are indexes into the entries, with -1 for none.
 */
#include "core_engine/gui/widgets/color_selector.h"

#include <algorithm>
#include <charconv>

#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr int32_t kDefaultMinSize = 8;
// Stands for "does not fit" when not even one swatch fits in a row.
constexpr int64_t kTooWide = 65536;
// Keeps the doubling finite for any widget size.
constexpr int64_t kLargestEdge = int64_t{1} << 30;
const RGBA_Color kSelectedFrame{255, 255, 255, 255};
const RGBA_Color kFrame{0, 0, 0, 255};
const RGBA_Color kHoveredFrame{128, 128, 128, 255};

}  // namespace

ColorSelector::ColorSelector() {
  config_widget("ColorSelector");
  set_default_min_size(kDefaultMinSize, kDefaultMinSize);
}

ColorSelector::~ColorSelector() = default;

// ---- Operations.

void ColorSelector::set_button_size(int32_t n) {
  // A value below 1 turns automatic sizing on, which then starts from the present edge.
  if (n >= 1) {
    button_size = n;
    auto_size = false;
  } else {
    auto_size = true;
  }
  // Goes before update_min_size, since the minimum height is computed from per_row.
  apply_size_rule();
  update_min_size();
  queue_redraw();
}

void ColorSelector::add_color(const std::string& text, int32_t data) {
  // The text is kept as given beside the parsed colour, because set_selected_color looks entries
  // up by it.
  entries.push_back({RGBA_Color(text, 255), text, data});
  apply_size_rule();
  update_min_size();
  queue_redraw();
}

void ColorSelector::remove_all_colors() {
  entries.clear();
  // The old indexes would point past the end of the emptied list.
  hovered = pressed = selected = -1;
  update_min_size();
  queue_redraw();
}

// Compares the text exactly, so another spelling of the same colour is not found. The first of
// several equal entries wins, no match clears the selection, and change is not emitted.
void ColorSelector::set_selected_color(const std::string& text) {
  selected = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].text == text) {
      selected = static_cast<int32_t>(i);
      break;
    }
  }
  queue_redraw();
}

std::string ColorSelector::get_selected_color() const {
  // Black, like the 0 of get_selected_data, may also be a real entry's value; is_selected tells
  // the cases apart.
  return is_selected() ? entries[static_cast<size_t>(selected)].text : "#000000";
}

bool ColorSelector::is_selected() const {
  return selected >= 0 && selected < static_cast<int32_t>(entries.size());
}

int32_t ColorSelector::get_selected_data() const {
  return is_selected() ? entries[static_cast<size_t>(selected)].data : 0;
}

// ---- Size.

int64_t ColorSelector::needed_height(int64_t edge) const {
  // Rounds the row count up. At width 100 an edge of 16 gives 6 per row, so 20 colours take 4 rows
  // and 64 pixels.
  const int64_t row = width / edge;
  if (row < 1) return edge * kTooWide;
  const auto n = static_cast<int64_t>(entries.size());
  return (n + row - 1) / row * edge;
}

void ColorSelector::apply_size_rule() {
  // Doubles the edge while the grid would still be lower than the widget, or halves it while the
  // grid is too high. At 100 by 100 with 20 colours, an edge of 4 grows to 16, which needs 64; 32
  // would need 224.
  if (auto_size) {
    int64_t edge = std::max(button_size, 1);
    const int64_t room = height;
    if (needed_height(edge) < room) {
      while (edge < kLargestEdge && needed_height(edge * 2) < room) edge *= 2;
    } else {
      // The edge never reaches 0, however little room there is.
      while (edge > 1 && needed_height(edge) > room) edge /= 2;
    }
    button_size = static_cast<int32_t>(edge);
  }
  // Becomes 0 when one swatch is wider than the widget, which the users of per_row check before
  // dividing by it.
  per_row = width / button_size;
}

void ColorSelector::resize_childs_internal() {
  apply_size_rule();
}

int32_t ColorSelector::get_min_height_internal() {
  const int32_t base = Widget::get_min_height_internal();
  if (per_row < 1) return base;
  const auto n = static_cast<int64_t>(entries.size());
  const int64_t rows = (n + per_row - 1) / per_row;
  // The product is 64 bits wide and is clamped to the base minimum and the int32_t range.
  return static_cast<int32_t>(std::clamp<int64_t>(rows * button_size, base, INT32_MAX));
}

// ---- Input.

int32_t ColorSelector::cell_at(int32_t px, int32_t py) const {
  // A point above the grid is in no row, as one left of it is in no column.
  if (px < 0 || py < 0 || px / button_size >= per_row) return -1;
  // With an edge of 16 and 6 per row, the point 37, 20 is column 2 of row 1, index 8. The strip
  // right of the last whole column and the cells after the last entry give -1.
  const int64_t index = int64_t{py / button_size} * per_row + px / button_size;
  if (index < 0 || index >= static_cast<int64_t>(entries.size())) return -1;
  return static_cast<int32_t>(index);
}

void ColorSelector::pointer_over(int32_t px, int32_t py) {
  const int32_t now = cell_at(px, py);
  // Motion within one cell causes no redraw.
  if (now == hovered) return;
  hovered = now;
  queue_redraw();
}

void ColorSelector::mouse_leave_hook() {
  if (hovered == -1) return;
  hovered = -1;
  queue_redraw();
}

// A press only marks the cell; the selection changes on release, to the cell under the pointer
// then. Releasing outside the grid or on the selected cell changes nothing. The signal comes last,
// so handlers read the new selection.
void ColorSelector::button(int32_t px, int32_t py, bool down) {
  const int32_t cell = cell_at(px, py);
  const int32_t now = down ? cell : -1;
  if (now != pressed) {
    pressed = now;
    queue_redraw();
  }
  if (down || cell < 0 || cell == selected) return;
  selected = cell;
  queue_redraw();
  change.emit();
}

bool ColorSelector::handle_event(Event* event) {
  switch (event->type) {
    case MOUSE_MOTION:
      pointer_over(event->mouse_motion.x, event->mouse_motion.y);
      return true;
    case MOUSE_BUTTON: {
      const Event::Mouse_Button& b = event->mouse_button;
      if (b.button_index == 1) button(b.x, b.y, b.pressed);
      return true;
    }
    default:
      return false;
  }
}

// ---- Drawing.

void ColorSelector::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr || per_row < 1) return;
  const int32_t s = button_size;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    const int32_t px = index % per_row * s;
    const int32_t py = index / per_row * s;
    // A pressed swatch moves one pixel down and right, a hovered one up and left, and pressed wins
    // over hovered. The selected swatch stays in place on a filled frame.
    int32_t o = index == pressed ? 1 : (index == hovered ? -1 : 0);
    if (index == selected) {
      area->fill_rect(kSelectedFrame, px, py, s - 2, s - 2);
      o = 0;
    } else {
      area->draw_rect(index == hovered ? kHoveredFrame : kFrame, px + o, py + o, s - 2, s - 2);
    }
    area->fill_rect(entries[i].color, px + o + 2, py + o + 2, s - 6, s - 6);
  }
}

bool ColorSelector::configure(const std::string& name, const std::string& value) {
  if (name != "button-size") return Widget::configure(name, value);
  int32_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The whole text must be a number, so "12px" is refused. The name was still recognised, hence
  // true.
  if (error != std::errc() || end != value.data() + value.size()) {
    log_message("ColorSelector: \"button-size\" is not a whole number: " + value, "Widget",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return true;
  }
  set_button_size(n);
  return true;
}
