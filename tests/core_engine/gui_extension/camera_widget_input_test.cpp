// Real SDL events under the offscreen driver, pumped by the platform
// importer into a Screen that holds a camera widget.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui_extension/camera_widget.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

using Record = std::tuple<int32_t, int32_t, int32_t>;

class CameraWidgetInputTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    widget = std::make_unique<CameraWidget>();
    ASSERT_FALSE(screen->add_child(widget.get()));
    widget->set_pos(100, 50);
    widget->set_size(200, 150);
    screen->draw_tree();
    widget->mouse_button.connect(
        [this](int32_t b, int32_t x, int32_t y) { pressed.emplace_back(b, x, y); });
    widget->mouse_tracked.connect(
        [this](int32_t b, int32_t x, int32_t y) { tracked.emplace_back(b, x, y); });
  }
  void TearDown() override {
    widget.reset();
    PlatformInputTest::TearDown();
  }
  void tick() {
    clock->advance_milliseconds(16);
    timer->update();
  }

  std::unique_ptr<CameraWidget> widget;
  std::vector<Record> pressed;
  std::vector<Record> tracked;
};

TEST_F(CameraWidgetInputTest, PressTakesFocusAndTicksReportTheLastState) {
  ASSERT_FALSE(widget->has_focus());
  run({motion(140, 80, 1, 1)});
  run({button(true, SDL_BUTTON_LEFT, 150, 80)});
  EXPECT_TRUE(widget->has_focus());
  EXPECT_EQ(pressed, std::vector<Record>{Record(1, 50, 30)});
  tracked.clear();
  tick();
  tick();
  ASSERT_FALSE(tracked.empty());
  for (const Record& r : tracked) EXPECT_EQ(r, Record(1, 50, 30));

  // A release clears the button; motion moves the position.
  run({button(false, SDL_BUTTON_LEFT, 150, 80), motion(160, 90, 10, 10)});
  tracked.clear();
  tick();
  ASSERT_FALSE(tracked.empty());
  EXPECT_EQ(tracked.back(), Record(0, 60, 40));
  EXPECT_EQ(pressed.size(), 1u);

  // The right button is bit 4; a press outside the widget reaches it not.
  run({button(true, SDL_BUTTON_RIGHT, 170, 100)});
  run({button(true, SDL_BUTTON_LEFT, 10, 10)});
  EXPECT_EQ(pressed.back(), Record(3, 70, 50));
  EXPECT_EQ(pressed.size(), 2u);
  tracked.clear();
  tick();
  ASSERT_FALSE(tracked.empty());
  EXPECT_EQ(std::get<0>(tracked.back()) & 4, 4);
}

}  // namespace
