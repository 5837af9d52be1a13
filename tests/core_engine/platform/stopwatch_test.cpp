/*
 * Checks time measurement without real waiting. A ManualClock installs itself as the process's
 * clock source, and the stopwatch reads whatever time the test sets.
 */
#include <gtest/gtest.h>

#include "core_engine/platform/clock_source.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/stopwatch.h"

TEST(ManualClock, InstallsItselfForItsLifetime) {
  ClockSource* before = ClockSource::installed();
  {
    ManualClock outer(5000);
    EXPECT_EQ(ClockSource::microseconds(), 5000);
    {
      ManualClock inner(7000);
      EXPECT_EQ(ClockSource::milliseconds(), 7);
    }
    outer.advance_milliseconds(2);
    // The inner clock's end puts the outer one back: 5000 plus 2 ms is 7000 microseconds.
    EXPECT_EQ(ClockSource::microseconds(), 7000);
  }
  EXPECT_EQ(ClockSource::installed(), before);
}

TEST(Stopwatch, MeasuresMicrosecondsOnTheClock) {
  ManualClock clock;
  Stopwatch idle;
  EXPECT_FALSE(idle.is_running());
  EXPECT_EQ(idle.get_elapsed(), 0);

  Stopwatch w(true);
  clock.advance_microseconds(1500);
  EXPECT_EQ(w.get_elapsed(), 1500);
  w.stop();
  clock.advance_microseconds(999);
  EXPECT_EQ(w.get_elapsed(), 1500);
  // stop() stores the measured time in the field, so the later 999 microseconds are not counted.
  EXPECT_EQ(w.elapsed, 1500);
  w.restart();
  EXPECT_EQ(w.get_elapsed(), 0);
  // A clock set back reads as no time, never as negative time.
  clock.advance_microseconds(-10000);
  EXPECT_EQ(w.get_elapsed(), 0);
  w.stop();
  EXPECT_EQ(w.elapsed, 0);
}
