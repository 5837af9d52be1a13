// Timer icons counting down on a manual clock, clicked through SDL events.
#include "core_engine/gui/widgets/timer_icon.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/timer_icon_look.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// The icon sits in a panel that logs the clicks reaching it. Signals and clicks share one log, so
// a test can check their order as well as their number.
class TimerIconTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    ASSERT_FALSE(screen->add_child(&parent));
    parent.set_pos(0, 0);
    parent.set_size(300, 300);
    // Made after the fixture's timer: its frame timer and chronometer run
    // on the default one.
    icon_holder = std::make_unique<TimerIcon>();
    icon = icon_holder.get();
    ASSERT_FALSE(parent.add_child(icon));
    icon->set_pos(50, 50);
    icon->set_size(32, 32);
    icon->begin_timer.connect([this] { log.push_back("begin"); });
    icon->end_timer.connect([this] { log.push_back("end"); });
    parent.input.connect([this](Event* e) {
      if (e->type == MOUSE_BUTTON && e->mouse_button.click) log.push_back("parent click");
      return false;
    });
  }
  // The icon goes before its parent is detached and before the base fixture is torn down. The
  // parent is a member and outlives this method.
  void TearDown() override {
    icon_holder.reset();
    parent.unparent();
    PlatformInputTest::TearDown();
  }
  void step(int64_t ms) {
    clock->advance_milliseconds(ms);
    timer->update();
  }
  // Handles one event in a frame of its own and then lets 50 ms pass, so a full click() takes 150
  // ms of clock time.
  void send(SDL_Event e) {
    push(e);
    frame();
    step(50);
  }
  // SDL motion events carry relative movement too, so the last position is remembered between
  // clicks.
  void click(int x, int y) {
    send(motion(x, y, x - last_x, y - last_y));
    last_x = x;
    last_y = y;
    send(button(true, SDL_BUTTON_LEFT, x, y));
    send(button(false, SDL_BUTTON_LEFT, x, y));
  }

  Panel parent;
  std::unique_ptr<TimerIcon> icon_holder;
  TimerIcon* icon = nullptr;
  std::vector<std::string> log;
  int last_x = 0;
  int last_y = 0;
};

TEST_F(TimerIconTest, AClickStartsAnIdleIconAndIsSwallowedWhileRunning) {
  EXPECT_EQ(icon->get_type(), "TimerIcon");
  click(60, 60);
  EXPECT_TRUE(icon->is_timer_started());
  // The click that starts the timer still bubbles to the parent, after begin was emitted. The next
  // one finds the timer running and stops at the icon.
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "parent click"}));
  log.clear();
  click(60, 60);
  EXPECT_TRUE(icon->is_timer_started());
  EXPECT_TRUE(log.empty());
}

TEST_F(TimerIconTest, RestartEndsFirstAndTheCountdownRunsOut) {
  icon->start_timer();
  // Starting a running timer ends the old run first, hence the "end" between two "begin" entries.
  icon->start_timer();
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "end", "begin"}));
  log.clear();
  icon->set_wait_time(2000);
  icon->set_current_time(1500);
  // 1500 plus five steps of 100 gives 2000, equal to the wait time, and the timer still runs. It
  // ends at the sixth step, once the time has passed the limit.
  for (int i = 0; i < 5; ++i) step(100);
  EXPECT_TRUE(icon->is_timer_started());
  EXPECT_EQ(icon->get_time(), 2000);
  step(100);
  EXPECT_FALSE(icon->is_timer_started());
  EXPECT_EQ(log, std::vector<std::string>{"end"});
  EXPECT_EQ(icon->get_time_offset(), 0);
  step(100);
  EXPECT_EQ(log.size(), 1u);
  // An explicit stop emits end even though the timer has already run out.
  icon->stop_timer();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(TimerIconTest, BlockInputTakesEveryEventWhileRunning) {
  Event key;
  key.type = KEY;
  key.key.code = 'a';
  key.key.pressed = true;
  // The same key event is passed on while idle and consumed while blocking, so the return value is
  // the difference.
  EXPECT_FALSE(icon->handle_event(&key));
  icon->start_timer(true);
  EXPECT_TRUE(icon->is_blocking_input());
  EXPECT_TRUE(icon->handle_event(&key));
  icon->stop_timer();
  EXPECT_FALSE(icon->handle_event(&key));
}

// The result is one minus elapsed over total, kept between 0 and 1: 1500 of 2000 leaves 0.25. A
// total of zero gives 0 instead of a division by zero.
TEST(TimerIconLookTest, RemainingFraction) {
  EXPECT_FLOAT_EQ(TimerIconLook::remaining(0, 2000), 1.0f);
  EXPECT_FLOAT_EQ(TimerIconLook::remaining(1500, 2000), 0.25f);
  EXPECT_FLOAT_EQ(TimerIconLook::remaining(2500, 2000), 0.0f);
  EXPECT_FLOAT_EQ(TimerIconLook::remaining(-10, 2000), 1.0f);
  EXPECT_FLOAT_EQ(TimerIconLook::remaining(100, 0), 0.0f);
}

}  // namespace
