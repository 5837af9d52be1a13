#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/platform/stopwatch.h"

// A measuring window (a shared chronometer on the default timer, alive while
// the timer has users) and the wall-clock microseconds spent in a section
// during it.
class SectionTimer {
 public:
  SectionTimer();

  void acquire();
  void release();
  int32_t get_users() const { return users; }

  void begin() { stopwatch.restart(); }
  void end();
  int64_t get_accumulated() const { return accumulated; }
  // The window's milliseconds; 0 without users.
  int64_t get_window() const { return chronometer ? chronometer->get_time() : 0; }
  int64_t get_running_time() const { return stopwatch.get_time_since_start(); }
  void reset();

 private:
  std::unique_ptr<Chronometer> chronometer;
  Stopwatch stopwatch;
  int32_t users = 0;
  int64_t accumulated = 0;
};
