// The colour selector: the size rule, the cells and the clicks, through
// the test dispatcher.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/color_selector.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

// Holds one selector and counts its change signals in `changes`. The selector is destroyed before
// the base fixture is torn down, and a test has to place it on the screen itself before sending
// pointer events.
class ColorSelectorTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    selector = std::make_unique<ColorSelector>();
    selector->change.connect([this] { ++changes; });
  }
  void TearDown() override {
    selector.reset();
    DispatchTest::TearDown();
  }
  void click(int32_t px, int32_t py) {
    move_to(px, py);
    button(true, px, py);
    button(false, px, py);
  }
  std::unique_ptr<ColorSelector> selector;
  int changes = 0;
};

TEST_F(ColorSelectorTest, NothingSelectedReadsBlackAndZero) {
  EXPECT_EQ(selector->get_type(), "ColorSelector");
  EXPECT_EQ(selector->get_default_min_width(), 8);
  EXPECT_EQ(selector->get_selected_color(), "#000000");
  EXPECT_EQ(selector->get_selected_data(), 0);
  EXPECT_FALSE(selector->is_selected());
  selector->add_color("#ff0000", 7);
  selector->set_selected_color("#ff0000");
  EXPECT_EQ(selector->get_selected_data(), 7);
  // Selecting from code emits no change signal; the counter moves only for selections made by
  // clicks.
  EXPECT_EQ(changes, 0);
  // Colours match by exact text, so upper case finds nothing, and a failed lookup clears the
  // earlier selection instead of keeping it.
  selector->set_selected_color("#FF0000");
  EXPECT_FALSE(selector->is_selected());
  selector->set_selected_color("#ff0000");
  selector->remove_all_colors();
  EXPECT_EQ(selector->get_selected(), -1);
  EXPECT_EQ(selector->get_selected_color(), "#000000");
}

TEST_F(ColorSelectorTest, AutoSizeHalvesWhenARowOverflowsTheHeight) {
  place(*screen, *selector, 0, 0, 64, 32);
  // Empty, the edge grew to the whole width; one swatch halves it until
  // its column fits the height.
  selector->add_color("#ff0000", 1);
  // At an edge of 64 the single row would be 64 high, over the 32 available. One halving gives 32,
  // with 64 / 32 = 2 cells per row.
  EXPECT_EQ(selector->get_button_size(), 32);
  EXPECT_EQ(selector->get_per_row(), 2);
  // Eight swatches at an edge of 32 need four rows, 128 high. At 16 there are four per row, and
  // two rows fill the 32 exactly, so an exact fit is accepted.
  for (int i = 0; i < 7; ++i) selector->add_color("#00ff00", i);
  EXPECT_EQ(selector->get_button_size(), 16);
  EXPECT_EQ(selector->get_per_row(), 4);
  // A ninth swatch needs a third row of 16: the edge halves.
  selector->add_color("#0000ff", 9);
  EXPECT_EQ(selector->get_button_size(), 8);
  EXPECT_EQ(selector->get_per_row(), 8);
  EXPECT_EQ(selector->get_height(), 32);

  // A fixed edge stays; 0 turns auto size back on.
  selector->set_button_size(20);
  EXPECT_FALSE(selector->is_auto_size());
  EXPECT_EQ(selector->get_button_size(), 20);
  // 64 / 20 rounds down to 3 per row, so the nine swatches take three rows and the minimum height
  // becomes 3 * 20 = 60.
  EXPECT_EQ(selector->get_per_row(), 3);
  EXPECT_EQ(selector->get_min_height(), 60);
  EXPECT_TRUE(selector->configure("button-size", "0"));
  EXPECT_TRUE(selector->is_auto_size());
}

TEST_F(ColorSelectorTest, ZeroWidthKeepsAnEdgeOfAtLeastOne) {
  // The default minimum width is 8, so it has to be cleared before the widget can be placed with
  // no width.
  selector->set_default_min_size(0, 0);
  place(*screen, *selector, 0, 0, 0, 8);
  ASSERT_EQ(selector->get_width(), 0);
  for (int i = 0; i < 5; ++i) selector->add_color("#123456", i);
  EXPECT_EQ(selector->get_button_size(), 1);
  // No cell fits in a width of 0, so the per-row count is 0. Hit testing and the minimum height
  // must handle that count without dividing by it.
  EXPECT_EQ(selector->get_per_row(), 0);
  EXPECT_EQ(selector->cell_at(0, 0), -1);
  EXPECT_EQ(selector->get_min_height(), 0);
  // More swatches than pixels: still 1.
  selector->set_size(2, 2);
  // Five swatches at two per row need three rows, one more than the height of 2, but another
  // halving would make the edge 0.
  EXPECT_EQ(selector->get_button_size(), 1);
  EXPECT_EQ(selector->get_per_row(), 2);
}

TEST_F(ColorSelectorTest, ClicksSelectOnceAndReleaseSelectsTheSwatchUnderIt) {
  selector->set_button_size(16);
  place(*screen, *selector, 100, 100, 64, 32);
  for (int i = 0; i < 6; ++i) selector->add_color("#0000" + std::to_string(10 + i), 100 + i);
  // Swatch 5 is the second row's second cell.
  click(100 + 16 + 8, 100 + 16 + 8);
  EXPECT_EQ(selector->get_selected(), 5);
  EXPECT_EQ(selector->get_selected_data(), 105);
  EXPECT_EQ(changes, 1);
  // Clicking the swatch that is already selected emits nothing.
  click(100 + 16 + 8, 100 + 16 + 8);
  EXPECT_EQ(changes, 1);

  // Pressed on swatch 0, released on swatch 2.
  move_to(104, 104);
  button(true, 104, 104);
  EXPECT_EQ(selector->get_pressed(), 0);
  // Local x 40 lies in column 2. The release decides the selection, not the press, and it also
  // resets the pressed cell to -1.
  move_to(100 + 40, 104, 1);
  button(false, 100 + 40, 104);
  EXPECT_EQ(selector->get_selected(), 2);
  EXPECT_EQ(selector->get_pressed(), -1);
  EXPECT_EQ(changes, 2);

  // Released on no swatch: the selection stays.
  move_to(104, 104);
  button(true, 104, 104);
  // Local (56, 24) is column 3 of row 1, which would be cell 7, but only cells 0 to 5 exist.
  move_to(100 + 56, 100 + 24, 1);
  button(false, 100 + 56, 100 + 24);
  EXPECT_EQ(selector->get_selected(), 2);
  EXPECT_EQ(changes, 2);

  move_to(104, 104);
  EXPECT_EQ(selector->get_hovered(), 0);
  move_to(400, 400);
  EXPECT_EQ(selector->get_hovered(), -1);
}

TEST_F(ColorSelectorTest, CellsOfPoints) {
  selector->set_button_size(10);
  place(*screen, *selector, 0, 0, 35, 30);
  for (int i = 0; i < 7; ++i) selector->add_color("#ffffff", i);
  struct Case {
    int32_t x, y, cell;
  };
  // A width of 35 holds three cells of 10, and the 5 pixels left over belong to no cell. With
  // seven swatches (0, 20) is cell 6, while (10, 20) would be 7 and gives -1. Integer division
  // turns -9 / 10 into 0, so (5, -9) would read as cell 0 if negative coordinates were not
  // rejected first.
  const Case cases[] = {{0, 0, 0},   {9, 9, 0},   {10, 0, 1},  {29, 0, 2},
                        {30, 0, -1}, {0, 10, 3},  {0, 20, 6},  {10, 20, -1},
                        {-1, 0, -1}, {0, -1, -1}, {5, -9, -1}, {0, 1000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(selector->cell_at(c.x, c.y), c.cell);
  }
}

}  // namespace
