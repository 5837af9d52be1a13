// Coloured string lists on the recording back end with DejaVu Sans as the
// registry's default font.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/core_engine/gui/widgets/text_recording_area.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// The list is a member and therefore outlives TearDown(). The area is created with new, handed to
// the list in SetUp() and not deleted here; the pointer is kept so that tests can read what was
// drawn.
class StringListColorTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_TRUE(FontManager::create());
    // A skip in SetUp() leaves out the test body, but TearDown() still runs, with `area` null and
    // the list unsized.
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    area = new TextRecordingArea();
    list.set_draw_area(area);
    list.set_size(300, 200);
    // Drops whatever the setup logged, so that the exact log checks in the tests see their own
    // messages alone.
    logger.take();
  }
  void TearDown() override {
    // Undoes SetUp() in reverse order. The list's destructor runs after this and must not need the
    // font manager.
    FontManager::destroy();
    WidgetTest::TearDown();
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_text(i));
    return out;
  }

  StringListColor list;
  TextRecordingArea* area = nullptr;
};

TEST_F(StringListColorTest, StartsEmptyUnwrappedAndUnlimited) {
  StringListColor fresh;
  EXPECT_EQ(fresh.get_item_count(), 0);
  EXPECT_FALSE(fresh.get_word_wrap());
  EXPECT_EQ(fresh.get_max_item_count(), 0);
  EXPECT_EQ(fresh.get_type(), "StringListColor");
  EXPECT_EQ(fresh.get_class(), "stringlistcolor");
  EXPECT_EQ(fresh.get_margins(), Border(3, 2, 3, 2));
  // With no size and no draw area there is room for no row, while the fixture's 200-pixel list
  // shows several.
  EXPECT_EQ(fresh.get_visible_rows(), 0);
  EXPECT_EQ(list.get_visible_rows(), list.get_visible_line_count());
  EXPECT_GT(list.get_visible_rows(), 1);
}

TEST_F(StringListColorTest, AMaximumKeepsTheNewestEntries) {
  list.set_max_item_count(3);
  std::vector<int32_t> answers;
  for (const char* text : {"one", "two", "three", "four"}) answers.push_back(list.add_item(text));
  // add_item() answers the index the entry has after trimming: the fourth addition pushes out
  // "one", so "four" lands at 2, not 3.
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"two", "three", "four"}));
  // Unlimited again: entries pile up.
  list.set_max_item_count(0);
  // Lifting the limit brings nothing back: "two", "three" and "four" hold 0 to 2, so the next
  // index is 3.
  EXPECT_EQ(list.add_item("five"), 3);
}

TEST_F(StringListColorTest, TheThreeAdditionsTakeTheirColours) {
  const RGBA_Color red(255, 0, 0, 255);
  const RGBA_Color blue(0, 0, 255, 255);
  list.set_default_color(RGBA_Color(1, 2, 3, 255));
  list.set_default_shadow_color(RGBA_Color(4, 5, 6, 255));
  list.add_item("plain");
  list.add_item("red", red);
  list.add_item("red on blue", red, blue);
  struct Want {
    RGBA_Color color, shadow;
  };
  // A colour left out of the call falls back to the list's default: both for "plain", just the
  // shadow for "red".
  const Want want[] = {{RGBA_Color(1, 2, 3, 255), RGBA_Color(4, 5, 6, 255)},
                       {red, RGBA_Color(4, 5, 6, 255)},
                       {red, blue}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.get_item(i).color, want[i].color) << i;
    EXPECT_EQ(list.get_item(i).shadow_color, want[i].shadow) << i;
  }
}

TEST_F(StringListColorTest, AnEscapedNewlineBreaksTheEntryOnlyWithWordWrap) {
  // The literal holds a backslash and an n, two characters; add_item() stores a real newline in
  // their place.
  list.add_item("hello\\nworld");
  EXPECT_EQ(list.get_item_text(0), "hello\nworld");
  list.draw();
  EXPECT_EQ(list.get_item(0).line_count, 1);
  list.set_word_wrap(true);
  // The first draw left its text here, and the size check below must count the wrapped draw alone.
  area->drawn.clear();
  list.draw();
  EXPECT_EQ(list.get_item(0).line_count, 2);
  ASSERT_EQ(area->drawn.size(), 2u);
  EXPECT_EQ(area->drawn[0].text, "hello");
  EXPECT_EQ(area->drawn[1].text, "world");
  EXPECT_EQ(area->drawn[1].x, area->drawn[0].x);
  EXPECT_EQ(area->drawn[1].y, area->drawn[0].y + list.get_line_height());
  // The entry alone goes back to one line.
  list.set_item_wrap(0, false);
  // Wrapping needs both flags: the list still wraps, yet the entry's own false keeps it on one
  // line.
  list.draw();
  EXPECT_EQ(list.get_item(0).line_count, 1);
}

TEST_F(StringListColorTest, AnInvalidIndexLogsOnceAndChangesNothing) {
  list.add_item("kept");
  DynamicDataStruct tip;
  tip.set_str_var("text", "tip");
  const std::vector<std::function<void()>> calls = {
      [&] { list.remove_item(1); },
      [&] { list.set_item_wrap(-1, false); },
      [&] { list.set_item_tooltip(7, tip); },
      [&] { EXPECT_EQ(list.get_item_text(1), ""); },
  };
  const char* const indices[] = {"1", "-1", "7", "1"};
  for (size_t i = 0; i < calls.size(); ++i) {
    calls[i]();
    // Each pass expects exactly one message, so logged() has to drain what the earlier calls left.
    EXPECT_EQ(logged("String List Color", Logger::ERROR_MINOR),
              (std::vector<std::string>{std::string("Invalid item index: ") + indices[i]}))
        << i;
  }
  EXPECT_EQ(texts(), (std::vector<std::string>{"kept"}));
  // Entries start with wrap on, so a stray write by the call with -1 and false would show here.
  EXPECT_TRUE(list.get_item(0).wrap);
  EXPECT_FALSE(list.get_item(0).data.is_var("text"));
}

TEST_F(StringListColorTest, EditsNotifyAndTooltipsAreKept) {
  int updates = 0;
  list.update.connect([&] { ++updates; });
  list.add_item("a");
  list.add_item("b");
  DynamicDataStruct tip;
  tip.set_str_var("text", "about b");
  list.set_item_tooltip(1, tip);
  EXPECT_EQ(list.get_item(1).data.get_str_var("text"), "about b");
  list.remove_item(0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"b"}));
  list.clear_all();
  EXPECT_EQ(list.get_item_count(), 0);
  // The two additions, the removal and the clear make four; the tooltip adds none.
  EXPECT_EQ(updates, 4);
  EXPECT_TRUE(logger.take().empty());
}

}  // namespace
