/*
 * Checks a process-wide registry that makes timer events by name, hands the same one back on later
 * requests and destroys them singly or all together. The tests take events from the manager,
 * connect counting slots and run updates to see whether a killed event still fires. The manager
 * owns the events, so a pointer taken from it must not be used after a kill or a clear.
 */
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/misc/timers/timer_manager.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"

namespace {
class TimerManagerTest : public TimerTest, public ::testing::Test {
 protected:
  // The manager outlives each test, while the clock and the default timer belong to the fixture.
  // Clearing here removes the events before that timer is destroyed and keeps names from reaching
  // the next test.
  void TearDown() override { manager->clear(); }
  TimerManager* manager = TimerManager::get_instance();
};
}  // namespace

TEST_F(TimerManagerTest, ProcessWideInstanceExists) {
  ASSERT_NE(manager, nullptr);
  // A second manager must not take the place of the process-wide instance.
  TimerManager second;
  EXPECT_EQ(TimerManager::get_instance(), manager);
}

TEST_F(TimerManagerTest, CreateByNameAndType) {
  TimerEventBase* frame = manager->create("mapobject_blend_timer", 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(dynamic_cast<FrameTimerEvent*>(frame), nullptr);
  EXPECT_FALSE(frame->is_started());
  EXPECT_EQ(manager->create("mapobject_blend_timer", 0), frame);
  // For a known name the type is ignored: asking with 1 returns the frame timer that was made with
  // 0.
  EXPECT_EQ(manager->create("mapobject_blend_timer", 1), frame);
  EXPECT_EQ(manager->get_timer("mapobject_blend_timer"), frame);

  EXPECT_EQ(manager->create("bad", 2), nullptr);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].message, "Invalid type of timer!\n");
  EXPECT_EQ(logger.lines[0].module, "TimerManager");
  EXPECT_EQ(logger.lines[0].level, Logger::ERROR_MINOR);
  // Unlike create with a bad type, get_timer supplies an event for the name, here a TimerEvent
  // with no wait.
  TimerEventBase* created = manager->get_timer("bad");
  ASSERT_NE(created, nullptr);
  EXPECT_NE(dynamic_cast<TimerEvent*>(created), nullptr);
  EXPECT_EQ(created->get_wait_time(), 0u);
}

TEST_F(TimerManagerTest, KillTimer) {
  TimerEventBase* t = manager->get_timer("fade");
  int fired = 0;
  t->event.connect([&] { ++fired; });
  t->set_retrigger_interval(10);
  t->start();
  manager->kill_timer("fade");
  // Killing a name that was never used must do nothing.
  manager->kill_timer("never_made");
  step(100);
  EXPECT_EQ(fired, 0);
  EXPECT_NE(manager->get_timer("fade"), nullptr);
}

TEST_F(TimerManagerTest, KillTimerFromItsOwnHandler) {
  TimerEventBase* t = manager->get_timer("self_kill");
  int fired = 0;
  t->event.connect([&] {
    ++fired;
    // This destroys the event whose slot is running, so nothing may follow it in the handler.
    manager->kill_timer("self_kill");
  });
  t->set_retrigger_interval(10);
  t->start();
  step(10);
  step(10);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(logger.lines.empty());  // stopped before it was destroyed
}

TEST_F(TimerManagerTest, ClearStopsEverything) {
  int fired = 0;
  for (const char* name : {"a", "b", "c"}) {
    TimerEventBase* t = manager->get_timer(name);
    t->event.connect([&] { ++fired; });
    // With no wait, each of the three would fire in the next update, so without the clear fired
    // would reach 3.
    t->start();
  }
  manager->clear();
  step(10);
  EXPECT_EQ(fired, 0);
}
