/*
 * Checks when a central timer fires its events, using a clock moved by hand. Most tests connect a
 * counter or log to an event's signal, start the event, move the clock and update in one step,
 * then compare the firings with the event's remaining state. Time events wait for milliseconds and
 * frame events for a frame number. Many handlers change the queue while the update is still
 * walking it. Near the end a second thread reads the frame values, and the last test polls the
 * real clock.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/time_val.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/misc/timers/timer_settings.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"

namespace {

class CentralTimerTest : public TimerTest, public ::testing::Test {};

// Connects a counter to an event's signal.
int* count_firings(TimerEventBase& e, std::vector<int>& counters) {
  // The lambda and the caller keep a pointer into the vector, so a reallocation would leave it
  // dangling. Reserving 16 keeps the pointers valid for up to 16 events per vector.
  counters.reserve(16);
  counters.push_back(0);
  int* c = &counters.back();
  e.event.connect([c] { ++*c; });
  return c;
}

}  // namespace

TEST(TimeVal, CalculateTime) {
  // The sum is unsigned 32-bit. 25 days is 2,160,000,000 ms, above the signed limit of
  // 2,147,483,647. 50 days is 4,320,000,000, which wraps past 4,294,967,296 to 25,032,704.
  struct Case {
    int32_t days, hours, minutes, seconds, ms;
    uint32_t expected;
  } cases[] = {
      {0, 0, 0, 0, 123456, 123456u},
      {1, 1, 1, 1, 1, 86400000u + 3600000u + 60000u + 1000u + 1u},
      {25, 0, 0, 0, 0, 2160000000u},  // past the signed range
      {50, 0, 0, 0, 0, static_cast<uint32_t>(50ull * 86400000ull)},
  };
  for (const Case& c : cases) {
    TimeVal t;
    t.days = c.days;
    t.hours = c.hours;
    t.minutes = c.minutes;
    t.seconds = c.seconds;
    t.milliseconds = c.ms;
    EXPECT_EQ(t.calculate_time(), c.expected) << c.days << "d " << c.ms << "ms";
  }
  TimeVal from_count(987654u);
  EXPECT_EQ(from_count.milliseconds, 987654);
  EXPECT_EQ(from_count.days, 0);
  EXPECT_EQ(from_count.calculate_time(), 987654u);
}

TEST_F(CentralTimerTest, ClockAdvancesOnlyInUpdate) {
  EXPECT_EQ(timer.current_time, 0u);
  clock.advance_milliseconds(40);
  // get_current_time follows the clock at once, while current_time holds its value until an
  // update, so it stays the same within a frame.
  EXPECT_EQ(timer.get_current_time(), 40);
  EXPECT_EQ(timer.current_time, 0u);
  EXPECT_FALSE(timer.update());
  EXPECT_EQ(timer.current_time, 40u);
  EXPECT_EQ(timer.last_delta, 40u);
  EXPECT_EQ(timer.frame_number, 1u);
  EXPECT_EQ(timer.cycle, 1u);
}

TEST_F(CentralTimerTest, ClockGoingBackCountsAsNoTime) {
  TimerEvent e(nullptr, 100u);
  std::vector<int> counters;
  int* fired = count_firings(e, counters);
  e.start();
  step(60);
  // Time already counted survives the jump: the event has used 60 of its 100 ms, and 40 more from
  // the new clock reading must fire it.
  clock.advance_milliseconds(-10000);
  step(0);
  EXPECT_EQ(timer.last_delta, 0u);
  EXPECT_EQ(timer.current_time, 60u);
  EXPECT_EQ(*fired, 0);
  step(40);
  EXPECT_EQ(*fired, 1);
}

TEST_F(CentralTimerTest, InstancesByName) {
  EXPECT_EQ(CentralTimer::get_instance(nullptr), &timer);
  EXPECT_EQ(CentralTimer::get_instance("nope"), &timer);
  {
    CentralTimer gui("gui");
    EXPECT_EQ(CentralTimer::get_instance("gui"), &gui);
    EXPECT_STREQ(gui.get_name(), "gui");
    TimerEvent on_gui("gui", nullptr, 10u);
    EXPECT_EQ(on_gui.get_central_timer(), &gui);
  }
  // A destroyed timer gives up its name, and the lookup falls back to the default timer as for an
  // unknown name.
  EXPECT_EQ(CentralTimer::get_instance("gui"), &timer);
  std::string long_name(300, 'x');
  CentralTimer named(long_name.c_str());
  EXPECT_EQ(std::string(named.get_name()), long_name.substr(0, 127));
}

TEST_F(CentralTimerTest, TimeEventFiresAtItsWait) {
  TimerEvent e(nullptr, 100u);
  std::vector<int> counters;
  int* fired = count_firings(e, counters);
  e.start();
  EXPECT_EQ(e.get_current_time(), 100);
  // The wait is inclusive: 99 ms leave 1 to go, and the event fires when exactly 100 have passed.
  EXPECT_FALSE(step(99));
  EXPECT_EQ(*fired, 0);
  EXPECT_EQ(e.get_current_time(), 1);
  EXPECT_TRUE(step(1));
  EXPECT_EQ(*fired, 1);
  EXPECT_FALSE(e.is_started());
  EXPECT_EQ(e.get_current_time(), 0);
}

TEST_F(CentralTimerTest, FrameEventsFireOnTheirFrame) {
  // Moves off frame 0 to show that frame waits count from the start: started at frame 1, waits of
  // 1 and 2 end at frames 2 and 3.
  step(5);  // frame 1
  FrameTimerEvent one(nullptr, 1u), two(nullptr, 2u);
  std::vector<uint64_t> frames_one, frames_two;
  one.event.connect([&] { frames_one.push_back(timer.frame_number); });
  two.event.connect([&] { frames_two.push_back(timer.frame_number); });
  one.start();
  two.start();
  EXPECT_EQ(two.get_current_time(), 2);
  for (int i = 0; i < 4; ++i) step(0);
  EXPECT_EQ(frames_one, std::vector<uint64_t>{2});
  EXPECT_EQ(frames_two, std::vector<uint64_t>{3});

  // With an interval a frame event repeats whatever its retrigger count.
  FrameTimerEvent every(nullptr, 1u, 2u, 1u);
  std::vector<uint64_t> frames;
  every.event.connect([&] { frames.push_back(timer.frame_number); });
  // The wait of 1 gives frame 6, then the interval of 2 gives 8 and 10. The six steps end at frame
  // 11, before the next one at 12.
  every.start();  // at frame 5
  for (int i = 0; i < 6; ++i) step(0);
  EXPECT_EQ(frames, (std::vector<uint64_t>{6, 8, 10}));
  EXPECT_TRUE(every.is_started());
}

TEST_F(CentralTimerTest, FrameWalkStopsAtAnEventSetAhead) {
  FrameTimerEvent a(nullptr, 1u), b(nullptr, 1u);
  int fa = 0, fb = 0;
  a.event.connect([&] { ++fa; });
  b.event.connect([&] { ++fb; });
  a.start();
  b.start();
  // Changes the trigger without moving a in the queue. The walk ends at the first frame event not
  // yet due, so b, due at frame 1 but behind a, has to wait too.
  a.set_trigger_time(5);
  step(0);
  EXPECT_EQ(fa, 0);
  EXPECT_EQ(fb, 0);
  EXPECT_TRUE(a.is_started());
}

// An interval-100 event due at 100 and handled at 350.
TEST_F(CentralTimerTest, MissedIntervals) {
  struct Case {
    const char* what;
    bool forced;
    bool catch_up;
    bool later_bucket;  // another event due far ahead
    // The intervals due by 350 are 100, 200 and 300. With neither option one firing stands for all
    // three; forced events fire once for each. Catch-up gets through all three when a later bucket
    // exists, and otherwise fires twice and keeps one pending. In each case the next trigger is
    // 400.
    int firings;
    uint32_t pending;
  } cases[] = {
      {"no catch-up", false, false, false, 1, 0},
      {"catch-up, no later bucket", false, true, false, 2, 1},
      {"catch-up before a later bucket", false, true, true, 3, 0},
      {"forced", true, false, false, 3, 0},
      {"forced with catch-up on", true, true, false, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock local_clock;
    CentralTimer t("");
    // `timer` is the default one; this case runs on the local timer.
    TimerEvent e(nullptr, 100u, 100u);
    e.set_central_timer(&t);
    TimerEvent far(nullptr, 100000u);
    far.set_central_timer(&t);
    t.set_catch_up_missed(c.catch_up);
    e.set_forced_events(c.forced);
    int fired = 0;
    std::vector<uint64_t> triggers;
    e.event.connect([&] {
      ++fired;
      // The trigger has already moved on when the handler runs: the forced firing for 100 sees
      // 200, and the next ones see 300 and 400.
      triggers.push_back(e.get_trigger_time());
    });
    e.start();
    if (c.later_bucket) far.start();
    local_clock.advance_milliseconds(350);
    EXPECT_TRUE(t.update());
    EXPECT_EQ(fired, c.firings);
    EXPECT_EQ(e.get_trigger_time(), 400u);
    EXPECT_EQ(e.get_pending(), c.pending);
    EXPECT_TRUE(e.is_started());
    if (c.forced) {
      EXPECT_EQ(triggers, (std::vector<uint64_t>{200, 300, 400}));
      EXPECT_EQ(e.get_execute_count(), 3u);
    }
    // Still on phase: due again at 400.
    local_clock.advance_milliseconds(49);
    // At 399 nothing may fire, not even the firing that the second case still has pending.
    t.update();
    EXPECT_EQ(fired, c.firings);
    local_clock.advance_milliseconds(1);
    t.update();
    EXPECT_GT(fired, c.firings);
  }
}

TEST_F(CentralTimerTest, RetriggerCountLimitsFirings) {
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced" : "not forced");
    // The count of 3 includes the first firing. The unforced pass fires at 10, 20 and 30 and ends
    // at time 100. The forced pass starts there and has ten due times, 110 to 200, in one step,
    // but stops after 130.
    TimerEvent e(nullptr, 10u, 10u, 3u);
    e.set_forced_events(forced);
    int fired = 0;
    e.event.connect([&] { ++fired; });
    e.start();
    if (forced) {
      step(100);  // every missed interval fires at once, up to the count
    } else {
      for (int i = 0; i < 10; ++i) step(10);
    }
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(e.is_started());
    EXPECT_EQ(e.get_retrigger_count(), 0u);
  }
}

TEST_F(CentralTimerTest, OneShotIsUnscheduledAndMayRestartItself) {
  TimerEvent e;
  int fired = 0;
  e.event.connect([&] { ++fired; });
  e.start();
  step(1);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(e.is_started());
  step(1);
  EXPECT_EQ(fired, 1);

  TimerEvent again(nullptr, 10u);
  int n = 0;
  again.event.connect([&] {
    // The restart must outlast the handling of the one-shot that is firing, so the event is still
    // queued afterwards. Without the guard it would queue itself again at the second firing too,
    // and the last check would fail.
    if (++n == 1) again.restart();
  });
  again.start();
  step(10);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(again.is_started());
  EXPECT_EQ(again.get_trigger_time(), timer.current_time + 10);
  step(10);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(again.is_started());
}

TEST_F(CentralTimerTest, BucketWalkSurvivesChangesFromHandlers) {
  // Four events at one key; the first removes the third and adds a new one
  // at the same key.
  TimerEvent a(nullptr, 10u), b(nullptr, 10u), c(nullptr, 10u), d(nullptr, 10u);
  TimerEvent added(nullptr, 0u);
  std::string order;
  a.event.connect([&] {
    order += 'a';
    c.stop();
    added.set_wait_time(0);
    added.start();  // current_time is 10: the bucket being walked
  });
  b.event.connect([&] { order += 'b'; });
  c.event.connect([&] { order += 'c'; });
  d.event.connect([&] { order += 'd'; });
  added.event.connect([&] { order += 'n'; });
  for (TimerEvent* e : {&a, &b, &c, &d}) e->start();
  step(10);
  // Leaves the first character in place, because a has to run before c to stop it. The order of
  // the others is not checked.
  std::sort(order.begin() + 1, order.end());
  EXPECT_EQ(order, "abdn");
}

TEST_F(CentralTimerTest, RemovingLookedAtEventsKeepsTheRestOfTheBucket) {
  // Repeating events stay in the bucket while they fire; each one that
  // stops itself or an earlier one must not hide those still to come.
  TimerEvent a(nullptr, 10u, 100u), b(nullptr, 10u, 100u), c(nullptr, 10u, 100u),
      d(nullptr, 10u, 100u), e(nullptr, 10u, 100u);
  std::string order;
  a.event.connect([&] { order += 'a'; });
  b.event.connect([&] {
    order += 'b';
    b.stop();
  });
  c.event.connect([&] {
    order += 'c';
    c.stop();
    // Two events leave the bucket in one firing, one of them already passed. The walk has to allow
    // for both, or d or e could be missed.
    a.stop();
  });
  d.event.connect([&] { order += 'd'; });
  e.event.connect([&] { order += 'e'; });
  for (TimerEvent* t : {&a, &b, &c, &d, &e}) t->start();
  step(10);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, "abcde");
}

TEST_F(CentralTimerTest, RemovingTheNextBucketMovesTheWalkOn) {
  TimerEvent a(nullptr, 10u), b(nullptr, 20u), c(nullptr, 30u);
  std::string order;
  a.event.connect([&] {
    order += 'a';
    // b is alone at key 20, so this removes the bucket the walk would visit next. The same update
    // must still reach c at 30.
    b.stop();
  });
  b.event.connect([&] { order += 'b'; });
  c.event.connect([&] { order += 'c'; });
  a.start();
  b.start();
  c.start();
  step(30);
  EXPECT_EQ(order, "ac");
}

TEST_F(CentralTimerTest, NeverFiresTwiceInOneUpdate) {
  TimerEvent e(nullptr, 10u);
  int fired = 0;
  e.event.connect([&] {
    ++fired;
    // With a wait of 0 the event is due again at once, at key 10. If the same update took it up
    // again, this handler would never let the walk end. The later step of 0 adds no time but is a
    // new update, so it fires.
    e.stop();
    e.set_wait_time(0);
    e.start();  // back into the bucket being walked
  });
  e.start();
  step(10);
  EXPECT_EQ(fired, 1);
  step(0);
  EXPECT_EQ(fired, 2);
}

TEST_F(CentralTimerTest, SetWaitTimeMovesAStartedEvent) {
  TimerEvent e(nullptr, 100u);
  int fired = 0;
  e.event.connect([&] { ++fired; });
  e.set_wait_time(100);
  e.start();
  EXPECT_EQ(e.get_current_time(), 100);
  e.set_wait_time(50);
  EXPECT_EQ(e.get_current_time(), 50);
  step(50);
  EXPECT_EQ(fired, 1);

  TimerEvent stopped(nullptr, 100u);
  stopped.set_wait_time(30);
  EXPECT_EQ(stopped.get_trigger_time(), 30u);  // wait + interval, not queued
  step(5);
  stopped.start();
  // Starting computes the trigger afresh from the timer's time, replacing the 30 above: 50 + 5
  // elapsed, plus a wait of 30.
  EXPECT_EQ(stopped.get_trigger_time(), 85u);
}

TEST_F(CentralTimerTest, ShrinkingIntervalNeverWrapsTheTrigger) {
  TimerEvent e(nullptr, 0u, 100u);
  int fired = 0;
  e.event.connect([&] { ++fired; });
  e.start();  // due at 0
  // Shrinking the interval from 100 to 0 would pull the trigger back by 100, but it is already 0.
  // An unsigned subtraction would wrap to a huge time and the event would not come due, so the
  // trigger stays at 0.
  e.set_retrigger_interval(0);
  EXPECT_EQ(e.get_trigger_time(), 0u);
  step(1);
  EXPECT_EQ(fired, 1);
}

TEST_F(CentralTimerTest, ReentrantFiringIsRefused) {
  TimerEvent e(nullptr, 10u);
  int fired = 0;
  e.event.connect([&] {
    ++fired;
    // The nested call prints its message and returns without emitting the signal; otherwise this
    // handler would call itself without end.
    e.time_reach_event();
  });
  e.start();
  testing::internal::CaptureStdout();
  step(10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "unnamed_timer: timer events are NOT reentrant. this is a bug!\n");
  EXPECT_EQ(fired, 1);
}

TEST_F(CentralTimerTest, TraceSettingPrintsEachFiring) {
  TimerEvent e(nullptr, 10u, 10u);
  e.event.connect([] {});
  set_dbg_central_timer_reader([] { return 1; });
  step(1000);  // the once-a-second tick reads the setting
  e.start();
  testing::internal::CaptureStdout();
  clock.advance_milliseconds(10);
  // This second handler spends 1234 microseconds of clock time inside the firing, which is the
  // number the trace line prints.
  e.event.connect([this] { clock.advance_microseconds(1234); });
  timer.update();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "unnamed_timer: 1234\n");

  set_dbg_central_timer_reader(nullptr);
  // The timer goes on using the value it last read, so clearing the reader takes effect only after
  // another second. Capturing starts after that step.
  step(1000);
  testing::internal::CaptureStdout();
  step(10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CentralTimerTest, PrintEventNames) {
  TimerEvent a(nullptr, 10u);
  FrameTimerEvent b(nullptr, 10u);
  a.start();
  b.start();
  testing::internal::CaptureStdout();
  timer.print_event_names();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unnamed_timer\n");
}

TEST_F(CentralTimerTest, EventsOutliveTheirTimer) {
  auto other = std::make_unique<CentralTimer>("other");
  auto queued = std::make_unique<TimerEvent>("other", nullptr, 10u);
  auto idle = std::make_unique<TimerEvent>("other", nullptr, 10u);
  queued->start();
  // The timer lets go of its queued and its idle events alike, and the queued one also counts as
  // stopped. The calls and destructors that follow must work without a timer.
  other.reset();
  EXPECT_EQ(queued->get_central_timer(), nullptr);
  EXPECT_EQ(idle->get_central_timer(), nullptr);
  EXPECT_FALSE(queued->is_started());
  idle->start();  // no timer: nothing happens
  EXPECT_FALSE(idle->is_started());
  queued->stop();
  queued.reset();
  idle.reset();
}

TEST_F(CentralTimerTest, CountsEventsMadeOnItUntilDestroyed) {
  EXPECT_EQ(timer.count_linked_events(), 0u);
  auto queued = std::make_unique<TimerEvent>(nullptr, 10u);
  auto idle = std::make_unique<FrameTimerEvent>(nullptr, 10u);
  auto elsewhere = std::make_unique<CentralTimer>("elsewhere");
  TimerEvent other("elsewhere", nullptr, 10u);
  queued->start();
  // Events count from construction, whether started or not, and each timer counts its own.
  EXPECT_EQ(timer.count_linked_events(), 2u);
  EXPECT_EQ(elsewhere->count_linked_events(), 1u);
  queued.reset();
  EXPECT_EQ(timer.count_linked_events(), 1u);
  idle.reset();
  EXPECT_EQ(timer.count_linked_events(), 0u);
  // Here the timer goes first, while an event is still linked to it; that event is destroyed at
  // the end of the test.
  elsewhere.reset();
}

// Another thread (resource, sound, network) reads the frame values while the
// main thread updates. The clock moves 1 to 3 ms a frame, so a current_time
// older than the frame_number read before it shows.
TEST_F(CentralTimerTest, FrameValuesReadFromAnotherThread) {
  constexpr uint64_t kFrames = 10000;
  auto step_of = [](uint64_t frame) { return 1 + frame % 3; };
  // time_at[f]: current_time after frame f.
  std::vector<uint64_t> time_at(kFrames + 1, 0);
  for (uint64_t f = 1; f <= kFrames; ++f) time_at[f] = time_at[f - 1] + step_of(f);

  // Only these two flags and the timer are shared while both threads run. The plain variables
  // below are written by the reader and checked here after the join.
  std::atomic<bool> started{false}, stop{false};
  std::string fault;
  uint64_t last_frame = 0, last_time = 0;
  int64_t last_chrono = 0;
  std::thread reader([&] {
    Chronometer chrono(true, &timer);
    // Set once the chronometer runs, and the main thread waits for it before the first update. A
    // chronometer started later would lag behind current_time and fail the check below.
    started = true;
    uint64_t prev_frame = 0, prev_time = 0;
    uint32_t prev_cycle = 0;
    int64_t prev_chrono = 0;
    for (bool done = false; !done && fault.empty();) {
      done = stop.load();  // the read after the stop sees the last frame
      // frame_number first: the others are from that frame or a later one.
      uint64_t frame = timer.frame_number;
      // An update may land between two reads, so later values may be newer than the frame but not
      // older. The steps are 2, 3, 1 and so on: after reading frame 2, the time must be at least
      // 5.
      uint64_t time = timer.current_time;
      uint64_t delta = timer.last_delta;
      uint32_t cycle = timer.cycle;
      int64_t chrono_time = chrono.get_time();
      // Comes first because frame is used below as an index into time_at.
      if (frame > kFrames) {
        fault = "frame past the last update";
      } else if (frame < prev_frame || time < prev_time || cycle < prev_cycle ||
                 chrono_time < prev_chrono) {
        fault = "a value went back at frame " + std::to_string(frame);
      } else if (time < time_at[frame] || cycle < frame ||
                 chrono_time < static_cast<int64_t>(time)) {
        fault = "a value older than frame " + std::to_string(frame);
      } else if (frame > 0 && (delta < 1 || delta > 3)) {
        fault = "last_delta " + std::to_string(delta) + " at frame " + std::to_string(frame);
      }
      prev_frame = frame;
      prev_time = time;
      prev_cycle = cycle;
      prev_chrono = chrono_time;
    }
    last_frame = prev_frame;
    last_time = prev_time;
    last_chrono = prev_chrono;
  });
  while (!started) std::this_thread::yield();
  for (uint64_t f = 1; f <= kFrames; ++f) step(static_cast<int64_t>(step_of(f)));
  stop = true;
  reader.join();  // before the fixture's clock goes

  EXPECT_EQ(fault, "");
  EXPECT_EQ(last_frame, kFrames);
  EXPECT_EQ(last_time, time_at[kFrames]);
  EXPECT_EQ(last_chrono, static_cast<int64_t>(time_at[kFrames]));
}

// Real time: the one test that waits.
TEST(CentralTimerRealClock, FiresNoEarlierThanItsWait) {
  // Taken before the event starts, so the measured span covers the whole wait. Only the lower
  // bound is checked, as a busy machine may fire late.
  auto begin = std::chrono::steady_clock::now();
  CentralTimer timer("");
  TimerEvent e(nullptr, 100u);
  std::chrono::steady_clock::time_point fired_at{};
  e.event.connect([&] { fired_at = std::chrono::steady_clock::now(); });
  e.start();
  // A zero time point means not fired yet. The ten-second limit turns a missing event into a
  // failure instead of a hang.
  while (fired_at == std::chrono::steady_clock::time_point{} &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(10)) {
    timer.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(fired_at, std::chrono::steady_clock::time_point{});
  EXPECT_GE(fired_at - begin, std::chrono::milliseconds(100));
}
