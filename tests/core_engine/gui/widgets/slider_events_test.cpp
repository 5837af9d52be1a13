// Sliders driven by SDL events through the platform importer on a Screen.
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/v_slider.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// The slider's rectangle on the screen. Pointer positions in the tests are offsets from it, and
// with the default grabber of kH pixels the free track is 200 - 20 = 180.
constexpr int32_t kX = 100;
constexpr int32_t kY = 100;
constexpr int32_t kW = 200;
constexpr int32_t kH = 20;

// Keeps one horizontal slider on the screen and counts its two signals separately, as a drag
// changes the value along the way but selects it just once.
class SliderEventsTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_FALSE(screen->add_child(&slider));
    slider.set_pos(kX, kY);
    slider.set_size(kW, kH);
    slider.value_selected.connect([this] { ++selected; });
    slider.value_changed.connect([this] { ++changes; });
  }
  void TearDown() override {
    // The slider is a member and outlives this call, so it has to leave the screen before the base
    // fixture is torn down.
    slider.unparent();
    PlatformInputTest::TearDown();
  }
  // Presses at `from`, moves by `d` along x and releases there.
  void drag(int32_t from, int32_t d) {
    run({motion(from, kY + 10, 1, 1), button(true, SDL_BUTTON_LEFT, from, kY + 10)});
    // The button is still held after this move, so tests can look at the slider in mid-drag and
    // then call release() themselves.
    run({motion(from + d, kY + 10, d, 0)});
  }
  void release(int32_t x) { run({button(false, SDL_BUTTON_LEFT, x, kY + 10)}); }

  HSlider slider;
  int selected = 0;
  int changes = 0;
};

TEST_F(SliderEventsTest, GeometryFollowsTheRange) {
  // Proportional mode: thickness 20, page 0 gives a grabber as long as thick.
  EXPECT_EQ(slider.get_thickness(), kH);
  EXPECT_EQ(slider.get_grabber_length(), kH);
  slider.get_range()->set_val(50);
  // Half of the free track: 0.5 × 180 = 90.
  EXPECT_EQ(slider.get_grabber_pos(), static_cast<int32_t>(0.5 * (kW - kH)));
  slider.get_range()->set_page_size(50);
  // trunc(50 / 100 × (200 − 20)) + 20
  EXPECT_EQ(slider.get_grabber_length(), 110);
  slider.set_border_padding(3);
  // The padding is taken off at both ends: 200 - 2 × 3 = 194.
  EXPECT_EQ(slider.get_track_length(), kW - 6);
  EXPECT_EQ(slider.get_min_height_internal(), slider.get_thickness() + 6);
}

TEST_F(SliderEventsTest, DragMovesBySpanOverFreeTrack) {
  // At value 0 the grabber covers the first 20 pixels, so a press 5 pixels in takes hold of it and
  // the value follows the distance moved.
  drag(kX + 5, 45);
  // 100 × 45 ÷ (200 − 20)
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 25.0);
  EXPECT_TRUE(slider.is_dragging());
  // Changes during the drag do not count as a selection; that signal waits for the release.
  EXPECT_EQ(selected, 0);
  release(kX + 50);
  EXPECT_FALSE(slider.is_dragging());
  EXPECT_EQ(selected, 1);
  EXPECT_GE(changes, 1);
  // Motion after the release no longer drags.
  run({motion(kX + 150, kY + 10, 100, 0)});
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 25.0);
}

TEST_F(SliderEventsTest, SnappingMovesInWholeSteps) {
  Range stepped(0, 0, 100, 10, 0);
  slider.set_range(&stepped);
  slider.set_snap_to_step(true);
  // With snapping, the value comes from where the pointer is on the full 200 pixels, not from the
  // distance moved over the free track. A drag can therefore start away from the grabber left by
  // the pass before. For d = 37, 42 pixels are 2.1 steps, which gives 20; 65 pixels are 3.25 steps
  // and give 30; 100 pixels give 50.
  for (int32_t d : {37, 60, 95}) {
    drag(kX + 5, d);
    const double v = stepped.get_val();
    EXPECT_EQ(std::fmod(v, 10.0), 0.0) << v;
    // Pointer 5 + d pixels into 200: the nearest lower step.
    EXPECT_NEAR(v, std::floor((5 + d) / 2.0 / 10.0 + 0.05 * 10) * 10, 1e-9) << d;
    release(kX + 5 + d);
  }
  EXPECT_EQ(selected, 3);
}

// Wheel up lowers the value by one step and wheel down raises it, as buttons 4 and 5 do. No step
// counts as a selection.
TEST_F(SliderEventsTest, WheelAndButtonsFourAndFiveStep) {
  slider.get_range()->set_val(50);
  run({wheel(0, 1, kX + 50, kY + 10)});
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 49.0);
  run({wheel(0, -1, kX + 50, kY + 10), wheel(0, -1, kX + 50, kY + 10)});
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 51.0);
  // The wheel reported as buttons 4 and 5.
  Event e;
  e.type = MOUSE_BUTTON;
  e.mouse_button.pressed = true;
  e.mouse_button.button_index = 4;
  EXPECT_TRUE(slider.handle_event(&e));
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 50.0);
  e.mouse_button.button_index = 5;
  // A page of 10 makes 100 - 10 = 90 the highest value, so the step up from there is taken but
  // changes nothing.
  slider.get_range()->set_page_size(10);
  slider.get_range()->set_val(90);
  EXPECT_TRUE(slider.handle_event(&e));
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 90.0);
  EXPECT_EQ(selected, 0);
}

// The grabber is as long as the track, so the free track is 200 - 200 = 0 and the drag has nothing
// to divide by. The value is kept, yet the release still reports a selection.
TEST_F(SliderEventsTest, GrabberFillingTheTrackKeepsItsValue) {
  slider.set_grabber_mode(0, kW);
  slider.get_range()->set_val(40);
  drag(kX + 5, 60);
  EXPECT_DOUBLE_EQ(slider.get_range()->get_val(), 40.0);
  release(kX + 65);
  EXPECT_EQ(selected, 1);
}

// A step of 0 cannot be snapped to, so the drag gives the same 100 × 45 ÷ 180 = 25 as without
// snapping.
TEST_F(SliderEventsTest, SnappingWithStepZeroDragsPlainly) {
  Range flat(0, 0, 100, 0, 0);
  slider.set_range(&flat);
  slider.set_snap_to_step(true);
  drag(kX + 5, 45);
  EXPECT_DOUBLE_EQ(flat.get_val(), 25.0);
  release(kX + 50);
}

TEST_F(SliderEventsTest, SetRangeRebindsTheSignals) {
  Range other(0, 0, 10, 1, 0);
  slider.set_range(&other);
  // Taken after the range is switched, so signals raised by the switch itself are not counted.
  const int before = changes;
  slider.set_grabber_mode(0, 33);
  EXPECT_EQ(slider.get_grabber_size(), 33);
  // Mode 1 ignores the size argument and leaves the 33 in place.
  slider.set_grabber_mode(1, 77);
  EXPECT_EQ(slider.get_grabber_size(), 33);
  Range& own = *slider.get_range();
  EXPECT_EQ(&own, &other);
  other.set_val(3);
  // Exactly one more: the slider listens to the new range, and is connected to it once.
  EXPECT_EQ(changes, before + 1);
  slider.set_val_without_signal(5);
  EXPECT_EQ(other.get_val(), 5);
  EXPECT_EQ(changes, before + 1);
}

TEST_F(SliderEventsTest, HoverAndPressSwitchGrabberStylesInUse) {
  // Empty hover and pressed styles leave the base style in place.
  const int32_t kBase = StyleBox::GRADIENTS;
  run({motion(kX + 5, kY + 10, 1, 1)});
  EXPECT_EQ(slider.get_current_grabber_style(), kBase);
  ConfigItem hover;
  hover.name = "style_slider_grabber_hover";
  hover.style.set_mode(StyleBox::FLAT);
  ConfigItem pressed;
  pressed.name = "style_slider_grabber_pressed";
  pressed.style.set_mode(StyleBox::LINES);
  slider.set_config_item(&hover);
  slider.set_config_item(&pressed);
  // Leaves and enters again, so that the styles just set are seen through a full cycle: base
  // outside, hover inside, pressed while held, and hover again after a release over the slider.
  run({motion(kX - 50, kY - 50, -55, -60)});
  EXPECT_EQ(slider.get_current_grabber_style(), kBase);
  run({motion(kX + 5, kY + 10, 55, 60)});
  EXPECT_EQ(slider.get_current_grabber_style(), StyleBox::FLAT);
  run({button(true, SDL_BUTTON_LEFT, kX + 5, kY + 10)});
  EXPECT_EQ(slider.get_current_grabber_style(), StyleBox::LINES);
  release(kX + 5);
  EXPECT_EQ(slider.get_current_grabber_style(), StyleBox::FLAT);
  run({motion(kX - 50, kY - 50, -55, -60)});
  EXPECT_EQ(slider.get_current_grabber_style(), kBase);
}

// Margins alone, with no texture named, are enough to switch both styles to texture mode. The four
// numbers fill the border in the order given. Needs no screen, as the skin is applied directly.
TEST(SliderTest, SkinMarginsBuildHollowTextureStyles) {
  HSlider s;
  Skin skin;
  const std::vector<int32_t> panel_margins{1, 2, 3, 4};
  const std::vector<int32_t> grabber_margins{5, 5, 5, 5};
  skin.set_int_array_var("panel_border_margins", &panel_margins);
  skin.set_int_array_var("grabber_border_margins", &grabber_margins);
  s.set_skin_internal(&skin);
  EXPECT_EQ(s.get_panel_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(s.get_panel_style().get_border(), Border(1, 2, 3, 4));
  EXPECT_FALSE(s.get_panel_style().is_center_drawable());
  EXPECT_EQ(s.get_grabber_base_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(s.get_grabber_base_style().get_border(), Border(5, 5, 5, 5));
}

// Length is taken from the height and thickness from the width, the reverse of the horizontal
// slider.
TEST(SliderTest, VerticalSliderMeasuresAlongY) {
  VSlider v;
  v.set_size(20, 120);
  EXPECT_TRUE(v.is_vertical());
  EXPECT_EQ(v.get_track_length(), 120);
  EXPECT_EQ(v.get_thickness(), 20);
}

}  // namespace
