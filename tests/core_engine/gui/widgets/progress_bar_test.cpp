// Progress bar labels, modes and updates without a back end.
#include "core_engine/gui/widgets/progress_bar.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/range.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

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
  bar.unqueue_redraw();
  updates = 0;
  bar.set_val(40);
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(bar.needs_redraw());
  bar.set_int_val(41);
  EXPECT_GT(updates, 0);
  EXPECT_TRUE(bar.needs_redraw());
  bar.unparent();
}

TEST(ProgressBarTest, EmptyRangeUsesTheFallbackFraction) {
  ProgressBar bar;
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
    bar->change_display_mode(ProgressBar::MODE_EXTERNAL);
    EXPECT_EQ(bar->get_label().get_parent(), nullptr);
    elsewhere.add_child(&bar->get_label());
    bar->set_label_external("outside");
    EXPECT_EQ(bar->get_text(), "outside");
    bar.reset();
  }
  EXPECT_EQ(elsewhere.get_child_count(), 0);
}

TEST(ProgressBarTest, ConfigureText) {
  ProgressBar bar;
  bar.set_val(30);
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

}  // namespace
