/*
 * Tests the list of display sizes in two layers: a filter that drops small and repeated modes and
 * sorts the rest, and a stored list that answers by index. The stored list is shared by the whole
 * program, so each test fills it anew before reading it.
 */
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/display_modes.h"
#include "core_engine/platform/desktop/platform_window.h"

namespace {

using Modes = std::vector<DisplayMode>;

::testing::AssertionResult same_modes(const Modes& got, const Modes& want) {
  // Comparing sizes first keeps the indexing below within both lists.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " modes, want " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].width != want[i].width || got[i].height != want[i].height)
      return ::testing::AssertionFailure()
             << "mode " << i << " is " << got[i].width << "x" << got[i].height << ", want "
             << want[i].width << "x" << want[i].height;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(DisplayModes, FilterKeepsLargeEnoughSizesOnceInOrder) {
  struct Case {
    const char* name;
    Modes offered;
    Modes kept;
  };
  // A mode needs both a width of at least 800 and a height of at least 600, so 799x600 and 800x599
  // are dropped. Height decides only between equal widths: 1280x720 comes before 1280x800, but
  // after 1024x768.
  const Case cases[] = {
      {"laptop display",
       {{640, 480}, {800, 600}, {1024, 768}, {1024, 768}, {1280, 800}},
       {{800, 600}, {1024, 768}, {1280, 800}}},
      {"limits are inclusive", {{799, 600}, {800, 599}, {800, 600}}, {{800, 600}}},
      {"width first, then height",
       {{1280, 1024}, {1024, 768}, {1280, 720}, {1280, 800}, {1024, 600}},
       {{1024, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1280, 1024}}},
      {"nothing offered", {}, {}},
      {"nothing large enough", {{320, 240}, {-1, 5000}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_modes(filter_display_modes(c.offered), c.kept));
  }
}

TEST(DisplayModes, ListAnswersByIndexAndZeroOutsideIt) {
  // Of the four modes, 640x480 is too small and 1024x768 appears twice, which leaves two.
  set_display_modes({{1280, 800}, {640, 480}, {1024, 768}, {1024, 768}});
  ASSERT_EQ(get_display_mode_count(), 2);
  EXPECT_EQ(get_display_mode_width(0), 1024);
  EXPECT_EQ(get_display_mode_height(0), 768);
  EXPECT_EQ(get_display_mode_width(1), 1280);
  EXPECT_EQ(get_display_mode_height(1), 800);
  // Index 2 is just past the end of the two modes.
  for (int bad : {-1, 2, 1000}) {
    EXPECT_EQ(get_display_mode_width(bad), 0);
    EXPECT_EQ(get_display_mode_height(bad), 0);
  }
  set_display_modes({});
  EXPECT_EQ(get_display_mode_count(), 0);
}

TEST(DisplayModes, BuildingTwiceGivesTheDisplaysListOnce) {
  build_display_modes();
  // The number depends on the machine's display, so it is compared only with the second build; an
  // empty list passes too.
  int first = get_display_mode_count();
  build_display_modes();
  EXPECT_EQ(get_display_mode_count(), first);
  for (int i = 0; i < get_display_mode_count(); ++i) {
    EXPECT_GE(get_display_mode_width(i), 800);
    EXPECT_GE(get_display_mode_height(i), 600);
  }
  destroy_window();
}
