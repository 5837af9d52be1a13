/*
 * Keeps a grid of weighted, coloured cells and draws its first row as a pie, an exploded pie or a
 * stacked bar. Modes are enabled by name, and the order of enabling is the order in which mouse
 * clicks step through them. Each draw has distribute turn the cell values into extents,
 * milliradians for pies and pixels for bars, which the drawing loop then lays end to end. Size the
 * matrix before filling it: cells outside it are ignored, and resizing resets the values.
 */
#include "core_engine/gui/widgets/bar_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/misc/logging/logger.h"

namespace BC = BarChartConstants;

namespace {

// Converting a double outside the 32-bit range is undefined, so values are clamped first. NaN
// would come through the clamp unchanged and is therefore made 0.
int32_t to_i32(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

int32_t to_milliradians(float degrees) {
  return to_i32(std::trunc(static_cast<double>(degrees) * BC::kDegreesToMilliradians));
}

}  // namespace

BarChart::BarChart() {
  // enable_mode treats a negative entry as a mode not yet enabled.
  mode_order.fill(MODE_NONE);
}

BarChart::~BarChart() = default;

int32_t BarChart::mode_of(const std::string& name) {
  if (name == "pie") return MODE_PIE;
  if (name == "exploded-pie") return MODE_EXPLODED_PIE;
  if (name == "100%-stacked-bar") return MODE_STACKED_BAR;
  return MODE_NONE;
}

// Answers the mode's place in the click order, counted from 0.
int32_t BarChart::get_mode_order(int32_t mode) const {
  if (mode < 0 || mode >= BC::kModeCount) return MODE_NONE;
  return mode_order[static_cast<size_t>(mode)];
}

// Enabling pie and then the stacked bar gives them places 0 and 1, and pie is shown. An unknown
// name takes no place, so in "foo,pie" the pie still comes first.
void BarChart::enable_mode(const char* name) {
  if (name == nullptr) return;
  const int32_t mode = mode_of(name);
  const int32_t highest = *std::max_element(mode_order.begin(), mode_order.end());
  if (highest < 0) {
    mode_position = 0;
    current_mode = mode;
  }
  // A mode already enabled keeps its place. The places thus run from 0 without gaps, which
  // next_mode relies on when it looks for the next number.
  if (mode >= 0 && mode < BC::kModeCount && mode_order[static_cast<size_t>(mode)] < 0) {
    mode_order[static_cast<size_t>(mode)] = highest + 1;
  }
  queue_redraw();
}

void BarChart::set_matrix_size(int32_t new_columns, int32_t new_rows) {
  // The product is formed in 64 bits, since two large 32-bit sizes would overflow before the
  // comparison.
  if (new_columns < 0 || new_rows < 0 || int64_t{new_columns} * int64_t{new_rows} > BC::kMaxCells) {
    log_message("Refused matrix size " + std::to_string(new_columns) + " x " +
                    std::to_string(new_rows) + "\n",
                "BarChart", Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  columns = new_columns;
  rows = new_rows;
  // Surviving cells keep their colours by index, not by position: going from 2 to 3 columns, index
  // 2 moves from column 0 of row 1 to column 2 of row 0.
  cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  // Equal values give equal shares until set_value changes them.
  for (Cell& cell : cells) cell.value = 1.0f;
  queue_redraw();
}

bool BarChart::in_range(int32_t cx, int32_t cy) const {
  return cx >= 0 && cx < columns && cy >= 0 && cy < rows;
}

void BarChart::set_value(float value, int32_t cx, int32_t cy) {
  if (!in_range(cx, cy)) return;
  // Cells lie row by row: with 3 columns, column 1 of row 2 is index 7. in_range has already ruled
  // out negative factors.
  Cell& cell = cells[static_cast<size_t>(columns) * cy + cx];
  if (cell.value == value) return;
  cell.value = value;
  queue_redraw();
}

void BarChart::set_color(int32_t cx, int32_t cy, const RGBA_Color& color) {
  if (!in_range(cx, cy)) return;
  Cell& cell = cells[static_cast<size_t>(columns) * cy + cx];
  if (cell.color == color) return;
  cell.color = color;
  // draw_bar passes both colours to the background fill, so they are kept equal here.
  cell.color2 = color;
  queue_redraw();
}

// The mark replaces the cell's value, so a later set_value turns the separator back into an
// ordinary cell.
void BarChart::set_separator(int32_t cx, int32_t cy) {
  if (!in_range(cx, cy)) return;
  cells[static_cast<size_t>(columns) * cy + cx].value = BC::kSeparatorValue;
  queue_redraw();
}

void BarChart::set_separator_width(int32_t width) {
  separator_width = width;
  queue_redraw();
}

void BarChart::set_min_bar_width(int32_t width) {
  min_bar_width = width;
  queue_redraw();
}

void BarChart::next_mode() {
  ++mode_position;
  // The index found in mode_order is the mode itself; the entry holds its place.
  const auto found = std::find(mode_order.begin(), mode_order.end(), mode_position);
  if (found != mode_order.end()) {
    current_mode = static_cast<int32_t>(found - mode_order.begin());
  } else {
    // Past the last place the cycle starts again: with two modes the places go 0, 1, 0. With one
    // mode it stays on that mode, and with none it ends at MODE_NONE.
    mode_position = 0;
    const auto first = std::find(mode_order.begin(), mode_order.end(), 0);
    current_mode =
        first != mode_order.end() ? static_cast<int32_t>(first - mode_order.begin()) : MODE_NONE;
  }
  queue_redraw();
}

bool BarChart::handle_event(Event* event) {
  // Only a press of button 1 is consumed; releases and other buttons are reported as unhandled.
  if (event->type != MOUSE_BUTTON || !event->mouse_button.pressed ||
      event->mouse_button.button_index != 1) {
    return false;
  }
  next_mode();
  return true;
}

// Shares total among the first row: each cell gets the minimum plus a part of the rest in
// proportion to its value. With total 100, minimum 10 and values 1, 1, 2 the rest is 70; the first
// two get 17 + 10 = 27 and the last gets 46.
void BarChart::distribute(int32_t total, int32_t minimum, int32_t fallback) {
  const int32_t n = std::min<int32_t>(columns, static_cast<int32_t>(cells.size()));
  if (n <= 0) return;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += cells[static_cast<size_t>(i)].value;
  // When the minimums alone exceed total this is negative, and cells end up below the minimum.
  const double spread = static_cast<double>(total) - static_cast<double>(n) * minimum;
  // Summed in 64 bits, because clamped extents may together exceed 32 bits.
  int64_t given = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    Cell& cell = cells[static_cast<size_t>(i)];
    if (sum > 0.0) {
      cell.extent = to_i32(std::trunc(static_cast<double>(cell.value) * spread / sum) + minimum);
    } else {
      // Without a positive sum there is no proportion to divide by.
      cell.extent = fallback;
    }
    given += cell.extent;
  }
  // The last cell takes what remains, so truncation leaves no gap at the end of the bar or circle.
  // A single column gets the whole total.
  cells[static_cast<size_t>(n - 1)].extent = to_i32(static_cast<double>(total - given));
}

void BarChart::draw() {
  switch (current_mode) {
    case MODE_PIE:
      draw_pie(false);
      break;
    case MODE_EXPLODED_PIE:
      draw_pie(true);
      break;
    case MODE_STACKED_BAR:
      draw_bar();
      break;
    default:
      break;
  }
}

// Builds each slice as a fan of thin triangles around its centre. Angle 0 points right, and angles
// grow downwards with y.
void BarChart::draw_pie(bool exploded) {
  Drawable* area = get_draw_area();
  if (area == nullptr || columns <= 0) return;
  distribute(BC::kFullCircle, to_milliradians(min_slice_angle),
             to_milliradians(default_slice_angle));
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  // The shorter side sets the scale, so the pie stays round in an oblong area.
  const double size = std::min(w, h);
  const double radius = size * (exploded ? BC::kExplodedRadius : BC::kPieRadius);
  // Integer division puts the centre on a whole pixel: a width of 101 gives 50.
  const double cx = w / 2;
  const double cy = h / 2;
  int64_t start = 0;
  for (int32_t i = 0; i < columns && i < static_cast<int32_t>(cells.size()); ++i) {
    const Cell& cell = cells[static_cast<size_t>(i)];
    const int64_t end = start + cell.extent;
    double ox = cx;
    double oy = cy;
    if (exploded) {
      // Half of start plus end, then milliradians to radians: a slice from 0 to 1000 moves out
      // along 0.5 radians.
      const double middle = static_cast<double>(start + end) / 2000.0;
      ox += std::cos(middle) * size * BC::kExplodeDistance;
      oy += std::sin(middle) * size * BC::kExplodeDistance;
    }
    for (int64_t a = start; a < end; a += BC::kArcStep) {
      // The last step is cut at the slice's end, so neighbouring slices in the plain pie meet at
      // the same angle.
      const int64_t b = std::min<int64_t>(a + BC::kArcStep, end);
      const double a0 = static_cast<double>(a) / 1000.0;
      const double a1 = static_cast<double>(b) / 1000.0;
      area->draw_triangle(cell.color, to_i32(std::lround(ox)), to_i32(std::lround(oy)),
                          to_i32(std::lround(ox + radius * std::cos(a0))),
                          to_i32(std::lround(oy + radius * std::sin(a0))),
                          to_i32(std::lround(ox + radius * std::cos(a1))),
                          to_i32(std::lround(oy + radius * std::sin(a1))));
    }
    start = end;
  }
}

void BarChart::draw_bar() {
  Drawable* area = get_draw_area();
  if (area == nullptr || columns <= 0) return;
  const int32_t w = area->get_width();
  distribute(w, min_bar_width, separator_width);
  // A taller area does not stretch the bar beyond the limit; it stays at the top.
  const int32_t h = std::min(area->get_height(), BC::kMaxBarHeight);
  int64_t x = 0;
  for (int32_t i = 0; i < columns && i < static_cast<int32_t>(cells.size()); ++i) {
    const Cell& cell = cells[static_cast<size_t>(i)];
    const int32_t px = to_i32(static_cast<double>(x));
    area->fill_background(cell.color, cell.color2, 3, px, 0, cell.extent - 1, h - 1);
    // Drawn after the fill so that the outline lies over it.
    area->draw_rect(separator_color, px, 0, cell.extent + 1, h + 1);
    x += cell.extent;
  }
}

// "pie,100%-stacked-bar" enables both in that order. A further "mode" attribute adds to the modes
// already enabled instead of replacing them.
bool BarChart::configure(const std::string& name, const std::string& value) {
  if (name != "mode") return Widget::configure(name, value);
  size_t pos = 0;
  while (pos < value.size()) {
    size_t end = value.find(',', pos);
    if (end == std::string::npos) end = value.size();
    // A name longer than the limit is read as two.
    end = std::min(end, pos + BC::kMaxModeName);
    enable_mode(value.substr(pos, end - pos).c_str());
    pos = end;
    // Only a comma is skipped; after a cut at the length limit, reading goes on with the very next
    // character.
    if (pos < value.size() && value[pos] == ',') ++pos;
  }
  return true;
}
