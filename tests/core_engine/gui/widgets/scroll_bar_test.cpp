// Scroll bars: held buttons through SDL events with time moved by hand,
// following ranges and the end-button skins.
#include <SDL.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/h_scroll_bar.h"
#include "core_engine/gui/widgets/range_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// Puts one bar on the screen and lets a test move time by hand. The bar is built with the flag
// that gives its end buttons arrows. It sits behind a unique_ptr so that TearDown can choose when
// it goes.
class ScrollBarTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    bar = std::make_unique<HScrollBar>(true);
    ASSERT_FALSE(screen->add_child(bar.get()));
    bar->set_pos(100, 200);
    bar->set_size(200, 20);
    // Brings the timer up to the clock once the setup is done, so the waits that a test counts
    // start from here.
    timer->update();
  }
  void TearDown() override {
    // The bar is destroyed while the base fixture is still whole, since it was added to that
    // fixture's screen.
    bar.reset();
    PlatformInputTest::TearDown();
  }
  // Moving the clock does nothing by itself; repeats come when the timer is updated. The whole
  // wait arrives as a single update.
  void advance(int64_t ms) {
    clock->advance_milliseconds(ms);
    timer->update();
  }
  // Worked out from the current layout on every call, so the point stays on the button after a
  // move or resize.
  int32_t increase_x() const {
    return bar->increase.get_global_x() + bar->increase.get_width() / 2;
  }
  int32_t increase_y() const {
    return bar->increase.get_global_y() + bar->increase.get_height() / 2;
  }

  std::unique_ptr<HScrollBar> bar;
};

// Arrow types 2 and 3 belong to the horizontal bar, 0 and 1 to the vertical one. With the
// constructor flag false there is no arrow object at all and the getter returns null, so callers
// must check.
TEST_F(ScrollBarTest, ConstructionPacksTheButtonsAroundTheSlider) {
  EXPECT_EQ(bar->get_range()->get_step_size(), kScrollBarStepSize);
  EXPECT_EQ(bar->get_slider()->get_range(), bar->get_range());
  EXPECT_FALSE(bar->get_slider()->can_focus());
  EXPECT_FALSE(bar->increase.can_focus());
  EXPECT_EQ(bar->get_decrease_arrow()->get_arrow_type(), 2);
  EXPECT_EQ(bar->get_increase_arrow()->get_arrow_type(), 3);
  EXPECT_LT(bar->decrease.get_global_x(), bar->get_slider()->get_global_x());
  EXPECT_LT(bar->get_slider()->get_global_x(), bar->increase.get_global_x());
  VScrollBar v(true);
  EXPECT_EQ(v.get_decrease_arrow()->get_arrow_type(), 0);
  EXPECT_EQ(v.get_increase_arrow()->get_arrow_type(), 1);
  HScrollBar plain(false);
  EXPECT_EQ(plain.get_increase_arrow(), nullptr);
}

// The press itself steps once. The first repeat comes 500 ms later (499 is too early, one more is
// enough), and the following ones every 100 ms, so 700 ms of holding gives four steps.
TEST_F(ScrollBarTest, HeldIncreaseRepeatsAfterTheWait) {
  Range* r = bar->get_range();
  const double step = r->get_step_size();
  ASSERT_GT(bar->increase.get_width(), 0);
  run({motion(increase_x(), increase_y(), 1, 1),
       button(true, SDL_BUTTON_LEFT, increase_x(), increase_y())});
  EXPECT_EQ(r->get_val(), step);
  advance(499);
  EXPECT_EQ(r->get_val(), step);
  advance(1);
  EXPECT_EQ(r->get_val(), 2 * step);
  advance(99);
  EXPECT_EQ(r->get_val(), 2 * step);
  advance(1);
  EXPECT_EQ(r->get_val(), 3 * step);
  advance(100);
  EXPECT_EQ(r->get_val(), 4 * step);
  run({button(false, SDL_BUTTON_LEFT, increase_x(), increase_y())});
  EXPECT_FALSE(bar->is_repeating());
  // A full second without the button would be ten repeats; the value must not move.
  advance(1000);
  EXPECT_EQ(r->get_val(), 4 * step);
}

// From 50, the press gives 40 and the first repeat after 500 ms gives 30. The increase button's y
// serves here too, because both buttons sit in one row.
TEST_F(ScrollBarTest, HeldDecreaseStepsDown) {
  Range* r = bar->get_range();
  r->set_val(50);
  const int32_t x = bar->decrease.get_global_x() + bar->decrease.get_width() / 2;
  run({motion(x, increase_y(), 1, 1), button(true, SDL_BUTTON_LEFT, x, increase_y())});
  EXPECT_EQ(r->get_val(), 40);
  advance(500);
  EXPECT_EQ(r->get_val(), 30);
  run({button(false, SDL_BUTTON_LEFT, x, increase_y())});
  advance(500);
  EXPECT_EQ(r->get_val(), 30);
}

// The end is the maximum less the page: 100 - 10 = 90, then 300 - 10 = 290 once the maximum grows.
TEST_F(ScrollBarTest, FollowModeStaysAtTheEndThroughGrowthAndResize) {
  Range* r = bar->get_range();
  r->set_page_size(10);
  bar->set_follow_mode();
  EXPECT_TRUE(r->get_follow());
  EXPECT_EQ(r->get_val(), 90);
  r->set_max(300);
  EXPECT_EQ(r->get_val(), 290);
  // Moves off the end by hand; the resize that follows must bring the value back to 290.
  r->set_val(100);
  bar->set_size(240, 20);
  EXPECT_EQ(r->get_val(), 290);
}

TEST_F(ScrollBarTest, SetRangeSwitchesSliderAndBar) {
  Range shared(5, 0, 50, 2, 0);
  bar->set_range(&shared);
  EXPECT_EQ(bar->get_range(), &shared);
  EXPECT_EQ(bar->get_slider()->get_range(), &shared);
  // Mode 0 is the one in which the size argument is taken.
  bar->set_grabber_mode(0, 12);
  EXPECT_EQ(bar->get_slider()->get_grabber_size(), 12);
  bar->set_border_padding(2);
  EXPECT_EQ(bar->get_slider()->get_border_padding(), 2);
}

// Items and skin variables for the slider are set on the bar, which passes them on by name. The
// skin's clear flag then undoes the flat style that the item had set.
TEST_F(ScrollBarTest, SliderStyleItemsGoToTheSlider) {
  ConfigItem item;
  item.name = "style_slider_panel";
  item.style.set_mode(StyleBox::FLAT);
  bar->set_config_item(&item);
  EXPECT_EQ(bar->get_slider()->get_panel_style().get_mode(), StyleBox::FLAT);
  Skin skin;
  skin.set_int_var("clear_slider_panel_style", 1);
  bar->set_skin_internal(&skin);
  EXPECT_EQ(bar->get_slider()->get_panel_style().get_mode(), StyleBox::NONE);
}

TEST_F(ScrollBarTest, IncreaseButtonSkinHidesTheArrow) {
  Skin skin;
  DynamicDataStruct sub;
  sub.set_str_var("label_color", "#112233");
  Skin::add_item(skin, "increase_button_skin", sub);
  // Read as a float and truncated, not rounded: 21.7 becomes 21. Giving a size also puts the
  // grabber in mode 0.
  skin.set_float_var("grabber_size", 21.7f);
  bar->set_skin_internal(&skin);
  EXPECT_FALSE(bar->get_increase_arrow()->is_visible());
  EXPECT_EQ(bar->increase.get_label_color_normal(), RGBA_Color(0x11, 0x22, 0x33, 255));
  EXPECT_TRUE(bar->get_decrease_arrow()->is_visible());
  EXPECT_EQ(bar->get_slider()->get_grabber_mode(), 0);
  EXPECT_EQ(bar->get_slider()->get_grabber_size(), 21);
  // A skin without the button entry must undo the hiding, or an arrow would stay lost after a
  // change of skin.
  Skin bare;
  bar->set_skin_internal(&bare);
  EXPECT_TRUE(bar->get_increase_arrow()->is_visible());
}

}  // namespace
