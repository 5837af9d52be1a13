// Progress bar labels, modes and updates without a back end.
#include "core_engine/gui/widgets/progress_bar.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// A new bar runs from 0 to 100. With the maximum at 200, the value 25 is 12.5 percent and the
// label shows 12.
TEST(ProgressBarTest, LabelShowsPercentOrValueOverMax) {
  ProgressBar bar;
  EXPECT_EQ(bar.get_text(), "0%");
  bar.set_val(25);
  EXPECT_EQ(bar.get_text(), "25%");
  bar.change_display_mode(ProgressBar::MODE_VALUE);
  EXPECT_EQ(bar.get_text(), "25/100");
  bar.set_max(200);
  EXPECT_EQ(bar.get_text(), "25/200");
  bar.change_display_mode(ProgressBar::MODE_PERCENT);
  EXPECT_EQ(bar.get_text(), "12%");
  // Custom text survives range changes.
  bar.change_display_mode(ProgressBar::MODE_CUSTOM);
  bar.set_text("loading");
  bar.set_val(150);
  EXPECT_EQ(bar.get_text(), "loading");
}

using ProgressBarDrawnTest = WidgetTest;

TEST_F(ProgressBarDrawnTest, SameValueNeitherNotifiesNorRedraws) {
  ProgressBar bar;
  ASSERT_FALSE(screen->add_child(&bar));
  int updates = 0;
  screen->update.connect([&] { ++updates; });
  bar.set_val(40);
  EXPECT_GT(updates, 0);
  // The first set_val left a redraw request and counted updates. Both are cleared so that what the
  // second, equal value causes can be seen by itself.
  bar.unqueue_redraw();
  updates = 0;
  bar.set_val(40);
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(bar.needs_redraw());
  // The integer setter goes through the same notification and redraw once the value differs, here
  // 41 after 40.
  bar.set_int_val(41);
  EXPECT_GT(updates, 0);
  EXPECT_TRUE(bar.needs_redraw());
  bar.unparent();
}

TEST(ProgressBarTest, EmptyRangeUsesTheFallbackFraction) {
  ProgressBar bar;
  // The range lifts the value 0 to its minimum, so value, minimum and maximum are all 5. With a
  // span of zero there is nothing to divide by: the percentage falls back to 0, while value mode
  // still shows 5/5.
  Range empty(0, 5, 5, 1, 0);
  bar.set_range(&empty);
  EXPECT_EQ(bar.get_text(), "0%");
  bar.change_display_mode(ProgressBar::MODE_VALUE);
  EXPECT_EQ(bar.get_text(), "5/5");
  EXPECT_EQ(bar.get_range(), &empty);
}

TEST(ProgressBarTest, ExternalLabelIsFreedOnce) {
  Panel elsewhere;
  {
    auto bar = std::make_unique<ProgressBar>();
    EXPECT_EQ(bar->get_label().get_parent(), bar.get());
    // External mode takes the label out of the bar, so the caller can place it in another parent.
    bar->change_display_mode(ProgressBar::MODE_EXTERNAL);
    EXPECT_EQ(bar->get_label().get_parent(), nullptr);
    elsewhere.add_child(&bar->get_label());
    bar->set_label_external("outside");
    EXPECT_EQ(bar->get_text(), "outside");
    // The bar still owns the label. Destroying it also removes the label from `elsewhere`, which
    // would otherwise keep a pointer to a deleted child.
    bar.reset();
  }
  EXPECT_EQ(elsewhere.get_child_count(), 0);
}

TEST(ProgressBarTest, ConfigureText) {
  ProgressBar bar;
  bar.set_val(30);
  // "custom" and "auto" are keywords for this setting: the first switches to custom mode with an
  // empty label, the second returns to the percentage. Other text, such as "Hello", becomes the
  // label itself.
  EXPECT_TRUE(bar.configure("text", "custom"));
  EXPECT_EQ(bar.get_display_mode(), ProgressBar::MODE_CUSTOM);
  EXPECT_EQ(bar.get_text(), "");
  EXPECT_TRUE(bar.configure("text", "Hello"));
  EXPECT_EQ(bar.get_text(), "Hello");
  EXPECT_TRUE(bar.configure("text", "auto"));
  EXPECT_EQ(bar.get_display_mode(), ProgressBar::MODE_PERCENT);
  EXPECT_EQ(bar.get_text(), "30%");
  EXPECT_FALSE(bar.has_custom_border());
  bar.set_custom_border(Border(1, 2, 3, 4));
  EXPECT_TRUE(bar.has_custom_border());
}

TEST(ProgressBarTest, CustomBorderSetsTheMinimumSize) {
  ProgressBar bar;
  bar.set_default_min_size(5, 5);
  const int32_t label_w = bar.get_label().get_min_width(&bar);
  const int32_t label_h = bar.get_label().get_min_height(&bar);
  bar.set_custom_border(Border(3, 4, 5, 6));
  // The border's sides add up per axis: 3 + 5 = 8 for the width and 4 + 6 = 10 for the height. The
  // default minimum of 5 still applies if the label and border need less.
  EXPECT_EQ(bar.get_min_width_internal(), std::max(5, label_w + 8));
  EXPECT_EQ(bar.get_min_height_internal(), std::max(5, label_h + 10));
  // Negative sides switch the custom border off again.
  bar.set_custom_border(Border(-1, -1, 0, 0));
  EXPECT_FALSE(bar.has_custom_border());
}

TEST(ProgressBarTest, SkinColoursAndTextures) {
  ProgressBar bar;
  Skin skin;
  skin.set_str_var("label_color", "#102030");
  skin.set_str_var("percentbar_color", "#FF0000");
  skin.set_int_var("panel_texture_id", 0);
  const std::vector<int32_t> margins{2, 2, 2, 2};
  const std::vector<int32_t> border{1, 1, 1, 1};
  skin.set_int_array_var("panel_border_margins", &margins);
  skin.set_int_array_var("panel_border", &border);
  bar.set_skin_internal(&skin);
  EXPECT_EQ(bar.get_label().get_color(), RGBA_Color(0x10, 0x20, 0x30, 255));
  EXPECT_TRUE(bar.has_custom_border());
  // The second skin asks for a cleared panel style and sets no label colour; the config item
  // applied afterwards decides that colour.
  Skin clear;
  clear.set_int_var("clear_panel_style", 1);
  bar.set_skin_internal(&clear);
  ConfigItem label_item(ConfigItem::COLOR);
  label_item.name = "config_label";
  label_item.color = RGBA_Color(1, 2, 3, 4);
  bar.set_config_item(&label_item);
  EXPECT_EQ(bar.get_label().get_color(), RGBA_Color(1, 2, 3, 4));
}

}  // namespace
