/*
 * Runs a PleaseWait indicator on a hand-driven clock and checks its frame count, its fade into a
 * bound widget, its bands and text, and its progress figure. The fixture makes clock, timer and
 * indicator in that order and destroys them in reverse. Tests advance time through frames(), then
 * read state from the indicator or draw it and look at the calls kept by RecordingArea. That area
 * also forwards each call, so the real mesh can be checked too.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/please_wait.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// A GUI-mesh area that keeps the text and band calls it receives.
class RecordingArea : public Drawable_GUIMesh {
 public:
  void draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                     const RGBA_Color& color, int32_t max_width, const FontRef& font, bool shadowed,
                     bool rich) override {
    texts.push_back(text);
    shadows.push_back(shadowed);
    Drawable_GUIMesh::draw_text_cut(scale, x, y, text, color, max_width, font, shadowed, rich);
  }
  void fill_gradient(const std::array<RGBA_Color, 4>& colors, int32_t x, int32_t y, int32_t w,
                     int32_t h) override {
    // Keeps the rectangle and the alpha of corners 0 and 2, which is enough to see which way a
    // band fades.
    bands.push_back({x, y, w, h, colors[0].alpha, colors[2].alpha});
    Drawable_GUIMesh::fill_gradient(colors, x, y, w, h);
  }
  // Drops earlier calls, so that the next draw is judged by itself.
  void forget() {
    texts.clear();
    shadows.clear();
    bands.clear();
  }
  std::vector<std::string> texts;
  std::vector<bool> shadows;
  std::vector<std::vector<int32_t>> bands;
};

// The indicator on a manual clock: each frame advances the clock and runs
// the central timer once.
class PleaseWaitTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    wait = std::make_unique<PleaseWait>();
    area = new RecordingArea();
    wait->set_draw_area(area);
    wait->set_size(320, 240);
    // The bound widget needs a draw area of its own, because the fade is read from that area's
    // alpha.
    bound.set_draw_area(new Drawable_GUIMesh());
    bound.set_size(320, 240);
  }
  void TearDown() override {
    wait.reset();
    timer.reset();
    clock.reset();
    WidgetTest::TearDown();
  }
  // Frames at 60 per second (16 or 17 ms).
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      // The pattern 16, 17, 17 adds up to 50 ms for three frames. The index runs on between calls,
      // so 36 frames make exactly 600 ms however they are split up.
      clock->advance_milliseconds(frame_index++ % 3 == 0 ? 16 : 17);
      timer->update();
    }
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<PleaseWait> wait;
  RecordingArea* area = nullptr;
  Widget bound;
  int frame_index = 0;
};

TEST_F(PleaseWaitTest, NewIndicator) {
  EXPECT_EQ(wait->get_type(), "PleaseWait");
  EXPECT_EQ(wait->get_class(), "pleasewait");
  EXPECT_FALSE(wait->can_focus());
  EXPECT_EQ(wait->get_text(), "Please wait");
  EXPECT_EQ(wait->get_color(), RGBA_Color(255, 255, 255, 255));
  EXPECT_EQ(wait->get_bar_color().alpha, 0);
  EXPECT_EQ(wait->get_shadow_color(), RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(wait->get_state(), PleaseWait::STATE_RUNNING);
  frames(3);
  EXPECT_EQ(wait->get_frame_count(), 3);
  EXPECT_GT(wait->get_spinner_angle(), 0.0f);
  wait->finalize();
  frames(3);
  EXPECT_EQ(wait->get_frame_count(), 3);
  // The count starts again from 0, so two more frames give 2 and not 5.
  wait->restart_all();
  frames(2);
  EXPECT_EQ(wait->get_frame_count(), 2);
}

TEST_F(PleaseWaitTest, AShortWaitEndsWithoutAFade) {
  wait->bind_with(&bound);
  // Binding hides the widget until the wait is over.
  EXPECT_FALSE(bound.is_visible());
  frames(36);  // 600 ms
  wait->end();
  EXPECT_EQ(wait->get_state(), PleaseWait::STATE_ENDED);
  // The state changes at once, but the widgets trade visibility only with the next frame.
  frames(1);
  EXPECT_TRUE(bound.is_visible());
  EXPECT_FALSE(wait->is_visible());
}

TEST_F(PleaseWaitTest, ALongSmoothWaitFadesIntoTheBoundWidget) {
  wait->bind_with(&bound);
  frames(90);  // 1.5 s
  wait->set_progress(100);
  EXPECT_EQ(wait->get_state(), PleaseWait::STATE_FADING);
  // Half of the 0.5 s fade.
  frames(15);
  // After 250 of 500 ms both alphas are near 255 / 2, one falling and one rising; the tolerance
  // allows for the uneven frame lengths.
  EXPECT_NEAR(wait->get_draw_area()->get_alpha(), 128, 3);
  EXPECT_NEAR(bound.get_draw_area()->get_alpha(), 127, 3);
  EXPECT_TRUE(bound.is_visible());
  EXPECT_TRUE(wait->is_visible());
  // Twenty frames are 333 ms, more than the 250 ms of fade that remain.
  frames(20);
  EXPECT_EQ(wait->get_state(), PleaseWait::STATE_ENDED);
  EXPECT_TRUE(bound.is_visible());
  EXPECT_FALSE(wait->is_visible());
  // At one unit a frame, 35 frames would have reached only 35, so the end of the wait has to bring
  // the figure up to 100.
  EXPECT_EQ(wait->get_shown_progress(), 100);
}

TEST_F(PleaseWaitTest, BandsFirstThenTextWithRunningDots) {
  wait->set_border_color(RGBA_Color("#000000FF", 255));
  frames(12);  // 200 ms
  area->forget();
  wait->draw_tree();
  EXPECT_TRUE(area->texts.empty());
  // The two bands and nothing else: one surface each, no text record.
  EXPECT_EQ(area->get_mesh()->get_surface_count(), 2u);
  EXPECT_EQ(area->get_mesh()->get_text_record_count(), 0u);
  ASSERT_EQ(area->bands.size(), 2u);
  // The bands fade in over 1024 ms: at 200 ms the alpha is 255 * 200 / 1024 = 49.8, cut to 49. The
  // top band fades downward; the bottom one, from y = 176, mirrors it.
  EXPECT_EQ(area->bands[0], (std::vector<int32_t>{0, 0, 320, 64, 49, 0}));
  EXPECT_EQ(area->bands[1], (std::vector<int32_t>{0, 240 - 64, 320, 64, 0, 49}));

  struct Step {
    int frames;
    const char* text;
  };
  // Ends of the steps: 0.5 s, 1.0 s, 2.0 s, 3.0 s, 4.0 s.
  const std::vector<Step> steps = {
      {18, "Please wait"},    {30, "Please wait."}, {60, "Please wait.."},
      {60, "Please wait..."}, {60, "Please wait"},
  };
  // The 12 frames already run count as well: 12 + 18 = 30 frames are 500 ms, the end of the first
  // step.
  for (const Step& s : steps) {
    frames(s.frames);
    area->forget();
    wait->queue_redraw();
    wait->draw_tree();
    ASSERT_EQ(area->texts.size(), 1u) << s.text;
    EXPECT_EQ(area->texts[0], s.text);
    EXPECT_TRUE(area->shadows[0]);
    // Past 1024 ms the bands have the border colour's alpha.
    if (&s - steps.data() >= 2) {
      // The third row, at 2.0 s, is the first one past that point; the second ends at 1000 ms.
      EXPECT_EQ(area->bands[0][4], 255);
    }
  }
  // The attribute takes either a switch or a colour; as a colour, the last two digits are the
  // alpha, 0x80 = 128.
  wait->configure("shadow", "false");
  area->forget();
  wait->draw_tree();
  ASSERT_EQ(area->shadows.size(), 1u);
  EXPECT_FALSE(area->shadows[0]);
  wait->configure("shadow", "#FF000080");
  EXPECT_EQ(wait->get_shadow_color(), RGBA_Color(255, 0, 0, 128));
}

TEST_F(PleaseWaitTest, ShownProgressStepsTowardTheTarget) {
  wait->set_progress(50);
  frames(10);
  EXPECT_EQ(wait->get_shown_progress(), 10);
  // Seventy frames in all are more than the 50 steps needed, so the figure must stop at its
  // target.
  frames(60);
  EXPECT_EQ(wait->get_shown_progress(), 50);
  wait->set_progress(20);
  frames(5);
  // It steps down at the same rate: 50 - 5 = 45.
  EXPECT_EQ(wait->get_shown_progress(), 45);
}

}  // namespace
