// Widget grids and icon grids on the recording back end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/icon_grid.h"
#include "core_engine/gui/widgets/widget_grid.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

class WidgetGridTest : public WidgetTest {};

// Builds the line expected for a cell dropped by shrinking. The wording and the closing newline
// have to match the logged text exactly.
std::string info(int32_t x, int32_t y) {
  return "WidgetGrid|" + std::to_string(Logger::INFO) + "|Removing pixmap " + std::to_string(x) +
         ", " + std::to_string(y) + " from icon grid because it don't fit inside\n";
}

// The grid is declared before the widgets put into it, so these are destroyed first, while the
// grid still exists.
TEST_F(WidgetGridTest, CellsAreFilledReplacedAndDroppedWhenTheGridShrinks) {
  WidgetGrid grid;
  grid.set_dimensions(4, 4);
  std::vector<std::unique_ptr<Widget>> icons;
  // Fills column 3, the one that is lost when the width goes from 4 to 3 further down.
  for (uint32_t y = 0; y < 4; ++y) {
    icons.push_back(std::make_unique<Widget>());
    grid.add_child_to_grid(3, y, icons.back().get());
  }
  Widget kept;
  grid.add_child_to_grid(0, 0, &kept);
  ASSERT_TRUE(lines().empty());

  struct Case {
    const char* what;
    uint32_t x, y;
    std::vector<std::string> expected;
  };
  // Indexes run from 0 to 3, so 4 is the first one outside. 4000000000 fits uint32_t but not
  // int32_t, where it would turn negative. The expected logs are empty: a widget outside the grid
  // is ignored silently and gets no parent.
  const Case outside[] = {{"past the last column", 4, 0, {}},
                          {"past the last row", 0, 4, {}},
                          {"far outside", 4000000000u, 4000000000u, {}}};
  for (const Case& c : outside) {
    Widget stray;
    grid.add_child_to_grid(c.x, c.y, &stray);
    EXPECT_EQ(lines(), c.expected) << c.what;
    EXPECT_EQ(stray.get_parent(), nullptr) << c.what;
  }

  // A second widget in one cell: one line, and the cell holds the new one.
  Widget second;
  // Taken before the replacement, since afterwards the grid no longer hands out this container.
  DragContainer* first_cell = grid.get_cell(0, 0);
  grid.add_child_to_grid(0, 0, &second);
  EXPECT_EQ(lines(), (std::vector<std::string>{"WidgetGrid|" + std::to_string(Logger::ERROR_MINOR) +
                                               "|Already have a pixmap in 0, 0\n"}));
  ASSERT_NE(grid.get_cell(0, 0), first_cell);
  EXPECT_EQ(grid.get_cell(0, 0)->get_child(0), &second);
  // The old container stays on the background.
  EXPECT_EQ(first_cell->get_parent(), &grid.get_background());
  EXPECT_EQ(kept.get_parent(), first_cell);

  // The dropped cells are reported row by row from the top. The height doesn't change, so column 3
  // gives exactly four lines.
  grid.set_dimensions(3, 4);
  EXPECT_EQ(lines(), (std::vector<std::string>{info(3, 0), info(3, 1), info(3, 2), info(3, 3)}));
  EXPECT_EQ(grid.get_grid_width(), 3u);
  EXPECT_EQ(grid.get_grid_height(), 4u);
  EXPECT_EQ(grid.get_cell(3, 0), nullptr);
  // The icons outlive their containers and belong to no one.
  for (const auto& icon : icons) EXPECT_EQ(icon->get_parent(), nullptr);
  // Cells that still fit keep their contents through the change of dimensions.
  EXPECT_EQ(grid.get_cell(0, 0)->get_child(0), &second);
}

TEST_F(WidgetGridTest, TheGridAndItsAncestorsAreRefusedAsCells) {
  Widget root;
  auto* grid = new WidgetGrid;
  // The grid is on the heap and marked to be deleted by its parent, so root frees it at the end of
  // the test.
  grid->set_parent_deletes();
  grid->set_dimensions(2, 2);
  // add_child returns false when it succeeds; the parent check at the end of the loop's block
  // confirms that the grid was attached.
  ASSERT_FALSE(root.add_child(grid));
  const std::string refused = "WidgetGrid|" + std::to_string(Logger::ERROR_SEVERE) +
                              "|ERROR BUILDING YOUR GUI! you are adding a widget twice to the "
                              "tree in a cyclic way!\n";
  // Either widget would close a loop: the grid would contain itself, or root would sit below its
  // own descendant. The refusal must come before anything is changed, so the cell stays empty and
  // both parents stay as they were.
  for (Widget* cycle : {static_cast<Widget*>(grid), &root}) {
    grid->add_child_to_grid(1, 1, cycle);
    EXPECT_EQ(lines(), std::vector<std::string>{refused});
    EXPECT_EQ(grid->get_cell(1, 1), nullptr);
  }
  EXPECT_EQ(grid->get_parent(), &root);
  EXPECT_EQ(root.get_parent(), nullptr);
  // An unparented grid offered to itself: nothing is left outside the tree
  // for the leak checker to find.
  WidgetGrid alone;
  alone.set_dimensions(1, 1);
  alone.add_child_to_grid(0, 0, &alone);
  EXPECT_EQ(alone.get_cell(0, 0), nullptr);
  EXPECT_EQ(alone.get_parent(), nullptr);
  EXPECT_EQ(lines(), std::vector<std::string>{refused});
}

// Runs both classes through the same checks by a base reference; only the reported type name
// differs between them. A plain grid answers "Widget".
TEST_F(WidgetGridTest, SizesAndNamesOfGridsAndIconGrids) {
  struct Case {
    const char* what;
    std::unique_ptr<WidgetGrid> grid;
    const char* type;
  };
  Case cases[2] = {{"widget grid", std::make_unique<WidgetGrid>(), "Widget"},
                   {"icon grid", std::make_unique<IconGrid>(), "IconGrid"}};
  for (Case& c : cases) {
    WidgetGrid& grid = *c.grid;
    EXPECT_EQ(grid.get_type(), c.type) << c.what;
    EXPECT_EQ(grid.get_grid_width(), 1u) << c.what;
    EXPECT_EQ(grid.get_grid_height(), 1u) << c.what;
    EXPECT_EQ(grid.get_cell_width(), 32) << c.what;
    EXPECT_EQ(grid.get_cell_height(), 32) << c.what;
    EXPECT_EQ(grid.get_min_width(), 32) << c.what;
    EXPECT_FALSE(grid.get_background().get_allow_drag()) << c.what;
    EXPECT_TRUE(grid.get_background().get_allow_drop()) << c.what;
    // The single child is the background, which in turn holds the cells and whatever else is
    // added.
    EXPECT_EQ(grid.get_child_count(), 1) << c.what;

    grid.set_child_dimensions(40, 40);
    grid.set_dimensions(5, 2);
    // The minimum is cells times cell size: 5 * 40 = 200 wide and 2 * 40 = 80 high.
    EXPECT_EQ(grid.get_min_width(), 200) << c.what;
    EXPECT_EQ(grid.get_min_height(), 80) << c.what;

    // The refused grid keeps its dimensions.
    grid.set_dimensions(100000, 100000);
    EXPECT_EQ(grid.get_grid_width(), 5u) << c.what;
    EXPECT_EQ(grid.get_grid_height(), 2u) << c.what;
    const auto logged = lines();
    // Stops the test here if nothing was logged, because the next check reads the first element.
    ASSERT_EQ(logged.size(), 1u) << c.what;
    // rfind with position 0 tests for a prefix, so module and level are checked and the rest of
    // the message is left open.
    EXPECT_EQ(logged[0].rfind("WidgetGrid|" + std::to_string(Logger::ERROR_MINOR), 0), 0u)
        << logged[0];

    // New cell sizes take effect at the next layout.
    Widget icon;
    ASSERT_FALSE(screen->add_child(&grid));
    grid.set_size(200, 80);
    grid.add_child_to_grid(2, 1, &icon);
    DragContainer* cell = grid.get_cell(2, 1);
    // Column 2 starts at 2 * 40 = 80 and row 1 at 1 * 40 = 40.
    EXPECT_EQ(cell->get_pos_x(), 80) << c.what;
    EXPECT_EQ(cell->get_pos_y(), 40) << c.what;
    // This only stores the new size: the cell stays 40 wide until resize_childs places it again,
    // at 2 * 20 = 40 and 1 * 10 = 10.
    grid.set_child_dimensions(20, 10);
    EXPECT_EQ(cell->get_width(), 40) << c.what;
    grid.resize_childs();
    EXPECT_EQ(cell->get_pos_x(), 40) << c.what;
    EXPECT_EQ(cell->get_pos_y(), 10) << c.what;
    EXPECT_EQ(cell->get_width(), 20) << c.what;
    EXPECT_EQ(cell->get_height(), 10) << c.what;
    // The background keeps the size of the grid, 200, and doesn't shrink to the 5 * 20 = 100 that
    // the cells now need.
    EXPECT_EQ(grid.get_background().get_width(), 200) << c.what;

    // Other widgets go onto the background.
    Widget loose;
    EXPECT_FALSE(grid.add_child(&loose));
    EXPECT_EQ(loose.get_parent(), &grid.get_background()) << c.what;
    // icon and loose end with this round of the loop and the grid belongs to `cases`, so each is
    // detached before its own lifetime ends.
    loose.unparent();
    icon.unparent();
    grid.unparent();
  }
}

TEST_F(WidgetGridTest, AllowIdsAndDropGoToTheBackground) {
  WidgetGrid grid;
  grid.add_allow_id(7);
  grid.add_allow_id(9);
  EXPECT_EQ(grid.get_background().get_allow_ids(), (std::vector<int32_t>{7, 9}));
  grid.clear_allow_ids();
  EXPECT_TRUE(grid.get_background().get_allow_ids().empty());
  grid.set_allow_drop(false);
  EXPECT_FALSE(grid.get_background().get_allow_drop());
  // Unlike the drop flag, which is read from the background, the drag flag is read back from the
  // grid itself.
  grid.set_allow_drag(true);
  EXPECT_TRUE(grid.get_allow_drag());
  // A cell's widget that asked to be freed with its parent goes with the grid.
  auto* owned = new Widget();
  owned->set_parent_deletes();
  // There is no assertion on the freeing; a leaked or doubly freed widget shows only under a
  // memory checker.
  grid.add_child_to_grid(0, 0, owned);
}

}  // namespace
