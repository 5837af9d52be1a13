/*
 * Tests a chart whose matrix of cells is turned into extents when it is drawn. The fixture places
 * a one-row chart with a draw area, values go into the cells, draw_tree() computes the shares, and
 * the extents are read back to check that they close the total exactly. The second test needs
 * little drawing: it covers the order in which modes are enabled and stepped through, the bounds
 * of the cell setters, and the sizes the matrix refuses.
 */
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/bar_chart.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

class BarChartTest : public WidgetTest {
 protected:
  // A root chart of 100 × 40 with `n` cells in one row.
  void place(BarChart& chart, int32_t n) {
    chart.set_draw_area(new Drawable_GUIMesh());
    chart.set_size(100, 40);
    chart.set_matrix_size(n, 1);
  }
  // Reads the first row, which is the whole matrix for a chart set up by place().
  static std::vector<int32_t> extents(const BarChart& chart) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < chart.get_columns(); ++i) {
      out.push_back(chart.get_cells()[static_cast<size_t>(i)].extent);
    }
    return out;
  }
  static int64_t sum(const std::vector<int32_t>& v) {
    return std::accumulate(v.begin(), v.end(), int64_t{0});
  }
};

TEST_F(BarChartTest, SharesAddUpToTheTotal) {
  BarChart bar;
  EXPECT_EQ(bar.get_type(), "Widget");
  EXPECT_EQ(bar.get_current_mode(), -1);
  place(bar, 4);
  for (int32_t i = 0; i < 4; ++i) bar.set_value(0.0f, i, 0);
  bar.enable_mode("100%-stacked-bar");
  bar.draw_tree();
  // Cells of value zero still get 4 each, and the last cell takes what is left of the width: 100 -
  // 3 * 4 = 88.
  EXPECT_EQ(extents(bar), (std::vector<int32_t>{4, 4, 4, 88}));

  // The fixed seed makes every run use the same values.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> values(0.0f, 50.0f);
  BarChart pie;
  place(pie, 9);
  pie.enable_mode("pie");
  for (int round = 0; round < 5; ++round) {
    for (int32_t i = 0; i < 9; ++i) {
      const float v = values(random);
      pie.set_value(v, i, 0);
      // Nine values go into four bar cells, so later ones overwrite earlier ones: cell 0 ends with
      // the value of i = 8, cells 1 to 3 with those of 5 to 7.
      bar.set_value(v, i % 4, 0);
    }
    pie.draw_tree();
    bar.queue_redraw();
    bar.draw_tree();
    // Rounding the single shares must not show in the sum: the pie's total is the same for any
    // values, and the bar's is its width.
    EXPECT_EQ(sum(extents(pie)), 6283);
    EXPECT_EQ(sum(extents(bar)), 100);
  }

  // Huge values stay in range; the last cell still closes the total.
  pie.set_value(3.0e38f, 0, 0);
  // Together the two cells hold 6e38, more than the largest float of about 3.4e38, so a total kept
  // in a float would become infinite.
  pie.set_value(3.0e38f, 1, 0);
  pie.queue_redraw();
  pie.draw_tree();
  EXPECT_EQ(sum(extents(pie)), 6283);
}

TEST_F(BarChartTest, ModesAndCells) {
  BarChart unknown;
  place(unknown, 2);
  unknown.enable_mode("donut");
  EXPECT_EQ(unknown.get_current_mode(), -1);
  unknown.draw_tree();
  EXPECT_TRUE(unknown.get_draw_area()->is_empty());
  // A null name is accepted and enables nothing.
  unknown.enable_mode(nullptr);
  EXPECT_EQ(unknown.get_current_mode(), -1);

  // The exploded pie draws its slices too.
  BarChart exploded;
  place(exploded, 3);
  exploded.enable_mode("exploded-pie");
  exploded.draw_tree();
  EXPECT_FALSE(exploded.get_draw_area()->is_empty());
  EXPECT_EQ(sum(extents(exploded)), 6283);

  BarChart twice;
  twice.enable_mode("pie");
  twice.enable_mode("exploded-pie");
  twice.enable_mode("exploded-pie");
  // Enabling a mode again keeps its first place: pie is 0 and exploded pie stays 1.
  EXPECT_EQ(twice.get_mode_order(BarChart::MODE_EXPLODED_PIE), 1);

  BarChart stepping;
  stepping.enable_mode("100%-stacked-bar");
  stepping.enable_mode("pie");
  // The first mode enabled is the current one, and enabling more does not switch to them.
  // next_mode() wraps round after the last.
  EXPECT_EQ(stepping.get_current_mode(), BarChart::MODE_STACKED_BAR);
  stepping.next_mode();
  EXPECT_EQ(stepping.get_current_mode(), BarChart::MODE_PIE);
  stepping.next_mode();
  EXPECT_EQ(stepping.get_current_mode(), BarChart::MODE_STACKED_BAR);

  BarChart configured;
  EXPECT_TRUE(configured.configure("mode", "pie,100%-stacked-bar"));
  EXPECT_EQ(configured.get_current_mode(), BarChart::MODE_PIE);
  EXPECT_EQ(configured.get_mode_order(BarChart::MODE_STACKED_BAR), 1);
  // A name past 30 characters is read as two names.
  BarChart long_name;
  long_name.configure("mode", std::string(30, 'x') + "pie");
  EXPECT_EQ(long_name.get_current_mode(), BarChart::MODE_PIE);
  // The thirty x's form an unknown name that takes no place in the order, so pie comes out as
  // number 0.
  EXPECT_EQ(long_name.get_mode_order(BarChart::MODE_PIE), 0);

  BarChart cells;
  cells.set_matrix_size(3, 2);
  EXPECT_EQ(cells.get_cells().size(), 6u);
  for (const BarChart::Cell& c : cells.get_cells()) EXPECT_EQ(c.value, 1.0f);
  // Column 3 of 3, row 2 of 2 and column -1 all lie outside the matrix and are ignored.
  cells.set_value(5.0f, 3, 0);
  cells.set_value(5.0f, 0, 2);
  cells.set_value(5.0f, -1, 0);
  for (const BarChart::Cell& c : cells.get_cells()) EXPECT_EQ(c.value, 1.0f);
  cells.set_value(5.0f, 2, 1);
  // Cells are stored row by row: row 1, column 2 is 1 * 3 + 2 = 5.
  EXPECT_EQ(cells.get_cells()[5].value, 5.0f);
  cells.set_color(1, 0, RGBA_Color(255, 0, 0, 255));
  EXPECT_EQ(cells.get_cells()[1].color2, RGBA_Color(255, 0, 0, 255));
  cells.set_separator(0, 1);
  // A separator is a cell with the marker value -333, here at 1 * 3 + 0 = 3.
  EXPECT_EQ(cells.get_cells()[3].value, -333.0f);

  // Refused sizes keep the matrix, with a line in the log.
  logger.take();
  cells.set_matrix_size(-1, 5);
  cells.set_matrix_size(70000, 1);
  cells.set_matrix_size(300, 300);
  EXPECT_EQ(cells.get_columns(), 3);
  EXPECT_EQ(cells.get_rows(), 2);
  EXPECT_EQ(lines().size(), 3u);
}

}  // namespace
