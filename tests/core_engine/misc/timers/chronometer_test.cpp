/*
 * Checks three ways of measuring time on the hand-moved clock. Chronometers follow a central timer
 * and advance only with its updates. Section timers add up begin/end spans in microseconds, with a
 * window that lasts while they have users. Cycle debugger probes nest, so time goes to the
 * innermost running one, and they share a switch and a registry of names that disappears with the
 * last probe.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/misc/timers/section_timer.h"
#include "core_engine/misc/timers/timer_settings.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"

namespace {
class ChronometerTest : public TimerTest, public ::testing::Test {};
}  // namespace

TEST_F(ChronometerTest, CountsTimerTimeWithoutPauses) {
  Chronometer c(false);
  step(200);
  c.start();
  step(300);
  EXPECT_EQ(c.get_time(), 300);
  c.pause();
  step(100);
  EXPECT_EQ(c.get_time(), 300);
  // Starting after a pause resumes the count: 300 + 50 = 350, without the 100 ms of the pause.
  c.start();
  step(50);
  EXPECT_EQ(c.get_time(), 350);
  clock.advance_milliseconds(500);  // frame-synchronous: no update, no time
  EXPECT_EQ(c.get_time(), 350);
  c.stop();
  EXPECT_FALSE(c.is_running());
  EXPECT_EQ(c.get_time(), 0);
  // Stop drops the count where pause keeps it, so neither the old 350 nor these 40 ms show up in
  // the 60 below.
  step(40);
  c.start();
  step(60);
  EXPECT_EQ(c.get_time(), 60);
  c.reset();
  EXPECT_TRUE(c.is_running());
  EXPECT_EQ(c.get_time(), 0);
  step(25);
  EXPECT_EQ(c.get_time(), 25);
}

TEST_F(ChronometerTest, RunsOnTheNamedTimer) {
  CentralTimer other("other");
  Chronometer on_other(true, "other");
  Chronometer on_default(true, "unknown");
  // Both chronometers share the clock, but only the other timer is updated. The unknown name fell
  // back to the default timer, which has not moved.
  clock.advance_milliseconds(30);
  other.update();
  EXPECT_EQ(on_other.get_time(), 30);
  EXPECT_EQ(on_default.get_time(), 0);
}

TEST_F(ChronometerTest, SectionTimerWindowLivesWithItsUsers) {
  SectionTimer s;
  EXPECT_EQ(s.get_window(), 0);
  s.acquire();
  s.acquire();
  step(100);
  // One of two users is left, so the window opened by the first acquire stays open.
  s.release();
  EXPECT_EQ(s.get_users(), 1);
  EXPECT_EQ(s.get_window(), 100);
  s.begin();
  clock.advance_microseconds(700);
  EXPECT_EQ(s.get_running_time(), 700);
  s.end();
  clock.advance_microseconds(50);
  // The running time counts from the latest begin even after the end, giving 700 + 50. The
  // accumulated time leaves that gap out: 700 + 300 = 1000.
  EXPECT_EQ(s.get_running_time(), 750);
  s.begin();
  clock.advance_microseconds(300);
  s.end();
  EXPECT_EQ(s.get_accumulated(), 1000);
  s.reset();
  EXPECT_EQ(s.get_accumulated(), 0);
  EXPECT_EQ(s.get_window(), 0);
  s.release();
  EXPECT_EQ(s.get_users(), 0);
  step(10);
  EXPECT_EQ(s.get_window(), 0);
  s.release();  // unbalanced: stays at 0
  EXPECT_EQ(s.get_users(), 0);
}

TEST_F(ChronometerTest, NestedProbesSplitTheTime) {
  CycleDebugger outer("lua"), inner("entity_system");
  CycleDebugger::set_enabled(true);
  CycleDebugger::new_frame();
  outer.begin();
  clock.advance_milliseconds(2);
  inner.begin();
  clock.advance_milliseconds(5);
  inner.end();
  clock.advance_milliseconds(3);
  outer.end();
  // The outer probe is charged 2 + 3 ms and not the 5 ms spent in the inner one.
  EXPECT_EQ(outer.get_total(), 5000);
  EXPECT_EQ(inner.get_total(), 5000);
  clock.advance_milliseconds(10);
  // Closes a frame of 2 + 5 + 3 + 10 = 20 ms and moves each total to the last total. A share is 5
  // of 20 ms, or 25 percent.
  CycleDebugger::new_frame();
  EXPECT_EQ(CycleDebugger::get_last_frame(), 20000);
  EXPECT_EQ(outer.get_last_total(), 5000);
  EXPECT_EQ(outer.get_total(), 0);
  EXPECT_DOUBLE_EQ(outer.get_share(), 25.0);
  EXPECT_DOUBLE_EQ(inner.get_share(), 25.0);
  std::vector<std::string> names = CycleDebugger::get_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"entity_system", "lua"}));
}

TEST_F(ChronometerTest, DisabledProbesMeasureNothing) {
  CycleDebugger probe("render_gui");
  set_dbg_enable_cycle_debuggers_reader([] { return 0; });
  // The setting acts when it is applied. While switched off, the list of names is empty although
  // the probe exists.
  CycleDebugger::apply_enable_setting();
  probe.begin();
  clock.advance_milliseconds(5);
  probe.end();
  EXPECT_EQ(probe.get_total(), 0);
  EXPECT_TRUE(CycleDebugger::get_names().empty());
  set_dbg_enable_cycle_debuggers_reader([] { return 2; });
  CycleDebugger::apply_enable_setting();
  EXPECT_EQ(CycleDebugger::get_names(), std::vector<std::string>{"render_gui"});
  set_dbg_enable_cycle_debuggers_reader(nullptr);
}

TEST_F(ChronometerTest, DuplicateProbeNames) {
  CycleDebugger first("lua");
  // The message is printed while the second probe is being built, so capturing has to start before
  // it.
  testing::internal::CaptureStdout();
  {
    CycleDebugger second("lua");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cycle debugger lua already exists.\n");
    EXPECT_EQ(CycleDebugger::find("lua"), &first);
  }
  // The refused probe's end leaves the first one registered.
  EXPECT_EQ(CycleDebugger::find("lua"), &first);
  EXPECT_EQ(CycleDebugger::find("skeleton"), nullptr);
}

TEST_F(ChronometerTest, ProbeDestroyedWhileMeasuring) {
  CycleDebugger outer("fx_system");
  CycleDebugger::set_enabled(true);
  outer.begin();
  {
    CycleDebugger inner("skeleton");
    // Left open on purpose. If the destroyed probe stayed on the stack, the 4 ms below would not
    // go to the outer one.
    inner.begin();
  }  // leaves the stack with the probe
  clock.advance_milliseconds(4);
  outer.end();
  EXPECT_EQ(outer.get_total(), 4000);
}

// The switch goes with the registry: probes of the next one measure nothing
// until it is switched on again.
TEST_F(ChronometerTest, ANewRegistryStartsSwitchedOff) {
  {
    CycleDebugger first("ui");
    CycleDebugger::set_enabled(true);
  }
  CycleDebugger probe("ui");
  probe.begin();
  clock.advance_milliseconds(3);
  probe.end();
  EXPECT_EQ(probe.get_total(), 0);
  CycleDebugger::set_enabled(true);
  probe.begin();
  clock.advance_milliseconds(3);
  probe.end();
  EXPECT_EQ(probe.get_total(), 3000);
  // Switching off keeps the total already measured and only stops adding to it.
  CycleDebugger::set_enabled(false);
  probe.begin();
  clock.advance_milliseconds(3);
  probe.end();
  EXPECT_EQ(probe.get_total(), 3000);
}

TEST(CycleDebuggerRegistry, GoneWithTheLastProbe) {
  {
    CycleDebugger probe("spatial_index");
    CycleDebugger::set_enabled(true);
    EXPECT_FALSE(CycleDebugger::get_names().empty());
  }
  // The static calls must also work with no registry: they return 0 or null, and switching on is
  // not remembered for the next one.
  EXPECT_EQ(CycleDebugger::get_last_frame(), 0);
  EXPECT_EQ(CycleDebugger::find("spatial_index"), nullptr);
  CycleDebugger::set_enabled(true);  // no registry: nothing
  CycleDebugger again("spatial_index");
  EXPECT_TRUE(CycleDebugger::get_names().empty());  // a new registry starts disabled
}
