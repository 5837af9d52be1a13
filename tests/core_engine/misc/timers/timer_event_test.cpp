/*
 * Checks events that fire on a central timer driven by a manual clock: when they fire, what
 * happens if a handler stops, deletes or clears events during the firing, and which timer they
 * belong to. The tests connect counting slots, start an event and advance time with step, which
 * updates the default timer; an event on a named timer needs that timer's own update. Errors are
 * observed through the capturing logger, so some tests also require the log to stay empty.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"

namespace {
class TimerEventTest : public TimerTest, public ::testing::Test {};

// Holds the whole message with its final newline, because CaptureLogger::count compares for
// equality.
const char kDeletedLine[] =
    "Timer event unnamed_timer deleted from event signal! Trying to recover...\n";
}  // namespace

TEST_F(TimerEventTest, ConstructedStopped) {
  TimerEvent e(nullptr, 30u, 20u, 4u);
  EXPECT_FALSE(e.is_started());
  EXPECT_EQ(e.get_kind(), TimerEventBase::TIME_EVENT);
  // The trigger time is the wait plus the first interval: 30 + 20 = 50.
  EXPECT_EQ(e.get_trigger_time(), 50u);
  EXPECT_EQ(e.get_retrigger_count(), 4u);
  EXPECT_EQ(e.get_current_time(), 0);
  EXPECT_STREQ(e.get_name(), "unnamed_timer");
  // The default name still comes back after set_name, so callers can't use it to tell events
  // apart.
  e.set_name("tooltip");
  EXPECT_STREQ(e.get_name(), "unnamed_timer");
  FrameTimerEvent f;
  EXPECT_EQ(f.get_kind(), TimerEventBase::FRAME_EVENT);
}

TEST_F(TimerEventTest, ZeroWaitZeroIntervalFiresOnceInNextUpdate) {
  TimerEvent e;
  int fired = 0;
  e.event.connect([&] { ++fired; });
  // Without an interval there is nothing to repeat, so the event stops itself after one firing.
  // The update that fires returns true, and the next one, with nothing left to fire, returns
  // false.
  e.start();
  EXPECT_TRUE(step(0));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(e.is_started());
  EXPECT_FALSE(step(10));
}

TEST_F(TimerEventTest, HookRunsOnlyWithoutSlots) {
  struct Owner {
    int calls = 0;
    void on_fire() { ++calls; }
  } owner;
  TimerEvent e(nullptr, 0u, 10u);
  // The hook is a fallback for an event without slots. Once a slot is connected, the next firing
  // goes to the slot alone and owner.calls stays at 1.
  e.set_hook<Owner, &Owner::on_fire>(&owner);
  e.start();
  step(0);
  EXPECT_EQ(owner.calls, 1);
  int slot_calls = 0;
  e.event.connect([&] { ++slot_calls; });
  step(10);
  EXPECT_EQ(owner.calls, 1);
  EXPECT_EQ(slot_calls, 1);
}

TEST_F(TimerEventTest, StopFromOwnHandlerIsSilent) {
  auto e = std::make_unique<TimerEvent>(nullptr, 10u, 10u);
  int fired = 0;
  e->event.connect([&] {
    ++fired;
    // The stop must also prevent rescheduling after this slot returns; otherwise the interval of
    // 10 would bring a second firing in the next step.
    e->stop();
  });
  e->start();
  step(10);
  step(10);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(e->is_started());
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(TimerEventTest, DestroyFromOwnHandler) {
  // Deleting an event from its own slot is logged once as a severe error if it is still scheduled,
  // and passes silently if it was stopped first. In each case the timer must not touch the event
  // again.
  struct Case {
    const char* what;
    bool stop_first;
    bool forced;
    int deleted_lines;
  } cases[] = {
      {"scheduled", false, false, 1},
      {"scheduled, forced", false, true, 1},
      {"stopped first", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logger.lines.clear();
    auto* e = new TimerEvent(nullptr, 10u, 10u);
    e->set_forced_events(c.forced);
    int first = 0, second = 0;
    e->event.connect([&] {
      ++first;
      if (c.stop_first) e->stop();
      // The delete comes last because the signal that holds this lambda belongs to the event.
      delete e;
    });
    e->event.connect([&] { ++second; });  // the signal dies with the event
    e->start();
    // With a wait and an interval of 10, five firings fall within 50 ms. Even with forced events,
    // the deletion in the first one must end the series.
    EXPECT_TRUE(step(50));  // forced: more intervals were due
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // the slots died with the event
    EXPECT_EQ(logger.count(kDeletedLine), c.deleted_lines);
    for (const auto& l : logger.lines) {
      EXPECT_EQ(l.module, "TimerEventBase");
      EXPECT_EQ(l.level, Logger::ERROR_SEVERE);
    }
    step(50);
    EXPECT_EQ(first, 1);
  }
}

TEST_F(TimerEventTest, DestroyAnotherEventOfTheSameBucket) {
  auto* victim = new TimerEvent(nullptr, 10u);
  TimerEvent killer(nullptr, 10u);
  int victim_fired = 0;
  victim->event.connect([&] { ++victim_fired; });
  killer.event.connect([&] {
    delete victim;
    victim = nullptr;
  });
  // Both events are due at the same moment, and the killer is started first so that it fires
  // first. The victim is then deleted while the same update still has it ahead.
  killer.start();
  victim->start();
  step(10);
  EXPECT_EQ(victim_fired, 0);
  EXPECT_EQ(victim, nullptr);
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(TimerEventTest, ClearSlotsFromInsideTheSignal) {
  TimerEvent e(nullptr, 10u, 10u);
  std::string calls;
  e.event.connect([&] { calls += '1'; });
  e.event.connect([&] {
    calls += '2';
    // Inside the signal this call does not come back to the slot: it logs two lines and the
    // emission ends, so neither 'X' nor '3' is added.
    e.clear_event_slots();
    calls += 'X';  // abandoned
  });
  e.event.connect([&] { calls += '3'; });
  e.start();
  step(10);
  EXPECT_EQ(calls, "12");
  ASSERT_EQ(logger.lines.size(), 2u);
  EXPECT_EQ(logger.lines[0].message, "Timer event cleared from callback! This is a BUG");
  EXPECT_EQ(logger.lines[0].module, "TimerEvent");
  EXPECT_EQ(logger.lines[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(logger.lines[1].message, "Central timer: default : current event: unnamed_timer");
  EXPECT_EQ(logger.lines[1].module, "CentralTimer");
  EXPECT_EQ(logger.lines[1].level, Logger::INFO);
  // The slots stay connected and the event keeps its schedule.
  EXPECT_TRUE(e.is_started());
  step(10);
  EXPECT_EQ(calls, "1212");

  // Starting again gives the event a new schedule, so unchanged calls after the next step show
  // that the slots are gone and not merely that the event is idle.
  e.stop();
  e.clear_event_slots();  // outside the signal: disconnects
  e.start();
  step(10);
  EXPECT_EQ(calls, "1212");
}

TEST_F(TimerEventTest, ReportNamesTheFiringEventOfEachTimer) {
  CentralTimer gui("gui");
  TimerEvent e("gui", nullptr, 5u);
  // The report is made while "gui" is firing. The default timer has no event firing and adds no
  // line, hence the single line expected below.
  e.event.connect([] { CentralTimer::report_current_events(); });
  e.start();
  clock.advance_milliseconds(5);
  gui.update();
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].message, "Central timer: gui : current event: unnamed_timer");
}

TEST_F(TimerEventTest, MovingToAnotherTimerKeepsItRunning) {
  CentralTimer other("other");
  TimerEvent e(nullptr, 10u);
  int fired = 0;
  e.event.connect([&] { ++fired; });
  e.start();
  // The event is moved while it is running. The default timer's update then no longer fires it,
  // and other.update() does so without further clock movement, so the due time has survived the
  // move.
  e.set_central_timer("other");
  EXPECT_EQ(e.get_central_timer(), &other);
  EXPECT_TRUE(e.is_started());
  step(10);
  EXPECT_EQ(fired, 0);
  other.update();
  EXPECT_EQ(fired, 1);
}
