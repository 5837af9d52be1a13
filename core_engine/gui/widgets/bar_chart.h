#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/bar_chart_constants.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/widget.h"

// Proportional shares of the first row of a matrix of cells, drawn as a
// pie, an exploded pie or a 100%-stacked bar. Main thread only.
class BarChart : public Widget {
 public:
  static constexpr int32_t MODE_NONE = -1;
  static constexpr int32_t MODE_PIE = 0;
  static constexpr int32_t MODE_EXPLODED_PIE = 1;
  static constexpr int32_t MODE_STACKED_BAR = 2;

  struct Cell {
    float value = 0.0f;
    // Thousandths of a radian in the pie modes, pixels in the bar mode.
    int32_t extent = 0;
    RGBA_Color color{0, 0, 0, 255};
    RGBA_Color color2{0, 0, 0, 255};
  };

  BarChart();
  ~BarChart() override;

  // -1 for an unknown name.
  static int32_t mode_of(const std::string& name);
  void enable_mode(const char* name);
  // Refuses negative sizes and more than kMaxCells cells.
  void set_matrix_size(int32_t new_columns, int32_t new_rows);
  void set_value(float value, int32_t cx, int32_t cy);
  void set_color(int32_t cx, int32_t cy, const RGBA_Color& color);
  void set_separator(int32_t cx, int32_t cy);
  void set_separator_width(int32_t width);
  void set_min_bar_width(int32_t width);
  void next_mode();
  int32_t get_current_mode() const { return current_mode; }
  int32_t get_mode_order(int32_t mode) const;
  int32_t get_columns() const { return columns; }
  int32_t get_rows() const { return rows; }
  const std::vector<Cell>& get_cells() const { return cells; }
  void set_separator_color(const RGBA_Color& color) { separator_color = color; }

  // Writes the extents of the first row: `total` split by value, `minimum`
  // added to each cell, `fallback` for each when no value is positive.
  void distribute(int32_t total, int32_t minimum, int32_t fallback);

  void draw() override;
  // A left-button press shows the next enabled mode.
  bool handle_event(Event* event) override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  bool in_range(int32_t cx, int32_t cy) const;
  void draw_pie(bool exploded);
  void draw_bar();

  std::vector<Cell> cells;
  int32_t columns = 0;
  int32_t rows = 0;
  RGBA_Color separator_color{0, 0, 0, 255};
  int32_t separator_width = 4;
  int32_t min_bar_width = 0;
  float default_slice_angle = 3.0f;
  float min_slice_angle = 3.0f;
  std::array<int32_t, BarChartConstants::kModeCount> mode_order;
  int32_t mode_position = 0;
  int32_t current_mode = MODE_NONE;
};
