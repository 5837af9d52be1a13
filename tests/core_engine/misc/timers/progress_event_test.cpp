/*
 * Checks a counter that steps from one value to another on a timer and tells its listeners when it
 * starts, at each value and when it finishes. Each test attaches a Record to a counter, moves the
 * manual clock, runs timer updates and compares the recorded calls in order. The counters are
 * created with new and are freed by themselves, by a listener, by the test or by their timer, so
 * the destroyed flag tells a test when the pointer is dead. A Record must outlive its counter,
 * because the slots and the destroy callback hold its address.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/timers/progress_event.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"

namespace {

class ProgressEventTest : public TimerTest, public ::testing::Test {};

// What a progress event told its listeners, and whether it is gone.
struct Record {
  std::vector<std::string> calls;
  bool destroyed = false;

  // Call this before the next timer update: "started" is signalled there and not in the
  // constructor, so a Record attached right after new still hears it.
  void watch(ProgressEvent* p) {
    p->started.connect([this] { calls.push_back("started"); });
    p->event.connect([this](int32_t v) { calls.push_back(std::to_string(v)); });
    p->finished.connect([this] { calls.push_back("finished"); });
    p->add_destroy_notify_callback(this, [](void* self) -> void* {
      static_cast<Record*>(self)->destroyed = true;
      return nullptr;
    });
  }
};

}  // namespace

TEST_F(ProgressEventTest, ReportsEachValueAndEnds) {
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  // A limit that the steps do not hit is not reported: 0 to 90 by 25 ends at 75, as 100 would pass
  // 90. If `from` already lies past the limit in the step's direction, as in 5 to 1 by 1, it is
  // still reported once.
  struct Case {
    int32_t from, to, step;
    std::vector<std::string> values;
  } cases[] = {
      {0, 100, 25, {"0", "25", "50", "75", "100"}},
      {100, 0, -50, {"100", "50", "0"}},
      {0, 90, 25, {"0", "25", "50", "75"}},
      {5, 1, 1, {"5"}},
      // A step of 0 reports `from` once, whatever the limit.
      {0, 100, 0, {"0"}},
      {100, 0, 0, {"100"}},
      {7, 7, 0, {"7"}},
      // Limits at the ends of the range end without overflow.
      {max - 2, max, 1, {std::to_string(max - 2), std::to_string(max - 1), std::to_string(max)}},
      {min + 1, min, -1, {std::to_string(min + 1), std::to_string(min)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " → " + std::to_string(c.to) + " by " +
                 std::to_string(c.step));
    Record r;
    r.watch(new ProgressEvent(c.from, c.to, c.step, 10));
    // The bound of 20 updates keeps a counter that fails to end from hanging the test; the longest
    // case here has five values.
    for (int i = 0; i < 20 && !r.destroyed; ++i) step(10);
    std::vector<std::string> expected{"started"};
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    expected.push_back("finished");
    EXPECT_EQ(r.calls, expected);
    EXPECT_TRUE(r.destroyed);
  }
}

TEST_F(ProgressEventTest, FirstStepComesWithTheNextUpdateAndMissedStepsCatchUp) {
  Record r;
  r.watch(new ProgressEvent(0, 100, 25, 10));
  step(0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"started", "0"}));
  step(30);  // three intervals elapsed
  EXPECT_EQ(r.calls, (std::vector<std::string>{"started", "0", "25", "50", "75"}));
  EXPECT_FALSE(r.destroyed);
  // The fifth value, 100, reaches the limit, so the update that reports it also destroys the
  // counter.
  step(10);
  EXPECT_TRUE(r.destroyed);
}

TEST_F(ProgressEventTest, RunsOnANamedTimer) {
  CentralTimer fades("fades");
  Record r;
  r.watch(new ProgressEvent("fades", 1, 2, 1, 5));
  // This updates the default timer, while the counter belongs to "fades", so nothing is heard
  // although 100 ms have passed.
  step(100);
  EXPECT_TRUE(r.calls.empty());
  clock.advance_milliseconds(5);
  fades.update();
  fades.update();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"started", "1", "2", "finished"}));
  EXPECT_TRUE(r.destroyed);
}

TEST_F(ProgressEventTest, DeletedEarlyStillTellsFinished) {
  Record r;
  auto* p = new ProgressEvent(0, 100, 10, 10);
  r.watch(p);
  step(0);
  // Deleting the counter at 0 of 100 still signals "finished", so a listener waiting for the end
  // is not left hanging.
  delete p;
  EXPECT_EQ(r.calls, (std::vector<std::string>{"started", "0", "finished"}));
  EXPECT_TRUE(r.destroyed);
  // A counter still scheduled after its deletion would be reached by this update.
  step(100);
}

TEST_F(ProgressEventTest, ListenerMayDeleteTheCounter) {
  for (const char* signal : {"started", "event", "finished"}) {
    SCOPED_TRACE(signal);
    Record r;
    // From 0 to 0 there is one value, so each signal is due once. The deletion itself signals
    // "finished", and the Record must hear that exactly once, even when the deleting slot is
    // already running inside "finished".
    auto* p = new ProgressEvent(0, 0, 1, 10);
    r.watch(p);
    auto kill = [p] { delete p; };
    if (std::string(signal) == "started") p->started.connect(kill);
    if (std::string(signal) == "event") p->event.connect([p](int32_t) { delete p; });
    if (std::string(signal) == "finished") p->finished.connect(kill);
    step(0);
    step(10);
    EXPECT_TRUE(r.destroyed);
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "finished"), 1);
  }
}

TEST_F(ProgressEventTest, TimerDestroysItsCountersSilently) {
  Record r;
  {
    CentralTimer fades("fades");
    // The inner scope ends the timer before the counter has had an update. The counter is
    // destroyed with it, and neither "started" nor "finished" is heard.
    r.watch(new ProgressEvent("fades", 0, 100, 1, 10));
  }
  EXPECT_TRUE(r.destroyed);
  EXPECT_TRUE(r.calls.empty());
}
