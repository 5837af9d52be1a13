// String lists on a Screen, driven by SDL events through the platform
// importer, with DejaVu Sans as the default font.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/gui/widgets/string_list_constants.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/core_engine/gui/widgets/text_recording_area.h"
#include "tests/support/test_paths.h"

namespace {

// Position and size serve both to place the list and to aim the mouse events. kItems must stay
// above the number of rows that fit in kH, or the scrolling tests have nothing to scroll.
constexpr int32_t kX = 100;
constexpr int32_t kY = 100;
constexpr int32_t kW = 200;
constexpr int32_t kH = 120;
constexpr int32_t kItems = 20;

// Puts a filled list on the screen and notes each row its two signals report, in order, in
// `selected` and `executed`. Mouse input goes through run(), so a click or wheel turn reaches the
// list by way of the importer and the screen rather than by a direct call.
class StringListTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    // The setup goes on only when add_child() answers false.
    ASSERT_FALSE(screen->add_child(&list));
    list.set_pos(kX, kY);
    list.set_size(kW, kH);
    for (int32_t i = 0; i < kItems; ++i) list.add_item("row " + std::to_string(i));
    list.select_row.connect([this](int32_t row) { selected.push_back(row); });
    list.execute_row.connect([this](int32_t row) { executed.push_back(row); });
    logger.take();
  }
  void TearDown() override {
    // The list is a member and is destroyed after TearDown(), so it has to leave the screen before
    // the base class takes that down. The parent is null when SetUp() skipped before add_child().
    if (list.get_parent() != nullptr) list.unparent();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  // A window position inside `row` of the view.
  int32_t row_y(int32_t row) const {
    // Aims at the middle of the row, which leaves half a step of slack for the top margin. With a
    // step of 20 and the view at row 0, row 3 gives 100 + 60 + 10 = 170. It needs compute_step()
    // first: with step 0 every row maps to kY.
    return kY + (row - list.get_first_visible_row()) * step + step / 2;
  }
  // Moves the pointer, presses, then releases in a second run. It does not advance the clock, so
  // two calls in a row on one row make a double click; a test that wants single clicks advances
  // the clock between them.
  void click(int32_t y) {
    run({motion(kX + 20, y, 0, 0), button(true, SDL_BUTTON_LEFT, kX + 20, y)});
    run({button(false, SDL_BUTTON_LEFT, kX + 20, y)});
  }

  StringList list;
  int32_t step = 0;
  std::vector<int32_t> selected;
  std::vector<int32_t> executed;

  void compute_step() { step = list.get_row_height(); }
};

TEST_F(StringListTest, StartsWithItsLayoutAndDefaultLook) {
  StringList fresh;
  EXPECT_EQ(fresh.get_first_visible_row(), StringListConstants::kFirstVisibleRow);
  EXPECT_EQ(fresh.get_row_spacing(), StringListConstants::kRowSpacing);
  EXPECT_EQ(fresh.get_margins(),
            Border(StringListConstants::kLeftMargin, StringListConstants::kTopMargin, 2, 0));
  EXPECT_EQ(fresh.get_default_min_width(), 30);
  EXPECT_EQ(fresh.get_default_min_height(), 30);
  EXPECT_EQ(fresh.get_text_color(), RGBA_Color(0, 0, 50, 255));
  EXPECT_EQ(fresh.get_type(), "StringList");
  EXPECT_EQ(fresh.get_class(), "stringlist");
  const StyleBox& panel = fresh.get_panel_style();
  EXPECT_EQ(panel.get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(panel.get_border(), Border(3, 3, 3, 3));
  EXPECT_EQ(panel.get_flat_center_color(), RGBA_Color(220, 220, 220, 180));
  EXPECT_EQ(panel.get_line_margin_color(0), RGBA_Color(0, 0, 0, 180));
  EXPECT_EQ(panel.get_line_margin_color(2), RGBA_Color(220, 220, 220, 180));
  const StyleBox& selection = fresh.get_selection_style();
  EXPECT_EQ(selection.get_mode(), StyleBox::LINES);
  EXPECT_EQ(selection.get_flat_center_color(), RGBA_Color(45, 205, 239, 255));
  EXPECT_EQ(selection.get_line_margin_color(0), RGBA_Color(0, 210, 255, 255));
  EXPECT_EQ(selection.get_line_margin_color(3), RGBA_Color(0, 210, 255, 255));
}

TEST_F(StringListTest, ItemsAreAddedChangedAndRemoved) {
  list.select(5);
  // Moving the range scrolls the list. Doing it after select() fixes the first row at 4, whatever
  // the selection did to the view.
  list.get_range()->set_val(4);
  ASSERT_EQ(list.get_first_visible_row(), 4);
  // An addition goes back to the top.
  list.add_item("last");
  EXPECT_EQ(list.get_first_visible_row(), 0);
  EXPECT_EQ(list.get_range()->get_val(), 0.0);
  EXPECT_EQ(list.get_item_count(), kItems + 1);
  // The page size follows the number of rows that fit, not the number of items.
  EXPECT_EQ(list.get_range()->get_page_size(), list.get_visible_rows());
  list.set_item_text(0, "first");
  EXPECT_EQ(list.get_item_text(0), "first");
  EXPECT_EQ(list.get_selected_row(), 5);
  list.deselect(5);
  EXPECT_EQ(list.get_selected_row(), -1);
  list.remove_item(0);
  EXPECT_EQ(list.get_item_text(0), "row 1");
  // Twenty items plus one, less one, leaves twenty again, so "last" has moved from index 20 to 19.
  EXPECT_EQ(list.get_item_text(kItems - 1), "last");
  struct Bad {
    int32_t index;
  };
  // After the removal kItems is the first index past the end, the nearest bad value above; -1 is
  // the nearest below.
  for (const Bad& bad : {Bad{-1}, Bad{kItems}, Bad{1000}}) {
    EXPECT_EQ(list.get_item_text(bad.index), "");
    list.set_item_text(bad.index, "x");
    list.remove_item(bad.index);
    // Three bad calls give two messages, so one of them stays silent. The check pins the total and
    // not which call it is.
    EXPECT_EQ(logged("String List", Logger::ERROR_MINOR).size(), 2u) << bad.index;
  }
  EXPECT_EQ(list.get_item_count(), kItems);
  list.clear_all();
  EXPECT_EQ(list.get_item_count(), 0);
  EXPECT_EQ(list.get_selected_row(), -1);
}

TEST_F(StringListTest, SelectingBelowTheViewMakesItTheLastVisibleRow) {
  const int32_t rows = list.get_visible_rows();
  // The steps below need two visible rows at least, so that row 3 is in view when row 2 comes
  // first, and fewer than twenty, so that the list can scroll.
  ASSERT_GT(rows, 1);
  ASSERT_LT(rows, kItems);
  list.select(15);
  // Scrolls just far enough: with 6 visible rows the first becomes 10, and rows 10 to 15 are on
  // view.
  EXPECT_EQ(list.get_first_visible_row(), 15 + 1 - rows);
  EXPECT_EQ(list.get_range()->get_val(), 15 + 1 - rows);
  EXPECT_EQ(list.get_selected_row(), 15);
  // Above the view: it becomes the first row.
  list.select(2);
  EXPECT_EQ(list.get_first_visible_row(), 2);
  EXPECT_FALSE(list.is_selected(15));
  // Inside the view: nothing scrolls.
  list.select(3);
  EXPECT_EQ(list.get_first_visible_row(), 2);
  // select() emits select_row too, once for each call, whether or not the view had to scroll.
  EXPECT_EQ(selected, (std::vector<int32_t>{15, 2, 3}));
}

TEST_F(StringListTest, ClicksSelectOneRowOrManyAndDoubleClicksExecute) {
  // row_y() and the last click below read `step`, which is 0 until this call.
  compute_step();
  click(row_y(1));
  EXPECT_EQ(list.get_selected_row(), 1);
  // Far apart in time: two single clicks.
  clock->advance_milliseconds(2000);
  click(row_y(3));
  EXPECT_FALSE(list.is_selected(1));
  EXPECT_TRUE(list.is_selected(3));
  EXPECT_TRUE(executed.empty());
  list.set_allow_multiple_selections(true);
  clock->advance_milliseconds(2000);
  click(row_y(0));
  EXPECT_TRUE(list.is_selected(0));
  // With multiple selections allowed, a click adds its row and row 3 stays selected; before that,
  // the click on row 3 had dropped row 1.
  EXPECT_TRUE(list.is_selected(3));
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 3, 0}));
  clock->advance_milliseconds(2000);
  click(row_y(2));
  // No time passes between these two clicks, so they form a double click, and execute_row fires
  // once for the pair.
  click(row_y(2));
  EXPECT_EQ(executed, (std::vector<int32_t>{2}));
  // A press below the last item picks nothing.
  list.clear_all();
  list.add_item("only");
  // Keeps this press from pairing with the double click above.
  clock->advance_milliseconds(2000);
  selected.clear();
  // This is the middle of the fourth row, well below the single item.
  click(kY + 3 * step + step / 2);
  EXPECT_TRUE(selected.empty());
}

TEST_F(StringListTest, TheWheelScrollsOneRow) {
  run({wheel(0, -1, kX + 20, kY + 20)});
  EXPECT_EQ(list.get_first_visible_row(), 1);
  // Two turns queued in one run count as two steps, 1 to 3; they are not merged.
  run({wheel(0, -1, kX + 20, kY + 20), wheel(0, -1, kX + 20, kY + 20)});
  EXPECT_EQ(list.get_first_visible_row(), 3);
  run({wheel(0, 1, kX + 20, kY + 20)});
  EXPECT_EQ(list.get_first_visible_row(), 2);
  // A sideways turn moves nothing.
  run({wheel(1, 0, kX + 20, kY + 20)});
  EXPECT_EQ(list.get_first_visible_row(), 2);
  // Never past the last row nor above the first.
  for (int i = 0; i < 3 * kItems; ++i) run({wheel(0, -1, kX + 20, kY + 20)});
  // Sixty turns overshoot twenty items by far, so the view rests where the last page is full: with
  // 6 visible rows that is row 14.
  EXPECT_EQ(list.get_first_visible_row(), kItems - list.get_visible_rows());
  for (int i = 0; i < 3 * kItems; ++i) run({wheel(0, 1, kX + 20, kY + 20)});
  EXPECT_EQ(list.get_first_visible_row(), 0);
}

TEST_F(StringListTest, TheScrollBarShowsOnlyWhenRowsOverflow) {
  list.draw();
  EXPECT_TRUE(list.get_scroll_bar().is_visible());
  list.clear_all();
  list.add_item("one");
  // The bar's visibility is read after a draw in both halves of the test.
  list.draw();
  EXPECT_FALSE(list.get_scroll_bar().is_visible());
}

TEST_F(StringListTest, DrawsTheVisibleRowsFromTheFirstOne) {
  auto* area = new TextRecordingArea();
  StringList shown;
  shown.set_draw_area(area);
  shown.set_size(kW, kH);
  for (int32_t i = 0; i < kItems; ++i) shown.add_item("row " + std::to_string(i));
  // This list has a draw area but no screen, and that is enough for select() to scroll it; a list
  // with neither ignores the call.
  shown.select(10);
  shown.draw();
  const int32_t rows = shown.get_visible_rows();
  const int32_t row_step = shown.get_row_height();
  ASSERT_TRUE(shown.get_scroll_bar().is_visible());
  // A bar of zero width would make the clipping check below pass even if the list forgot to
  // subtract it.
  ASSERT_GT(shown.get_scroll_bar().get_width(), 0);
  ASSERT_EQ(area->drawn.size(), static_cast<size_t>(rows));
  // With 6 visible rows this is 5, so the texts run from "row 5" to "row 10", the selected row
  // last.
  const int32_t first = 10 + 1 - rows;
  for (int32_t k = 0; k < rows; ++k) {
    const TextRecordingArea::Drawn& d = area->drawn[static_cast<size_t>(k)];
    EXPECT_EQ(d.text, "row " + std::to_string(first + k));
    EXPECT_EQ(d.x, StringListConstants::kLeftMargin);
    EXPECT_EQ(d.y, StringListConstants::kTopMargin + k * row_step);
    EXPECT_EQ(d.color, RGBA_Color(0, 0, 50, 255));
    // Clipped to the width left of the scroll bar.
    EXPECT_EQ(d.max_width, kW - StringListConstants::kLeftMargin -
                               StringListConstants::kRightMargin -
                               shown.get_scroll_bar().get_width());
  }
}

// Records the order in which the selection hooks and the signal run.
class HookedList : public StringList {
 public:
  HookedList() {
    select_row.connect([this](int32_t row) { calls.push_back("signal " + std::to_string(row)); });
  }
  void select_row_user(int32_t row) override { calls.push_back("user " + std::to_string(row)); }
  std::vector<std::string> calls;

 protected:
  void select_row_hook(int32_t row) override { calls.push_back("hook " + std::to_string(row)); }
};

TEST_F(StringListTest, SelectRowSignalRunsBothHooksThenTheSignal) {
  HookedList hooked;
  hooked.add_item("a");
  hooked.add_item("b");
  // Unlike select(), this works on a list that has no draw area: row 1 ends up selected.
  hooked.select_row_signal(1);
  EXPECT_EQ(hooked.calls, (std::vector<std::string>{"hook 1", "user 1", "signal 1"}));
  // The list has two items, so 2 is the first index past the end. Bad rows are dropped silently:
  // no hook, no signal, no log, and row 1 stays selected.
  for (int32_t bad : {-1, 2}) hooked.select_row_signal(bad);
  EXPECT_EQ(hooked.calls.size(), 3u);
  EXPECT_EQ(hooked.get_selected_row(), 1);
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(StringListTest, InvalidSelectLogsOnlyOnAShownList) {
  list.select(kItems + 7);
  EXPECT_EQ(logged("String List", Logger::ERROR_MINOR),
            (std::vector<std::string>{"Invalid item index: " + std::to_string(kItems + 7)}));
  StringList loose;
  loose.add_item("a");
  loose.select(0);
  // Without a draw area select() returns early for good and bad indices alike, so neither a
  // selection nor a message results.
  loose.select(9);
  EXPECT_EQ(loose.get_selected_row(), -1);
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(StringListTest, NegativeRowSpacingDividesByNoZero) {
  // A spacing of -100 outweighs the height of a text line, so the sum alone would be negative. Row
  // height must stay at 1 or more, because scrolling and hit testing work from it.
  for (int32_t spacing : {-100, -14, 0}) {
    list.set_row_spacing(spacing);
    EXPECT_GE(list.get_row_height(), 1);
    list.draw();
    run({wheel(0, -1, kX + 20, kY + 20)});
    clock->advance_milliseconds(2000);
    // Even with rows one pixel high, a press ten pixels down falls within the twenty items, so a
    // row must be selected.
    click(kY + 10);
    EXPECT_GE(list.get_selected_row(), 0) << spacing;
  }
}

TEST_F(StringListTest, TheScrollbarSubSkinReachesTheScrollBar) {
  // The bar takes its settings from the sub-skin stored under "scrollbar" in the list's own skin;
  // the value is followed down to the slider inside the bar.
  Skin item;
  DynamicDataStruct sub;
  sub.set_float_var("grabber_size", 7);
  Skin::add_item(item, "scrollbar", sub);
  list.set_skin_internal(&item);
  EXPECT_EQ(list.get_scroll_bar().get_slider()->get_grabber_size(), 7);
}

}  // namespace
