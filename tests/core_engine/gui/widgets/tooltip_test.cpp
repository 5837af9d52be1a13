/*
 * Checks when the event dispatcher shows, places, refreshes and hides tooltips. The fixture
 * registers one tip widget under a name, and the hovered widget refers to it by that name. A test
 * moves the pointer, advances time in 50 ms steps and reads the recorded signal calls beside the
 * tip's own state. One last test leaves the registered tip out and lets a factory supply it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/tooltip_registry.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

// The dispatcher's view of a tooltip widget: its registry signal answers
// and records each call as "show <text>" or "hide".
class TooltipTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    tip = std::make_unique<Widget>();
    tip->set_size(100, 20);
    auto& registry = dispatcher->get_tooltip_registry();
    registry.register_widget(tip.get(), "default");
    registry.get_signal(tip.get()).connect([this](DynamicDataStruct* data, bool show) {
      // A hide is answered before the data is touched; the record is read for a show alone.
      if (!show) {
        calls.push_back("hide");
        return true;
      }
      calls.push_back("show " + data->get_str_var("text"));
      return answer;
    });
    place(*screen, hover, 50, 50, 200, 200);
    hover.set_tooltip_widget("default");
    hover.set_tooltip("text");
    place(*screen, plain, 300, 50, 100, 100);
  }
  // The tip is destroyed before the base fixture is torn down.
  void TearDown() override {
    tip.reset();
    DispatchTest::TearDown();
  }
  // Steps of 50 ms until the first "show"; 0 when none came in `limit`.
  int steps_until_shown(int limit) {
    for (int i = 1; i <= limit; ++i) {
      step_ms(50);
      // The whole log is searched, so an old "show" left in it would end the count at step 1.
      // Clear the calls before measuring again.
      for (const std::string& c : calls) {
        if (c.rfind("show", 0) == 0) return i;
      }
    }
    return 0;
  }
  bool tip_shown() const { return tip->is_visible() && tip->get_parent() != nullptr; }

  std::unique_ptr<Widget> tip;
  Widget hover;
  Widget plain;
  std::vector<std::string> calls;
  bool answer = true;
};

TEST_F(TooltipTest, ShowsAtTheSixthPollBelowThePointer) {
  move_to(100, 100);
  // Five polls bring the hover time to 750 and show nothing; the sixth brings the tip up.
  EXPECT_EQ(steps_until_shown(5), 0);
  EXPECT_EQ(dispatcher->get_hover_ms(), 750);
  EXPECT_EQ(steps_until_shown(1), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"show text"}));
  EXPECT_TRUE(tip_shown());
  EXPECT_EQ(tip->get_parent(), screen.get());
  EXPECT_FALSE(tip->can_focus());
  EXPECT_EQ(tip->get_pos_x(), 100);
  // The tip starts at the pointer's x and 32 pixels below it: 100 + 32 = 132.
  EXPECT_EQ(tip->get_pos_y(), 132);
  EXPECT_EQ(dispatcher->get_current_tooltip().get_str_var("text"), "text");

  // Leaving the widget hides it.
  calls.clear();
  // This point lies on the plain widget, which has no tooltip of its own to replace the old one.
  move_to(320, 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(tip->is_visible());
}

TEST_F(TooltipTest, PlacementKeepsInsideTheWindow) {
  // The pointer position, the tip's size and the expected position of the tip.
  struct Case {
    int32_t ax, ay, w, h, x, y;
  };
  // At (539, 428) a 100 × 20 tip would end at 639 and 480 and stays below the pointer. One pixel
  // further, at 640 and 481, it flips on both axes: 540 - 100 - 5 = 435 and 429 - 20 - 32 = 377.
  // In the last case the flip gives negative results, which become 0.
  const std::vector<Case> cases = {
      {100, 100, 100, 20, 100, 132},
      // Near the bottom-right corner: above and to the left.
      {600, 460, 100, 20, 495, 408},
      {540, 429, 100, 20, 435, 377},
      {539, 428, 100, 20, 539, 460},
      // Larger than the room on both sides: never negative.
      {600, 460, 700, 500, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ax) + "," + std::to_string(c.ay));
    tip->set_size(c.w, c.h);
    move_to(c.ax, c.ay);
    // Placement is called directly, so no hover time has to pass.
    dispatcher->place_tooltip(tip.get());
    EXPECT_EQ(tip->get_pos_x(), c.x);
    EXPECT_EQ(tip->get_pos_y(), c.y);
    EXPECT_TRUE(tip_shown());
    tip->hide();
  }
}

TEST_F(TooltipTest, NothingShowsWhileInputIsInactiveOrTheButtonIsDown) {
  rec()->input_active_answer = false;
  move_to(100, 100);
  EXPECT_EQ(steps_until_shown(30), 0);
  rec()->input_active_answer = true;
  dispatcher->buttons_down = {1};
  EXPECT_EQ(steps_until_shown(30), 0);
  dispatcher->buttons_down = {4};
  EXPECT_EQ(steps_until_shown(30), 0);
  dispatcher->buttons_down.clear();
  // One step is enough once the block is lifted, so the full wait does not start over.
  EXPECT_EQ(steps_until_shown(1), 1);

  // Disabled up the chain: nothing.
  move_to(320, 60);
  // The flag is set on the screen, the parent of the hovered widget, and has to be found by
  // walking upwards.
  screen->set_tooltips_enabled(false);
  calls.clear();
  move_to(100, 100);
  EXPECT_EQ(steps_until_shown(30), 0);
  screen->set_tooltips_enabled(true);
  // No tooltip record: nothing either.
  move_to(320, 60);
  EXPECT_EQ(steps_until_shown(30), 0);
}

TEST_F(TooltipTest, ARefusedShowIsTriedAgain) {
  answer = false;
  move_to(100, 100);
  // The call is logged even when the answer is false, so the count is still 6 although the tip
  // stays hidden.
  EXPECT_EQ(steps_until_shown(6), 6);
  EXPECT_FALSE(tip_shown());
  answer = true;
  calls.clear();
  // After a refusal the next poll asks again, without a new wait.
  EXPECT_EQ(steps_until_shown(1), 1);
  EXPECT_TRUE(tip_shown());
}

TEST_F(TooltipTest, TheDisplayTimerHidesItAfterFiveSeconds) {
  move_to(100, 100);
  ASSERT_EQ(steps_until_shown(6), 6);
  calls.clear();
  // 99 steps of 50 ms make 4950 ms and the tip is still up; the hundredth reaches 5000 and hides
  // it.
  for (int i = 0; i < 99; ++i) step_ms(50);
  EXPECT_TRUE(tip_shown());
  EXPECT_TRUE(calls.empty());
  step_ms(50);
  EXPECT_FALSE(tip->is_visible());
  EXPECT_EQ(calls, (std::vector<std::string>{"hide"}));
  // It stays hidden while the pointer rests on the same widget.
  for (int i = 0; i < 40; ++i) step_ms(50);
  EXPECT_FALSE(tip->is_visible());
  // Another widget, and back: shown again.
  move_to(320, 60);
  move_to(110, 110);
  calls.clear();
  EXPECT_EQ(steps_until_shown(6), 6);
}

TEST_F(TooltipTest, DestroyingOrDetachingTheHoveredWidgetHidesIt) {
  auto doomed = std::make_unique<Widget>();
  place(*screen, *doomed, 400, 300, 100, 100);
  doomed->set_tooltip_widget("default");
  doomed->set_tooltip("doomed");
  move_to(420, 320);
  ASSERT_EQ(steps_until_shown(6), 6);
  EXPECT_EQ(calls, (std::vector<std::string>{"show doomed"}));
  calls.clear();
  doomed.reset();
  // No time step comes between the destruction and this check: the hide has to happen at once, not
  // at the next poll.
  EXPECT_EQ(calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(tip->is_visible());
  EXPECT_EQ(dispatcher->get_hovered(), nullptr);
  // Further polls must not reach for the destroyed widget.
  for (int i = 0; i < 10; ++i) step_ms(50);

  move_to(100, 100);
  calls.clear();
  ASSERT_EQ(steps_until_shown(6), 6);
  calls.clear();
  // Detaching must hide the tip just as destruction does, though the widget itself lives on.
  hover.unparent();
  EXPECT_EQ(calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(tip->is_visible());
}

TEST_F(TooltipTest, AnUpdateOfTheHoveredWidgetShowsTheNewRecord) {
  move_to(100, 100);
  ASSERT_EQ(steps_until_shown(6), 6);
  calls.clear();
  int updates = 0;
  hover.update.connect([&] { ++updates; });
  hover.set_tooltip("changed");
  // The update shows the new text immediately, with no step in between. Once the record is
  // cleared, the same call hides the tip.
  hover.notify_update();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"show changed"}));
  EXPECT_EQ(dispatcher->get_current_tooltip().get_str_var("text"), "changed");
  hover.clear_tooltip();
  calls.clear();
  hover.notify_update();
  EXPECT_EQ(calls, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(tip->is_visible());
}

// The default tooltip widget comes from the installed factory; without one
// nothing shows.
std::unique_ptr<Widget> make_default_tip() {
  auto w = std::make_unique<Widget>();
  w->set_size(40, 10);
  // The widget needs a signal that answers true before it is handed out, since a refused show
  // leaves a tip hidden.
  EventImportBase::get_instance()->get_tooltip_registry().get_signal(w.get()).connect(
      [](DynamicDataStruct*, bool) { return true; });
  return w;
}

TEST_F(DispatchTest, TheDefaultTooltipWidgetComesFromTheFactory) {
  Widget hover;
  place(*screen, hover, 50, 50, 200, 200);
  hover.set_tooltip("text");
  move_to(100, 100);
  for (int i = 0; i < 10; ++i) step_ms(50);
  // Only the hovered widget is on the screen, so no tip was made in ten steps.
  EXPECT_EQ(screen->get_child_count(), 1);

  EventImportBase::set_default_tooltip_factory(&make_default_tip);
  step_ms(50);
  // The factory is set through a static call and would carry over to later tests. It is removed
  // before the assertion, which could leave the test early.
  EventImportBase::set_default_tooltip_factory(nullptr);
  ASSERT_EQ(screen->get_child_count(), 2);
  Widget* made = screen->get_child(1);
  EXPECT_EQ(made->get_pos_x(), 100);
  EXPECT_EQ(made->get_pos_y(), 132);
  EXPECT_TRUE(dispatcher->get_tooltip_registry().has_signal(made));
}

}  // namespace
